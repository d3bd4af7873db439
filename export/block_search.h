// Searches of text sixteen bytes at a time: the exporter's text is mostly
// bytes that need nothing done, and passing them a block at a time is most
// of its speed. The blocks are the compilers' generic vectors (GCC and Clang
// both have them), which become SSE2 on x86-64 and NEON on ARM, with no code
// for one processor in here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tagstamp::block_search {

using Block = unsigned char __attribute__((vector_size(16)));

// Copies `size` bytes, fewer than a block, without a call: two copies of a
// fixed size that overlap where the size is between theirs.
inline void CopyShort(char* to, const char* from, std::size_t size) {
  if (size >= 8) {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

// The offset of the first byte at or after `at` that `marks` marks, or the
// size of `text`. `marks` takes a block and gives, for each byte, all ones
// where it is marked and zero where not. The last bytes are searched as the
// last whole block of the text, its first bytes (searched already) passed
// over; a text shorter than a block is filled out with a letter, which no
// search here marks.
template <typename BlockTest>
inline std::size_t FirstMarked(std::string_view text, std::size_t at,
                               BlockTest marks) {
  constexpr std::size_t kHalf = sizeof(Block) / 2;
  // Where in the block the first marked byte from `skip` on is; kNone when
  // none is.
  constexpr std::size_t kNone = sizeof(Block);
  const auto first = [&](const Block& block, std::size_t skip) {
    const auto marked = marks(block);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &marked, kHalf);
    std::memcpy(&high, reinterpret_cast<const char*>(&marked) + kHalf, kHalf);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap64(low);
      high = __builtin_bswap64(high);
    }
    if (skip >= kHalf) {
      low = 0;
      high &= ~std::uint64_t{0} << ((skip - kHalf) * 8);
    } else {
      low &= ~std::uint64_t{0} << (skip * 8);
    }
    if ((low | high) == 0) {
      return kNone;
    }
    return low != 0
               ? static_cast<std::size_t>(std::countr_zero(low)) / 8
               : kHalf + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  };
  for (; at + sizeof(Block) <= text.size(); at += sizeof(Block)) {
    Block block;
    std::memcpy(&block, text.data() + at, sizeof block);
    if (const std::size_t found = first(block, 0); found != kNone) {
      return at + found;
    }
  }
  if (at == text.size()) {
    return at;
  }
  if (text.size() >= sizeof(Block)) {
    const std::size_t start = text.size() - sizeof(Block);
    Block block;
    std::memcpy(&block, text.data() + start, sizeof block);
    const std::size_t found = first(block, at - start);
    return found != kNone ? start + found : text.size();
  }
  Block block = Block{} + 'a';
  CopyShort(reinterpret_cast<char*>(&block), text.data(), text.size());
  const std::size_t found = first(block, at);
  return found != kNone ? found : text.size();
}

}  // namespace tagstamp::block_search
