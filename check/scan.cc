#include "check/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "companion/field_cuts.h"
#include "convert/convert_messages.h"
#include "stream/record_reader.h"
#include "textfile/byte_search.h"
#include "textfile/os_file.h"
#include "textfile/text.h"
#include "textfile/wide_bytes.h"
#include "types/typed_value.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tagstamp {
namespace {

using byte_search::kVectorBytes;
using byte_search::Vector;

// The kind of a byte, one bit each, as the scan writes it for every column
// of a record: a blank, a digit, a letter (a byte beyond ASCII counts as
// one: it is a letter in most code pages, and part of one in UTF-8),
// punctuation, or a control byte.
constexpr unsigned char kBlankBit = 1;
constexpr unsigned char kDigitBit = 2;
constexpr unsigned char kLetterBit = 4;
constexpr unsigned char kPunctuationBit = 8;
constexpr unsigned char kOtherBit = 16;
constexpr unsigned char kAnyKind = 31;

constexpr unsigned char KindBitOf(unsigned char byte) {
  if (byte == ' ') {
    return kBlankBit;
  }
  if (byte >= '0' && byte <= '9') {
    return kDigitBit;
  }
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
      byte >= 128) {
    return kLetterBit;
  }
  if (byte < 32 || byte == 127) {
    return kOtherBit;
  }
  return kPunctuationBit;
}

constexpr std::array<unsigned char, 256> kKindBits = [] {
  std::array<unsigned char, 256> bits{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    bits[byte] = KindBitOf(static_cast<unsigned char>(byte));
  }
  return bits;
}();

unsigned char KindBit(char byte) {
  return kKindBits[static_cast<unsigned char>(byte)];
}

// The room after a record's bytes in the scan's storage, so that every
// vector load of it stays inside.
constexpr std::size_t kPadding = 64;

// Counts of the records since the last flush, a byte a column and count,
// added to the totals before a byte can overflow. Each byte holds the count
// taken from 256 (a vector of marks, all ones where marked, is added to it
// in one operation) and the sixteen columns of a vector have their counts
// side by side.
constexpr int kPendingMost = 255;

// Flushes of kPendingMost records at most that a flushed count, of 16 bits,
// holds.
constexpr int kFlushesMost = 0xFFFF / kPendingMost;

enum Pending : std::size_t {
  kPendingDigit,
  kPendingLetter,
  kPendingPunctuation,
  kPendingConstant,
  // This column and the next hold digits both, or letters both; both are
  // filled.
  kPendingRunsOn,
  kPendingBothFilled,
  kPendings,
};

// Marks the bytes below `bound`, and those from 128 on.
Vector Below(Vector bytes, unsigned char bound) {
#if defined(__SSE2__)
  return std::bit_cast<Vector>(
      _mm_cmpeq_epi8(_mm_subs_epu8(std::bit_cast<__m128i>(bytes),
                                   _mm_set1_epi8(static_cast<char>(bound - 1))),
                     _mm_setzero_si128()));
#else
  return std::bit_cast<Vector>(bytes < bound);
#endif
}
Vector FromHalf(Vector bytes) {
#if defined(__SSE2__)
  return std::bit_cast<Vector>(
      _mm_cmplt_epi8(std::bit_cast<__m128i>(bytes), _mm_setzero_si128()));
#else
  return std::bit_cast<Vector>(bytes >= 128);
#endif
}

// The kinds of sixteen bytes, as marks (a letter: also a byte from 128 on).
struct VectorKinds {
  Vector blank;
  Vector digit;
  Vector letter;
  // The ASCII letters alone.
  Vector alpha;
  Vector high;
};

VectorKinds KindsOf(Vector bytes) {
  VectorKinds kinds;
  kinds.blank = std::bit_cast<Vector>(bytes == ' ');
  kinds.digit = Below(bytes - '0', 10);
  kinds.alpha = Below((bytes | 0x20) - 'a', 26);
  kinds.high = FromHalf(bytes);
  kinds.letter = kinds.alpha | kinds.high;
  return kinds;
}

// A record's columns as words of 64, one bit a column: bit c % 64 of word
// c / 64 stands for column c (0-based). The kinds of byte are kept so, one
// set of words a kind, so that a field's columns are looked at a word at a
// time.
enum WordKind : std::size_t {
  kBlankWords,
  kDigitWords,
  kLetterWords,
  kPunctuationWords,
  kOtherWords,
  kWordKinds,
};

constexpr std::size_t kWordBits = 64;

// The bits of word `w` that stand for the columns [begin, end).
std::uint64_t MaskOf(std::size_t w, std::size_t begin, std::size_t end) {
  const std::size_t low = w * kWordBits;
  const std::size_t from = begin > low ? begin - low : 0;
  const std::size_t to = end - low >= kWordBits ? kWordBits : end - low;
  const std::uint64_t upTo =
      to == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return upTo & (~std::uint64_t{0} << from);
}

// How many bits are set: without the processor's count, which the
// programs' build does not assume.
int BitsSet(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555);
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

// What a value is made of, from the kinds of its bytes and, for digits with
// punctuation, the bytes themselves.
ValueKind KindOfValue(std::string_view value, unsigned char kinds) {
  kinds &= static_cast<unsigned char>(~kBlankBit);
  if ((kinds & kOtherBit) != 0) {
    return ValueKind::kOther;
  }
  if (kinds == kDigitBit) {
    return ValueKind::kDigits;
  }
  if (kinds == kLetterBit) {
    return ValueKind::kLetters;
  }
  if (kinds == (kDigitBit | kPunctuationBit)) {
    // One sign at the start, at most one decimal point, digits otherwise
    // (and so at least one, as there are digits).
    std::size_t at = value.front() == '+' || value.front() == '-' ? 1 : 0;
    int points = 0;
    for (; at < value.size(); ++at) {
      const auto byte = static_cast<unsigned char>(value[at]);
      if (byte - unsigned{'0'} > 9) [[unlikely]] {
        if (byte != '.' || ++points > 1) {
          return ValueKind::kMixed;
        }
      }
    }
    return ValueKind::kNumber;
  }
  return ValueKind::kMixed;
}

// The first eight bytes of a value as a number that orders as the bytes do
// (a shorter value has zeros after it, and is the smaller when the bytes it
// has are the same); `at` has at least eight readable bytes.
std::uint64_t OrderKey(const char* at, std::size_t size) {
  std::uint64_t key = 0;
  std::memcpy(&key, at, sizeof key);
  if constexpr (std::endian::native == std::endian::little) {
    key = __builtin_bswap64(key);
  }
  return size >= 8 ? key : key & ~(~std::uint64_t{0} >> (8 * size));
}

// What the column count of one record works on: its bytes (blanks after
// them, so that a load of a lane's width a byte on stays inside), the byte
// each column most often holds, the pending counts (kPendings counts of a
// lane's width for each lane of columns) and the record's words of blanks,
// digits, letters and punctuation.
struct ColumnPass {
  const char* bytes = nullptr;
  const char* constants = nullptr;
  unsigned char* pending = nullptr;
  std::array<std::uint64_t*, 4> words{};
  // The record's decimal points, a bit a column, written by the count of
  // thirty-two columns at a time alone (for the fields four at a time).
  std::uint64_t* points = nullptr;
  std::size_t size = 0;
};

// The columns of a record counted a byte at a time, as the vectors count
// them sixteen at a time: the scalar twin that tests hold the vectors to.
[[gnu::noinline]] bool CountColumnsByByte(const ColumnPass& pass) {
  bool high = false;
  for (std::size_t w = 0; w * kWordBits < pass.size; ++w) {
    for (std::size_t k = 0; k < pass.words.size(); ++k) {
      pass.words[k][w] = 0;
    }
  }
  for (std::size_t c = 0; c < pass.size; ++c) {
    const auto byte = static_cast<unsigned char>(pass.bytes[c]);
    const unsigned char kind = KindBit(pass.bytes[c]);
    const unsigned char next = KindBit(pass.bytes[c + 1]);
    unsigned char* const pending =
        pass.pending + (c / kVectorBytes) * kPendings * kVectorBytes +
        c % kVectorBytes;
    const auto mark = [&](Pending which, bool marked) {
      // A count kept is taken from 256.
      pending[which * kVectorBytes] = static_cast<unsigned char>(
          pending[which * kVectorBytes] - (marked ? 1 : 0));
    };
    mark(kPendingDigit, kind == kDigitBit);
    mark(kPendingLetter, kind == kLetterBit);
    mark(kPendingPunctuation, kind == kPunctuationBit);
    mark(kPendingConstant,
         byte == static_cast<unsigned char>(pass.constants[c]));
    mark(kPendingRunsOn, (kind & next & (kDigitBit | kLetterBit)) != 0);
    mark(kPendingBothFilled, kind != kBlankBit && next != kBlankBit);
    const std::size_t word = kind == kBlankBit         ? 0
                             : kind == kDigitBit       ? 1
                             : kind == kLetterBit      ? 2
                             : kind == kPunctuationBit ? 3
                                                       : 4;
    if (word < pass.words.size()) {
      pass.words[word][c / kWordBits] |= std::uint64_t{1} << (c % kWordBits);
    }
    high = high || byte >= 128;
  }
  // The padding after the record is blanks, as the vectors find it.
  const std::size_t end =
      (pass.size + kVectorBytes - 1) / kVectorBytes * kVectorBytes;
  for (std::size_t c = pass.size; c < end; ++c) {
    pass.words[0][c / kWordBits] |= std::uint64_t{1} << (c % kWordBits);
  }
  return high;
}

// The columns of a record counted sixteen at a time; whether a byte is
// from 128 on.
bool CountColumnsBy16(const ColumnPass& pass) {
  auto* pending = reinterpret_cast<Vector*>(pass.pending);
  std::uint32_t high = 0;
  const std::size_t words = (pass.size + kWordBits - 1) / kWordBits;
  for (std::size_t w = 0; w < words; ++w) {
    std::array<std::uint64_t, 4> word{};
    for (std::size_t piece = 0; piece < kWordBits / kVectorBytes; ++piece) {
      const std::size_t c = w * kWordBits + piece * kVectorBytes;
      if (c >= pass.size) {
        break;
      }
      const Vector b = byte_search::Load(pass.bytes + c);
      const VectorKinds here = KindsOf(b);
      const VectorKinds next = KindsOf(byte_search::Load(pass.bytes + c + 1));
      // Neither a blank, nor a digit or an ASCII letter, but printable.
      const Vector punctuation =
          Below(b - '!', '~' - '!' + 1) & ~(here.digit | here.alpha);
      const Vector same =
          std::bit_cast<Vector>(b == byte_search::Load(pass.constants + c));
      const Vector runs =
          (here.digit & next.digit) | (here.letter & next.letter);
      const Vector both = ~(here.blank | next.blank);
      const std::size_t shift = piece * kVectorBytes;
      const auto bits = [&](Vector marks) {
        return static_cast<std::uint64_t>(byte_search::Bits(marks)) << shift;
      };
      word[0] |= bits(here.blank);
      word[1] |= bits(here.digit);
      word[2] |= bits(here.letter);
      word[3] |= bits(punctuation);
      high |= byte_search::Bits(b);
      // Adding a mark (all ones) takes one from the count kept.
      pending[kPendingDigit] += here.digit;
      pending[kPendingLetter] += here.letter;
      pending[kPendingPunctuation] += punctuation;
      pending[kPendingConstant] += same;
      pending[kPendingRunsOn] += runs;
      pending[kPendingBothFilled] += both;
      pending += kPendings;
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
      pass.words[k][w] = word[k];
    }
  }
  return high != 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAGSTAMP_CHECK_WIDE_LANES 1

// Marks the bytes of `bytes` from `low` to below `low` + `span`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Within32(
    __m256i bytes, char low, char span) {
  return _mm256_cmpeq_epi8(
      _mm256_subs_epu8(_mm256_sub_epi8(bytes, _mm256_set1_epi8(low)),
                       _mm256_set1_epi8(static_cast<char>(span - 1))),
      _mm256_setzero_si256());
}

// Adds marks (all ones) to the counts at `at`, which takes one from each.
[[gnu::target("avx2"), gnu::always_inline]] inline void AddMarks32(
    __m256i* at, __m256i marks) {
  _mm256_store_si256(at, _mm256_add_epi8(_mm256_load_si256(at), marks));
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t Bits32(
    __m256i marks) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
}

