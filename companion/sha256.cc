/*
 * Computes SHA-256 over a message that may come in pieces. Add keeps an unfinished block in
 * `pending` and passes whole blocks to CompressBlocks, which uses either the processor's
 * instructions or the plain rounds; Finish pads the rest, writes out the state and resets the
 * object. The choice between the two ways is one atomic flag shared by all objects. Both ways
 * leave `state` in the same word order, so the flag may change between blocks without changing a
 * digest.
 */
#include "companion/sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace tagstamp {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::array<std::uint32_t, 64> kRounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first
// 8 primes.
constexpr std::array<std::uint32_t, 8> kStart = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// `n` must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

#if defined(__x86_64__)
// Whether the processor has the SHA extensions, and the SSSE3 and SSE4.1
// instructions that go with them.
bool ProcessorDigests() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return false;
  }
  // Taken from leaf 1 now, because the query of leaf 7 below overwrites all four registers.
  const bool vectors = (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
    return false;
  }
  return vectors && (b & bit_SHA) != 0;
}

// The blocks at `data` taken into `state` with the processor's SHA
// instructions: two rounds an instruction, the message schedule four words
// at a time. The state is held as ABEF and CDGH, as the instructions want.
[[gnu::target("sha,ssse3,sse4.1")]] void CompressByProcessor(
    std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  // Each 32-bit word of the message is big-endian.
  const __m128i order =
      _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // Named from the highest lane down: 0xB1 swaps neighbours, so a, b, c, d in memory become CDAB,
  // and 0x1B reverses e to h into EFGH. The two lines after join their halves into ABEF and CDGH.
  __m128i cdab = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[4];
#pragma GCC unroll 16
    // Each pass does four rounds. `words` is a ring of the last sixteen schedule words, four to a
    // vector, so pass g finds its words at g % 4; the first four passes load them from the block.
    for (std::size_t g = 0; g < 16; ++g) {
      __m128i& now = words[g % 4];
      if (g < 4) {
        now = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
            order);
      }
      __m128i rounds = _mm_add_epi32(
          now, _mm_loadu_si128(
                   reinterpret_cast<const __m128i*>(kRounds.data() + 4 * g)));
      // The instruction returns the new ABEF, while the old ABEF serves as the new CDGH. Writing
      // into `cdgh` therefore swaps the roles of the two, and the second call below swaps them
      // back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, rounds);
      if (g >= 3 && g <= 14) {
        __m128i& next = words[(g + 1) % 4];
        // The shifted pair supplies w[t - 7]: at g = 3 it holds words 9 to 12, for making words 16
        // to 19. The next instruction adds the s1 terms, which finishes the vector.
        next = _mm_add_epi32(next, _mm_alignr_epi8(now, words[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, now);
      }
      // The instruction reads only the two low words, so the two high ones are moved down for
      // rounds three and four.
      rounds = _mm_shuffle_epi32(rounds, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, rounds);
      // Begins the vector needed three passes on with w[t - 16] and its s0 term. This must follow
      // the step above, which still reads the same vector unaltered. After g = 12 no later pass
      // would use the result.
      if (g >= 1 && g <= 12) {
        __m128i& before = words[(g + 3) % 4];
        before = _mm_sha256msg1_epu32(before, now);
      }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the arrangement made at the start, so that a to d and e to h are stored in the order
  // the plain rounds and Finish expect.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4),
                   _mm_alignr_epi8(dchg, feba, 8));
}
#else
bool ProcessorDigests() { return false; }
void CompressByProcessor(std::uint32_t*, const std::uint8_t*, std::size_t) {}
#endif

std::atomic<bool>& ProcessorChosen() {
  static std::atomic<bool> chosen{ProcessorDigests()};
  return chosen;
}

}  // namespace

bool Sha256::UseProcessor(bool use) {
  // Asking for the instructions on a processor without them leaves the plain rounds chosen, as
  // executing them there would end the program.
  ProcessorChosen().store(use && ProcessorDigests(), std::memory_order_relaxed);
  return ProcessorDigests();
}

Sha256::Sha256() : state(kStart) {}

void Sha256::CompressBlocks(const std::uint8_t* data, std::size_t blocks) {
  if (ProcessorChosen().load(std::memory_order_relaxed)) {
    CompressByProcessor(state.data(), data, blocks);
    return;
  }
  for (; blocks > 0; --blocks, data += 64) {
    Compress(data);
  }
}

void Sha256::Compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w;
  for (std::size_t t = 0; t < 16; ++t) {
    w[t] = std::uint32_t{block[4 * t]} << 24 |
           std::uint32_t{block[4 * t + 1]} << 16 |
           std::uint32_t{block[4 * t + 2]} << 8 |
           std::uint32_t{block[4 * t + 3]};
  }
  // The sixteen message words are stretched to 64; the sums wrap modulo 2^32, as the algorithm
  // requires.
  for (std::size_t t = 16; t < 64; ++t) {
    const std::uint32_t s0 =
        Rotate(w[t - 15], 7) ^ Rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 =
        Rotate(w[t - 2], 17) ^ Rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = state[0];
  std::uint32_t b = state[1];
  std::uint32_t c = state[2];
  std::uint32_t d = state[3];
  std::uint32_t e = state[4];
  std::uint32_t f = state[5];
  std::uint32_t g = state[6];
  std::uint32_t h = state[7];
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kRounds[t] + w[t];
    const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the state it started from, so each block depends on those
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void Sha256::Add(std::string_view bytes) {
  total += bytes.size();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  if (pendingSize > 0) {
    // With 60 bytes pending and 10 added, 4 complete the block and 6 are left for the code below.
    const std::size_t taken = std::min(size, pending.size() - pendingSize);
    std::memcpy(pending.data() + pendingSize, data, taken);
    pendingSize += taken;
    data += taken;
    size -= taken;
    if (pendingSize < pending.size()) {
      return;
    }
    CompressBlocks(pending.data(), 1);
    pendingSize = 0;
  }
  // Whole blocks are read straight from the caller's bytes; only the remainder, at most 63 bytes,
  // is copied.
  CompressBlocks(data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  if (size > 0) {
    std::memcpy(pending.data(), data, size);
    pendingSize = size;
  }
}

Sha256::Digest Sha256::Finish() {
  // The message is padded with one bit, zeros, and its length in bits, so
  // that it fills whole blocks.
  const std::uint64_t bits = total * 8;
  // There is always room for this byte, since Add never leaves a full block pending.
  pending[pendingSize++] = 0x80;
  // The length takes the last 8 bytes of a block. A remainder of 55 bytes makes 56 with the marker
  // and still fits; 56 makes 57, so this block is zero-filled and the length goes into another.
  if (pendingSize > 56) {
    std::memset(pending.data() + pendingSize, 0, pending.size() - pendingSize);
    CompressBlocks(pending.data(), 1);
    pendingSize = 0;
  }
  std::memset(pending.data() + pendingSize, 0, 56 - pendingSize);
  for (std::size_t i = 0; i < 8; ++i) {
    // The length is written big-endian: i = 0 stores the top byte.
    pending[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  }
  CompressBlocks(pending.data(), 1);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
    }
  }
  *this = Sha256();
  return digest;
}

std::string HexDigest(const Sha256::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    // The high four bits come first, and zeros are kept: 0x0a gives "0a".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Add(bytes);
  return HexDigest(sha.Finish());
}

}  // namespace tagstamp
