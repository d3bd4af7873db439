// SHA-256 (FIPS 180-4), for the exporter's manifest and its SHA256SUMS: the
// digest of a source and of each output, as sha256sum computes it. The C
// library offers none, so it is written here: plain, and with the
// processor's SHA instructions where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tagstamp {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();

  // Takes the next bytes of the message.
  void Add(std::string_view bytes);
  // The digest of every byte added; the object then starts afresh.
  Digest Finish();

  // How many bytes have been added since the start.
  std::uint64_t Size() const { return total; }

  // Whether digests are made with the processor's SHA instructions: where
  // it has them, unless a test says they shall not (it holds both ways to
  // the same digests). Gives whether the processor has them.
  static bool UseProcessor(bool use);

 private:
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks);
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state;
  std::array<std::uint8_t, 64> pending{};
  std::size_t pendingSize = 0;
  std::uint64_t total = 0;
};

// The digest as 64 lower-case hexadecimal digits, as sha256sum writes it.
std::string HexDigest(const Sha256::Digest& digest);

// The hexadecimal digest of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tagstamp
