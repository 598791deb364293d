/*
 * Computes the constants of the square-root curve's toe once, on first use, and shares them
 * read-only with callers.
 */
#include "Companding.h"

namespace ArriRaw::detail {

const Companding& companding() {
  static const Companding c = [] {
    // The slope is the square root's derivative at the toe, about 9.13.
    const double root = std::sqrt(static_cast<double>(kCompandingToe)), slope = 0.5 / root;
    return Companding{static_cast<float>(root), static_cast<float>(slope), static_cast<float>(1.0 / slope)};
  }();
  return c;
}

}  // namespace ArriRaw::detail
