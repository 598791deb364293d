// Objects that live as long as the process.
#pragma once

#include <utility>

namespace BXT {

// A new T that is never destroyed, for the one function-local static that holds it:
//   static Registry& sRegistry = BXT::ProcessLifetime<Registry>();
// Such an object is still there for whatever runs while the process ends: static destructors of other
// libraries (made before or after it), threads of a pool still running, reads still queued, plug-ins that
// unload late. Its memory goes with the process; it stays reachable, so leak checkers do not count it.
template <typename T, typename... Args>
T& ProcessLifetime(Args&&... args) {
  return *new T(std::forward<Args>(args)...);
}

}  // namespace BXT
