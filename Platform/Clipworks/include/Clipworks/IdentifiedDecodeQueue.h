// A queue that runs identified decode requests on an executor: each request's input phase, then its CPU
// phase. A request whose identifier is already queued, under way or recently completed is not run again.
#pragma once

#include <cstdint>
#include <memory>

#include "Clipworks/DecodeRequest.h"
#include "zilcore/threads/AsyncThreadedExecutor.h"
#include "zilcore/utility/Guid.h"

namespace CW {

class IdentifiedDecodeQueue {
 public:
  // 0. Takes a request (held until both its phases are over). Negative: refused (a null request). A request
  // whose identifier is queued, under way or among the recently completed is dropped and answered with 0;
  // a completed twin is told to it first. Otherwise 0, and it runs when its turn comes.
  [[nodiscard]] virtual std::int32_t Submit(const IdentifiedDecodeRequestPtr& request) = 0;
  // 1. Drops the queued requests of an identifier that have not started; the number dropped.
  virtual std::int32_t CancelIdentifier(const zilcore::utility::Guid& identifier) = 0;
  // 2. Requests queued or under way.
  virtual std::int32_t GetLiveCount() = 0;
  // 3. Drops every queued request that has not started; the number dropped.
  virtual std::int32_t CancelAllQueued() = 0;
  // 4. Waits until no request is queued or in any phase, reads in flight included: until every request has
  // been let go by the queue and no copy of a completion it handed out is held any more. Must not be
  // called from one of the queue's own requests.
  virtual std::int32_t WaitUntilIdle() = 0;
  // Drops what is queued and waits for what is under way.
  virtual ~IdentifiedDecodeQueue() = default;
};

using IdentifiedDecodeQueuePtr = std::shared_ptr<IdentifiedDecodeQueue>;

// A queue on `executor`, which it keeps alive.
//   maxUnderWay: requests started and not yet over at once; −1 (any value below 1): a quarter of the
//     executor's threads, at least 2 (and never more than its threads).
//   completedMemory: how many identifiers of requests that completed successfully are remembered, the
//     oldest forgotten first; a negative value n means −n × maxUnderWay (−n × the executor's threads when
//     maxUnderWay is left to the queue), 0 none.
//   lastInFirstOut: false starts queued requests in the order they came, true the newest first.
// Null for a null executor.
IdentifiedDecodeQueuePtr CreateIdentifiedDecodeQueue(const zilcore::threads::AsyncThreadedExecutorPtr& executor,
                                                     std::int32_t maxUnderWay, std::int32_t completedMemory,
                                                     bool lastInFirstOut);

// Activity of every decode queue of the process, for hosts that wait for what the requests produce: the
// number of requests queued or under way, and a count that grows whenever one ends or is dropped.
std::int64_t LiveDecodeRequests();
std::uint64_t DecodeActivityCount();
// Returns once the activity count differs from `seen`, or after `timeoutMilliseconds`.
void WaitForDecodeActivity(std::uint64_t seen, std::int32_t timeoutMilliseconds);

}  // namespace CW
