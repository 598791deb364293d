// Work that a decode queue drives through two phases: starting the input (a file read, say), then the CPU
// work on what arrived. Requests are held by shared pointers; each keeps a weak reference to itself, set when
// a shared pointer first holds it, so that the queue and the request itself can make more.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/function.hpp>

#include "zilcore/utility/Guid.h"

namespace CW {

// InitiateIO's answer when the request needs no input phase: the queue goes straight to DoCPUProcessing.
inline constexpr std::int32_t kResultNoReadNeeded = 0x20130001;

class DecodeRequest : public std::enable_shared_from_this<DecodeRequest> {
 public:
  using IOCompletion = boost::function<void(std::int32_t status)>;

  // Starts the input. 0: under way, and `completion` is called exactly once when it ends (status ≥ 0 for
  // success), from any thread, possibly before InitiateIO returns. kResultNoReadNeeded: nothing to wait for.
  // Negative: failed; the request ends here.
  [[nodiscard]] virtual std::int32_t InitiateIO(IOCompletion completion) = 0;
  virtual std::int32_t IOWeight() { return 1; }
  virtual std::int32_t CPUWeight() { return 1; }
  // The CPU phase, on one of the queue's threads; negative is a failure.
  [[nodiscard]] virtual std::int32_t DoCPUProcessing() = 0;
  // Told that the queue gives the request up before it started, during its CPU phase or during its input.
  virtual std::int32_t Cancel() { return 0; }
  virtual std::int32_t CancelDuringCPUProcessing() { return 0; }
  virtual std::int32_t CancelIO() { return 0; }
  // Whether `other` asks for the same work: here only the same request does.
  virtual bool Compare(const std::shared_ptr<DecodeRequest>& other) { return other.get() == this; }
  virtual ~DecodeRequest() = default;
};

// A request that names its result, so that a queue recognises requests for the same thing.
class IdentifiedDecodeRequest : public DecodeRequest {
 public:
  virtual zilcore::utility::Guid GetIdentifier() = 0;
  // Told, before the queue drops this request, of the completed request with the same identifier (empty
  // when that one is gone) and its CPU phase's answer.
  virtual void PreviouslyCompletedRequestWithSameIdentifier(
      [[maybe_unused]] const std::shared_ptr<IdentifiedDecodeRequest>& twin, [[maybe_unused]] std::int32_t result) {}
};

using DecodeRequestPtr = std::shared_ptr<DecodeRequest>;
using IdentifiedDecodeRequestPtr = std::shared_ptr<IdentifiedDecodeRequest>;

}  // namespace CW
