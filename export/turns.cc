#include "export/turns.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "textfile/os_file.h"

namespace tagstamp {

void Turns::Await(std::int64_t index) {
  if (IsTurnOf(index)) {
    return;
  }
  std::unique_lock<std::mutex> hold(mutex);
  passed.wait(hold, [&] { return IsTurnOf(index); });
}

void Turns::Pass(std::int64_t index) {
  {
    const std::lock_guard<std::mutex> hold(mutex);
    current.store(index + 1, std::memory_order_release);
  }
  passed.notify_all();
}

std::string ScratchDirectory() {
  const char* named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

HeldOutput::HeldOutput(OutputStream* stream, int descriptor, bool direct,
                       const Turns* order, std::int64_t unit)
    : out(*stream),
      target(descriptor),
      released(direct),
      turns(order),
      index(unit) {
  out.Reset(direct ? descriptor : -1);
  if (!direct) {
    out.Hold(kHeldInMemory, &HeldOutput::Spill, this);
  }
}

HeldOutput::~HeldOutput() {
  if (spilled >= 0) {
    (void)Os().Close(spilled);
  }
}

int HeldOutput::Spill(void* output) {
  auto* self = static_cast<HeldOutput*>(output);
  if (self->turns != nullptr && self->turns->IsTurnOf(self->index)) {
    // Nothing is before it any more: it goes out, and so does the rest.
    self->released = true;
    return self->target;
  }
  const OsResult made = Os().CreateScratchFile(ScratchDirectory());
  if (made.error != 0) {
    return -made.error;
  }
  self->spilled = static_cast<int>(made.value);
  return self->spilled;
}

namespace {

// Asks the file system for the room of `bytes` about to be written to `fd`
// at once, when it is a regular file. Writes into one file are taken one
// at a time, and a run of several jobs waits on them; a write into room
// asked for first is shorter, as the blocks for all of it are found in one
// step. The file's size and bytes do not change. Only a hint: where the
// room cannot be had, the writes find it or fail as they would.
void Reserve(int fd, std::int64_t bytes) {
  FileStatus status;
  if (bytes <= 0 || Os().StatusOfOpen(fd, &status).error != 0 ||
      status.kind != FileKind::kRegular) {
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  const off_t at = flags >= 0 && (flags & O_APPEND) != 0
                       ? static_cast<off_t>(status.size)
                       : ::lseek(fd, 0, SEEK_CUR);
  if (flags < 0 || at < 0) {
    return;
  }
  (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(bytes));
}

}  // namespace

int HeldOutput::Release() {
  if (released) {
    return out.Error();
  }
  released = true;
  if (out.Error() != 0) {
    return out.Error();
  }
  std::int64_t held = static_cast<std::int64_t>(out.Buffered());
  FileStatus spill;
  if (spilled >= 0 && Os().StatusOfOpen(spilled, &spill).error == 0) {
    held += static_cast<std::int64_t>(spill.size);
  }
  Reserve(target, held);
  if (spilled >= 0) {
    // What went to the file first goes out first; what is still in memory
    // follows it.
    std::vector<char> block(kOutputPiece);
    for (std::int64_t at = 0;;) {
      const OsResult got = Os().ReadAt(spilled, block.data(), block.size(), at);
      if (got.error != 0) {
        return got.error;
      }
      if (got.value == 0) {
        break;
      }
      const OsResult written = WriteAll(
          target,
          std::string_view(block.data(), static_cast<std::size_t>(got.value)));
      if (written.error != 0) {
        return written.error;
      }
      at += got.value;
    }
    (void)Os().Close(spilled);
    spilled = -1;
  }
  out.WriteTo(target);
  return out.Error();
}

}  // namespace tagstamp