// The same, thirty-two at a time, for a processor that has AVX2 (the
// programs' build assumes only SSE2, so it is asked at run time).
[[gnu::target("avx2")]] bool CountColumnsBy32(const ColumnPass& pass) {
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i lower = _mm256_set1_epi8(0x20);
  const __m256i point = _mm256_set1_epi8('.');
  auto* pending = reinterpret_cast<__m256i*>(pass.pending);
  std::uint64_t high = 0;
  const std::size_t words = (pass.size + kWordBits - 1) / kWordBits;
  for (std::size_t w = 0; w < words; ++w) {
    std::array<std::uint64_t, 4> word{};
    std::uint64_t points = 0;
    for (std::size_t piece = 0; piece < 2; ++piece) {
      const std::size_t c = w * kWordBits + piece * 32;
      if (c >= pass.size) {
        break;
      }
      const __m256i b = Load32(pass.bytes + c);
      const __m256i b1 = Load32(pass.bytes + c + 1);
      const __m256i blank = _mm256_cmpeq_epi8(b, space);
      const __m256i digit = Within32(b, '0', 10);
      const __m256i alpha = Within32(_mm256_or_si256(b, lower), 'a', 26);
      const __m256i letter = _mm256_or_si256(alpha, _mm256_cmpgt_epi8(zero, b));
      // Neither a blank, nor a digit or an ASCII letter, but printable.
      const __m256i punctuation = _mm256_andnot_si256(
          _mm256_or_si256(digit, alpha), Within32(b, '!', '~' - '!' + 1));
      const __m256i same = _mm256_cmpeq_epi8(b, Load32(pass.constants + c));
      const __m256i blank1 = _mm256_cmpeq_epi8(b1, space);
      const __m256i digit1 = Within32(b1, '0', 10);
      const __m256i letter1 =
          _mm256_or_si256(Within32(_mm256_or_si256(b1, lower), 'a', 26),
                          _mm256_cmpgt_epi8(zero, b1));
      const __m256i runs = _mm256_or_si256(_mm256_and_si256(digit, digit1),
                                           _mm256_and_si256(letter, letter1));
      const __m256i both =
          _mm256_xor_si256(_mm256_or_si256(blank, blank1), ones);
      const std::size_t shift = piece * 32;
      word[0] |= Bits32(blank) << shift;
      word[1] |= Bits32(digit) << shift;
      word[2] |= Bits32(letter) << shift;
      word[3] |= Bits32(punctuation) << shift;
      points |= Bits32(_mm256_cmpeq_epi8(b, point)) << shift;
      high |= Bits32(b);
      AddMarks32(pending + kPendingDigit, digit);
      AddMarks32(pending + kPendingLetter, letter);
      AddMarks32(pending + kPendingPunctuation, punctuation);
      AddMarks32(pending + kPendingConstant, same);
      AddMarks32(pending + kPendingRunsOn, runs);
      AddMarks32(pending + kPendingBothFilled, both);
      pending += kPendings;
    }
    for (std::size_t k = 0; k < word.size(); ++k) {
      pass.words[k][w] = word[k];
    }
    pass.points[w] = points;
  }
  return high != 0;
}

// Four fields of the layout, a lane of 64 bits each, as the fields' pass of
// thirty-two columns at a time takes them. A lane's field lies in the
// record's words `low` and `low` + 1 (of the first four), under `lowMask`
// and `highMask`. What the lane holds of the field's values so far lets a
// value be counted with no look at its bytes when it can change nothing but
// the count of its kind: it begins at the field's first column, its length
// lies within the shortest and longest so far, and its order key between
// the smallest and largest (or on one that it equals). Every other value is
// left to the field's own look at its bytes.
struct alignas(32) FieldQuad {
  using Lanes = std::array<std::uint64_t, 4>;
  // The record's words of each lane, as pairs of 32-bit indices.
  std::array<std::int32_t, 8> low{};
  std::array<std::int32_t, 8> high{};
  Lanes lowMask{};
  Lanes highMask{};
  // The bit of the field's first column, in its first word.
  Lanes firstBit{};
  // The field's first column (0-based); a lane with no field has one that
  // no record reaches.
  Lanes from{};
  // Where the order key is read (0 where the lane is not looked at), and
  // the shifts that bring the eight columns from there to the low bits of
  // a word, from the first word and from the second.
  Lanes keyAt{};
  Lanes keyShiftLow{};
  Lanes keyShiftHigh{};
  // All ones where the field is always left to the look at its bytes.
  Lanes bytesOnly{};
  // The smallest and largest key, their top bit turned over so that a
  // signed compare orders them as the bytes do; all ones where a value of
  // that key is that bound itself.
  Lanes smallest{};
  Lanes largest{};
  Lanes smallestHeld{};
  Lanes largestHeld{};
  // The columns a value longer than the longest reaches; those a value at
  // least as long as the shortest reaches.
  Lanes longerLow{};
  Lanes longerHigh{};
  Lanes longEnoughLow{};
  Lanes longEnoughHigh{};
  // The kinds of value that are odd in the field, a bit each.
  Lanes odd{};
  // The values taken whole here since the last flush: byte k of a lane
  // counts those of kind k (a flush comes before a byte can overflow).
  Lanes counts{};
};

// For each set of the eight columns from a value's first that it fills
// (the eighth also when it goes on past them), a byte of ones for each of
// the value's bytes among the eight: those up to the last that it fills.
constexpr std::array<std::uint64_t, 256> kKeyBytes = [] {
  std::array<std::uint64_t, 256> masks{};
  for (std::size_t filled = 1; filled < 256; ++filled) {
    const auto last = static_cast<int>(std::bit_width(filled));
    masks[filled] =
        last == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * last)) - 1;
  }
  return masks;
}();

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LoadLanes(
    const void* lanes) {
  return _mm256_load_si256(static_cast<const __m256i*>(lanes));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i LoadWords(
    const std::uint64_t* words) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i IsZero(
    __m256i bits) {
  return _mm256_cmpeq_epi64(bits, _mm256_setzero_si256());
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i KindLanes(
    ValueKind kind) {
  return _mm256_set1_epi64x(static_cast<std::int64_t>(kind));
}

// Each lane's bits of `words` (the record's first four words of a kind)
// under the quad's masks: from its first word, and from its second.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i InWord(
    __m256i words, __m256i index, __m256i mask) {
  return _mm256_and_si256(_mm256_permutevar8x32_epi32(words, index), mask);
}

// A lane's filled columns among `lowBits` and `highBits`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i FilledAmong(
    __m256i filledLow, __m256i filledHigh, const void* lowBits,
    const void* highBits) {
  return _mm256_or_si256(_mm256_and_si256(filledLow, LoadLanes(lowBits)),
                         _mm256_and_si256(filledHigh, LoadLanes(highBits)));
}

// The record's words that the fields' pass reads: the first four of its
// blanks, digits, letters, punctuation and decimal points (those past its
// end hold blanks, those of the points anything), its bytes padded, and its
// length.
struct FieldWords {
  const std::uint64_t* blanks = nullptr;
  const std::uint64_t* digits = nullptr;
  const std::uint64_t* letters = nullptr;
  const std::uint64_t* punctuations = nullptr;
  const std::uint64_t* points = nullptr;
  const char* bytes = nullptr;
  std::uint64_t size = 0;
};

// Counts the values of the fields of `quads` that it can take whole from
// the words of a record that holds no control byte; writes the kind of each
// field's value in `kinds` (4 a quad) and whether one of them is odd in its
// field in *odd; gives the fields left to their bytes, a bit each.
[[gnu::target("avx2")]] std::uint64_t SeeFieldsBy32(FieldQuad* quads,
                                                    std::size_t quadCount,
                                                    const FieldWords& record,
                                                    std::int64_t* kinds,
                                                    bool* odd) {
  const __m256i blanks = LoadWords(record.blanks);
  const __m256i digits = LoadWords(record.digits);
  const __m256i letters = LoadWords(record.letters);
  const __m256i punctuations = LoadWords(record.punctuations);
  const __m256i points = LoadWords(record.points);
  const __m256i ones = _mm256_set1_epi64x(-1);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m256i topBit =
      _mm256_set1_epi64x(static_cast<std::int64_t>(std::uint64_t{1} << 63));
  const __m256i size =
      _mm256_set1_epi64x(static_cast<std::int64_t>(record.size));
  // Each lane's eight bytes in the other order.
  const __m256i swap =
      _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                       6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  std::uint64_t left = 0;
  __m256i oddSeen = _mm256_setzero_si256();
  for (std::size_t q = 0; q < quadCount; ++q) {
    FieldQuad& quad = quads[q];
    const __m256i low = LoadLanes(quad.low.data());
    const __m256i high = LoadLanes(quad.high.data());
    const __m256i lowMask = LoadLanes(quad.lowMask.data());
    const __m256i highMask = LoadLanes(quad.highMask.data());
    const __m256i firstBit = LoadLanes(quad.firstBit.data());
    const __m256i filledLow =
        _mm256_andnot_si256(_mm256_permutevar8x32_epi32(blanks, low), lowMask);
    const __m256i filledHigh = _mm256_andnot_si256(
        _mm256_permutevar8x32_epi32(blanks, high), highMask);
    const __m256i blank = IsZero(_mm256_or_si256(filledLow, filledHigh));
    const __m256i noDigit = IsZero(_mm256_or_si256(
        InWord(digits, low, lowMask), InWord(digits, high, highMask)));
    const __m256i noLetter = IsZero(_mm256_or_si256(
        InWord(letters, low, lowMask), InWord(letters, high, highMask)));
    const __m256i lowPunctuation = InWord(punctuations, low, lowMask);
    const __m256i highPunctuation = InWord(punctuations, high, highMask);
    const __m256i noPunctuation =
        IsZero(_mm256_or_si256(lowPunctuation, highPunctuation));
    // The value's first eight bytes, those past its end as zeros: the
    // columns of the eight from the field's first that it fills, the eighth
    // also when it goes on past them, give the bytes that are its.
    const __m256i keyShiftLow = LoadLanes(quad.keyShiftLow.data());
    const __m256i fromFirst = _mm256_or_si256(
        _mm256_srlv_epi64(filledLow, keyShiftLow),
        _mm256_sllv_epi64(filledHigh, LoadLanes(quad.keyShiftHigh.data())));
    const __m256i goesOn =
        _mm256_or_si256(_mm256_srli_epi64(fromFirst, 8),
                        _mm256_srlv_epi64(filledHigh, keyShiftLow));
    const __m256i within = _mm256_i64gather_epi64(
        reinterpret_cast<const long long*>(kKeyBytes.data()),
        _mm256_or_si256(
            _mm256_and_si256(fromFirst, _mm256_set1_epi64x(0xFF)),
            _mm256_andnot_si256(IsZero(goesOn), _mm256_set1_epi64x(0x80))),
        8);
    const __m256i bytes =
        _mm256_i64gather_epi64(reinterpret_cast<const long long*>(record.bytes),
                               LoadLanes(quad.keyAt.data()), 1);
    const __m256i key = _mm256_xor_si256(
        _mm256_shuffle_epi8(_mm256_and_si256(bytes, within), swap), topBit);
    // With no control byte, a value with no punctuation is digits, letters
    // or both; one with punctuation and digits alone is a number when its
    // punctuation is a sign at its start (the field's first column) and
    // decimal points, at most one. Points in its second word are left to
    // the bytes.
    const __m256i lowPoints = _mm256_and_si256(
        _mm256_permutevar8x32_epi32(points, low), lowPunctuation);
    const __m256i highPoints = _mm256_and_si256(
        _mm256_permutevar8x32_epi32(points, high), highPunctuation);
    const __m256i firstByte = _mm256_and_si256(bytes, _mm256_set1_epi64x(0xFF));
    const __m256i signFirst =
        _mm256_or_si256(_mm256_cmpeq_epi64(firstByte, _mm256_set1_epi64x('+')),
                        _mm256_cmpeq_epi64(firstByte, _mm256_set1_epi64x('-')));
    const __m256i otherPunctuation = _mm256_or_si256(
        _mm256_andnot_si256(
            _mm256_or_si256(lowPoints, _mm256_and_si256(firstBit, signFirst)),
            lowPunctuation),
        _mm256_andnot_si256(highPoints, highPunctuation));
    const __m256i mayBeNumber = _mm256_andnot_si256(
        noDigit, _mm256_andnot_si256(noPunctuation, noLetter));
    const __m256i number = _mm256_and_si256(
        _mm256_and_si256(mayBeNumber, IsZero(otherPunctuation)),
        IsZero(_mm256_and_si256(lowPoints, _mm256_add_epi64(lowPoints, ones))));
    __m256i kind = KindLanes(ValueKind::kMixed);
    kind = _mm256_blendv_epi8(kind, KindLanes(ValueKind::kNumber), number);
    kind = _mm256_blendv_epi8(kind, KindLanes(ValueKind::kLetters),
                              _mm256_and_si256(noDigit, noPunctuation));
    kind = _mm256_blendv_epi8(kind, KindLanes(ValueKind::kDigits),
                              _mm256_and_si256(noLetter, noPunctuation));
    kind = _mm256_blendv_epi8(kind, KindLanes(ValueKind::kAllBlanks), blank);
    const __m256i reached =
        _mm256_cmpgt_epi64(size, LoadLanes(quad.from.data()));
    kind = _mm256_blendv_epi8(KindLanes(ValueKind::kUnreached), kind, reached);
    // Whether the value can change nothing but the count of its kind: it
    // begins at the field's first column, is no shorter than the shortest
    // and no longer than the longest, and its key lies between the bounds
    // (or on one that it equals). Points in its second word leave a number
    // untold.
    const __m256i notFirst = IsZero(_mm256_and_si256(filledLow, firstBit));
    const __m256i notLongEnough =
        IsZero(FilledAmong(filledLow, filledHigh, quad.longEnoughLow.data(),
                           quad.longEnoughHigh.data()));
    const __m256i noneLonger = IsZero(FilledAmong(
        filledLow, filledHigh, quad.longerLow.data(), quad.longerHigh.data()));
    const __m256i untold = _mm256_andnot_si256(IsZero(highPoints), mayBeNumber);
    const __m256i smallest = LoadLanes(quad.smallest.data());
    const __m256i largest = LoadLanes(quad.largest.data());
    const __m256i keyHeld = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi64(key, smallest),
                         _mm256_cmpgt_epi64(largest, key)),
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi64(key, smallest),
                                         LoadLanes(quad.smallestHeld.data())),
                        _mm256_and_si256(_mm256_cmpeq_epi64(key, largest),
                                         LoadLanes(quad.largestHeld.data()))));
    const __m256i valueHeld = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_or_si256(notFirst, notLongEnough), untold),
        _mm256_and_si256(keyHeld, noneLonger));
    const __m256i taken = _mm256_andnot_si256(
        LoadLanes(quad.bytesOnly.data()),
        _mm256_and_si256(reached, _mm256_or_si256(blank, valueHeld)));
    left |= static_cast<std::uint64_t>(_mm256_movemask_pd(
                _mm256_castsi256_pd(_mm256_andnot_si256(taken, reached))))
            << (4 * q);
    auto* counts = reinterpret_cast<__m256i*>(quad.counts.data());
    _mm256_store_si256(
        counts,
        _mm256_add_epi64(
            _mm256_load_si256(counts),
            _mm256_and_si256(
                taken, _mm256_sllv_epi64(one, _mm256_slli_epi64(kind, 3)))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(kinds + 4 * q), kind);
    oddSeen = _mm256_or_si256(
        oddSeen,
        _mm256_and_si256(taken,
                         _mm256_srlv_epi64(LoadLanes(quad.odd.data()), kind)));
  }
  *odd = _mm256_testz_si256(oddSeen, one) == 0;
  return left;
}

