// The demosaic's and the encoding's steps on one vector of kLanes floats, written once for every vector width:
// RowKernelsAvx2.cpp includes this file in a namespace per width, after that width's operations (V, VI, Mask,
// Codes, kLanes, ld, add, fmadd, blend, ...) and with ARRIRAW_LANES / ARRIRAW_LANES_INLINE as its target
// attributes. Every width takes the same steps in the same order, so every width gives the same values.

// log2 of positive, finite values, plus 127 (the float exponent's bias, which the callers fold into their
// constants): the exponent, and log2 of the mantissa m in [1, 2) by a polynomial in t = m - 1, a least-squares
// fit on Chebyshev nodes of log2(1 + t) / t, exact to 4e-7 (well under a hundredth of a code).
ARRIRAW_LANES_INLINE V biasedLog2Of(V v) {
  const VI bits = asInts(v);
  const V exponent = toFloats(shiftedRight<23>(bits));
  const V m = asFloats(orInts(andInts(bits, setInts(0x007FFFFF)), setInts(0x3F800000)));
  const V t = sub(m, set1(1.0f));
  V p = set1(0.0151279155f);
  p = fmadd(p, t, set1(-0.0781582063f));
  p = fmadd(p, t, set1(0.192385052f));
  p = fmadd(p, t, set1(-0.324616382f));
  p = fmadd(p, t, set1(0.473113344f));
  p = fmadd(p, t, set1(-0.720515514f));
  p = fmadd(p, t, set1(1.44266405f));
  return fmadd(p, t, exponent);
}

// 2^v for v in about [-126, 126]: the nearest integer as exponent, the rest by its series (to about 1e-7).
ARRIRAW_LANES_INLINE V exp2Of(V v) {
  const V whole = roundedToNearest(v);
  const V f = sub(v, whole);
  V p = set1(1.5403530393381606e-4f);
  p = fmadd(p, f, set1(1.3333558146428443e-3f));
  p = fmadd(p, f, set1(9.6181291076284772e-3f));
  p = fmadd(p, f, set1(5.5504108664821580e-2f));
  p = fmadd(p, f, set1(0.24022650695910071f));
  p = fmadd(p, f, set1(0.69314718055994531f));
  p = fmadd(p, f, set1(1.0f));
  const VI scale = shiftedLeft<23>(nearestInts(whole));
  return asFloats(addInts(asInts(p), scale));
}

// |v| + floor: a site's level (kRatioFloor, kLikeDifferenceFloor).
ARRIRAW_LANES_INLINE V plusFloor(V v, float floor) { return add(absolute(v), set1(floor)); }

// 1 / v to about 23 bits: one Newton step on the CPU's quick reciprocal, several times faster than a
// division. (The quick reciprocal alone, 12 bits, would move a weighted blend near black by many codes.)
ARRIRAW_LANES_INLINE V inverse(V v) {
  const V r = quickReciprocal(v);
  return mul(r, fnmadd(v, r, set1(2.0f)));
}

ARRIRAW_LANES_INLINE V quotient(V a, V b) { return mul(a, inverse(b)); }

// Companded values back to linear light (Companding::linear).
ARRIRAW_LANES_INLINE V linearOf(const Companding& k, V c) {
  const Mask above = greaterThan(c, set1(k.atToe));
  const V below = add(set1(kCompandingToe), mul(sub(c, set1(k.atToe)), set1(k.inverseSlope)));
  return blend(above, mul(c, c), below);
}

// One side's estimate (the portable side()'s), and its change.
ARRIRAW_LANES_INLINE V side(V c, V near, V far, V beyond, V across, V& change) {
  const V greenChange = sub(near, beyond), slope = sub(c, far);
  const V along = add(add(absolute(greenChange), absolute(slope)),
                      mul(set1(kDifferenceChangeWeight), absolute(sub(greenChange, slope))));
  change = add(along, add(across, set1(kGradientFloor)));
  const V half = set1(0.5f);
  const V atNear = add(near, mul(slope, half));
  const V atFar = add(slope, mul(add(near, beyond), half));
  return add(atNear, mul(sub(atFar, atNear), set1(kSecondShare)));
}

// The portable sideWeight().
ARRIRAW_LANES_INLINE V sideWeight(V change, V opposite) {
  const V q = add(change, mul(set1(kOppositeShare), min(opposite, mul(set1(kOppositeLimit), change))));
  return div(set1(1.0f), mul(q, q));
}

