/*
 * Checks how names are sorted into error codes, then how lookups treat names whose letters differ
 * in case from the entries on disk. The lookup tests make real files by relative paths in the
 * fixture's temporary directory, and need a file system that tells case apart. The last test swaps
 * in a file layer whose listing fails, to tell a failed lookup from an absent name.
 */
#include "textfile/file_name.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string_view>

#include "textfile/os_file.h"
#include "textfile/test_files.h"

namespace tagstamp {
namespace {

TEST(CheckFileName, SortsNamesIntoCodes) {
  struct Case {
    std::string name;
    ErrorCode expected;
  };
  // A bad byte outweighs a drive: C:IN.TXT gives kDeviceUnavailable, but in C:a:b the second
  // colon, at the fourth place, makes the whole name bad.
  const Case kCases[] = {
      {"", ErrorCode::kBadFileNameOrNumber},
      {"IN.TXT", ErrorCode::kNone},
      {"dir/sub/IN.TXT", ErrorCode::kNone},
      {"back\\slash", ErrorCode::kNone},
      {std::string("a\x1f", 2), ErrorCode::kBadFileName},
      {"a\"b", ErrorCode::kBadFileName},
      {"a+b", ErrorCode::kBadFileName},
      {"a,b", ErrorCode::kBadFileName},
      {"a;b", ErrorCode::kBadFileName},
      {"a<b", ErrorCode::kBadFileName},
      {"a=b", ErrorCode::kBadFileName},
      {"a>b", ErrorCode::kBadFileName},
      {"a[b", ErrorCode::kBadFileName},
      {"a]b", ErrorCode::kBadFileName},
      {"a|b", ErrorCode::kBadFileName},
      {"a*b", ErrorCode::kBadFileName},
      {"a?b", ErrorCode::kBadFileName},
      {"ab:c", ErrorCode::kBadFileName},
      {":ab", ErrorCode::kBadFileName},
      {"C:IN.TXT", ErrorCode::kDeviceUnavailable},
      {"C:a:b", ErrorCode::kBadFileName},
      // No name this long can open, so it is not resolved at all.
      {std::string(PATH_MAX - 1, 'n'), ErrorCode::kNone},
      {std::string(PATH_MAX, 'n'), ErrorCode::kBadFileName},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckFileName(c.name), c.expected);
  }
}

using ResolveName_ = TempDirTest;

TEST_F(ResolveName_, FoldsCaseOneComponentAtATime) {
  std::filesystem::create_directories("Data/inbox");
  WriteBytes("Data/inbox/msgs.txt", "x");
  EXPECT_EQ(ResolveName("DATA/INBOX/MSGS.TXT").path, "Data/inbox/msgs.txt");
  EXPECT_FALSE(ResolveName("DATA/INBOX/MSGS.TXT").directoryMissing);
  // A new file takes the last component as given, in the resolved directory.
  EXPECT_EQ(ResolveName("DATA/INBOX/NEW.TXT").path, "Data/inbox/NEW.TXT");
  EXPECT_FALSE(ResolveName("DATA/INBOX/NEW.TXT").directoryMissing);
  EXPECT_TRUE(ResolveName("DATA/NONE/NEW.TXT").directoryMissing);
  // Folding keeps the length, so the last 19 bytes of the result are the part under test (4 + 1 +
  // 5 + 1 + 8); what comes before depends on where the directory was made.
  const std::string absolute = (Dir() / "DATA" / "INBOX" / "MSGS.TXT").string();
  EXPECT_EQ(ResolveName(absolute).path.substr(absolute.size() - 19),
            "Data/inbox/msgs.txt");
  // Empty, "." and ".." components pass as they are.
  EXPECT_EQ(ResolveName("./DATA//INBOX/../INBOX/MSGS.TXT").path,
            "./Data/inbox/../inbox/msgs.txt");
  EXPECT_EQ(ResolveName("DATA/").path, "Data/");
}

TEST_F(ResolveName_, ExactMatchWinsThenTheFirstInByteOrder) {
  // O is byte 79 and o is 111, so Out.txt sorts before out.txt though it is written second.
  WriteBytes("out.txt", "lower");
  WriteBytes("Out.txt", "mixed");
  EXPECT_EQ(ResolveName("OUT.TXT").path, "Out.txt");
  WriteBytes("OUT.TXT", "upper");
  EXPECT_EQ(ResolveName("OUT.TXT").path, "OUT.TXT");
  EXPECT_EQ(ResolveName("out.txt").path, "out.txt");
}

// A directory that cannot be read, for want of memory, is a lookup that did
// not happen, not a name that is not there; the name stays as given.
TEST_F(ResolveName_, ADirectoryThatCannotBeReadIsSaid) {
  class Unlistable : public OsFiles {
   public:
    OsResult ListDirectory(
        int, const std::function<void(std::string_view)>&) override {
      return OsResult{-1, ENOMEM};
    }
  };
  WriteBytes("msgs.txt", "x");
  // With a working listing, an absent file or directory is an ordinary answer, not an error.
  EXPECT_EQ(ResolveName("MSGS.TXT").lookupError, 0);
  EXPECT_EQ(ResolveName("NONE.TXT").lookupError, 0);
  EXPECT_EQ(ResolveName("NONE/X.TXT").lookupError, 0);
  Unlistable unlistable;
  // The double is a local, so the former layer is put back before it goes out of scope.
  OsFiles* const before = ReplaceOs(&unlistable);
  const ResolvedName found = ResolveName("MSGS.TXT");
  const ResolvedName exact = ResolveName("msgs.txt");
  ReplaceOs(before);
  EXPECT_EQ(found.path, "MSGS.TXT");
  EXPECT_EQ(found.lookupError, ENOMEM);
  // An exact name resolves without an error even now, so the failed listing matters only where
  // case has to be folded.
  EXPECT_EQ(exact.path, "msgs.txt");
  EXPECT_EQ(exact.lookupError, 0);
}

}  // namespace
}  // namespace tagstamp
