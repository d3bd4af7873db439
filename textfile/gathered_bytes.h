// Bytes put together piece by piece, in storage that grows with realloc, so
// that running out of memory is a result to act on (the bytes are then
// marked lost and their storage given back) rather than an exception out of
// the middle of the line rules. A large block grows in place where the
// system can move its pages, so that a long line needs little more than its
// own size.
#pragma once

#include <cstddef>
#include <string_view>

namespace tagstamp {

class GatheredBytes {
 public:
  constexpr GatheredBytes() = default;
  ~GatheredBytes();
  GatheredBytes(const GatheredBytes&) = delete;
  GatheredBytes& operator=(const GatheredBytes&) = delete;
  // A move takes the storage, so that views of the bytes stay valid.
  GatheredBytes(GatheredBytes&& other) noexcept;
  GatheredBytes& operator=(GatheredBytes&& other) noexcept;
  void Swap(GatheredBytes& other) noexcept;

  // Empties them, and forgets that they were lost; the storage is kept for
  // the next bytes.
  void Clear();
  // Appends `bytes`, unless they are lost. When memory runs out the bytes
  // are lost: their storage is given back, and later pieces are passed over.
  void Append(std::string_view bytes);
  // Gives the storage back, as when memory ran out.
  void Lose();

  bool Lost() const { return lost; }
  std::string_view View() const { return {data, size}; }
  std::size_t Size() const { return size; }

 private:
  char* data = nullptr;
  // `size`: bytes gathered; `capacity`: bytes that `data` can hold.
  std::size_t size = 0;
  std::size_t capacity = 0;
  bool lost = false;
};

}  // namespace tagstamp
