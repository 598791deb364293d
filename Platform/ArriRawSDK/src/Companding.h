// Internal: the companded domain that the demosaic interpolates in.
//
// Interpolating scene-linear light weighs an error by how bright the picture is there: the shadows and the
// dark side of every edge, where the eye sees most, get the least care. A power below one (as the gamma of an
// encoded picture) evens that out, and a colour difference taken between companded values follows the colours
// of a hue's darker and lighter parts more closely than a difference of linear light does, as a ratio would;
// under the square root photon noise, too, is about as large in the shadows as in the light. Green is estimated,
// and red and blue follow from colour differences, under the square root; the developed pixel is squared back
// to linear light before the colour matrix, each site's own sample taken as it is. Below a small toe the curve
// goes on as the straight line that touches it there, so values at and below black (noise) keep their order and
// the way back stays exact. (A milder power for the colour differences, 2/3, gives 0.2 dB more at edges in linear
// units but needs a power per pixel, a table lookup per sample and a cube root per pixel back: a fifth of the
// development's time.)
#pragma once

#include <cmath>

namespace ArriRaw::detail {

inline constexpr float kCompandingToe = 0.003f;  // scene-linear; below it the curve is straight

struct Companding {
  float atToe;         // √kCompandingToe
  float slope;         // the curve's slope at the toe
  float inverseSlope;  // 1 / slope

  float toe(float linear) const { return atToe + slope * (linear - kCompandingToe); }
  float companded(float linear) const { return linear > kCompandingToe ? std::sqrt(linear) : toe(linear); }
  float linear(float c) const { return c > atToe ? c * c : kCompandingToe + (c - atToe) * inverseSlope; }
};

const Companding& companding();

}  // namespace ArriRaw::detail
