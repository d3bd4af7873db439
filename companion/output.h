// Bytes on their way to a descriptor. They are written in pieces of exactly
// 64 KiB, the rest carried to the next, since a piece a little larger costs
// the kernel a third more than one of 64 KiB; the first failure is kept and
// ends the writing.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "companion/sha256.h"
#include "textfile/text.h"

namespace tagstamp {

inline constexpr std::size_t kOutputPiece = std::size_t{64} * 1024;

// Writes the decimal digits of `number` at `to` (at most 20 bytes, and a
// sign) and gives where they end: their count first, from the number's
// width in bits, then two digits a step from the last one back, straight
// into place, as every row writes its line number.
inline char* DecimalDigits(char* to, std::int64_t number) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233"
      "34353637383940414243444546474849505152535455565758596061626364656667"
      "68697071727374757677787980818283848586878889909192939495969798"
      "99";
  // 10 to the power of each index, up to 10^19, the largest that fits.
  static constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& each : powers) {
      each = power;
      power *= 10;
    }
    return powers;
  }();
  std::uint64_t value = static_cast<std::uint64_t>(number);
  if (number < 0) {
    *to++ = '-';
    value = 0 - value;
  }
  // The width in bits times 1233 / 4096, just under log10(2), is the count
  // of digits or one less; one look at the power of ten settles which. The
  // largest value, 2^63, has 19.
  const std::uint64_t one = value | 1U;
  const auto estimate = static_cast<std::size_t>(
      (static_cast<unsigned>(std::bit_width(one)) * 1233U) >> 12U);
  const std::size_t size = estimate + (one >= kPowersOfTen[estimate] ? 1U : 0U);
  char* at = to + size;
  while (value >= 100) {
    const std::uint64_t pair = value % 100;
    value /= 100;
    at -= 2;
    std::memcpy(at, kPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(at - 2, kPairs + 2 * value, 2);
  } else {
    at[-1] = static_cast<char>('0' + value);
  }
  return to + size;
}

class OutputStream {
 public:
  explicit OutputStream(int fd);

  // Room for `size` more bytes at the end; the caller fills some of them and
  // says where it stopped with Commit.
  char* Room(std::size_t size) {
    if (capacity - used < size) [[unlikely]] {
      Grow(size);
    }
    return data.get() + used;
  }
  void Commit(const char* end) {
    used = static_cast<std::size_t>(end - data.get());
  }
  // Appends `bytes`. A long run goes a slice at a time, with the whole pieces
  // written out between, so that it never needs its own size twice.
  void Put(std::string_view bytes) {
    if (bytes.size() > kSlice) [[unlikely]] {
      PutLong(bytes);
      return;
    }
    Commit(CopyBytes(Room(bytes.size()), bytes.data(), bytes.size()));
  }
  // Appends the decimal digits of `number`.
  void PutNumber(std::int64_t number) {
    Commit(DecimalDigits(Room(24), number));
  }

  // Writes out the whole pieces buffered, when there are any (or, while
  // held, more than are held).
  void WritePieces() {
    if (used >= threshold) [[unlikely]] {
      WriteWholePieces();
    }
  }
  // Writes out every byte buffered.
  void Flush();

  // The errno of the first write that failed, 0 while none has.
  int Error() const { return error; }
  // The bytes buffered, not yet written out.
  std::size_t Buffered() const { return used; }
  // Those bytes themselves, valid until the next change to the stream.
  std::string_view Pending() const { return {data.get(), used}; }

  // Adds every byte written from now on to *digest, which must outlive the
  // writing; null stops it.
  void DigestInto(Sha256* digest) { written = digest; }

  // Holds up to `bytes` before any is written, for output that cannot go
  // out yet; beyond that, the pieces go to the descriptor that `spill`
  // gives when first asked (a descriptor, or -errno), as a file to keep them
  // in until then. WriteTo ends the holding.
  void Hold(std::size_t bytes, int (*spill)(void* context), void* context);
  // Writes from now on to `fd`: what is held goes there first, at the next
  // pieces written or at Flush.
  void WriteTo(int fd);
  // Starts again on `fd`, with nothing buffered, held or digested and no
  // failure; its memory is kept for the next bytes.
  void Reset(int fd);

 private:
  static constexpr std::size_t kSlice = kOutputPiece / 4;

  void Grow(std::size_t size);
  void PutLong(std::string_view bytes);
  void WriteWholePieces();

  int fd;
  // Pieces are written once this many bytes are buffered.
  std::size_t threshold = kOutputPiece;
  // While held without a descriptor yet: where to get one.
  int (*spill)(void*) = nullptr;
  void* spillContext = nullptr;
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
  std::size_t capacity = 0;
  int error = 0;
  Sha256* written = nullptr;
};

}  // namespace tagstamp
