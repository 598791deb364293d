// The host's transmit output: plug-ins register invocations, the output asks for frames through their
// callbacks, and pushed frames go to a sink (a picture writer in osprane, a recorder in tests).
#pragma once

#include <cstdint>
#include <functional>

#include <Framekeep/Framekeep.h>
#include <ImporterAPI/TransmitSuite.h>

namespace HostKit {

// "Osprane Transmit Invocation Suite", version 1, is offered only when asked for: a host without an
// external output has none.
void OfferTransmitSuite();
void WithdrawTransmitSuite();

const ImporterAPI::TransmitInvocationSuite1* TransmitSuite();

// What "frame wanted" answers from now on; true until set otherwise.
void SetTransmitFrameWanted(bool wanted);

// Receives every accepted push's frame on the pushing thread; the host releases the handle afterwards, so a
// sink that keeps the frame keeps the Framekeep. Null drops frames.
using TransmitSink = std::function<void(const ImporterAPI::TransmitInvocationRec& invocation,
                                        const FK::FramekeepPtr& frame)>;
void SetTransmitSink(TransmitSink sink);

// Runs the callback of every registered invocation on the calling thread, as the output does when it wants
// a new frame; answers how many ran.
std::int32_t RequestTransmitFrames();

struct TransmitStats {
  std::int32_t registered;      // invocations registered now
  std::int64_t callbacks;       // callbacks run
  std::int64_t questions;       // "frame wanted" answered
  std::int64_t pushes;          // pushes accepted
  std::int64_t refusedPushes;   // pushes refused (their frames released all the same)
};
TransmitStats GetTransmitStats();

// Forgets the sink, the counts and the wanted answer (not the registrations, which belong to plug-ins).
void ResetTransmitForTesting();

}  // namespace HostKit
