#include "textfile/line_scan.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tagstamp {
namespace {

// The bytes that the rules must look at one by one; every other byte is
// taken as part of a run.
constexpr std::array<bool, 256> kSpecialBytes = [] {
  std::array<bool, 256> special{};
  special[0] = true;
  special[static_cast<unsigned char>(kLineFeed)] = true;
  special[static_cast<unsigned char>(kCarriageReturn)] = true;
  special[static_cast<unsigned char>(kEndOfDataMarker)] = true;
  return special;
}();

bool IsSpecial(char byte) {
  return kSpecialBytes[static_cast<unsigned char>(byte)];
}

}  // namespace

const char* FindSpecialScalar(const char* begin, const char* end) {
  while (begin != end && !IsSpecial(*begin)) {
    ++begin;
  }
  return begin;
}

#if defined(__SSE2__)
// All four special bytes are below 32, so 32 bytes at a time are first asked
// which of them are below 32 (text seldom has one but at its line ends); only
// those are looked up. The block that holds `end` is read whole: the slack.
const char* FindSpecialVector(const char* begin, const char* end) {
  const __m128i kBelowSpace = _mm_set1_epi8(31);
  // A byte is at most 31 exactly when the unsigned minimum leaves it as is.
  const auto low = [&](const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_min_epu8(chunk, kBelowSpace), chunk)));
  };
  for (; begin < end; begin += 32) {
    std::uint32_t candidates = low(begin) | (low(begin + 16) << 16);
    if (const auto left = end - begin; left < 32) {
      candidates &= (std::uint32_t{1} << left) - 1;
    }
    for (; candidates != 0; candidates &= candidates - 1) {
      const char* candidate = begin + std::countr_zero(candidates);
      if (IsSpecial(*candidate)) {
        return candidate;
      }
    }
  }
  return end;
}
#endif

const char* FindSpecial(const char* begin, const char* end) {
#if defined(__SSE2__) && !defined(TAGSTAMP_SCALAR_SCAN)
  return FindSpecialVector(begin, end);
#else
  return FindSpecialScalar(begin, end);
#endif
}

LineScan ScanLine(LineScanState* state, std::string_view bytes) {
  const char* const start = bytes.data();
  const char* const end = start + bytes.size();
  const auto offset = [&](const char* at) {
    return static_cast<std::size_t>(at - start);
  };
  const char* at = start;
  if (state->lineFeedMayFollow && at != end) {
    state->lineFeedMayFollow = false;
    at += *at == kLineFeed ? 1 : 0;
  }
  LineScan scan;
  scan.begin = offset(at);
  for (;;) {
    const char* stop = FindSpecial(at, end);
    if (stop != at) {
      state->tookByte = true;
      state->afterLineFeed = false;
    }
    if (stop == end) {
      scan.end = scan.consumed = bytes.size();
      return scan;
    }
    scan.end = offset(stop);
    at = stop + 1;
    switch (*stop) {
      case kEndOfDataMarker:
        scan.stop = LineScanStop::kEndOfData;
        scan.consumed = scan.end;
        return scan;
      case 0:
        // Dropped, and it parts an LF from a CR after it.
        state->tookByte = true;
        state->afterLineFeed = false;
        scan.stop = LineScanStop::kNul;
        scan.consumed = offset(at);
        return scan;
      case kLineFeed:
        state->tookByte = true;
        state->afterLineFeed = true;
        continue;
      default:
        break;
    }
    // A CR: right after an LF of this line it stays in the line; any other
    // ends it, together with an LF right after it.
    if (state->afterLineFeed) {
      state->afterLineFeed = false;
      continue;
    }
    if (at != end) {
      at += *at == kLineFeed ? 1 : 0;
    } else {
      state->lineFeedMayFollow = true;
    }
    state->tookByte = false;
    scan.stop = LineScanStop::kLineEnd;
    scan.consumed = offset(at);
    return scan;
  }
}

}  // namespace tagstamp
