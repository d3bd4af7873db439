#include "companion/output.h"

#include <algorithm>
#include <cstring>

#include "textfile/os_file.h"

namespace tagstamp {

OutputStream::OutputStream(int descriptor) : fd(descriptor) {
  Grow(2 * kOutputPiece);
}

void OutputStream::Grow(std::size_t size) {
  const std::size_t wanted = std::max(used + size, 2 * capacity);
  std::unique_ptr<char[]> grown(new char[wanted]);
  if (used > 0) {
    std::memcpy(grown.get(), data.get(), used);
  }
  data = std::move(grown);
  capacity = wanted;
}

void OutputStream::PutLong(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view slice = bytes.substr(0, kSlice);
    std::memcpy(Room(slice.size()), slice.data(), slice.size());
    used += slice.size();
    WritePieces();
    bytes.remove_prefix(slice.size());
  }
}

void OutputStream::WriteWholePieces() {
  const std::size_t whole = used - used % kOutputPiece;
  for (std::size_t at = 0; error == 0 && at < whole; at += kOutputPiece) {
    const std::string_view piece(data.get() + at, kOutputPiece);
    if (written != nullptr) {
      written->Add(piece);
    }
    error = WriteAll(fd, piece).error;
  }
  std::memmove(data.get(), data.get() + whole, used - whole);
  used -= whole;
}

void OutputStream::Flush() {
  if (error == 0 && used > 0) {
    const std::string_view rest(data.get(), used);
    if (written != nullptr) {
      written->Add(rest);
    }
    error = WriteAll(fd, rest).error;
  }
  used = 0;
}

}  // namespace tagstamp
