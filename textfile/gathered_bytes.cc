/*
 * Grows one block with realloc and turns a failed or overflowing growth into a lost state, which
 * makes later appends do nothing until Clear.
 */
#include "textfile/gathered_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tagstamp {
namespace {

constexpr std::size_t kSmallest = 512;

}  // namespace

GatheredBytes::~GatheredBytes() { std::free(data); }

GatheredBytes::GatheredBytes(GatheredBytes&& other) noexcept { Swap(other); }

// The other object receives this one's former storage and frees it in its own destructor.
GatheredBytes& GatheredBytes::operator=(GatheredBytes&& other) noexcept {
  Swap(other);
  return *this;
}

void GatheredBytes::Swap(GatheredBytes& other) noexcept {
  std::swap(data, other.data);
  std::swap(size, other.size);
  std::swap(capacity, other.capacity);
  std::swap(lost, other.lost);
}

void GatheredBytes::Clear() {
  size = 0;
  lost = false;
}

void GatheredBytes::Lose() {
  std::free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
  lost = true;
}

void GatheredBytes::Append(std::string_view bytes) {
  if (lost || bytes.empty()) {
    return;
  }
  // `size` never exceeds `capacity`, so the subtraction cannot wrap.
  if (capacity - size < bytes.size()) {
    if (bytes.size() > SIZE_MAX - size) {
      Lose();
      return;
    }
    const std::size_t needed = size + bytes.size();
    const std::size_t doubled =
        capacity > SIZE_MAX / 2 ? SIZE_MAX : std::max(2 * capacity, kSmallest);
    // With 500 bytes held in 512, adding 600 needs 1100, more than the doubled 1024, so 1100 is
    // taken.
    const std::size_t grown = std::max(needed, doubled);
    void* moved = std::realloc(data, grown);
    // A failed realloc leaves the old block allocated, and Lose frees it.
    if (moved == nullptr) {
      Lose();
      return;
    }
    data = static_cast<char*>(moved);
    capacity = grown;
  }
  std::memcpy(data + size, bytes.data(), bytes.size());
  size += bytes.size();
}

}  // namespace tagstamp