// Two changes in the rows (columns) on both sides of a site, weighted as the portable form's.
ARRIRAW_LANES_INLINE V across(V a, V aFar, V b, V bFar, float weight = kAcrossWeight) {
  return mul(set1(weight), add(absolute(sub(a, aFar)), absolute(sub(b, bFar))));
}

// Green at the kLanes red or blue sites of columns 2k … 2k + 2 kLanes - 1 (every other column, read from the rows
// split by column, so no lane is spent on a green site).
ARRIRAW_LANES_INLINE V greenEstimate(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  // Columns of the colour sites, and of the green sites, of this row; the green left of colour site k is
  // green-site column k (green-red rows) or k - 1 (blue-green rows). Rows two above and below have the same
  // columns; in the rows next to this one the colour sites' columns hold green.
  const float* const* colour = greenRed ? n.oddColumns : n.evenColumns;
  const float* const* greenColumns = greenRed ? n.evenColumns : n.oddColumns;
  const int greenOffset = greenRed ? 0 : -1;
  const float* greens = greenColumns[kRawReach] + greenOffset;
  const float* greensAbove = greenColumns[kRawReach - 2] + greenOffset;
  const float* greensBelow = greenColumns[kRawReach + 2] + greenOffset;
  const float* row = colour[kRawReach];
  const V c = ld(row + k);
  const V w = ld(greens + k), e = ld(greens + k + 1);
  const V north = ld(colour[2] + k), south = ld(colour[4] + k);
  // The rows next to this one hold the other colour in the green sites' columns.
  const float* otherAbove = greenColumns[kRawReach - 1] + greenOffset;
  const float* otherBelow = greenColumns[kRawReach + 1] + greenOffset;
  const V aboveLeft = ld(otherAbove + k), aboveRight = ld(otherAbove + k + 1);
  const V belowLeft = ld(otherBelow + k), belowRight = ld(otherBelow + k + 1);
  const V otherAcross = across(aboveLeft, aboveRight, belowLeft, belowRight, kOtherWeight);
  const V otherAlong = across(aboveLeft, belowLeft, aboveRight, belowRight, kOtherWeight);
  V qw, qe, qn, qs;
  const V vw = side(c, w, ld(row + k - 1), ld(greens + k - 1),
                    add(otherAcross, across(north, ld(colour[2] + k - 1), south, ld(colour[4] + k - 1))), qw);
  const V ve = side(c, e, ld(row + k + 1), ld(greens + k + 2),
                    add(otherAcross, across(north, ld(colour[2] + k + 1), south, ld(colour[4] + k + 1))), qe);
  const V vn = side(c, north, ld(colour[1] + k), ld(colour[0] + k),
                    add(otherAlong, across(w, ld(greensAbove + k), e, ld(greensAbove + k + 1))), qn);
  const V vs = side(c, south, ld(colour[5] + k), ld(colour[6] + k),
                    add(otherAlong, across(w, ld(greensBelow + k), e, ld(greensBelow + k + 1))), qs);
  // The blend with weights 1/q in the portable form's order of operations, every quotient a true division: the
  // same roundings give the same green. (On wild data the four weights differ by many orders and the sides'
  // estimates by more than the picture's range; any other form of the blend, or the quick reciprocal, then moves
  // it by more than a code.)
  const V ww = sideWeight(qw, qe), we = sideWeight(qe, qw);
  const V wn = sideWeight(qn, qs), ws = sideWeight(qs, qn);
  const V weights = add(add(ww, we), add(wn, ws));
  const V sum = add(add(mul(vw, ww), mul(ve, we)), add(mul(vn, wn), mul(vs, ws)));
  V v = div(sum, weights);
  const V lo = min(min(w, e), min(north, south));
  const V hi = max(max(w, e), max(north, south));
  const V spread = mul(set1(kOvershootShare), sub(hi, lo));
  return min(add(hi, spread), max(sub(lo, spread), v));
}

