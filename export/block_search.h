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

// The offset of the first byte at or after `at` that `marks` marks, or the
// size of `text`. `marks` takes a block and gives, for each byte, all ones
// where it is marked and zero where not. A tail shorter than a block is
// filled out with a letter, which no search here marks.
template <typename BlockTest>
inline std::size_t FirstMarked(std::string_view text, std::size_t at,
                               BlockTest marks) {
  constexpr std::size_t kHalf = sizeof(Block) / 2;
  // Where in the block the first marked byte is; kNone when none is.
  constexpr std::size_t kNone = sizeof(Block);
  const auto first = [&](const Block& block) {
    const auto marked = marks(block);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &marked, kHalf);
    std::memcpy(&high, reinterpret_cast<const char*>(&marked) + kHalf, kHalf);
    if ((low | high) == 0) {
      return kNone;
    }
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap64(low);
      high = __builtin_bswap64(high);
    }
    return low != 0
               ? static_cast<std::size_t>(std::countr_zero(low)) / 8
               : kHalf + static_cast<std::size_t>(std::countr_zero(high)) / 8;
  };
  for (; at + sizeof(Block) <= text.size(); at += sizeof(Block)) {
    Block block;
    std::memcpy(&block, text.data() + at, sizeof block);
    if (const std::size_t found = first(block); found != kNone) {
      return at + found;
    }
  }
  if (at < text.size()) {
    Block block = Block{} + 'a';
    std::memcpy(&block, text.data() + at, text.size() - at);
    if (const std::size_t found = first(block); found != kNone) {
      return at + found;
    }
  }
  return text.size();
}

}  // namespace tagstamp::block_search
