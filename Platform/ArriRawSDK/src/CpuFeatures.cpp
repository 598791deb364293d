/*
 * Answers whether the 512-bit and AVX2 kernels may run, by joining what the CPU reports, asked
 * once and remembered, with a process-wide switch for each. The switches are read at each query,
 * so a change shows at the next call.
 */
#include "CpuFeatures.h"

#include <atomic>

namespace ArriRaw::detail {
namespace {

bool cpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // Asked on first use, not during static initialisation, when the CPU model may not have been read yet.
  static const bool sHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return sHas;
#else
  return false;
#endif
}

bool cpuHasAvx512() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool sHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return sHas;
#else
  return false;
#endif
}

// Relaxed order is enough for both switches: no other data is published through them.
std::atomic<bool> sAllowed{true};
std::atomic<bool> sAllowed512{true};

}  // namespace

bool useAvx2() { return sAllowed.load(std::memory_order_relaxed) && cpuHasAvx2(); }

void allowAvx2(bool allowed) { sAllowed.store(allowed, std::memory_order_relaxed); }

// AVX-512F alone is not enough: the CPU must also have AVX2 and FMA.
bool useAvx512() { return sAllowed512.load(std::memory_order_relaxed) && cpuHasAvx2() && cpuHasAvx512(); }

void allowAvx512(bool allowed) { sAllowed512.store(allowed, std::memory_order_relaxed); }

}  // namespace ArriRaw::detail