// Whether a record of no more than 256 columns, its words the first four
// of each kind (blanks, digits, letters, punctuation, control bytes), holds
// a byte of a kind that the profile refuses in its column, its words
// `refused` of the same kinds; and in *unclaimed, whether it holds a byte
// that is not a blank in a column of `unclaimedColumns`. `within` holds the
// record's columns.
[[gnu::target("avx2")]] bool MayMismatchBy32(
    const std::array<std::uint64_t*, kWordKinds>& record,
    const std::array<std::vector<std::uint64_t>, kWordKinds>& refused,
    const std::uint64_t* unclaimedColumns, const std::uint64_t* within,
    bool* unclaimed) {
  __m256i any = _mm256_setzero_si256();
  for (std::size_t k = 0; k < kWordKinds; ++k) {
    any = _mm256_or_si256(any, _mm256_and_si256(LoadWords(record[k]),
                                                LoadWords(refused[k].data())));
  }
  const __m256i columns = LoadWords(within);
  any = _mm256_and_si256(any, columns);
  const __m256i filled = _mm256_andnot_si256(
      LoadWords(record[kBlankWords]),
      _mm256_and_si256(LoadWords(unclaimedColumns), columns));
  *unclaimed = _mm256_testz_si256(filled, filled) == 0;
  return _mm256_testz_si256(any, any) == 0;
}
#endif

}  // namespace

class SourceScan::Counts {
 public:
  Counts(const FieldTable& fieldTable, const LayoutView& layoutView,
         Decoder* pageDecoder, byte_search::Search byteSearch,
         std::span<const FieldType> fieldTypes, Lanes widest)
      : table(fieldTable),
        view(layoutView),
        decoder(pageDecoder),
        search(byteSearch) {
    for (std::size_t j = 0; j < fieldTypes.size(); ++j) {
      if (fieldTypes[j].type.kind != TypeKind::kText) {
        typedFields.emplace_back(j, fieldTypes[j].type);
      }
    }
    const auto columns = static_cast<std::size_t>(view.columns);
    wordCount = columns / kWordBits + 2;
    totals.resize(columns);
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    if (search == byte_search::Search::kVector && widest == Lanes::kWidest &&
        byte_search::HasWideLanes()) {
      lane = 32;
    }
#endif
    // A lane's worth of counts for each lane of columns, and one more.
    pendings.assign((columns / lane + 2) * kPendings * lane / 32,
                    PendingLanes{});
    flushed.assign((columns / lane + 2) * kPendings * lane, 0);
    // The fields' pass of thirty-two columns at a time reads four words of
    // each kind.
    const std::size_t wordsRead = std::max<std::size_t>(wordCount, 4);
    for (std::size_t k = 0; k < kWordKinds; ++k) {
      record[k].assign(wordsRead, 0);
      wordsOf[k] = record[k].data();
    }
    pointWords.assign(wordsRead, 0);
    for (auto& kind : refusedWords) {
      kind.assign(wordsRead, 0);
    }
    unclaimedWords.assign(wordsRead, 0);
    lengths.assign(columns + 1, 0);
    reference.assign(columns + kPadding, 0);
    allowed.assign(columns + kPadding, kAnyKind);
    strongBefore.assign(columns + 1, 0);
    // The columns no field takes: those before the layout's end, and those
    // after it.
    for (std::size_t at = 0; at < columns; ++at) {
      if (static_cast<std::int64_t>(at) >= view.end ||
          !view.Taken(static_cast<std::int64_t>(at) + 1)) {
        unclaimedWords[at / kWordBits] |= std::uint64_t{1} << (at % kWordBits);
      }
    }
    scratch.assign(columns + kPadding, ' ');
    fieldCount = static_cast<std::size_t>(table.count);
    for (std::size_t j = 0; j < fieldCount; ++j) {
      const FieldDefinition& field = table.entries[j];
      const auto from = static_cast<std::uint64_t>(field.start - 1);
      const std::uint64_t to = LastColumnOf(field);
      Cut cut;
      cut.from = static_cast<std::size_t>(
          std::min<std::uint64_t>(from, std::uint64_t{SIZE_MAX} / 2));
      cut.to = static_cast<std::size_t>(
          std::min<std::uint64_t>(to, std::uint64_t{SIZE_MAX} / 2));
      if (cut.from < columns) {
        const std::size_t end = std::min(cut.to, columns);
        cut.firstWord = cut.from / kWordBits;
        cut.firstMask = cutMasks.size();
        for (std::size_t w = cut.firstWord; w <= (end - 1) / kWordBits; ++w) {
          cutMasks.push_back(MaskOf(w, cut.from, end));
        }
        cut.masks = cutMasks.size() - cut.firstMask;
        cut.mask = cutMasks[cut.firstMask];
        cut.secondMask = cut.masks == 2 ? cutMasks[cut.firstMask + 1] : 0;
        cut.inColumns = cut.to <= columns;
        cut.inWordsWhenWhole = cut.masks >= 1 && cut.masks <= 2;
        cut.inWords = cut.inWordsWhenWhole && cut.inColumns;
        layoutWords = std::max(layoutWords, (end - 1) / kWordBits + 1);
      }
      Spot spot;
      spot.from = cut.from;
      if (cut.inWords) {
        spot.word = static_cast<std::uint32_t>(cut.firstWord);
        spot.mask = cut.mask;
        spot.second = cut.secondMask;
        spot.path = cut.masks == 1 ? Spot::kOneWord : Spot::kTwoWords;
      }
      spots.push_back(spot);
      cuts.push_back(cut);
    }
    report.fields.resize(fieldCount);
    fieldKinds.resize(fieldCount);
    expectedValues.resize(fieldCount);
    oddKinds.resize(fieldCount);
    tallies.resize(fieldCount);
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    wideFields = lane == 32 && fieldCount > 0;
    // The columns of a record of each length up to four words' columns, as
    // four words.
    if (lane == 32) {
      columnsWithin.resize(std::min(columns, 4 * kWordBits) + 1);
      for (std::size_t size = 0; size < columnsWithin.size(); ++size) {
        for (std::size_t w = 0; w < 4; ++w) {
          columnsWithin[size][w] =
              size > w * kWordBits ? MaskOf(w, 0, size) : 0;
        }
      }
    }
#endif
    if (wideFields) {
      MakeQuads();
    }
    for (std::size_t s = 0; s < shifted.size(); ++s) {
      shifted[s] = Started(Cause::kShiftedRecords, true);
      shifted[s].shift = static_cast<std::int64_t>(s) - kNearbyColumns;
    }
    unfit = Started(Cause::kUnfitRecords, true);
    for (const ColumnGap& gap : view.gaps) {
      Finding finding = Started(Cause::kUnclaimedBytes, true);
      finding.firstColumn = gap.first;
      finding.lastColumn = gap.last;
      finding.field = gap.fieldBefore;
      finding.otherField = gap.fieldAfter;
      gapFindings.push_back(finding);
    }
    pastLayout = Started(Cause::kBytesPastLayout, true);
    pastLayout.firstColumn = view.end + 1;
    for (std::size_t j = 0; j < fieldCount; ++j) {
      Finding finding = Started(Cause::kOddValues, false);
      finding.field = static_cast<std::int64_t>(j);
      oddValues.push_back(finding);
    }
    lineFeeds = Started(Cause::kMixedLineEnds, true);
    lostLines = Started(Cause::kLineTooLarge, true);
    truncated = Started(Cause::kTruncatedLastMessage, false);
    controlBytes = Started(Cause::kControlBytes, false);
    notText = Started(Cause::kNotText, false);
    characterCuts = Started(Cause::kFieldCutsCharacter, true);
    shortRecords = Started(Cause::kShortRecords, false);
  }

  // Counts a record; `explained` when it keeps LFs inside it, which say why
  // its bytes stand where they do, so it is judged no further.
  void See(const std::string& file, std::string_view bytes, std::int64_t number,
           bool explained) {
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    if (lane == 32) {
      SeeWide(file, bytes, number, explained);
      return;
    }
#endif
    SeeIn(file, bytes, number, explained);
  }

#if defined(TAGSTAMP_CHECK_WIDE_LANES)
  // See, built for a processor that has AVX2, with the passes over the
  // record's columns, its fields and its words taken in line.
  [[gnu::target("avx2"), gnu::noinline, gnu::flatten]] void SeeWide(
      const std::string& file, std::string_view bytes, std::int64_t number,
      bool explained) {
    SeeIn(file, bytes, number, explained);
  }
#endif