// green() over `pairs` pairs of columns from `first` (at least kLanes of them). In pieces: first the estimates
// (each a long chain of dependent steps), then their conversion (another, eight sites at a time), so the CPU runs
// several of one kind side by side. Where a piece is short it starts earlier: the same values, written twice.
ARRIRAW_LANES void greenPieces(const Neighbourhood& n, int first, int pairs, float* g, float* d, float* gc, float* dc) {
  constexpr int kPiece = 64;
  float estimates[kPiece];
  for (int start = 0; start < pairs; start += kPiece) {
    const int from = std::min(start, pairs - kLanes), size = std::min(kPiece, pairs - from);
    for (int b = 0; b < size; b += kLanes) {
      const int at = std::min(b, size - kLanes);
      st(estimates + at, greenEstimate(n, first + from + at));
    }
    auto blockAt = [&](int b) { return std::min(b, size - 8); };
    for (int b = 0; b < size; b += 8) {
      store8(n, first + from + blockAt(b), ld8(estimates + blockAt(b)), g, d, gc, dc);
    }
  }
}

// A same-colour neighbour's weight in a site's refinement (the portable alike()).
ARRIRAW_LANES_INLINE V alike(V neighbour, V own, V inverseSpread) {
  const V t = sub(neighbour, own);
  return inverse(add(set1(1.0f), mul(mul(t, t), inverseSpread)));
}

// The variance of a site's colour difference by the noise (the portable differenceVariance()), the sample of
// filter colour `colour`.
ARRIRAW_LANES_INLINE V differenceVarianceOf(const SensorNoise& n, int colour, V sample, V green) {
  const V toe = set1(kNoiseToe);
  return add(set1(n.shot[colour] + n.shot[1]), add(div(set1(n.read[colour]), add(mul(sample, sample), toe)),
                                                   div(set1(n.read[1]), add(mul(green, green), toe))));
}

// A green neighbour of a colour site as the ratio of the site's sample to that colour's mean on the neighbour
// (the site's and `farSample`, the next one out) predicts it at the site (the portable refine()'s). A site's
// level in the refinement is |value| + kLikeDifferenceFloor.
ARRIRAW_LANES_INLINE V predictedGreen(V neighbourGreen, V sample, V farSample, V sampleLevel) {
  const V mean = mul(set1(0.5f), add(sample, farSample));
  const V ratio = min(quotient(sampleLevel, plusFloor(mean, kLikeDifferenceFloor)), set1(kLevelRatioLimit));
  return mul(neighbourGreen, ratio);
}

// The refinement of colour sites k … k + kLanes - 1.
ARRIRAW_LANES_INLINE void refineSites(const Estimate& est, int k, float* g, float* d, float* gc, float* dc, float* lc) {
  const float* here = est.differenceAtColour[kRefineReach];
  const float* greenHere = est.greenAtColour[kRefineReach];
  const V own = ld(here + k), greenOwn = ld(greenHere + k);
  const V one = set1(1.0f);
  const V level = plusFloor(greenOwn, kLikeDifferenceFloor);
  const V scale = mul(set1(kLikeDifference), level);
  const V sample = add(greenOwn, own), sampleLevel = plusFloor(sample, kLikeDifferenceFloor);
  const V variance = differenceVarianceOf(est.noise, est.greenRedRow ? 0 : 2, sample, greenOwn);
  const V inverseSpread = inverse(add(mul(scale, scale), mul(set1(kNoiseSpread), variance)));
  const V w = ld(here + k - 1), e = ld(here + k + 1);
  const V north = ld(est.differenceAtColour[kRefineReach - 2] + k);
  const V south = ld(est.differenceAtColour[kRefineReach + 2] + k);
  const V ww = alike(w, own, inverseSpread), we = alike(e, own, inverseSpread);
  const V wn = alike(north, own, inverseSpread), ws = alike(south, own, inverseSpread);
  const V sum = add(add(mul(w, ww), mul(e, we)), add(mul(north, wn), mul(south, ws)));
  const V weights = add(add(ww, we), add(wn, ws));
  const V refinedFirst = quotient(add(own, sum), add(one, weights));
  // Within kGreenNotchShare of the range of the green neighbours as the ratio of the site's colour predicts
  // them: the greens left and right in this row, above and below in the rows next to it.
  // Those are green sites, whose green is their own sample: read split by column, no shuffle needed.
  const bool greenRed = est.greenRedRow;
  const float* greens = greenRed ? est.evenColumns[1] + k : est.oddColumns[1] + k - 1;
  const V greenLeft = ld(greens), greenRight = ld(greens + 1);
  const V greenUp = ld((greenRed ? est.oddColumns : est.evenColumns)[0] + k);
  const V greenDown = ld((greenRed ? est.oddColumns : est.evenColumns)[2] + k);
  const V pLeft = predictedGreen(greenLeft, sample, add(ld(greenHere + k - 1), ld(here + k - 1)), sampleLevel);
  const V pRight = predictedGreen(greenRight, sample, add(ld(greenHere + k + 1), ld(here + k + 1)), sampleLevel);
  const V pUp =
      predictedGreen(greenUp, sample,
                     add(ld(est.greenAtColour[kRefineReach - 2] + k), ld(est.differenceAtColour[kRefineReach - 2] + k)),
                     sampleLevel);
  const V pDown =
      predictedGreen(greenDown, sample,
                     add(ld(est.greenAtColour[kRefineReach + 2] + k), ld(est.differenceAtColour[kRefineReach + 2] + k)),
                     sampleLevel);
  const V lowest = min(min(pLeft, pRight), min(pUp, pDown));
  const V highest = max(max(pLeft, pRight), max(pUp, pDown));
  // What the refinement takes out of the site's difference goes to green, less where it is within the noise.
  const V r = sub(own, refinedFirst), r2 = mul(r, r);
  const V kept =
      add(greenOwn, mul(r, div(r2, add(r2, add(mul(set1(kNoiseResidual), variance), set1(kNoiseVarianceFloor))))));
  const V v = min(max(kept, mul(set1(kGreenNotchShare), lowest)), mul(set1(1.0f / kGreenNotchShare), highest));
  const V refined = add(refinedFirst, sub(kept, v));
  st(gc + k, v);
  st(dc + k, refined);
  // A site's level in the red and blue step: |green| + kRatioFloor.
  st(lc + k, inverse(plusFloor(v, kRatioFloor)));
  storeRefined(est, k, v, refined, g, d);
}

