// The deliberate discards of fallible results, each named for why it is safe.
#pragma once

#include <cstdint>
#include <memory>

#include <ArriRawSDK/ErrorValue.h>

namespace ARRIRAW {

// An SDK result that changes nothing the plug-in does: a setter that fails keeps the earlier value, which
// the validation of the settings or of the decoder's setup then judges; a failed setup shows in the read
// that follows it. Only the results that decide something are tested.
inline void IgnoreSdkResult(const ArriRaw::ErrorValue& /*result*/) {}

// A host suite or library result where the call's effect is not needed: a frame the host's cache did not
// take is still handed back, a buffer the host did not release is the host's to account for.
inline void IgnoreHostResult(std::int32_t /*result*/) {}

// A host library answer that the call's output already tells: an empty name or layout, a value left as it was.
inline void IgnoreHostAnswer(bool /*answer*/) {}

// Lets go of an object that another holder (a lock-free list, the host) has just taken over.
template <typename T>
void ReleaseToHolder(std::unique_ptr<T>& owner) {
  [[maybe_unused]] T* taken = owner.release();
}

}  // namespace ARRIRAW
