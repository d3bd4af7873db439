#include "export/turns.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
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

std::int64_t Places::Finished(std::int64_t index, std::int64_t bytes,
                              bool stops) {
  const std::lock_guard<std::mutex> hold(mutex);
  if (stopped) {
    return -1;
  }
  waiting[index] = Size{bytes, stops};
  std::int64_t place = -1;
  for (auto next = waiting.find(resolved); next != waiting.end();
       next = waiting.find(resolved)) {
    if (next->first == index && !stopped) {
      place = resolvedEnd;
    }
    resolvedEnd += next->second.bytes;
    stopped = stopped || next->second.stops;
    waiting.erase(next);
    ++resolved;
  }
  if (stopped) {
    waiting.clear();
  }
  return place;
}

std::int64_t Places::Next() {
  const std::lock_guard<std::mutex> hold(mutex);
  return committed;
}

void Places::Committed(std::int64_t bytes) {
  const std::lock_guard<std::mutex> hold(mutex);
  committed += bytes;
}

int EndPlacedOutput(int fd, std::int64_t end) {
  FileStatus status;
  if (const OsResult got = Os().StatusOfOpen(fd, &status); got.error != 0) {
    return got.error;
  }
  if (static_cast<std::int64_t>(status.size) > end) {
    int cut = 0;
    do {
      cut = ::ftruncate(fd, static_cast<off_t>(end));
    } while (cut != 0 && errno == EINTR);
    if (cut != 0) {
      return errno;
    }
  }
  return Os().SeekTo(fd, end).error;
}

std::string ScratchDirectory() {
  const char* named = std::getenv("TMPDIR");
  return named != nullptr && *named != '\0' ? named : "/tmp";
}

HeldOutput::HeldOutput(OutputStream* stream, int descriptor, bool direct,
                       const Turns* order, std::int64_t unit, Places* at)
    : out(*stream),
      target(descriptor),
      released(direct),
      turns(order),
      index(unit),
      places(at) {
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
    // Written at places, every unit before it is committed, so its place
    // is where they end; and no other unit writes at the file's offset, nor
    // after this one until it is finished, so it writes there, from its
    // place on.
    if (self->places != nullptr) {
      const std::int64_t at = self->places->Next();
      if (Os().SeekTo(self->target, at).error != 0) {
        return Scratch(self);
      }
      self->directFrom = at;
    }
    self->released = true;
    return self->target;
  }
  return Scratch(self);
}

int HeldOutput::Scratch(HeldOutput* self) {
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

// Writes all of `bytes` at *at of `fd`, moving *at past what was written;
// the errno of a write that failed, or 0.
int WriteAllAt(int fd, std::string_view bytes, std::int64_t* at) {
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(*at));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return ENOSPC;
    }
    *at += written;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Hands the bytes of the file `from` to `write`, a piece at a time from its
// start; the errno of a read, or the error `write` gives, or 0.
template <typename Write>
int EachPieceOf(int from, Write write) {
  std::vector<char> block(kOutputPiece);
  for (std::int64_t at = 0;;) {
    const OsResult got = Os().ReadAt(from, block.data(), block.size(), at);
    if (got.error != 0) {
      return got.error;
    }
    if (got.value == 0) {
      return 0;
    }
    const std::string_view piece(block.data(),
                                 static_cast<std::size_t>(got.value));
    if (const int error = write(piece); error != 0) {
      return error;
    }
    at += got.value;
  }
}

}  // namespace

std::int64_t HeldOutput::Held() const {
  std::int64_t held = static_cast<std::int64_t>(out.Buffered());
  if (directFrom >= 0) {
    return held + DirectBytes();
  }
  FileStatus spill;
  if (spilled >= 0 && Os().StatusOfOpen(spilled, &spill).error == 0) {
    held += static_cast<std::int64_t>(spill.size);
  }
  return held;
}

bool HeldOutput::PlaceAt(std::int64_t offset) {
  if (!places->BeginWrite()) {
    return false;
  }
  placedError = WriteHeldAt(offset);
  places->EndWrite();
  return true;
}

std::int64_t HeldOutput::DirectBytes() const {
  const off_t at = ::lseek(target, 0, SEEK_CUR);
  return at >= 0 ? at - directFrom : 0;
}

int HeldOutput::WriteHeldAt(std::int64_t offset) {
  placed = true;
  released = true;
  if (directFrom >= 0) {
    // It writes at the file's offset, from its place on, which is `offset`.
    out.Flush();
    placedBytes = DirectBytes();
    const int error = out.Error();
    out.Reset(-1);
    return error;
  }
  if (out.Error() != 0) {
    return out.Error();
  }
  // The room for all of it is asked for first, as Reserve does.
  if (const std::int64_t held = Held(); held > 0) {
    (void)::fallocate(target, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(held));
  }
  std::int64_t at = offset;
  const auto written = [&](int error) {
    placedBytes = at - offset;
    return error;
  };
  if (spilled >= 0) {
    if (const int error = EachPieceOf(spilled,
                                      [&](std::string_view piece) {
                                        return WriteAllAt(target, piece, &at);
                                      });
        error != 0) {
      return written(error);
    }
    (void)Os().Close(spilled);
    spilled = -1;
  }
  const int error = WriteAllAt(target, out.Pending(), &at);
  // Nothing of it is written again: the stream is left empty.
  out.Reset(-1);
  return written(error);
}

int HeldOutput::Release() {
  if (places != nullptr) {
    // In its turn every unit before it is committed, so its place is known
    // now if it was not when it was finished.
    if (!placed) {
      placedError = WriteHeldAt(places->Next());
    }
    places->Committed(placedBytes);
    return placedError;
  }
  if (released) {
    return out.Error();
  }
  released = true;
  if (out.Error() != 0) {
    return out.Error();
  }
  Reserve(target, Held());
  if (spilled >= 0) {
    // What went to the file first goes out first; what is still in memory
    // follows it.
    if (const int error = EachPieceOf(spilled,
                                      [&](std::string_view piece) {
                                        return WriteAll(target, piece).error;
                                      });
        error != 0) {
      return error;
    }
    (void)Os().Close(spilled);
    spilled = -1;
  }
  out.WriteTo(target);
  return out.Error();
}

}  // namespace tagstamp
