// Internal: which vector path the development takes. The AVX2 path is used where the CPU has AVX2 and FMA;
// the portable path gives the same pictures to within one code everywhere else.
#pragma once

namespace ArriRaw::detail {

// True when the AVX2 kernels run: the CPU has them and they have not been turned off.
bool useAvx2();

// Turns the AVX2 kernels off (false) or back on where the CPU has them, for the whole process; lets a test
// compare both paths on one machine. Not for use while a development runs.
void allowAvx2(bool allowed);

// True when the AVX2 kernels may estimate and refine green and develop in 512-bit vectors (the same codes, in half the
// steps): the CPU has
// AVX-512F and it has not been turned off (allowAvx512, as allowAvx2).
bool useAvx512();
void allowAvx512(bool allowed);

}  // namespace ArriRaw::detail