  [[gnu::always_inline]] void SeeIn(const std::string& file,
                                    std::string_view bytes, std::int64_t number,
                                    bool explained) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    ++report.records;
    if (report.records == 1) {
      report.shortest = report.longest = length;
      report.first = SampleOf(bytes, number);
      report.widest = report.narrowest = report.first;
    } else if (length > report.longest) {
      report.longest = length;
      report.widest = SampleOf(bytes, number);
    } else if (length < report.shortest) {
      report.shortest = length;
      report.narrowest = SampleOf(bytes, number);
    }
    lastLine = number;
    const std::size_t counted =
        std::min(bytes.size(), static_cast<std::size_t>(view.columns));
    if (length > view.columns) {
      ++report.longerThanCounted;
    }
    ++lengths[counted];
    std::memcpy(scratch.data(), bytes.data(), counted);
    std::memset(scratch.data() + counted, ' ', kPadding);
    lastLength = length;
    scratchIsLast = true;
    const Looks looks = SeeColumnsAndFields(bytes, counted);
    if (!typedFields.empty()) {
      SeeTypes(file, bytes, number);
    }
    SeeBytes(file, bytes, number, looks);
    if (length < view.end) {
      shortRecords.AddPlace(file, number, length + 1);
    }
    if (explained) {
      // Nothing to judge.
    } else if (profiled) {
      Judge(file, counted, number);
    } else {
      Keep(file, bytes, number);
    }
    if (++pendingRecords == kPendingMost) {
      Flush();
      // The profile is made anew as the records read double.
      if (profiled && report.records >= 2 * profiledRecords) {
        MakeProfile();
      }
    }
  }

  // Counted 32 columns at a time, with AVX2.
  bool WideLanes() const { return lane == 32; }

  void SeeLineFeeds(const std::string& file, const SourceLine& line) {
    std::int64_t left = line.lineFeeds;
    for (std::size_t at = line.text.find(kLineFeed);
         at != std::string_view::npos && lineFeeds.places.size() < kPlacesKept;
         at = line.text.find(kLineFeed, at + 1)) {
      lineFeeds.AddPlace(file, line.number, static_cast<std::int64_t>(at) + 1);
      --left;
    }
    lineFeeds.count += left;
  }

  void SeeLostLine(const std::string& file, std::int64_t number) {
    lostLines.AddPlace(file, number, 0);
  }

  void EndOfSource(const std::string& file, std::int64_t lastRecord,
                   bool separated) {
    if (lastRecord > 0 && !separated) {
      truncated.AddPlace(file, lastRecord, 0);
    }
  }

  SourceReport Finish(std::vector<Finding>* findings) {
    Flush();
    AddFlushed();
    if (scratchIsLast) {
      KeepLastBytes();
    }
    if (!profiled) {
      JudgeKept();
    }
    report.last = Sample{lastLine, lastBytes, lastLength};
    std::int64_t reach = report.records;
    for (std::size_t c = 0; c < totals.size(); ++c) {
      reach -= lengths[c];
      totals[c].reach = reach;
      const std::int64_t filled = totals[c].Filled();
      if (filled == 0 || static_cast<double>(totals[c].constantCount) <
                             kOneByteShare * static_cast<double>(filled)) {
        totals[c].constant = 0;
        totals[c].constantCount = 0;
      }
    }
    report.columns = std::move(totals);
    for (std::size_t j = 0; j < fieldCount; ++j) {
      const Tally& tally = tallies[j];
      report.fields[j].reach = tally.reach;
      report.fields[j].kinds = tally.kinds;
      if (tally.any) {
        report.fields[j].shortestLength =
            static_cast<std::int64_t>(tally.shortest);
        report.fields[j].longestLength =
            static_cast<std::int64_t>(tally.longest);
      }
    }
    for (Finding& finding : shifted) {
      Emit(std::move(finding), findings);
    }
    Emit(std::move(unfit), findings);
    for (Finding& finding : gapFindings) {
      Emit(std::move(finding), findings);
    }
    // Bytes past the layout's end in no more than a few records are a
    // remark; in more, a field the layout lacks.
    if (pastLayout.count > 0 &&
        static_cast<double>(pastLayout.count) <=
            kFewShare * static_cast<double>(report.records)) {
      pastLayout.cause = Cause::kRemarkPastLayout;
      pastLayout.problem = false;
    }
    pastLayout.records = report.records;
    Emit(std::move(pastLayout), findings);
    Emit(std::move(lostLines), findings);
    Emit(std::move(lineFeeds), findings);
    if (characterCuts.count > 0) {
      std::sort(cutFields.begin(), cutFields.end());
      characterCuts.field = static_cast<std::int64_t>(cutFields.front());
      if (cutFields.back() != cutFields.front()) {
        characterCuts.otherField = static_cast<std::int64_t>(cutFields.back());
      }
    }
    Emit(std::move(characterCuts), findings);
    for (Finding& finding : typeFindings) {
      Emit(std::move(finding), findings);
    }
    Emit(std::move(truncated), findings);
    for (Finding& finding : oddValues) {
      Emit(std::move(finding), findings);
    }
    shortRecords.lastColumn = view.end;
    Emit(std::move(shortRecords), findings);
    Emit(std::move(controlBytes), findings);
    Emit(std::move(notText), findings);
    return std::move(report);
  }

 private:
  struct KeptRecord {
    std::string file;
    std::string bytes;
    std::int64_t line = 0;
  };
  // Where a field lies in the record's words, for the words' look at it:
  // its first column (0-based), its word and the mask there, and the mask
  // in the next word when it takes two (within the columns counted).
  struct Spot {
    enum Path : std::uint8_t { kOneWord, kTwoWords, kBytes };
    std::size_t from = 0;
    std::uint32_t word = 0;
    std::uint64_t mask = 0;
    std::uint64_t second = 0;
    Path path = kBytes;
  };
  // What is counted of a field as the records come: how many reach it and
  // of what kind each value is; the first bytes of the smallest and largest
  // value so far, as OrderKey gives them (the values themselves are in the
  // report), and their sizes; the shortest and longest length; whether it
  // has had a value.
  struct Tally {
    std::int64_t reach = 0;
    std::array<std::int64_t, kValueKinds> kinds{};
    // None yet: no key lies between them.
    std::uint64_t smallest = ~std::uint64_t{0};
    std::uint64_t largest = 0;
    std::size_t smallestSize = 0;
    std::size_t largestSize = 0;
    std::size_t shortest = SIZE_MAX;
    std::size_t longest = 0;
    bool any = false;
  };
  // What a record's bytes hold: the kinds met, and a byte beyond ASCII.
  struct Looks {
    bool control = false;
    bool beyondAscii = false;
  };
  // A field's columns, 0-based: [from, to), and as bits of the words from
  // `firstWord` on (those within the columns counted).
  struct Cut {
    std::size_t from = 0;
    std::size_t to = 0;
    std::size_t firstWord = 0;
    // Its masks, one a word, in `cutMasks`.
    std::size_t firstMask = 0;
    std::size_t masks = 0;
    // The first mask and, when the field takes a second word, its mask
    // there; whether the field ends within the columns counted.
    std::uint64_t mask = 0;
    std::uint64_t secondMask = 0;
    bool inColumns = false;
    // One or two words hold it in every record, or in those no longer
    // than the columns counted.
    bool inWords = false;
    bool inWordsWhenWhole = false;
  };
  Finding Started(Cause cause, bool problem) const {
    Finding finding;
    finding.cause = cause;
    finding.problem = problem;
    return finding;
  }

  void Emit(Finding finding, std::vector<Finding>* findings) const {
    if (finding.count > 0) {
      finding.records = report.records;
      if (finding.file.empty() && !finding.places.empty()) {
        finding.file = finding.places.front().file;
      }
      findings->push_back(std::move(finding));
    }
  }

  [[gnu::noinline]] Sample SampleOf(std::string_view bytes,
                                    std::int64_t number) const {
    return Sample{
        number,
        std::string(bytes.substr(0, static_cast<std::size_t>(view.columns))),
        static_cast<std::int64_t>(bytes.size())};
  }

  // Counts the kinds of byte of the record in `scratch` (its `size` bytes
  // counted, blanks after them) column by column in the pending counts,
  // with the words and numbers that run on into the next column, and writes
  // them into the record's words; gives the kinds it met and whether a byte
  // is beyond ASCII.
  Looks CountColumns(std::size_t size) {
    flushTo = std::max(flushTo, size);
    ColumnPass pass;
    pass.bytes = scratch.data();
    pass.constants = reinterpret_cast<const char*>(reference.data());
    pass.pending = reinterpret_cast<unsigned char*>(pendings.data());
    for (std::size_t k = 0; k < pass.words.size(); ++k) {
      pass.words[k] = wordsOf[k];
    }
    pass.points = pointWords.data();
    pass.size = size;
    Looks looks;
    if (search == byte_search::Search::kScalar) {
      looks.beyondAscii = CountColumnsByByte(pass);
    } else {
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
      looks.beyondAscii =
          lane == 32 ? CountColumnsBy32(pass) : CountColumnsBy16(pass);
#else
      looks.beyondAscii = CountColumnsBy16(pass);
#endif
    }
    FinishWords(size, &looks);
    return looks;
  }

  // The record's words are made whole: past its end its columns are blanks
  // to the fields, up to the words the layout takes, and its control bytes
  // are what no other kind is. Those are rare, and counted straight into
  // the totals.
  void FinishWords(std::size_t size, Looks* looks) {
    const std::size_t words = (size + kWordBits - 1) / kWordBits;
    std::uint64_t other = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t valid = MaskOf(w, 0, size);
      const std::uint64_t known =
          wordsOf[kBlankWords][w] | wordsOf[kDigitWords][w] |
          wordsOf[kLetterWords][w] | wordsOf[kPunctuationWords][w];
      other |= valid & ~known;
    }
    if (words > 0) {
      wordsOf[kBlankWords][words - 1] |= ~MaskOf(words - 1, 0, size);
    }
    for (std::size_t w = words; w < layoutWords; ++w) {
      wordsOf[kBlankWords][w] = ~std::uint64_t{0};
      wordsOf[kDigitWords][w] = 0;
      wordsOf[kLetterWords][w] = 0;
      wordsOf[kPunctuationWords][w] = 0;
    }
    if (otherWritten) [[unlikely]] {
      std::fill(record[kOtherWords].begin(), record[kOtherWords].end(), 0);
      otherWritten = false;
    }
    if (other == 0) [[likely]] {
      return;
    }
    looks->control = true;
    otherWritten = true;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t known =
          wordsOf[kBlankWords][w] | wordsOf[kDigitWords][w] |
          wordsOf[kLetterWords][w] | wordsOf[kPunctuationWords][w];
      wordsOf[kOtherWords][w] = MaskOf(w, 0, size) & ~known;
      for (std::uint64_t bits = wordsOf[kOtherWords][w]; bits != 0;
           bits &= bits - 1) {
        const std::size_t c =
            w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits));
        ++totals[c].kinds[static_cast<std::size_t>(ByteKind::kOther)];
      }
    }
  }

  // The pending counts added to the flushed ones, lane by lane: a loop the
  // compiler turns into vector adds, where the totals, a record of counts a
  // column, could only be added to a count at a time. The flushed counts
  // are added to the totals in their turn before they can overflow.
  [[gnu::noinline]] void Flush() {
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    if (lane == 32) {
      FlushWide();
      return;
    }
#endif
    FlushIn();
  }

#if defined(TAGSTAMP_CHECK_WIDE_LANES)
  // Flush, its adds built for a processor that has AVX2.
  [[gnu::target("avx2"), gnu::noinline]] void FlushWide() { FlushIn(); }
