// The steps on 32 bytes at a time that the scans built for AVX2 share.
// Each is taken in line into a function built for AVX2 (gnu::target), which
// its caller runs only where the processor has it: the programs' build
// does not assume it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstdint>

#define TAGSTAMP_WIDE_BYTES 1

namespace tagstamp {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(
    const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The sum of the 32 bytes of `counts`.
[[gnu::target("avx2"), gnu::always_inline]] inline std::int64_t SumOf(
    __m256i counts) {
  const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
  return static_cast<std::int64_t>(
      _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
      _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

}  // namespace tagstamp

#endif
