/*
 * Plays the host's side of frame transmission: a plug-in registers an invocation with a callback,
 * asks whether a frame is wanted and pushes frames, which go on to a sink the host has set.
 * RequestTransmitFrames runs the callbacks, and questions and pushes may come from those or from
 * other threads. One Output holds the state, guarded by its mutex, which is let go while callbacks
 * and the sink run. Questions and finished pushes are numbered from one counter, and
 * WaitForTransmitIdle compares those numbers to tell whether the latest question has been dealt
 * with.
 */
#include "HostKit/HostTransmitSuite.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <BXTFoundation/ProcessLifetime.h>

#include "HostKit/HostSuites.h"
#include "HostKit/SuiteRegistry.h"

namespace HostKit {
namespace {

using ImporterAPI::TransmitInvocationRec;

constexpr std::int32_t kTransmitOK = 0;
constexpr std::int32_t kTransmitBadArgument = -1;
constexpr std::int32_t kTransmitNotRegistered = -2;
constexpr std::int32_t kTransmitAlreadyRegistered = -3;
// More entries than this in one push is a broken record rather than a push.
constexpr std::uint64_t kMostEntries = 16;

// Held by shared pointer, so that it outlives its removal from the map while RequestTransmitFrames
// or a waiting unregistration still uses it. The running and active fields change under the
// output's mutex.
struct Registration {
  ImporterAPI::TransmitCallback callback = nullptr;
  void* context = nullptr;
  TransmitInvocationRec invocation{};  // the host's copy, as it was registered
  std::int32_t running = 0;            // callbacks in progress
  bool active = true;                  // false once unregistered
};

// Registrations are keyed by the address of the plug-in's record, not by its contents, so the
// plug-in has to use the same record in later calls.
struct Output {
  std::mutex mutex;
  std::condition_variable callbackDone;
  std::map<const TransmitInvocationRec*, std::shared_ptr<Registration>> registrations;
  bool wanted = true;
  TransmitSink sink;
  TransmitStats stats{};
  std::chrono::steady_clock::time_point lastEvent = std::chrono::steady_clock::now();
  // The order of what happened: the latest "frame wanted" answered yes and the latest push that was done
  // with (refused, or its sink returned). A push answers the latest question asked before it; one that
  // never comes (the plug-in could not decode the frame) is overtaken by the next question's push.
  std::uint64_t events = 0;
  std::uint64_t lastWanted = 0;
  std::uint64_t lastPushDone = 0;
};

Output& TheOutput() {
  static Output& sOutput = BXT::ProcessLifetime<Output>();
  return sOutput;
}

// The registration whose callback this thread is running, so that an unregistration from inside its own
// callback does not wait for itself.
thread_local const Registration* tRunningCallback = nullptr;

std::int32_t RegisterInvocation(const TransmitInvocationRec* record, ImporterAPI::TransmitCallback callback,
                                void* context) {
  if (record == nullptr || callback == nullptr) return kTransmitBadArgument;
  if (record->width == 0 || record->height == 0 || record->frameDuration <= 0) return kTransmitBadArgument;
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  if (output.registrations.count(record) != 0) return kTransmitAlreadyRegistered;
  auto registration = std::make_shared<Registration>();
  registration->callback = callback;
  registration->context = context;
  // Pushes hand this copy to the sink, so later changes to the plug-in's record do not reach it.
  registration->invocation = *record;
  output.registrations.emplace(record, std::move(registration));
  ++output.stats.registered;
  return kTransmitOK;
}

// After this returns, no callback of the registration is running on another thread and none will
// start, so the plug-in may free its context. It must not be called with a lock held that the
// callback needs, since it waits for the callback to end.
std::int32_t UnregisterInvocation(const TransmitInvocationRec* record) {
  Output& output = TheOutput();
  std::unique_lock lock(output.mutex);
  auto it = output.registrations.find(record);
  if (it == output.registrations.end()) return kTransmitNotRegistered;
  std::shared_ptr<Registration> registration = std::move(it->second);
  output.registrations.erase(it);
  registration->active = false;
  --output.stats.registered;
  // Called from inside its own callback, running is 1 and own is 1, so the wait ends at once.
  // Called from another thread during that callback, own is 0 and the wait lasts until running
  // drops to 0.
  const std::int32_t own = tRunningCallback == registration.get() ? 1 : 0;
  // The wait lets go of the mutex, which the finishing callback needs in order to lower the count.
  output.callbackDone.wait(lock, [&] { return registration->running <= own; });
  return kTransmitOK;
}

std::int32_t IsFrameWanted(const TransmitInvocationRec* record, std::uint32_t* wanted) {
  if (wanted == nullptr) return kTransmitBadArgument;
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  if (output.registrations.count(record) == 0) return kTransmitNotRegistered;
  *wanted = output.wanted ? 1 : 0;
  ++output.stats.questions;
  // Just a yes makes a push due. A no is counted as a question but leaves lastWanted alone, so an
  // idle wait does not expect a frame for it.
  if (output.wanted) {
    ++output.stats.wanted;
    output.lastWanted = ++output.events;
  }
  output.lastEvent = std::chrono::steady_clock::now();
  return kTransmitOK;
}

bool PushIsWellFormed(const ImporterAPI::TransmitPushRec& push) {
  return push.time == ImporterAPI::kTransmitPushTime && push.word8 == ImporterAPI::kTransmitPushWord8 &&
         push.word12 == ImporterAPI::kTransmitPushWord12 && push.entryCount == 1;
}

void ReleaseAll(const std::vector<ImporterAPI::VPixHandle>& frames) {
  for (ImporterAPI::VPixHandle frame : frames) (void)VPixSuite()->ReleaseBuffer(frame);
}

// Takes over the frames, checks the push under the lock, and then passes the one frame to the sink
// with the lock released. From there the sink owns the frame and has to release it; without a sink
// it is released here.
std::int32_t PushFrame(const TransmitInvocationRec* record, const ImporterAPI::TransmitPushRec* push) {
  if (push == nullptr) return kTransmitBadArgument;
  // The frames are the host's from here on, whatever the answer: also those of a push refused for holding
  // too many.
  std::vector<ImporterAPI::VPixHandle> frames;
  if (push->entries != nullptr) {
    for (std::uint64_t i = 0; i < push->entryCount; ++i) {
      if (push->entries[i].frame != nullptr) frames.push_back(push->entries[i].frame);
    }
  }

  Output& output = TheOutput();
  TransmitSink sink;
  TransmitInvocationRec invocation{};
  {
    std::lock_guard lock(output.mutex);
    output.lastEvent = std::chrono::steady_clock::now();
    auto it = output.registrations.find(record);
    const bool accepted = it != output.registrations.end() && PushIsWellFormed(*push) &&
                          push->entryCount <= kMostEntries && frames.size() == 1 && *frames.front() != nullptr;
    if (!accepted) {
      ++output.stats.refusedPushes;
      // A refused push also answers the question before it; otherwise WaitForTransmitIdle would go
      // on waiting for one that was already turned down.
      output.lastPushDone = ++output.events;
      ReleaseAll(frames);
      return it == output.registrations.end() ? kTransmitNotRegistered : kTransmitBadArgument;
    }
    ++output.stats.pushes;
    // Sink and invocation are copied so that they can be used without the lock. The sink may then
    // call back into this suite without deadlock, and an unregistration meanwhile does not pull
    // the record from under it.
    sink = output.sink;
    invocation = it->second->invocation;
  }
  if (sink) {
    sink(invocation, frames.front());
  } else {
    ReleaseAll(frames);
  }
  // Numbered after the sink has returned, so an idle output means the sink is done with the frame
  // and not merely that the push arrived.
  std::lock_guard lock(output.mutex);
  ++output.stats.delivered;
  output.lastPushDone = ++output.events;
  output.lastEvent = std::chrono::steady_clock::now();
  return kTransmitOK;
}

const ImporterAPI::TransmitInvocationSuite1 sTransmitSuite{&RegisterInvocation, &UnregisterInvocation, &IsFrameWanted,
                                                           &PushFrame};

}  // namespace

void OfferTransmitSuite() {
  OfferSuite(ImporterAPI::kTransmitInvocationSuite.name, ImporterAPI::kTransmitInvocationSuite.version,
             &sTransmitSuite);
}

void WithdrawTransmitSuite() {
  WithdrawSuite(ImporterAPI::kTransmitInvocationSuite.name, ImporterAPI::kTransmitInvocationSuite.version);
}

const ImporterAPI::TransmitInvocationSuite1* TransmitSuite() { return &sTransmitSuite; }

void SetTransmitFrameWanted(bool wanted) {
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  output.wanted = wanted;
}

// A push that has already copied the earlier sink may still call it after this returns.
void SetTransmitSink(TransmitSink sink) {
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  output.sink = std::move(sink);
}

// Runs over a snapshot and without the lock, because a callback may register, unregister or push.
// A registration added during the run waits for the next one. Returns how many callbacks were run.
std::int32_t RequestTransmitFrames() {
  Output& output = TheOutput();
  std::vector<std::shared_ptr<Registration>> registrations;
  {
    std::lock_guard lock(output.mutex);
    for (const auto& entry : output.registrations) registrations.push_back(entry.second);
  }
  std::int32_t ran = 0;
  for (const auto& registration : registrations) {
    {
      // One withdrawn while an earlier callback ran is skipped.
      std::lock_guard lock(output.mutex);
      if (!registration->active) continue;
      ++registration->running;
    }
    // The callback is the plug-in's: whichever way it ends, it is no longer running, or an unregistration
    // would wait for it for ever.
    struct Running {
      Output& output;
      const Registration* outer;
      Registration& registration;
      // The thread's marker goes back to what it was before, which keeps it right when a callback
      // itself leads to another request. Waiting unregistrations are woken after the count has
      // gone down.
      ~Running() {
        tRunningCallback = outer;
        std::lock_guard lock(output.mutex);
        --registration.running;
        ++output.stats.callbacks;
        output.callbackDone.notify_all();
      }
    } running{output, tRunningCallback, *registration};
    tRunningCallback = registration.get();
    registration->callback(registration->context);
    ++ran;
  }
  return ran;
}

// True once the latest wanted frame has been dealt with and nothing has happened for the quiet
// time; false if the limit passes first. The state is checked before the deadline, so even a limit
// of zero gets one look.
bool WaitForTransmitIdle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  Output& output = TheOutput();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(output.mutex);
      // A yes numbered 5 and a push finished as 6 are settled. Another yes as 7 unsettles them
      // until a push finishes as 8 or later. With no events both are 0, which counts as settled.
      const bool settled = output.lastPushDone >= output.lastWanted;
      if (settled && now - output.lastEvent >= quiet) return true;
    }
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TransmitStats GetTransmitStats() {
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  return output.stats;
}

void ResetTransmitForTesting() {
  Output& output = TheOutput();
  std::lock_guard lock(output.mutex);
  output.sink = nullptr;
  output.wanted = true;
  // The registrations themselves stay, so their count has to survive the clearing of the
  // statistics.
  const std::int32_t registered = output.stats.registered;
  output.stats = TransmitStats{};
  output.stats.registered = registered;
  output.events = output.lastWanted = output.lastPushDone = 0;
}

}  // namespace HostKit