// refine() over `pairs` colour sites from `first` (at least kLanes of them); the last kLanes again where they
// do not fill a vector: the same values, written twice.
ARRIRAW_LANES void refinePieces(const Estimate& est, int first, int pairs, float* g, float* d, float* gc, float* dc,
                                float* lc) {
  int i = 0;
  for (; i + kLanes <= pairs; i += kLanes) refineSites(est, first + i, g, d, gc, dc, lc);
  if (i < pairs) refineSites(est, first + pairs - kLanes, g, d, gc, dc, lc);
}

// Codes of kLanes values, rounded, as 16-bit samples (saturated to [0, 65535]). NaN gives 0, as in the portable
// form.
template <bool kRec709>
ARRIRAW_LANES_INLINE Codes encoded(const Curve8& t, V x) {
  const V limited = min(x, wide(t.top));  // NaN gives `top` here; the toe is taken below
  V y;
  if constexpr (kRec709) {
    const V log2 = sub(biasedLog2Of(limited), set1(127.0f));
    y = fmadd(wide(t.logGain), exp2Of(mul(set1(0.45f), log2)), wide(t.outOffset));
  } else {
    y = fmadd(wide(t.logGain), biasedLog2Of(fmadd(wide(t.inScale), limited, wide(t.inOffset))), wide(t.outOffset));
  }
  // Far below zero (and NaN) the conversion gives the integer minimum, which saturates to 0.
  const V toe = fmadd(wide(t.toeSlope), x, wide(t.toeOffset));
  y = blend(greaterThan(x, wide(t.cut)), y, toe);
  // Rounded to nearest; every value here is far inside the integer range, and the saturation clamps.
  return codesOf(nearestInts(y));
}

ARRIRAW_LANES_INLINE V row(const Matrix8& m, int i, V r, V g, V b) {
  return fmadd(wide(m.m[i][2]), b, fmadd(wide(m.m[i][1]), g, mul(wide(m.m[i][0]), r)));
}

// The inverse of a neighbour's weight: the difference of its green from the site's own, plus `floor`.
ARRIRAW_LANES_INLINE V unlikeness(V green, V neighbourGreen, V floor) {
  return add(absolute(sub(green, neighbourGreen)), floor);
}

// The portable likenessFloor().
ARRIRAW_LANES_INLINE V likenessFloorOf(const SensorNoise& n, V green) {
  const V variance = add(set1(n.shot[1]), div(set1(n.read[1]), add(mul(green, green), set1(kNoiseToe))));
  return add(set1(kLikenessFloor), squareRoot(variance));
}

// A neighbour's sample (green plus difference) as its ratio predicts it at the site, the ratio at most
// kLevelRatioLimit (the portable develop()'s).
ARRIRAW_LANES_INLINE V predicted(V neighbourGreen, V difference, V ratio) {
  return mul(add(neighbourGreen, difference), min(ratio, set1(kLevelRatioLimit)));
}

