// The host's transmit output: plug-ins register invocations, the output asks for frames through their
// callbacks, and pushed frames go to a sink (a picture writer in osprane, a recorder in tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <ImporterAPI/TransmitSuite.h>

namespace HostKit {

// "Osprane Transmit Invocation Suite", version 1, is offered only when asked for: a host without an
// external output has none.
void OfferTransmitSuite();
void WithdrawTransmitSuite();

const ImporterAPI::TransmitInvocationSuite1* TransmitSuite();

// What "frame wanted" answers from now on; true until set otherwise.
void SetTransmitFrameWanted(bool wanted);

// Receives every accepted push's frame on the pushing thread and owns it: the sink releases the handle
// through the VPix suite. Without a sink the host releases pushed frames at once.
using TransmitSink =
    std::function<void(const ImporterAPI::TransmitInvocationRec& invocation, ImporterAPI::VPixHandle frame)>;
void SetTransmitSink(TransmitSink sink);

// Runs the callback of every registered invocation on the calling thread, as the output does when it wants
// a new frame; answers how many ran.
std::int32_t RequestTransmitFrames();

struct TransmitStats {
  std::int32_t registered;     // invocations registered now
  std::int64_t callbacks;      // callbacks run
  std::int64_t questions;      // "frame wanted" answered
  std::int64_t wanted;         // "frame wanted" answered yes
  std::int64_t pushes;         // pushes accepted
  std::int64_t delivered;      // accepted pushes whose sink has returned
  std::int64_t refusedPushes;  // pushes refused (their frames released all the same)
};
TransmitStats GetTransmitStats();

// Waits until no push is under way: the latest "frame wanted" answered yes has been followed by a push that
// reached the sink (or was refused), and nothing happened for `quiet`; or until `limit` has passed. False on
// the limit. A question whose push never came does not hold up a wait once a later question's push has.
bool WaitForTransmitIdle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

// Forgets the sink, the counts and the wanted answer (not the registrations, which belong to plug-ins).
void ResetTransmitForTesting();

}  // namespace HostKit
