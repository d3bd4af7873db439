/*
 * Bytes gather in one growing buffer; whole pieces leave it once the threshold is reached, and
 * Flush sends the remainder. Hold raises the threshold and leaves the descriptor to be given
 * later, by spill or WriteTo. Once error is set nothing more is written until Reset, yet buffered
 * bytes are still dropped, so a caller can go on and ask Error at the end.
 */
#include "companion/output.h"

#include <algorithm>
#include <cstring>

#include "textfile/os_file.h"

namespace tagstamp {

OutputStream::OutputStream(int descriptor) : fd(descriptor) {
  Grow(2 * kOutputPiece);
}

void OutputStream::Grow(std::size_t size) {
  // Doubling keeps the copying rare; the constructor's call, with capacity 0, gets exactly the 128
  // KiB it asks for.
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

void OutputStream::Hold(std::size_t bytes, int (*spillTo)(void*),
                        void* context) {
  threshold = std::max(bytes, kOutputPiece);
  spill = spillTo;
  spillContext = context;
  fd = -1;
  // Room for all that is held and a piece more, so that holding never
  // doubles the buffer.
  if (capacity < threshold + 2 * kOutputPiece) {
    Grow(threshold + 2 * kOutputPiece - used);
  }
}

void OutputStream::Reset(int descriptor) {
  fd = descriptor;
  used = 0;
  error = 0;
  threshold = kOutputPiece;
  spill = nullptr;
  written = nullptr;
}

void OutputStream::WriteTo(int descriptor) {
  fd = descriptor;
  threshold = kOutputPiece;
  spill = nullptr;
}

void OutputStream::WriteWholePieces() {
  if (fd < 0 && spill != nullptr) {
    // More than is held: the rest waits in the file given for it, and from
    // now on pieces go there as they come.
    const int got = spill(spillContext);
    // Cleared before the result is looked at, so spill is asked once even when it fails.
    spill = nullptr;
    threshold = kOutputPiece;
    if (got < 0) {
      error = -got;
      used = 0;
      return;
    }
    fd = got;
  }
  // With 150000 bytes used, 131072 go out and 18928 move to the front.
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

// Never asks spill for a descriptor, so a stream still holding needs WriteTo first.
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