// Linear red, green and blue of the kLanes green sites and the kLanes colour sites of 2 kLanes pixels.
struct Pixels {
  V rG, gG, bG, rC, gC, bC;
};

// The pixels of columns 2k … 2k + 2 kLanes - 1: the green sites and the colour sites each in their own lanes (so
// every lane does one site's work), read from the rows split by column.
ARRIRAW_LANES_INLINE Pixels developPairs(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  // This row's colour sites left and right of a green site are entries k + o and k + o + 1; the rows above
  // and below have their colour sites straight above and below it (entry k) and diagonal to a colour site
  // (entries k + od and k + od + 1).
  const int o = greenRed ? -1 : 0;
  const float *gc0 = n.greenAtColour[0], *gc1 = n.greenAtColour[1], *gc2 = n.greenAtColour[2];
  const float *dc0 = n.differenceAtColour[0], *dc1 = n.differenceAtColour[1], *dc2 = n.differenceAtColour[2];
  const float *lc0 = n.inverseLevelAtColour[0], *lc1 = n.inverseLevelAtColour[1], *lc2 = n.inverseLevelAtColour[2];
  const float* greenSamples = (greenRed ? n.evenColumns : n.oddColumns)[kRawReach];
  const float* linearGreenSamples = greenRed ? n.linearEven : n.linearOdd;

  // Green sites: the row's own colour from left and right, the other from above and below, each pair with
  // weights 1/q: (v1 q2 + v2 q1) / (q1 + q2). A site's level is |green| + kRatioFloor.
  const V gG = ld(greenSamples + k), levelG = plusFloor(gG, kRatioFloor);
  const V gL = ld(gc1 + k + o), gR = ld(gc1 + k + o + 1), gU = ld(gc0 + k), gD = ld(gc2 + k);
  const V floorG = likenessFloorOf(n.noise, gG);
  const V qL = unlikeness(gG, gL, floorG), qR = unlikeness(gG, gR, floorG);
  const V qU = unlikeness(gG, gU, floorG), qD = unlikeness(gG, gD, floorG);
  const V rL = mul(levelG, ld(lc1 + k + o)), rR = mul(levelG, ld(lc1 + k + o + 1));
  const V rU = mul(levelG, ld(lc0 + k)), rD = mul(levelG, ld(lc2 + k));
  const V dL = ld(dc1 + k + o), dR = ld(dc1 + k + o + 1), dU = ld(dc0 + k), dD = ld(dc2 + k);
  const V notchShare = set1(kNotchShare);
  const V ownG = max(add(gG, quotient(fmadd(dL, qR, mul(dR, qL)), add(qL, qR))),
                     mul(notchShare, min(predicted(gL, dL, rL), predicted(gR, dR, rR))));
  const V otherG = max(add(gG, quotient(fmadd(dU, qD, mul(dD, qU)), add(qU, qD))),
                       mul(notchShare, min(predicted(gU, dU, rU), predicted(gD, dD, rD))));

  // Colour sites: the other colour from the four diagonals, both pairs together
  // (na pb + nb pa) / (qa pb + qb pa) with p = q1 q2: one division for four weights.
  const int od = -1 - o;
  const V gC = ld(gc1 + k), levelC = plusFloor(gC, kRatioFloor);
  const V g1 = ld(gc0 + k + od), g2 = ld(gc0 + k + od + 1), g3 = ld(gc2 + k + od), g4 = ld(gc2 + k + od + 1);
  const V floorC = likenessFloorOf(n.noise, gC);
  const V q1 = unlikeness(gC, g1, floorC), q2 = unlikeness(gC, g2, floorC);
  const V q3 = unlikeness(gC, g3, floorC), q4 = unlikeness(gC, g4, floorC);
  const V r1 = mul(levelC, ld(lc0 + k + od)), r2 = mul(levelC, ld(lc0 + k + od + 1));
  const V r3 = mul(levelC, ld(lc2 + k + od)), r4 = mul(levelC, ld(lc2 + k + od + 1));
  const V d1 = ld(dc0 + k + od), d2 = ld(dc0 + k + od + 1), d3 = ld(dc2 + k + od), d4 = ld(dc2 + k + od + 1);
  const V na = fmadd(d1, q2, mul(d2, q1));
  const V nb = fmadd(d3, q4, mul(d4, q3));
  const V qa = add(q1, q2), qb = add(q3, q4);
  const V pa = mul(q1, q2), pb = mul(q3, q4);
  const V lowestC =
      min(min(predicted(g1, d1, r1), predicted(g2, d2, r2)), min(predicted(g3, d3, r3), predicted(g4, d4, r4)));
  const V otherC =
      max(add(gC, quotient(fmadd(na, pb, mul(nb, pa)), fmadd(qa, pb, mul(qb, pa)))), mul(notchShare, lowestC));
  // The site's own sample, moved towards green plus its refined difference by a share of what the refinement
  // counted as noise in it.
  const Companding& kc = companding();
  const V sampleC = ld((greenRed ? n.oddColumns : n.evenColumns)[kRawReach] + k);
  const V ownC = linearOf(kc, add(sampleC, mul(set1(kOwnNoiseShare), sub(add(gC, ld(dc1 + k)), sampleC))));

  // Red, green and blue of both kinds of site in linear light; green-red rows have red as their own colour.
  const V linearOwnG = linearOf(kc, ownG), linearOtherG = linearOf(kc, otherG);
  const V linearOtherC = linearOf(kc, otherC);
  const V rG = greenRed ? linearOwnG : linearOtherG, bG = greenRed ? linearOtherG : linearOwnG;
  const V rC = greenRed ? ownC : linearOtherC, bC = greenRed ? linearOtherC : ownC;
  return {rG, ld(linearGreenSamples + k), bG, rC, linearOf(kc, gC), bC};
}

