#include "stream/block_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "textfile/os_file.h"

namespace tagstamp {
namespace {

// Blocks that a long message left behind are given back but for these.
constexpr std::size_t kSpareBlocks = 4;

}  // namespace

BlockLineReader::BlockLineReader(int descriptor, std::size_t size,
                                 LineEnds lineEnds)
    : fd(descriptor), blockSize(size), regularFile(false), lines(lineEnds) {
  FileIdentity identity;
  regularFile = Os().Identify(fd, &identity).error == 0 && identity.isRegular;
  current = NewBlock();
  if (current == nullptr) {
    throw std::bad_alloc();
  }
}

BlockLineReader::Block BlockLineReader::NewBlock() const {
  // The scan looks at whole chunks, past the bytes read into the slack and,
  // after a short read, into what the block held before. What it finds
  // there is ignored, but it still decides on it (whether a chunk holds a
  // byte beyond ASCII, say): the bytes are given a value once, here, so
  // that no decision is taken on bytes that never had one.
  return Block(new (std::nothrow) char[blockSize + kScanSlack]());
}

void BlockLineReader::NoteLineFeeds(const Line& line) {
  if (notes.firstLineFeedLine == 0) {
    notes.firstLineFeedLine = line.number;
  }
  notes.lineFeeds += std::count(line.text.begin(), line.text.end(), kLineFeed);
}

int BlockLineReader::Refill() {
  if (keepCurrent) {
    keepCurrent = false;
    Block next;
    if (!spare.empty()) {
      next = std::move(spare.back());
      spare.pop_back();
    } else {
      next = NewBlock();
    }
    bool keptIt = false;
    if (next != nullptr) {
      try {
        kept.push_back(std::move(current));
        keptIt = true;
      } catch (const std::bad_alloc&) {
        // `current` is as it was.
      }
    }
    if (keptIt) {
      current = std::move(next);
    } else {
      // No other storage: the blocks kept are let go, and the next block is
      // read into this one.
      ReleaseBlocks();
      keptLost = true;
    }
  }
  std::size_t wanted = blockSize;
  if (unread >= 0 && static_cast<std::uint64_t>(unread) < wanted) {
    wanted = static_cast<std::size_t>(unread);
  }
  OsResult got;
  if (wanted > 0) {
    got = unread >= 0
              ? Os().ReadAt(fd, current.get(), wanted, rangeEnd - unread)
              : Os().Read(fd, current.get(), wanted);
  }
  if (got.error != 0) {
    lines.Drop();
    return got.error;
  }
  const auto size = static_cast<std::size_t>(got.value);
  if (unread >= 0) {
    if (got.value == 0 && unread > 0 && cutAt < 0) {
      cutAt = rangeEnd - unread;
    }
    unread -= got.value;
  }
  if (tap) {
    tap(std::string_view(current.get(), size));
  }
  // Only a CR of the data tells that the file mixes line ends; once one is
  // seen, nothing more is looked for.
  if (!dataEnded && !notes.sawCarriageReturn) {
    std::size_t data = size;
    if (const void* end = std::memchr(current.get(), kEndOfDataMarker, size)) {
      data = static_cast<std::size_t>(static_cast<const char*>(end) -
                                      current.get());
      dataEnded = true;
    }
    notes.sawCarriageReturn =
        notes.sawCarriageReturn ||
        std::memchr(current.get(), kCarriageReturn, data) != nullptr;
  }
  lines.Refill(std::string_view(current.get(), size));
  return 0;
}

void BlockLineReader::ReadRange(std::int64_t offset, std::int64_t length,
                                std::int64_t linesBefore) {
  unread = length;
  rangeEnd = offset + length;
  lines.StartAt(offset, linesBefore);
}

void BlockLineReader::ReleaseKept() {
  for (Block& block : kept) {
    if (spare.size() < kSpareBlocks) {
      spare.push_back(std::move(block));
    }
  }
  kept.clear();
}

bool BlockLineReader::RefillWouldWait() const {
  if (regularFile) {
    return false;
  }
  const OsResult ready = Os().ReadWouldWait(fd);
  return ready.error == 0 && ready.value == 1;
}

}  // namespace tagstamp