#endif

  [[gnu::always_inline]] void FlushIn() {
    const auto* const kept =
        reinterpret_cast<const unsigned char*>(pendings.data());
    // Whole lanes of columns: past the records' ends their bytes are blanks,
    // which no count marks (the byte voted for in a column is never one).
    const std::size_t touched = (flushTo + lane - 1) / lane * lane * kPendings;
    std::uint16_t* const sums = flushed.data();
    for (std::size_t i = 0; i < touched; ++i) {
      sums[i] = static_cast<std::uint16_t>(
          sums[i] + static_cast<unsigned char>(-kept[i]));
    }
    if (++flushes == kFlushesMost) {
      AddFlushed();
    }
    std::fill_n(pendings.begin(), touched / sizeof(PendingLanes),
                PendingLanes{});
    flushTo = 0;
    pendingRecords = 0;
    if (wideFields) {
      FlushQuads();
    }
  }

  // The flushed counts added to the columns' totals, before they are read.
  void AddFlushed() {
    for (std::size_t c = 0; c < totals.size(); ++c) {
      ColumnReport& column = totals[c];
      std::uint16_t* const at =
          flushed.data() + (c / lane) * kPendings * lane + c % lane;
      const auto take = [&](Pending k) {
        const auto count = static_cast<std::int64_t>(at[k * lane]);
        at[k * lane] = 0;
        return count;
      };
      column.kinds[static_cast<std::size_t>(ByteKind::kDigit)] +=
          take(kPendingDigit);
      column.kinds[static_cast<std::size_t>(ByteKind::kLetter)] +=
          take(kPendingLetter);
      column.kinds[static_cast<std::size_t>(ByteKind::kPunctuation)] +=
          take(kPendingPunctuation);
      column.constantCount += take(kPendingConstant);
      column.runsOn += take(kPendingRunsOn);
      column.bothFilled += take(kPendingBothFilled);
    }
    flushes = 0;
  }

  // Reads each typed field's value as its type, as tagstamp-export does (a
  // record that ends before the field gives it a blank value); one finding
  // for each field and cause of the values that do not fit.
  [[gnu::noinline]] void SeeTypes(const std::string& file,
                                  std::string_view bytes, std::int64_t number) {
    for (const auto& typedField : typedFields) {
      const std::size_t j = typedField.first;
      const DeclaredType& type = typedField.second;
      const FieldDefinition& field = table.entries[j];
      const std::string_view cut = CutField(bytes, field);
      const TypedValue read = ReadTypedValue(type, cut);
      FieldReport& stats = report.fields[j];
      if (read.fit == ValueFit::kFits) {
        ++stats.typeFits;
        continue;
      }
      if (read.fit == ValueFit::kNull) {
        ++stats.typeBlanks;
        continue;
      }
      ++stats.typeFails;
      auto finding = std::find_if(
          typeFindings.begin(), typeFindings.end(), [&](const Finding& f) {
            return f.field == static_cast<std::int64_t>(j) &&
                   f.typeProblem == read.problem;
          });
      if (finding == typeFindings.end()) {
        Finding started = Started(Cause::kValuesNotOfType, true);
        started.field = static_cast<std::int64_t>(j);
        started.typeProblem = read.problem;
        typeFindings.push_back(std::move(started));
        finding = typeFindings.end() - 1;
      }
      const std::size_t placesBefore = finding->places.size();
      finding->AddPlace(file, number,
                        field.start + static_cast<std::int64_t>(read.at));
      if (finding->places.size() > placesBefore) {
        finding->places.back().value = std::string(TrimBlanks(cut));
      }
    }
  }

  // Counts the record's columns and its fields' values; gives what its
  // bytes hold.
  [[gnu::always_inline]] Looks SeeColumnsAndFields(std::string_view bytes,
                                                   std::size_t counted) {
    Looks looks = CountColumns(counted);
    for (const char byte : bytes.substr(counted)) {
      looks.control = looks.control || KindBit(byte) == kOtherBit;
      looks.beyondAscii = looks.beyondAscii || (byte & 0x80) != 0;
    }
    SeeFields(bytes, counted, looks.control);
    return looks;
  }

  void SeeFields(std::string_view bytes, std::size_t counted, bool control) {
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    if (wideFields && !control) [[likely]] {
      SeeFieldsFourAtATime(bytes, counted);
      return;
    }
#endif
    const std::size_t size = bytes.size();
    // The values as the record's words give them, found before any count
    // is changed, so that the words stay in registers: [begin, end) and the
    // kind (kUnreached, or kLookAtBytes for a field the words do not hold
    // whole).
    struct Value {
      std::uint32_t begin;
      std::uint32_t end;
      std::uint32_t kind;
    };
    constexpr std::uint32_t kLookAtBytes = 255;
    std::array<Value, kMaxFieldDefinitions> values;
    const std::uint64_t* const blanks = wordsOf[kBlankWords];
    const std::uint64_t* const digits = wordsOf[kDigitWords];
    const std::uint64_t* const letters = wordsOf[kLetterWords];
    const std::uint64_t* const punctuations = wordsOf[kPunctuationWords];
    const std::uint64_t* const others = wordsOf[kOtherWords];
    // Copies, which the compiler can keep in registers while the counts
    // change.
    const std::size_t fields = fieldCount;
    const Spot* const spotOf = spots.data();
    for (std::size_t j = 0; j < fields; ++j) {
      const Spot& spot = spotOf[j];
      Value& value = values[j];
      value.kind = static_cast<std::uint32_t>(ValueKind::kAllBlanks);
      if (spot.from >= size) {
        value.kind = static_cast<std::uint32_t>(ValueKind::kUnreached);
        continue;
      }
      // One or two words hold it; past the record's end they hold blanks.
      const std::size_t w = spot.word;
      const std::uint64_t mask = spot.mask;
      const std::size_t base = w * kWordBits;
      if (spot.path == Spot::kOneWord) [[likely]] {
        const std::uint64_t filled = ~blanks[w] & mask;
        if (filled == 0) {
          continue;
        }
        const std::size_t begin =
            base + static_cast<std::size_t>(std::countr_zero(filled));
        value.begin = static_cast<std::uint32_t>(begin);
        value.end = static_cast<std::uint32_t>(
            base + kWordBits -
            static_cast<std::size_t>(std::countl_zero(filled)));
        value.kind = static_cast<std::uint32_t>(KindOfBits(
            digits[w] & mask, letters[w] & mask, punctuations[w] & mask, 0,
            control ? others[w] & mask : 0, w, begin));
        continue;
      }
      if (spot.path != Spot::kTwoWords) [[unlikely]] {
        value.kind = kLookAtBytes;
        continue;
      }
      const std::uint64_t second = spot.second;
      const std::uint64_t filled = ~blanks[w] & mask;
      const std::uint64_t filledNext = ~blanks[w + 1] & second;
      if ((filled | filledNext) == 0) {
        continue;
      }
      const std::size_t begin =
          filled != 0
              ? base + static_cast<std::size_t>(std::countr_zero(filled))
              : base + kWordBits +
                    static_cast<std::size_t>(std::countr_zero(filledNext));
      value.begin = static_cast<std::uint32_t>(begin);
      value.end = static_cast<std::uint32_t>(
          filledNext != 0
              ? base + 2 * kWordBits -
                    static_cast<std::size_t>(std::countl_zero(filledNext))
              : base + kWordBits -
                    static_cast<std::size_t>(std::countl_zero(filled)));
      const auto in = [&](const std::uint64_t* words) {
        return (words[w] & mask) | (words[w + 1] & second);
      };
      value.kind = static_cast<std::uint32_t>(KindOfBits(
          in(digits), in(letters), punctuations[w] & mask,
          punctuations[w + 1] & second, control ? in(others) : 0, w, begin));
    }
    // Then the counts.
    unsigned odd = 0;
    Tally* const tallyOf = tallies.data();
    ValueKind* const kindOf = fieldKinds.data();
    const std::uint8_t* const oddOf = oddKinds.data();
    const char* const bytesAt = scratch.data();
    for (std::size_t j = 0; j < fields; ++j) {
      const Value& value = values[j];
      auto kind = static_cast<ValueKind>(value.kind);
      if (value.kind < static_cast<std::uint32_t>(ValueKind::kAllBlanks)) {
        Tally& tally = tallyOf[j];
        ++tally.reach;
        ++tally.kinds[value.kind];
        NoteValue(j, &tally, bytesAt + value.begin, value.end - value.begin,
                  true);
      } else if (kind == ValueKind::kAllBlanks) {
        Tally& tally = tallyOf[j];
        ++tally.reach;
        ++tally.kinds[value.kind];
      } else if (value.kind == kLookAtBytes) [[unlikely]] {
        kind = SeeField(j, bytes, counted);
      }
      kindOf[j] = kind;
      odd |= oddOf[j] >> static_cast<unsigned>(kind);
    }
    oddSeen = (odd & 1) != 0;
  }

#if defined(TAGSTAMP_CHECK_WIDE_LANES)
  // The fields' values four at a time where the words can take them whole,
  // and the rest each by its bytes.
  void SeeFieldsFourAtATime(std::string_view bytes, std::size_t counted) {
    FieldWords words;
    words.blanks = wordsOf[kBlankWords];
    words.digits = wordsOf[kDigitWords];
    words.letters = wordsOf[kLetterWords];
    words.punctuations = wordsOf[kPunctuationWords];
    words.points = pointWords.data();
    words.bytes = scratch.data();
    words.size = bytes.size();
    bool odd = false;
    const std::uint64_t left = SeeFieldsBy32(quads.data(), quads.size(), words,
                                             quadKinds.data(), &odd);
    unsigned oddBits = odd ? 1 : 0;
    for (std::uint64_t bits = left; bits != 0; bits &= bits - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(bits));
      const ValueKind kind = SeeField(j, bytes, counted);
      quadKinds[j] = static_cast<std::int64_t>(kind);
      oddBits |= oddKinds[j] >> static_cast<unsigned>(kind);
      HoldValues(j);
    }
    oddSeen = (oddBits & 1) != 0;
    if (oddSeen) [[unlikely]] {
      for (std::size_t j = 0; j < fieldCount; ++j) {
        fieldKinds[j] = static_cast<ValueKind>(quadKinds[j]);
      }
    }
  }
