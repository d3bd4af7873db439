// What a unit holds before its turn comes out whole and in order: from
// memory, from the file it spilled to, and straight on once in turn.
#include "export/turns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/files.h"

namespace tagstamp {
namespace {

class Held : public FreshDirectoryTest {};

// Bytes enough to spill, written a line at a time as a writer writes.
std::string Written(OutputStream* out, std::size_t size, char mark) {
  std::string all;
  for (std::size_t line = 0; all.size() < size; ++line) {
    const std::string text = std::string(1, mark) + std::to_string(line) +
                             std::string(line % 97, 'x') + "\n";
    out->Put(text);
    out->WritePieces();
    all += text;
  }
  return all;
}

TEST_F(Held, WhatIsHeldGoesOutInOrderWhenTheTurnComes) {
  struct Case {
    const char* name;
    std::size_t size;
    // The unit's turn comes before it writes all, so that what memory does
    // not hold goes straight out rather than to a file.
    bool turnFirst;
  };
  const Case kCases[] = {
      {"within memory", kHeldInMemory / 2, false},
      {"spilled to a file", 3 * kHeldInMemory, false},
      {"beyond memory in its turn", 3 * kHeldInMemory, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int target = ::open("OUT", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(target, 0);
    // Unit 1 holds while unit 0 has the turn, unless it is its own.
    Turns turns;
    if (c.turnFirst) {
      turns.Pass(0);
    }
    OutputStream stream(-1);
    std::string expected;
    {
      HeldOutput held(&stream, target, false, &turns, 1);
      expected = Written(&held.Stream(), c.size, 'a');
      if (!c.turnFirst) {
        turns.Pass(0);
      }
      // Before its turn nothing went out; in its turn, what memory did not
      // hold did, and no file held it.
      const std::string out = ReadBytes("OUT").value_or("");
      EXPECT_EQ(out.empty(), !c.turnFirst) << out.size();
      EXPECT_EQ(held.Release(), 0);
      expected += Written(&held.Stream(), 1000, 'b');
      held.Stream().Flush();
      EXPECT_EQ(held.Stream().Error(), 0);
    }
    ::close(target);
    EXPECT_TRUE(ReadBytes("OUT") == expected);
  }
}

}  // namespace
}  // namespace tagstamp