// The pixels of developPairs(n, k) encoded and stored, sixteen at a time.
template <bool kRec709, bool kInterleaved>
ARRIRAW_LANES_INLINE void storePairs(const Pixels& p, bool greenRed, int x0, int k, const Matrix8& m, const Curve8& t,
                                     const CodeSink& s) {
  const Codes redG = encoded<kRec709>(t, row(m, 0, p.rG, p.gG, p.bG));
  const Codes redC = encoded<kRec709>(t, row(m, 0, p.rC, p.gC, p.bC));
  const Codes greenG = encoded<kRec709>(t, row(m, 1, p.rG, p.gG, p.bG));
  const Codes greenC = encoded<kRec709>(t, row(m, 1, p.rC, p.gC, p.bC));
  const Codes blueG = encoded<kRec709>(t, row(m, 2, p.rG, p.gG, p.bG));
  const Codes blueC = encoded<kRec709>(t, row(m, 2, p.rC, p.gC, p.bC));
  // Column 2k is the green site in green-red rows, the colour site in blue-green rows.
  for (int eighth = 0; eighth < kLanes / 8; ++eighth) {
    const Channel16 red = inImageOrder(greenRed, eighthOf(redG, eighth), eighthOf(redC, eighth));
    const Channel16 green = inImageOrder(greenRed, eighthOf(greenG, eighth), eighthOf(greenC, eighth));
    const Channel16 blue = inImageOrder(greenRed, eighthOf(blueG, eighth), eighthOf(blueC, eighth));
    const int i = 2 * k - x0 + 16 * eighth;
    store8<kInterleaved>(s, i, red.low, green.low, blue.low);
    store8<kInterleaved>(s, i + 8, red.high, green.high, blue.high);
  }
}

// developRow's whole pairs of columns, in pieces of up to kDevelopBlocks blocks of sixteen pixels (fewer, wider
// blocks in wider vectors): first their linear light, then their codes, so the CPU runs several blocks' long
// chains of dependent steps side by side. The last block may start earlier: the same codes, written twice.
template <bool kRec709, bool kInterleaved>
ARRIRAW_LANES void developRow(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s) {
  int first = 0, end = 0;
  if (!developEnds(n, x0, count, e, s, first, end)) return;
  if constexpr (kInterleaved) writeFirst(s.blue, count);
  const Matrix8 m = matrix8(e);
  const Curve8 t = curve8(*e.curve);
  constexpr int kBlocks = kDevelopBlocks * 8 / kLanes;
  Pixels pixels[kBlocks];
  int at[kBlocks];
  for (int k = first; k < end;) {
    int blocks = 0;
    for (; blocks < kBlocks && k < end; ++blocks, k = at[blocks - 1] + kLanes) {
      at[blocks] = std::min(k, end - kLanes);
      pixels[blocks] = developPairs(n, at[blocks]);
    }
    for (int b = 0; b < blocks; ++b) storePairs<kRec709, kInterleaved>(pixels[b], n.greenRedRow, x0, at[b], m, t, s);
  }
}