#endif

  // The quads of the fields, in the order of the fields, and what each
  // field's values have been so far.
  void MakeQuads() {
    const std::size_t quadCount = (fieldCount + 3) / 4;
    quads.assign(quadCount, FieldQuad{});
    quadKinds.assign(4 * quadCount, 0);
    for (std::size_t j = 0; j < 4 * quadCount; ++j) {
      FieldQuad& quad = quads[j / 4];
      const std::size_t i = j % 4;
      quad.bytesOnly[i] = ~std::uint64_t{0};
      quad.from[i] = static_cast<std::uint64_t>(INT64_MAX);
      if (j >= fieldCount) {
        continue;
      }
      const Spot& spot = spots[j];
      quad.from[i] = spot.from;
      // The words are read four at a time.
      const bool inFour = spot.path == Spot::kOneWord    ? spot.word < 4
                          : spot.path == Spot::kTwoWords ? spot.word < 3
                                                         : false;
      if (!inFour) {
        continue;
      }
      const auto low = static_cast<std::int32_t>(2 * spot.word);
      const std::int32_t high = spot.path == Spot::kTwoWords ? low + 2 : low;
      quad.low[2 * i] = low;
      quad.low[2 * i + 1] = low + 1;
      quad.high[2 * i] = high;
      quad.high[2 * i + 1] = high + 1;
      quad.lowMask[i] = spot.mask;
      quad.highMask[i] = spot.second;
      quad.firstBit[i] = std::uint64_t{1} << (spot.from % kWordBits);
      quad.keyAt[i] = spot.from;
      quad.keyShiftLow[i] = spot.from % kWordBits;
      quad.keyShiftHigh[i] = kWordBits - spot.from % kWordBits;
      quad.bytesOnly[i] = 0;
      HoldValues(j);
    }
  }

  // Sets field j's lane to the smallest, largest, shortest and longest
  // value so far.
  void HoldValues(std::size_t j) {
    FieldQuad& quad = quads[j / 4];
    const std::size_t i = j % 4;
    const Tally& tally = tallies[j];
    const Spot& spot = spots[j];
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    quad.smallest[i] = tally.smallest ^ kTop;
    quad.largest[i] = tally.largest ^ kTop;
    // A value whose key equals a bound's is that bound when the bound is
    // shorter than a key (the value has no NUL, so its key ends where it
    // does), or a key long and the field no longer.
    const bool fieldInKey = cuts[j].to - cuts[j].from <= 8;
    const auto held = [&](std::size_t boundSize) {
      return tally.any && (boundSize < 8 || (boundSize == 8 && fieldInKey))
                 ? ~std::uint64_t{0}
                 : 0;
    };
    quad.smallestHeld[i] = held(tally.smallestSize);
    quad.largestHeld[i] = held(tally.largestSize);
    // The bits of the field's words from column `at` (0-based) on.
    const std::size_t base = spot.word * kWordBits;
    const auto from = [&](std::size_t at, std::size_t wordBase) {
      return at <= wordBase ? ~std::uint64_t{0}
             : at >= wordBase + kWordBits
                 ? 0
                 : ~std::uint64_t{0} << (at - wordBase);
    };
    const std::size_t longer = spot.from + tally.longest;
    quad.longerLow[i] = spot.mask & from(longer, base);
    quad.longerHigh[i] = spot.second & from(longer, base + kWordBits);
    if (!tally.any) {
      quad.longEnoughLow[i] = 0;
      quad.longEnoughHigh[i] = 0;
      return;
    }
    const std::size_t longEnough = spot.from + tally.shortest - 1;
    quad.longEnoughLow[i] = spot.mask & from(longEnough, base);
    quad.longEnoughHigh[i] = spot.second & from(longEnough, base + kWordBits);
  }

  // The counts of the quads added to the fields'.
  void FlushQuads() {
    for (std::size_t j = 0; j < fieldCount; ++j) {
      FieldQuad& quad = quads[j / 4];
      const std::size_t i = j % 4;
      Tally& tally = tallies[j];
      for (std::size_t k = 0; k < kValueKinds; ++k) {
        const auto count =
            static_cast<std::int64_t>((quad.counts[i] >> (8 * k)) & 0xFF);
        tally.kinds[k] += count;
        tally.reach += count;
      }
      quad.counts[i] = 0;
    }
  }

  // What a value is made of, from the bits of its kinds of byte in the
  // words at w (its punctuation there and in the next word; its control
  // bytes, which are rare, 0 when the record holds none); the number test
  // looks at its punctuation, the value beginning at `begin`.
  [[gnu::always_inline]] ValueKind KindOfBits(
      std::uint64_t digit, std::uint64_t letter, std::uint64_t punctuation,
      std::uint64_t nextPunctuation, std::uint64_t other, std::size_t w,
      std::size_t begin) const {
    if (other != 0) [[unlikely]] {
      return ValueKind::kOther;
    }
    if ((punctuation | nextPunctuation) == 0) {
      return letter == 0  ? ValueKind::kDigits
             : digit == 0 ? ValueKind::kLetters
                          : ValueKind::kMixed;
    }
    if (letter != 0 || digit == 0) {
      return ValueKind::kMixed;
    }
    // Digits and punctuation: a number has at most one decimal point, and a
    // sign only at its start.
    int points = 0;
    for (const std::uint64_t word : {punctuation, nextPunctuation}) {
      for (std::uint64_t marks = word; marks != 0; marks &= marks - 1) {
        const std::size_t c =
            w * kWordBits + static_cast<std::size_t>(std::countr_zero(marks));
        const char byte = scratch[c];
        const bool sign = c == begin && (byte == '+' || byte == '-');
        if (!sign && (byte != '.' || ++points > 1)) {
          return ValueKind::kMixed;
        }
      }
      ++w;
    }
    return ValueKind::kNumber;
  }

  // Counts the field's value in this record, the record reaching it; gives
  // its kind.
  [[gnu::noinline]] ValueKind SeeField(std::size_t j, std::string_view bytes,
                                       std::size_t counted) {
    const Cut& cut = cuts[j];
    Tally& stats = tallies[j];
    ++stats.reach;
    std::size_t begin = cut.from;
    std::size_t end = std::min(cut.to, bytes.size());
    ValueKind kind = ValueKind::kAllBlanks;
    if (end <= counted) {
      // The kinds of its bytes are in the record's words, where the columns
      // past the record's end are blanks.
      if (!TrimByWords(cut, &begin, &end)) {
        ++stats.kinds[static_cast<std::size_t>(ValueKind::kAllBlanks)];
        return ValueKind::kAllBlanks;
      }
      kind = KindOfRange(cut, begin);
    } else {
      const std::string_view value =
          TrimBlanks(bytes.substr(begin, end - begin));
      if (value.empty()) {
        ++stats.kinds[static_cast<std::size_t>(ValueKind::kAllBlanks)];
        return ValueKind::kAllBlanks;
      }
      begin = static_cast<std::size_t>(value.data() - bytes.data());
      end = begin + value.size();
      unsigned char valueKinds = 0;
      for (const char byte : value) {
        valueKinds |= KindBit(byte);
      }
      kind = KindOfValue(value, valueKinds);
    }
    ++stats.kinds[static_cast<std::size_t>(kind)];
    NoteValue(j, end <= counted ? scratch.data() + begin : bytes.data() + begin,
              end - begin, end <= counted);
    return kind;
  }

  // Notes a value of field j that is not blank, `size` bytes at `at`
  // (padded, so that eight bytes can be read there, when `padded`): its
  // length, and whether it is the smallest or largest so far.
  [[gnu::always_inline]] void NoteValue(std::size_t j, const char* at,
                                        std::size_t size, bool padded) {
    NoteValue(j, &tallies[j], at, size, padded);
  }
  [[gnu::always_inline]] void NoteValue(std::size_t j, Tally* tally,
                                        const char* at, std::size_t size,
                                        bool padded) {
    Tally& order = *tally;
    order.shortest = std::min(order.shortest, size);
    order.longest = std::max(order.longest, size);
    const std::size_t kept = std::min(size, kValueKept);
    const std::uint64_t key =
        padded ? OrderKey(at, kept)
               : OrderKey(PaddedPrefix(at, kept).data(), kept);
    // Most values lie between the smallest and the largest; equal keys of
    // values no longer than a key are equal values, as a record holds no
    // NUL.
    if (key > order.smallest && key < order.largest) {
      return;
    }
    const auto same = [&](std::uint64_t bound, std::size_t boundSize) {
      return key == bound && kept == boundSize && kept <= sizeof key;
    };
    if (same(order.smallest, order.smallestSize) ||
        same(order.largest, order.largestSize)) {
      return;
    }
    NoteBound(j, at, kept, key);
  }

  // The value may be the smallest or the largest so far.
  [[gnu::noinline]] void NoteBound(std::size_t j, const char* at,
                                   std::size_t kept, std::uint64_t key) {
    Tally& order = tallies[j];
    FieldReport& stats = report.fields[j];
    if (!order.any) {
      order.any = true;
      stats.smallest = std::string(at, kept);
      stats.largest = std::string(at, kept);
      order.smallest = order.largest = key;
      order.smallestSize = order.largestSize = kept;
      return;
    }
    if (key <= order.smallest &&
        (key < order.smallest ||
         std::string_view(at, kept) < *stats.smallest)) {
      stats.smallest->assign(at, kept);
      order.smallest = key;
      order.smallestSize = kept;
    }
    if (key >= order.largest &&
        (key > order.largest || std::string_view(at, kept) > *stats.largest)) {
      stats.largest->assign(at, kept);
      order.largest = key;
      order.largestSize = kept;
    }
  }

  static std::array<char, 8> PaddedPrefix(const char* at, std::size_t size) {
    std::array<char, 8> prefix{};
    std::memcpy(prefix.data(), at, std::min<std::size_t>(8, size));
    return prefix;
  }

  // Moves [*begin, *end), the field's columns, past the blanks at either
  // end, by the record's words; false when it holds blanks alone.
  bool TrimByWords(const Cut& cut, std::size_t* begin, std::size_t* end) const {
    const std::uint64_t* const blank = wordsOf[kBlankWords] + cut.firstWord;
    const std::uint64_t* const masks = cutMasks.data() + cut.firstMask;
    std::size_t i = 0;
    std::uint64_t filled = 0;
    for (; i < cut.masks; ++i) {
      filled = ~blank[i] & masks[i];
      if (filled != 0) {
        break;
      }
    }
    if (i == cut.masks) {
      return false;
    }
    *begin = (cut.firstWord + i) * kWordBits +
             static_cast<std::size_t>(std::countr_zero(filled));
    for (i = cut.masks - 1;; --i) {
      filled = ~blank[i] & masks[i];
      if (filled != 0) {
        break;
      }
    }
    *end = (cut.firstWord + i + 1) * kWordBits -
           static_cast<std::size_t>(std::countl_zero(filled));
    return true;
  }

  // What the field's value, which begins at `begin`, is made of, from the
  // record's words (the blanks around it hold no other kind): the number
  // test looks at its punctuation alone.
  ValueKind KindOfRange(const Cut& cut, std::size_t begin) const {
    const std::uint64_t* const masks = cutMasks.data() + cut.firstMask;
    std::uint64_t digit = 0;
    std::uint64_t letter = 0;
    std::uint64_t punctuation = 0;
    std::uint64_t other = 0;
    for (std::size_t i = 0; i < cut.masks; ++i) {
      const std::size_t w = cut.firstWord + i;
      digit |= wordsOf[kDigitWords][w] & masks[i];
      letter |= wordsOf[kLetterWords][w] & masks[i];
      punctuation |= wordsOf[kPunctuationWords][w] & masks[i];
      other |= wordsOf[kOtherWords][w] & masks[i];
    }
    return KindOf(digit, letter, punctuation, other, cut, begin);
  }

  // What a value is made of, from the bits of its kinds of byte (any bits
  // of the words of its field, which beyond it are blanks); the number test
  // looks at its punctuation, the value beginning at `begin`.
  ValueKind KindOf(std::uint64_t digit, std::uint64_t letter,
                   std::uint64_t punctuation, std::uint64_t other,
                   const Cut& cut, std::size_t begin) const {
    if (other != 0) {
      return ValueKind::kOther;
    }
    if (punctuation == 0) {
      return letter == 0  ? ValueKind::kDigits
             : digit == 0 ? ValueKind::kLetters
                          : ValueKind::kMixed;
    }
    if (letter != 0 || digit == 0) {
      return ValueKind::kMixed;
    }
    // Digits and punctuation: a number has at most one decimal point, and a
    // sign only at its start.
    const std::uint64_t* const masks = cutMasks.data() + cut.firstMask;
    int points = 0;
    for (std::size_t i = 0; i < cut.masks; ++i) {
      const std::size_t w = cut.firstWord + i;
      for (std::uint64_t marks = wordsOf[kPunctuationWords][w] & masks[i];
           marks != 0; marks &= marks - 1) {
        const std::size_t c =
            w * kWordBits + static_cast<std::size_t>(std::countr_zero(marks));
        const char byte = scratch[c];
        const bool sign = c == begin && (byte == '+' || byte == '-');
        if (!sign && (byte != '.' || ++points > 1)) {
          return ValueKind::kMixed;
        }
      }
    }
    return ValueKind::kNumber;
  }

  // What the bytes themselves say, with no profile: control bytes, bytes
  // that are not text in the code page, and fields that cut a character.
  void SeeBytes(const std::string& file, std::string_view bytes,
                std::int64_t number, const Looks& looks) {
    if (looks.control || looks.beyondAscii) [[unlikely]] {
      SeeRareBytes(file, bytes, number, looks);
    }
  }

  [[gnu::noinline]] void SeeRareBytes(const std::string& file,
                                      std::string_view bytes,
                                      std::int64_t number, const Looks& looks) {
    const bool beyondAscii = looks.beyondAscii;
    bool control = false;
    if (looks.control) [[unlikely]] {
      // An LF, and a CR after it, kept in the line are said as line ends.
      const auto at = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 32 && byte != kLineFeed &&
               byte != kCarriageReturn;
      });
      if (at != bytes.end()) {
        control = true;
        controlBytes.AddPlace(file, number, at - bytes.begin() + 1);
      }
    }
    // Only bytes that the code page decodes can fail to be text in it.
    if (!beyondAscii &&
        (!control || (decoder->DecodedKinds() & kHoldsControl) == 0)) {
      return;
    }
    const std::size_t bad = decoder->FirstBad(bytes);
    if (bad != std::string_view::npos) {
      notText.AddPlace(file, number, static_cast<std::int64_t>(bad) + 1);
    } else if (decoder->IsUtf8() && beyondAscii) {
      for (const FieldCut& cut : FieldCuts(bytes, table)) {
        characterCuts.AddPlace(file, number, cut.firstColumn);
        if (std::find(cutFields.begin(), cutFields.end(), cut.field) ==
            cutFields.end()) {
          cutFields.push_back(cut.field);
        }
      }
    }
  }

  // Keeps the record until the column profile is known; judges the records
  // kept once there are enough of them.
  [[gnu::noinline]] void Keep(const std::string& file, std::string_view bytes,
                              std::int64_t number) {
    const std::string_view counted =
        bytes.substr(0, static_cast<std::size_t>(view.columns));
    keptBytes += static_cast<std::int64_t>(counted.size());
    keptRecords.push_back(KeptRecord{file, std::string(counted), number});
    if (static_cast<std::int64_t>(keptRecords.size()) >= kProfileRecords ||
        keptBytes >= kProfileBytes) {
      Flush();
      JudgeKept();
    }
  }

  // The bytes of the record seen last, from the scratch it was read into.
  void KeepLastBytes() {
    lastBytes.assign(
        scratch.data(),
        std::min<std::size_t>(static_cast<std::size_t>(lastLength),
                              static_cast<std::size_t>(view.columns)));
  }

  [[gnu::noinline]] void JudgeKept() {
    // The scratch is read into again below: the record seen last is kept.
    if (scratchIsLast) {
      KeepLastBytes();
      scratchIsLast = false;
    }
    ChooseConstants();
    MakeProfile();
    profiled = true;
    for (const KeptRecord& kept : keptRecords) {
      LoadWords(kept.bytes);
      oddSeen = false;
      for (std::size_t j = 0; j < fieldCount; ++j) {
        fieldKinds[j] = KindOfKept(j, kept);
        oddSeen = oddSeen || IsOdd(j, fieldKinds[j]);
      }
      Judge(kept.file, kept.bytes.size(), kept.line);
    }
    std::vector<KeptRecord>().swap(keptRecords);
    keptBytes = 0;
  }

  // The record's words and scratch made from its bytes, for a record kept.
  void LoadWords(std::string_view bytes) {
    const std::size_t size = bytes.size();
    std::memcpy(scratch.data(), bytes.data(), size);
    std::memset(scratch.data() + size, ' ', kPadding);
    for (auto& kind : record) {
      std::fill(kind.begin(), kind.end(), 0);
    }
    // Sixteen columns at a time from the scratch, blanks after the record's
    // bytes; its control bytes are what no other kind is.
    for (std::size_t c = 0; c < size; c += kVectorBytes) {
      const Vector b = byte_search::Load(scratch.data() + c);
      const VectorKinds kinds = KindsOf(b);
      const Vector punctuation =
          Below(b - '!', '~' - '!' + 1) & ~(kinds.digit | kinds.alpha);
      const std::size_t w = c / kWordBits;
      const std::size_t shift = c % kWordBits;
      const auto bits = [&](Vector marks) {
        return static_cast<std::uint64_t>(byte_search::Bits(marks)) << shift;
      };
      record[kBlankWords][w] |= bits(kinds.blank);
      record[kDigitWords][w] |= bits(kinds.digit);
      record[kLetterWords][w] |= bits(kinds.letter);
      record[kPunctuationWords][w] |= bits(punctuation);
    }
    for (std::size_t w = 0; w * kWordBits < size; ++w) {
      record[kOtherWords][w] =
          MaskOf(w, 0, size) &
          ~(record[kBlankWords][w] | record[kDigitWords][w] |
            record[kLetterWords][w] | record[kPunctuationWords][w]);
    }
    // Past the record's end its columns are blanks, as CountColumns makes
    // them.
    const std::size_t words = (size + kWordBits - 1) / kWordBits;
    if (words > 0) {
      record[kBlankWords][words - 1] |= ~MaskOf(words - 1, 0, size);
    }
    for (std::size_t w = words; w < layoutWords; ++w) {
      record[kBlankWords][w] = ~std::uint64_t{0};
    }
    otherWritten = true;
  }

  // The byte most of the records kept hold in each column, found by a vote
  // of the majority (Boyer and Moore's), and how many hold it: the count
  // of the records that come after them goes on from there (the / of a
  // date).
  void ChooseConstants() {
    // Without branches, so that the compiler votes in many columns at once.
    // A vote is at most the records kept.
    static_assert(kProfileRecords <= 0x7FFF);
    std::vector<std::int16_t> votes(totals.size(), 0);
    unsigned char* __restrict const chosen = reference.data();
    std::int16_t* __restrict const vote = votes.data();
    using Votes = std::int16_t __attribute__((vector_size(2 * kVectorBytes)));
    using Marks = signed char __attribute__((vector_size(kVectorBytes)));
    for (const KeptRecord& kept : keptRecords) {
      const auto* __restrict const bytes =
          reinterpret_cast<const unsigned char*>(kept.bytes.data());
      const std::size_t size = kept.bytes.size();
      std::size_t c = 0;
      // Sixteen columns at a time: a vote of 0 takes the byte, a blank
      // leaves the vote as it is.
      for (; c + kVectorBytes <= size; c += kVectorBytes) {
        Vector b;
        std::memcpy(&b, bytes + c, sizeof b);
        Vector was;
        std::memcpy(&was, chosen + c, sizeof was);
        Votes v;
        std::memcpy(&v, vote + c, sizeof v);
        const auto filled = std::bit_cast<Marks>(b != ' ');
        const auto fresh = __builtin_convertvector(v == Votes{}, Marks);
        const Marks same = fresh | std::bit_cast<Marks>(b == was);
        const auto take = std::bit_cast<Vector>(filled & fresh);
        const Vector now = (b & take) | (was & ~take);
        std::memcpy(chosen + c, &now, sizeof now);
        v += __builtin_convertvector(filled & ((same & 2) - 1), Votes);
        std::memcpy(vote + c, &v, sizeof v);
      }
      for (; c < size; ++c) {
        const unsigned char byte = bytes[c];
        const bool filled = byte != ' ';
        const bool fresh = vote[c] == 0;
        const bool same = fresh || byte == chosen[c];
        chosen[c] = filled && fresh ? byte : chosen[c];
        vote[c] =
            static_cast<std::int16_t>(vote[c] + (filled ? (same ? 1 : -1) : 0));
      }
    }
    std::vector<std::int16_t> held(totals.size(), 0);
    std::int16_t* __restrict const count = held.data();
    for (const KeptRecord& kept : keptRecords) {
      const auto* __restrict const bytes =
          reinterpret_cast<const unsigned char*>(kept.bytes.data());
      for (std::size_t c = 0; c < kept.bytes.size(); ++c) {
        count[c] = static_cast<std::int16_t>(count[c] +
                                             (bytes[c] == chosen[c] ? 1 : 0));
      }
    }
    for (std::size_t c = 0; c < totals.size(); ++c) {
      totals[c].constantCount += held[c];
    }
    for (std::size_t c = 0; c < totals.size(); ++c) {
      totals[c].constant = reference[c];
    }
  }

  // The kind of a field's value in a record kept, as SeeField gave it.
  ValueKind KindOfKept(std::size_t j, const KeptRecord& kept) const {
    const FieldDefinition& field = table.entries[j];
    const auto from = static_cast<std::uint64_t>(field.start - 1);
    if (from >= kept.bytes.size()) {
      return ValueKind::kUnreached;
    }
    const std::string_view value = TrimBlanks(CutField(kept.bytes, field));
    if (value.empty()) {
      return ValueKind::kAllBlanks;
    }
    unsigned char valueKinds = 0;
    for (const char byte : value) {
      valueKinds |= KindBit(byte);
    }
    return KindOfValue(value, valueKinds);
  }

  // For each column that most records reach: the kinds of byte that nearly
  // all of them hold there, when those are one or two kinds; any kind for
  // the rest.
  [[gnu::noinline]] void MakeProfile() {
    AddFlushed();
    profiledRecords = report.records;
    std::int64_t reach = report.records;
    std::int64_t strong = 0;
    for (auto& kind : refusedWords) {
      std::fill(kind.begin(), kind.end(), 0);
    }
    for (std::size_t c = 0; c < totals.size(); ++c) {
      reach -= lengths[c];
      strongBefore[c] = strong;
      allowed[c] = kAnyKind;
      if (2 * reach < report.records || reach == 0) {
        continue;
      }
      const ColumnReport& column = totals[c];
      const std::array<std::pair<std::int64_t, unsigned char>, 5> shares = {{
          {reach - column.Filled(), kBlankBit},
          {column.kinds[0], kDigitBit},
          {column.kinds[1], kLetterBit},
          {column.kinds[2], kPunctuationBit},
          {column.kinds[3], kOtherBit},
      }};
      auto sorted = shares;
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return a.first > b.first; });
      const double most = kOneKindShare * static_cast<double>(reach);
      if (static_cast<double>(sorted[0].first) >= most) {
        allowed[c] = sorted[0].second;
      } else if (static_cast<double>(sorted[0].first + sorted[1].first) >=
                 most) {
        allowed[c] =
            static_cast<unsigned char>(sorted[0].second | sorted[1].second);
      }
      if (allowed[c] != kAnyKind) {
        ++strong;
        const unsigned char bits[kWordKinds] = {
            kBlankBit, kDigitBit, kLetterBit, kPunctuationBit, kOtherBit};
        for (std::size_t k = 0; k < kWordKinds; ++k) {
          if ((allowed[c] & bits[k]) == 0) {
            refusedWords[k][c / kWordBits] |= std::uint64_t{1}
                                              << (c % kWordBits);
          }
        }
      }
    }
    strongBefore[totals.size()] = strong;
    ExpectValues();
  }

  // How many columns of the record, moved by `shift`, hold a kind of byte
  // that the profile does not allow there; *compared gets how many columns
  // with a profile were looked at.
  std::int64_t Mismatches(std::size_t size, std::int64_t shift,
                          std::int64_t* compared) const {
    std::int64_t count = 0;
    std::int64_t looked = 0;
    for (std::size_t c = 0; c < totals.size(); ++c) {
      const std::int64_t at = static_cast<std::int64_t>(c) + shift;
      if (at < 0) {
        continue;
      }
      if (at >= static_cast<std::int64_t>(size)) {
        break;
      }
      if (allowed[c] == kAnyKind) {
        continue;
      }
      ++looked;
      count +=
          (KindBit(scratch[static_cast<std::size_t>(at)]) & allowed[c]) == 0
              ? 1
              : 0;
    }
    *compared = looked;
    return count;
  }

  // The mismatches of the record as it stands, a word at a time: all of
  // them, and those where the record holds a byte that is not a blank.
  struct Mismatched {
    std::int64_t all = 0;
    std::int64_t filled = 0;
  };
  Mismatched MismatchesInPlace(std::size_t size) const {
    const std::size_t words = (size + kWordBits - 1) / kWordBits;
    // Most records fit: a look at each word says so.
    const auto filledAt = [&](std::size_t w) {
      std::uint64_t filled = 0;
      for (std::size_t k = kDigitWords; k < kWordKinds; ++k) {
        filled |= wordsOf[k][w] & refusedWords[k][w];
      }
      return filled;
    };
    // The blanks past the record's end are no columns of it.
    const auto blankAt = [&](std::size_t w) {
      const std::uint64_t blank =
          wordsOf[kBlankWords][w] & refusedWords[kBlankWords][w];
      return w + 1 == words ? blank & MaskOf(w, 0, size) : blank;
    };
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < words; ++w) {
      any |= filledAt(w) | blankAt(w);
    }
    Mismatched count;
    if (any == 0) [[likely]] {
      return count;
    }
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t filled = filledAt(w);
      count.all += BitsSet(filled | blankAt(w));
      count.filled += BitsSet(filled);
    }
    return count;
  }

  // What the record says against the profile and the layout: shifted or
  // unfit (which explains the rest), bytes in columns no field takes, and
  // values unlike the rest of their field. `size` is how many of its bytes
  // are counted; its words and scratch hold them.
  void Judge(const std::string& file, std::size_t size, std::int64_t number) {
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
    // Most records fit: a look at all their words at once says so.
    if (size < columnsWithin.size()) [[likely]] {
      bool unclaimed = false;
      if (!MayMismatchBy32(wordsOf, refusedWords, unclaimedWords.data(),
                           columnsWithin[size].data(), &unclaimed)) {
        if (unclaimed && view.end > 0) {
          JudgeUnclaimed(file, size, number);
        }
        JudgeValues(file, number);
        return;
      }
    }
#endif
    const Mismatched mismatches = MismatchesInPlace(size);
    const std::int64_t mismatched = mismatches.all;
    const std::int64_t compared = strongBefore[size];
    if (mismatched >= kUnfitColumns) [[unlikely]] {
      std::int64_t best = 0;
      double bestShare = 1;
      for (std::int64_t shift = -kNearbyColumns; shift <= kNearbyColumns;
           ++shift) {
        std::int64_t looked = 0;
        const std::int64_t moved =
            shift == 0 ? mismatched : Mismatches(size, shift, &looked);
        if (shift == 0 || looked == 0) {
          continue;
        }
        const double share =
            static_cast<double>(moved) / static_cast<double>(looked);
        if (4 * moved <= mismatched && share < bestShare) {
          best = shift;
          bestShare = share;
        }
      }
      if (best != 0) {
        shifted[static_cast<std::size_t>(best + kNearbyColumns)].AddPlace(
            file, number, 0);
        return;
      }
      // Blanks alone do not make a record unfit: a value may be missing.
      if (mismatches.filled >= kUnfitColumns &&
          static_cast<double>(mismatches.filled) >=
              kUnfitShare * static_cast<double>(compared)) {
        unfit.AddPlace(file, number, 0);
        return;
      }
    }
    if (view.end > 0) {
      JudgeUnclaimed(file, size, number);
    }
    JudgeValues(file, number);
  }

  // The record's values unlike the rest of their field.
  void JudgeValues(const std::string& file, std::int64_t number) {
    for (std::size_t j = 0; j < fieldCount && oddSeen; ++j) {
      // A record that does not reach the field has no value in it.
      if (IsOdd(j, fieldKinds[j])) [[unlikely]] {
        oddValues[j].AddPlace(file, number, table.entries[j].start);
      }
    }
  }

  // The first column of [begin, end) of the record that holds a byte that
  // is not a blank, or `end`.
  std::size_t FirstFilled(std::size_t begin, std::size_t end) const {
    if (begin >= end) {
      return end;
    }
    for (std::size_t w = begin / kWordBits; w <= (end - 1) / kWordBits; ++w) {
      const std::uint64_t filled =
          ~record[kBlankWords][w] & MaskOf(w, begin, end);
      if (filled != 0) {
        return w * kWordBits +
               static_cast<std::size_t>(std::countr_zero(filled));
      }
    }
    return end;
  }

  void JudgeUnclaimed(const std::string& file, std::size_t size,
                      std::int64_t number) {
    // Past the record's end its words hold blanks.
    std::uint64_t any = 0;
    for (std::size_t w = 0; w * kWordBits < size; ++w) {
      any |= ~wordsOf[kBlankWords][w] & unclaimedWords[w];
    }
    if (any == 0) [[likely]] {
      return;
    }
    for (std::size_t g = 0; g < view.gaps.size(); ++g) {
      const ColumnGap& gap = view.gaps[g];
      const auto from = static_cast<std::size_t>(gap.first - 1);
      const auto to = std::min(static_cast<std::size_t>(gap.last), size);
      if (const std::size_t at = FirstFilled(from, to); at < to) {
        gapFindings[g].AddPlace(file, number,
                                static_cast<std::int64_t>(at) + 1);
      }
    }
    const auto layoutEnd = std::min(size, static_cast<std::size_t>(view.end));
    if (const std::size_t at = FirstFilled(layoutEnd, size); at < size) {
      pastLayout.AddPlace(file, number, static_cast<std::int64_t>(at) + 1);
    }
  }

  // What nearly every value of each field is, as the profile has it: a
  // value of another kind is odd, and so is a blank where nearly every
  // record that reaches the field fills it (digits count as numbers where
  // those are).
  void ExpectValues() {
    for (std::size_t j = 0; j < fieldCount; ++j) {
      const Tally& stats = tallies[j];
      const auto count = [&](ValueKind k) {
        return stats.kinds[static_cast<std::size_t>(k)];
      };
      const std::int64_t valued = stats.reach - count(ValueKind::kAllBlanks);
      const auto nearly = [&](std::int64_t n, std::int64_t of) {
        return of > 0 && static_cast<double>(n) >=
                             kNearlyEveryShare * static_cast<double>(of);
      };
      Expected& expected = expectedValues[j];
      expected.filled = nearly(valued, stats.reach);
      expected.kinds = 0;
      const auto bit = [](ValueKind k) {
        return static_cast<unsigned char>(1u << static_cast<unsigned>(k));
      };
      if (nearly(count(ValueKind::kDigits), valued)) {
        expected.kinds = bit(ValueKind::kDigits);
      } else if (nearly(count(ValueKind::kDigits) + count(ValueKind::kNumber),
                        valued)) {
        expected.kinds = bit(ValueKind::kDigits) | bit(ValueKind::kNumber);
      } else if (nearly(count(ValueKind::kLetters), valued)) {
        expected.kinds = bit(ValueKind::kLetters);
      } else if (nearly(count(ValueKind::kMixed), valued)) {
        expected.kinds = bit(ValueKind::kMixed);
      }
      // The kinds of value that are odd, a bit each (an unreached field is
      // never odd).
      oddKinds[j] = 0;
      for (std::size_t k = 0; k < kValueKinds; ++k) {
        const auto kind = static_cast<ValueKind>(k);
        const bool odd =
            kind == ValueKind::kAllBlanks
                ? expected.filled
                : expected.kinds != 0 && (expected.kinds & bit(kind)) == 0;
        oddKinds[j] |= static_cast<std::uint8_t>(odd ? 1u << k : 0);
      }
      if (wideFields) {
        quads[j / 4].odd[j % 4] = oddKinds[j];
      }
    }
  }

  bool IsOdd(std::size_t j, ValueKind kind) const {
    return ((oddKinds[j] >> static_cast<unsigned>(kind)) & 1) != 0;
  }

  const FieldTable& table;
  const LayoutView& view;
  Decoder* decoder;
  byte_search::Search search;
  std::size_t fieldCount = 0;
  std::vector<Cut> cuts;
  std::vector<Spot> spots;
  std::vector<std::uint64_t> cutMasks;
  SourceReport report;
  std::vector<ColumnReport> totals;
  // The pending counts, kPendings of `lane` bytes for each `lane` columns.
  struct alignas(32) PendingLanes {
    std::array<unsigned char, 32> counts;
  };
  std::vector<PendingLanes> pendings;
  // The counts flushed from the pending ones, laid out as they are, until
  // they are added to the totals.
  std::vector<std::uint16_t> flushed;
  int flushes = 0;
  std::size_t lane = kVectorBytes;
  int pendingRecords = 0;
  // The columns the pending counts have touched since the last flush.
  std::size_t flushTo = 0;
  // How many records are of each length counted (the last: at least all).
  std::vector<std::int64_t> lengths;
  std::vector<unsigned char> reference;
  // The profile: the kinds each column allows (and as words, a set a kind:
  // the columns that do not allow it), and how many columns before each
  // have a profile.
  std::vector<unsigned char> allowed;
  std::array<std::vector<std::uint64_t>, kWordKinds> refusedWords;
  std::vector<std::int64_t> strongBefore;
  // The columns before the layout's end that no field takes.
  std::vector<std::uint64_t> unclaimedWords;
  // The record being seen: its bytes, padded with blanks, and its words.
  std::string scratch;
  std::size_t wordCount = 0;
  // The words that the fields take, from the first.
  std::size_t layoutWords = 0;
  std::array<std::vector<std::uint64_t>, kWordKinds> record;
  // The words' storage, which does not move once made.
  std::array<std::uint64_t*, kWordKinds> wordsOf{};
  // The record's control bytes are in its words of that kind.
  bool otherWritten = false;
  std::vector<ValueKind> fieldKinds;
  // The record's decimal points, as words.
  std::vector<std::uint64_t> pointWords;
  // The fields four at a time, and the kinds of the record's values there.
  bool wideFields = false;
  // For each length of a record up to four words' columns, its columns as
  // four words (with lanes of 32).
  std::vector<std::array<std::uint64_t, 4>> columnsWithin;
  std::vector<FieldQuad> quads;
  std::vector<std::int64_t> quadKinds;
  struct Expected {
    bool filled = false;
    unsigned char kinds = 0;
  };
  std::vector<Expected> expectedValues;
  std::vector<std::uint8_t> oddKinds;
  // The record seen holds a value that is odd in its field.
  bool oddSeen = false;
  std::vector<Tally> tallies;
  bool profiled = false;
  // The records read when the profile was made last.
  std::int64_t profiledRecords = 0;
  std::vector<KeptRecord> keptRecords;
  std::int64_t keptBytes = 0;
  std::int64_t lastLine = 0;
  std::int64_t lastLength = 0;
  std::string lastBytes;
  // The scratch holds the record seen last.
  bool scratchIsLast = false;
  std::array<Finding, 2 * kNearbyColumns + 1> shifted;
  Finding unfit;
  std::vector<Finding> gapFindings;
  Finding pastLayout;
  std::vector<Finding> oddValues;
  Finding lineFeeds;
  Finding lostLines;
  Finding truncated;
  Finding controlBytes;
  Finding notText;
  Finding characterCuts;
  std::vector<std::size_t> cutFields;
  // The fields whose type is not text, and the values that do not fit
  // them.
  std::vector<std::pair<std::size_t, DeclaredType>> typedFields;
  std::vector<Finding> typeFindings;
  Finding shortRecords;
};

