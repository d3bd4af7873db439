// Searches of bytes sixteen at a time, with the compilers' generic vectors
// (GCC and Clang both have them; on x86-64 they become SSE2), each with a
// scalar twin that looks at one byte at a time. The search is a template
// argument wherever it is chosen: the programs take the vectors, and the
// tests build both and require them to agree.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textfile/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagstamp::byte_search {

using Vector = unsigned char __attribute__((vector_size(16)));
inline constexpr std::size_t kVectorBytes = sizeof(Vector);

enum class Search : std::uint8_t { kScalar, kVector };

// The programs' search.
inline constexpr Search kSearch = Search::kVector;

// How many bytes the few scans that can take more at a time take: as many
// as the processor can (32 where it has AVX2, which the programs' build does
// not assume, so it is asked at run time), or 16, which every x86-64
// processor can and which tests hold the wider lanes to.
enum class Lanes : std::uint8_t { kWidest, kSixteen };

// Whether the processor has the wider lanes: asked once.
inline bool HasWideLanes() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

inline Vector Load(const char* at) {
  Vector vector;
  std::memcpy(&vector, at, sizeof vector);
  return vector;
}

// Bit i set where the top bit of byte i is: for the result of a comparison,
// where byte i is marked.
template <typename Marks>
inline std::uint32_t Bits(Marks marked) {
  static_assert(sizeof(Marks) == kVectorBytes);
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(std::bit_cast<__m128i>(marked)));
#else
  const auto bytes = std::bit_cast<Vector>(marked);
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kVectorBytes; ++i) {
    bits |= static_cast<std::uint32_t>(bytes[i] >> 7) << i;
  }
  return bits;
#endif
}

// Marks the bytes below 32. With SSE2 it is a saturating subtraction and a
// comparison with zero: what the compilers make of `vector < 32` loads the
// vector twice.
inline Vector BelowSpace(Vector vector) {
#if defined(__SSE2__)
  const __m128i bytes = std::bit_cast<__m128i>(vector);
  return std::bit_cast<Vector>(_mm_cmpeq_epi8(
      _mm_subs_epu8(bytes, _mm_set1_epi8(31)), _mm_setzero_si128()));
#else
  return std::bit_cast<Vector>(vector < 32);
#endif
}

// The offset of the first byte at or after `at` that `marks` marks, or the
// size of `text`. `marks` is generic: given a Vector it gives, for each byte,
// all ones where marked and zero where not; given one byte (the scalar
// twin), whether it is marked. The last bytes are searched as the last whole
// vector of the text, its first bytes (searched already) passed over; a text
// shorter than a vector is filled out with a letter, which no search here
// marks.
template <Search kHow = kSearch, typename Test>
inline std::size_t FirstMarked(std::string_view text, std::size_t at,
                               Test marks) {
  if constexpr (kHow == Search::kScalar) {
    for (; at < text.size(); ++at) {
      if (marks(static_cast<unsigned char>(text[at]))) {
        return at;
      }
    }
    return text.size();
  } else {
    const auto first = [&](const Vector& vector, std::size_t skip) {
      const std::uint32_t marked = Bits(marks(vector)) >> skip << skip;
      return marked == 0 ? kVectorBytes
                         : static_cast<std::size_t>(std::countr_zero(marked));
    };
    for (; at + kVectorBytes <= text.size(); at += kVectorBytes) {
      if (const std::size_t found = first(Load(text.data() + at), 0);
          found != kVectorBytes) {
        return at + found;
      }
    }
    if (at == text.size()) {
      return at;
    }
    if (text.size() >= kVectorBytes) {
      const std::size_t start = text.size() - kVectorBytes;
      const std::size_t found = first(Load(text.data() + start), at - start);
      return found != kVectorBytes ? start + found : text.size();
    }
    Vector vector = Vector{} + 'a';
    CopyBytes(reinterpret_cast<char*>(&vector), text.data(), text.size());
    const std::size_t found = first(vector, at);
    return found != kVectorBytes ? found : text.size();
  }
}

// Marks for FirstMarked, for a vector or one byte: the bytes beyond ASCII,
// and those or the bytes below 32.
inline constexpr auto kBeyondAscii = [](auto bytes) {
  return bytes >= static_cast<unsigned char>(128);
};
inline constexpr auto kBeyondAsciiOrBelowSpace = [](auto bytes) {
  return (bytes >= static_cast<unsigned char>(128)) |
         (bytes < static_cast<unsigned char>(32));
};

}  // namespace tagstamp::byte_search
