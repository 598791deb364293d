// Internal: the companded domains that the demosaic interpolates in, and the scalar forms of the logarithm and
// power that both kernel paths evaluate them with (the vector kernels' polynomials, operation for operation, in
// plain products and sums: a library's fused multiply-add is not exact everywhere, and the kernels are built
// with no contraction, so the two paths give the same values to the last bit).
//
// Interpolating scene-linear light weighs an error by how bright the picture is there: the shadows and the
// dark side of every edge, where the eye sees most, get the least care. A power below one (as the gamma of an
// encoded picture) evens that out, and a colour difference taken between companded values follows the colours
// of a hue's darker and lighter parts more closely than a difference of linear light does, as a ratio would.
// Green is estimated under the square root; red and blue follow from colour differences under the power 2/3 (a
// milder one keeps the brighter parts' colour steps as sharp as linear light does, and its inverse is c √c); the
// developed pixel is brought back to linear light before the colour matrix, each site's own sample taken as it
// is. Below a small toe each curve goes on as the straight line that touches it there, so values at and below
// black (noise) keep their order and the curves' inverses stay exact. (Against one power for both steps: the
// square root alone gives the display-encoded figures but loses in linear units; 2/3 alone the reverse.)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace ArriRaw::detail {

inline constexpr float kGreenPower = 0.5f;          // the green estimate's domain (the square root)
inline constexpr float kColourPower = 2.0f / 3.0f;  // the colour differences' domain (the way back is c √c)
inline constexpr float kCompandingToe = 0.003f;     // scene-linear; below it the curves are straight

// log2 of a positive, finite value: the exponent, and log2 of the mantissa m in [1, 2) by a polynomial in
// t = m - 1, exact to 5e-7 (the output curve's, evaluated in Estrin's order: fewer dependent steps). (With the
// exponent's bias left in, as the output curve takes it, a float would keep the logarithm only to 8e-6, and a
// power would move in steps of 5e-6.)
inline float log2Of(float v) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const float exponent = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - 127);
  const float t = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
  const float t2 = t * t, t4 = t2 * t2;
  const float a = -0.720515514f * t + 1.44266405f, b = -0.324616382f * t + 0.473113344f;
  const float c = -0.0781582063f * t + 0.192385052f;
  const float p = (0.0151279155f * t2 + c) * t4 + (b * t2 + a);
  return p * t + exponent;
}

// 2^v for v in about [-126, 126]: the nearest integer as exponent, the rest by its series (to about 1e-7), in
// Estrin's order.
inline float exp2Of(float v) {
  const float whole = std::nearbyint(v);
  const float f = v - whole;
  const float f2 = f * f, f4 = f2 * f2;
  const float a = 0.69314718055994531f * f + 1.0f, b = 5.5504108664821580e-2f * f + 0.24022650695910071f;
  const float c = 1.3333558146428443e-3f * f + 9.6181291076284772e-3f;
  const float p = (1.5403530393381606e-4f * f2 + c) * f4 + (b * f2 + a);
  const std::uint32_t scale = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole)) << 23;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(p) + scale);
}

// v^power for v > 0.
inline float powerOf(float v, float power) { return exp2Of(log2Of(v) * power); }

// One companding curve: x^power above the toe, the tangent line there below it.
struct CompandingCurve {
  float power;
  float atToe;  // kCompandingToe^power
  float slope;  // the curve's slope at the toe
  float inverseSlope;

  float toe(float linear) const { return atToe + slope * (linear - kCompandingToe); }
};

// The two domains and the ways between them.
struct Companding {
  CompandingCurve green, colour;
  float greenToColour;     // colour power / green power: the colour domain is a power of the green one
  float greenToColourToe;  // the same below the toes: the ratio of the slopes

  float greenOf(float linear) const { return linear > kCompandingToe ? std::sqrt(linear) : green.toe(linear); }
  float colourOf(float linear) const {
    return linear > kCompandingToe ? powerOf(linear, colour.power) : colour.toe(linear);
  }
  // A value of the green domain in the colour domain.
  float colourOfGreen(float g) const {
    return g > green.atToe ? powerOf(g, greenToColour) : colour.atToe + greenToColourToe * (g - green.atToe);
  }
  // A value of the colour domain in linear light.
  float linearOfColour(float c) const {
    return c > colour.atToe ? c * std::sqrt(c) : kCompandingToe + (c - colour.atToe) * colour.inverseSlope;
  }
};

const Companding& companding();

}  // namespace ArriRaw::detail