SourceScan::SourceScan(const FieldTable& table, const LayoutView& view,
                       Decoder* decoder, byte_search::Search search,
                       std::span<const FieldType> types, Lanes widest)
    : counts(std::make_unique<Counts>(table, view, decoder, search, types,
                                      widest)),
      lanes(widest) {}

SourceScan::~SourceScan() = default;

namespace {

// Reads the records of `reader` into `counts`, as SourceScan::Read says;
// kWide: in code built for a processor that has AVX2.
template <bool kWide>
[[gnu::always_inline]] inline bool ReadRecords(SourceScan::Counts* counts,
                                               RecordReader* reader,
                                               const std::string& name,
                                               LineEndNotes* notes,
                                               int* error) {
  SourceLine line;
  for (;;) {
    switch (reader->Next(&line)) {
      case RecordStep::kRecord:
        if constexpr (kWide) {
          counts->SeeIn(name, line.text, line.number, line.lineFeeds > 0);
        } else {
          counts->See(name, line.text, line.number, line.lineFeeds > 0);
        }
        break;
      case RecordStep::kLineFeeds:
        counts->SeeLineFeeds(name, line);
        break;
      case RecordStep::kLostLine:
        counts->SeeLostLine(name, line.number);
        break;
      case RecordStep::kReadFailed:
        *notes = reader->LineEndsSeen();
        *error = reader->ReadError();
        return false;
      case RecordStep::kEnd:
        counts->EndOfSource(name, reader->LastRecordLine(),
                            reader->LastMessageSeparated());
        *notes = reader->LineEndsSeen();
        return true;
    }
  }
}

#if defined(TAGSTAMP_CHECK_WIDE_LANES)
// The same, with each step of a record, its reading too, taken in line.
[[gnu::target("avx2"), gnu::noinline, gnu::flatten]] bool ReadRecordsWide(
    SourceScan::Counts* counts, RecordReader* reader, const std::string& name,
    LineEndNotes* notes, int* error) {
  return ReadRecords<true>(counts, reader, name, notes, error);
}
#endif

}  // namespace

bool SourceScan::Read(const std::string& name, int fd, LineEnds ends,
                      std::size_t blockSize, LineEndNotes* notes, int* error) {
  RecordReader reader(fd, blockSize, ends, lanes);
#if defined(TAGSTAMP_CHECK_WIDE_LANES)
  if (counts->WideLanes()) {
    return ReadRecordsWide(counts.get(), &reader, name, notes, error);
  }
#endif
  return ReadRecords<false>(counts.get(), &reader, name, notes, error);
}

SourceReport SourceScan::Finish(std::vector<Finding>* findings) {
  return counts->Finish(findings);
}

}  // namespace tagstamp
