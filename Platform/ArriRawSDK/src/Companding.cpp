#include "Companding.h"

namespace ArriRaw::detail {
namespace {

CompandingCurve curveOfPower(float power) {
  const double toe = kCompandingToe;
  const double slope = power * std::pow(toe, power - 1.0);
  return {power, static_cast<float>(std::pow(toe, power)), static_cast<float>(slope), static_cast<float>(1.0 / slope)};
}

}  // namespace

const Companding& companding() {
  static const Companding c = [] {
    Companding k{curveOfPower(kGreenPower), curveOfPower(kColourPower), 0.0f, 0.0f};
    k.greenToColour = kColourPower / kGreenPower;
    k.greenToColourToe = k.colour.slope / k.green.slope;
    return k;
  }();
  return c;
}

}  // namespace ArriRaw::detail
