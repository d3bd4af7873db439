// The built exporter as a hostile user meets it: outputs that are no file
// to replace, or that are what the run reads; the file written first, and
// what a replacement keeps; too little memory; code pages that cannot work;
// signals; readers that go away or wait. Each row checks the exit status,
// what is said, and that every file keeps its kind, inode and bytes where it
// must.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "export/export.h"
#include "testing/files.h"
#include "testing/program.h"
#include "textfile/os_file.h"

namespace tagstamp {
namespace {

namespace fs = std::filesystem;

const std::string kSep(37, '-');
const std::string kSettings = "Id,1,4,N\r\n";
const std::string kSource = "R001 x\r\nbody\r\n" + kSep + "\r\n";
const std::string kSourceJson =
    "{\"file\":\"M.TXT\",\"line\":1,\"fields\":{\"Id\":\"R001\"},\"record\":"
    "\"R001 x\",\"body\":[\"body\"],\"separator\":\"" +
    kSep + "\"}\n";
constexpr std::uint32_t kNobody = 65534;

// kSource's message as JSON Lines, from the file and line given.
std::string Json(const std::string& file, std::int64_t line) {
  return "{\"file\":\"" + file + "\",\"line\":" + std::to_string(line) +
         kSourceJson.substr(kSourceJson.find(",\"fields\""));
}

// What a directory holds: each entry's kind, inode, owner, mode and bytes (a
// link's target), so that a test can say what a run may change.
struct Entry {
  char kind = '?';
  ino_t inode = 0;
  uid_t owner = 0;
  mode_t mode = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* os) {
  *os << entry.kind << " inode " << entry.inode << " owner " << entry.owner
      << " mode " << std::oct << entry.mode << std::dec << " "
      << ::testing::PrintToString(entry.bytes.substr(0, 80));
}

std::map<std::string, Entry> Snapshot() {
  std::map<std::string, Entry> entries;
  for (const auto& item : fs::directory_iterator(".")) {
    const std::string name = item.path().filename().string();
    struct stat info {};
    ::lstat(name.c_str(), &info);
    Entry entry;
    entry.inode = info.st_ino;
    entry.owner = info.st_uid;
    entry.mode = info.st_mode & 07777;
    if (S_ISREG(info.st_mode)) {
      entry.kind = 'f';
      entry.bytes = ReadBytes(name).value_or("");
    } else if (S_ISLNK(info.st_mode)) {
      entry.kind = 'l';
      entry.bytes = fs::read_symlink(name).string();
    } else if (S_ISDIR(info.st_mode)) {
      entry.kind = 'd';
    } else {
      entry.kind = 'o';
    }
    entries[name] = entry;
  }
  return entries;
}

// The files written first, left behind.
std::vector<std::string> LeftBehind(const fs::path& directory = ".") {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(directory)) {
    if (item.path().filename().string().starts_with(".tagstamp-export.")) {
      names.push_back(item.path().filename().string());
    }
  }
  return names;
}

ProgramOptions Exporter() {
  ProgramOptions options;
  options.program = ExporterPath();
  return options;
}

class ExportHostile : public FreshDirectoryTest {
 protected:
  void SetUp() override {
    FreshDirectoryTest::SetUp();
    WriteBytes("S.INI", kSettings);
    WriteBytes("M.TXT", kSource);
  }
};

TEST_F(ExportHostile,
       AnOutputThatCannotBeReplacedSafelyIsRefusedBeforeAnythingIsRead) {
  const std::string kNotRegular =
      ": not a regular file; use shell redirection to write to it\n";
  const std::string kTry = "Try 'tagstamp-export --help'.\n";
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::string err;
    ProgramOptions options = Exporter();
  };
  ProgramOptions fromOutput = Exporter();
  fromOutput.in = Stdin::kFile;
  fromOutput.stdinFile = "M.TXT";
  ProgramOptions appendingToSource = Exporter();
  appendingToSource.out = Stdout::kFile;
  appendingToSource.stdoutFile = "M.TXT";
  const Case kCases[] = {
      {"a character device made here",
       [] { ASSERT_EQ(::mknod("DEV", S_IFCHR | 0666, ::makedev(1, 3)), 0); },
       {"-s", "S.INI", "-o", "DEV", "M.TXT"},
       "tagstamp-export: DEV" + kNotRegular},
      {"a FIFO",
       [] { ASSERT_EQ(::mkfifo("FIFO", 0666), 0); },
       {"-s", "S.INI", "-o", "FIFO", "M.TXT"},
       "tagstamp-export: FIFO" + kNotRegular},
      {"a socket",
       [] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "SOCK");
         ASSERT_EQ(
             ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
             0);
         ::close(fd);
       },
       {"-s", "S.INI", "-o", "SOCK", "M.TXT"},
       "tagstamp-export: SOCK" + kNotRegular},
      {"a directory",
       [] { fs::create_directory("DIR"); },
       {"-s", "S.INI", "-o", "DIR", "M.TXT"},
       "tagstamp-export: DIR: Is a directory\n"},
      {"a name that ends in a slash, of no directory",
       [] {},
       {"-s", "S.INI", "-o", "NONE/", "M.TXT"},
       "tagstamp-export: NONE/: Is a directory\n"},
      {"a symbolic link that leads nowhere",
       [] { fs::create_symlink("NOWHERE", "LINK"); },
       {"-s", "S.INI", "-o", "LINK", "M.TXT"},
       "tagstamp-export: LINK: a symbolic link to a file that is not there; "
       "name the file itself, or remove the link\n"},
      {"a file of two hard links",
       [] {
         WriteBytes("OUT.JSON", "old");
         fs::create_hard_link("OUT.JSON", "ALSO.JSON");
       },
       {"-s", "S.INI", "-o", "OUT.JSON", "M.TXT"},
       "tagstamp-export: OUT.JSON: has 2 hard links, which replacing it would "
       "part; write to it with shell redirection, or name another file\n"},
      {"the source by its name",
       [] {},
       {"-s", "S.INI", "-o", "M.TXT", "M.TXT"},
       "tagstamp-export: M.TXT: is the source M.TXT, which this run reads; "
       "name another output\n"},
      {"the source as ./",
       [] {},
       {"-s", "S.INI", "-o", "./M.TXT", "M.TXT"},
       "tagstamp-export: ./M.TXT: is the source M.TXT, which this run reads; "
       "name another output\n"},
      {"a hard link of the source",
       [] { fs::create_hard_link("M.TXT", "H.TXT"); },
       {"-s", "S.INI", "-o", "H.TXT", "M.TXT"},
       "tagstamp-export: H.TXT: is the source M.TXT, which this run reads; "
       "name another output\n"},
      {"a symbolic link to the source",
       [] { fs::create_symlink("M.TXT", "L.TXT"); },
       {"-s", "S.INI", "-o", "L.TXT", "M.TXT"},
       "tagstamp-export: L.TXT: is the source M.TXT, which this run reads; "
       "name another output\n"},
      {"a later source",
       [] { WriteBytes("N.TXT", kSource); },
       {"-s", "S.INI", "-o", "N.TXT", "M.TXT", "N.TXT"},
       "tagstamp-export: N.TXT: is the source N.TXT, which this run reads; "
       "name another output\n"},
      {"the settings file",
       [] {},
       {"-s", "S.INI", "-o", "S.INI", "M.TXT"},
       "tagstamp-export: S.INI: is the settings file S.INI, which this run "
       "reads; name another output\n"},
      {"standard input read from it",
       [] {},
       {"-s", "S.INI", "-o", "M.TXT", "-"},
       "tagstamp-export: M.TXT: is standard input, which this run reads; name "
       "another output\n",
       fromOutput},
      {"standard output appended to the source",
       [] {},
       {"-s", "S.INI", "M.TXT"},
       "tagstamp-export: standard output: is the source M.TXT, which this run "
       "reads; send the output elsewhere\n",
       appendingToSource},
      {"an empty name",
       [] {},
       {"-s", "S.INI", "-o", "", "M.TXT"},
       "tagstamp-export: the output's name is empty (- is standard output)\n" +
           kTry},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearDir();
    WriteBytes("S.INI", kSettings);
    WriteBytes("M.TXT", kSource);
    c.setup();
    const auto before = Snapshot();
    const RunResult run = RunProgram(c.args, c.options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ExportHostile, ALinkToARegularFileIsFollowedAndStaysALink) {
  WriteBytes("REAL.JSON", "old");
  fs::create_symlink("REAL.JSON", "LINK.JSON");
  const RunResult run =
      RunProgram({"-s", "S.INI", "-o", "LINK.JSON", "M.TXT"}, Exporter());
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_TRUE(fs::is_symlink("LINK.JSON"));
  EXPECT_EQ(ReadBytes("REAL.JSON"), kSourceJson);
  const RunResult dash =
      RunProgram({"-s", "S.INI", "-o", "-", "M.TXT"}, Exporter());
  EXPECT_EQ(dash.stdoutBytes, kSourceJson);
}

// An OsFiles for a file system that cannot make a file with no name.
class NoUnnamedFiles : public OsFiles {
 public:
  OsResult CreateUnnamedFile(int) override { return OsResult{-1, EOPNOTSUPP}; }
};

// The exporter run in a child of the test, with NoUnnamedFiles, its
// messages on a pipe, and the signals as a shell leaves them.
RunningProgram StartWithoutUnnamedFiles(const std::vector<std::string>& args) {
  int messages[2] = {-1, -1};
  EXPECT_EQ(::pipe2(messages, O_CLOEXEC), 0);
  std::vector<std::string> store = {"tagstamp-export"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : store) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int signal = 1; signal < NSIG; ++signal) {
      ::signal(signal, SIG_DFL);
    }
    // No core file in the directory that the test looks at.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(messages[1], 2);
    static NoUnnamedFiles os;
    ReplaceOs(&os);
    ::_exit(RunExport(static_cast<int>(store.size()), argv.data()));
  }
  ::close(messages[1]);
  RunningProgram program;
  program.pid = pid;
  program.stderrFd = messages[0];
  return program;
}

// How the file written first is made: with no name, or, where the file
// system cannot, as a hidden file.
enum class Written : std::uint8_t { kUnnamed, kHidden };

const char* NameOf(Written written) {
  return written == Written::kUnnamed ? "a file with no name" : "a hidden file";
}

// The exporter waits on the FIFO as its source while the test looks at what
// it has made; the FIFO is fed and closed at the end.
class WaitingExport {
 public:
  WaitingExport(const std::vector<std::string>& args,
                Written written = Written::kUnnamed)
      : hidden(written == Written::kHidden) {
    EXPECT_EQ(::mkfifo("WAIT.TXT", 0666), 0);
    ProgramOptions options = Exporter();
    options.defaultSigpipe = true;
    program =
        hidden ? StartWithoutUnnamedFiles(args) : StartProgram(args, options);
  }
  // The file written first, once the exporter has made it: the hidden file
  // in `directory`, or the exporter's own descriptor of the file with no
  // name.
  std::optional<std::string> Temporary(const fs::path& directory = ".") const {
    for (int i = 0; i < 500; ++i) {
      if (hidden) {
        const std::vector<std::string> left = LeftBehind(directory);
        if (!left.empty()) {
          return (directory / left.front()).string();
        }
      } else if (std::optional<std::string> open = Unnamed()) {
        return open;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  // A test that stops early leaves no exporter waiting.
  ~WaitingExport() {
    if (!finished) {
      Signal(SIGKILL);
    }
  }
  RunResult Finish(const std::string& bytes) {
    const int fd = ::open("WAIT.TXT", O_WRONLY);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    finished = true;
    return FinishProgram(program);
  }
  RunResult Signal(int signal) {
    ::kill(program.pid, signal);
    // The FIFO's writer side is never opened; the exporter is gone.
    finished = true;
    return FinishProgram(program);
  }

 private:
  // A file that the exporter holds open and that has no name: the kernel
  // shows it as "#inode (deleted)".
  std::optional<std::string> Unnamed() const {
    const fs::path fds = "/proc/" + std::to_string(program.pid) + "/fd";
    std::error_code error;
    for (const auto& item : fs::directory_iterator(fds, error)) {
      const std::string target = fs::read_symlink(item.path(), error).string();
      if (target.find("/#") != std::string::npos &&
          target.ends_with(" (deleted)")) {
        return item.path().string();
      }
    }
    return std::nullopt;
  }

  bool hidden;
  RunningProgram program;
  bool finished = false;
};

TEST_F(ExportHostile,
       TheFileWrittenFirstIsPrivateAndTheReplacementKeepsWhatItMay) {
  // Made for the owner alone: nobody else reads it while it is written, and
  // with no name, nobody else opens it at all.
  WriteBytes("SECRET.JSON", "old");
  ASSERT_EQ(::chmod("SECRET.JSON", 0600), 0);
  for (const Written written : {Written::kUnnamed, Written::kHidden}) {
    SCOPED_TRACE(NameOf(written));
    const auto before = Snapshot();
    {
      WaitingExport run({"-s", "S.INI", "-o", "SECRET.JSON", "WAIT.TXT"},
                        written);
      const std::optional<std::string> temporary = run.Temporary();
      ASSERT_TRUE(temporary);
      struct stat info {};
      ASSERT_EQ(::stat(temporary->c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
      if (written == Written::kUnnamed) {
        auto during = Snapshot();
        during.erase("WAIT.TXT");
        EXPECT_EQ(during, before);
      }
      EXPECT_EQ(run.Finish(kSource).exitStatus, 0);
    }
    EXPECT_TRUE(LeftBehind().empty());
    EXPECT_EQ(ReadBytes("SECRET.JSON"), Json("WAIT.TXT", 1));
    fs::remove("WAIT.TXT");
    WriteBytes("SECRET.JSON", "old");
  }

  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    mode_t modeAfter;
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const Case kCases[] = {
      {"the permissions of the file replaced", 0640, 0, 0640},
      {"set-ID bits never, and the old owner kept", 06755, kNobody, 0755},
      {"a new file: what the mask leaves", 0, 0, 0666 & ~mask},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove("OUT.JSON");
    if (c.mode != 0) {
      WriteBytes("OUT.JSON", "old");
      ASSERT_EQ(::chown("OUT.JSON", c.owner, c.owner), 0);
      ASSERT_EQ(::chmod("OUT.JSON", c.mode), 0);
    }
    const RunResult run =
        RunProgram({"-s", "S.INI", "-o", "OUT.JSON", "M.TXT"}, Exporter());
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    struct stat info {};
    ASSERT_EQ(::stat("OUT.JSON", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.modeAfter);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(ReadBytes("OUT.JSON"), kSourceJson);
  }
}

// A user who may write the file but not the directory is told that the
// directory is the cause; one who may not search the directory that a
// link leads into is told that the link cannot be followed, and why.
TEST_F(ExportHostile, ADirectoryThatCannotBeWrittenIsNamedAsTheCause) {
  ASSERT_EQ(::chmod(".", 0755), 0);
  WriteBytes("mine.json", "old");
  for (const char* name : {"mine.json", "S.INI", "M.TXT"}) {
    ASSERT_EQ(::chown(name, kNobody, kNobody), 0);
  }
  fs::create_directory("locked");
  ASSERT_EQ(::chmod("locked", 0700), 0);
  WriteBytes("locked/theirs.json", "old");
  fs::create_symlink("locked/theirs.json", "link.json");
  struct Case {
    const char* name;
    const char* output;
    std::string err;
  };
  const Case kCases[] = {
      {"a directory that cannot be written", "mine.json",
       "tagstamp-export: mine.json: no new file can be made in the directory "
       "'.' (Permission denied), and the file is replaced through one\n"},
      {"a link into a directory that cannot be searched", "link.json",
       "tagstamp-export: link.json: a symbolic link that cannot be followed "
       "(Permission denied)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot();
    ProgramOptions options = Exporter();
    options.user = kNobody;
    const RunResult run =
        RunProgram({"-s", "S.INI", "-o", c.output, "M.TXT"}, options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrBytes, c.err);
    EXPECT_EQ(Snapshot(), before);
  }
}

// Every signal whose default action ends the program, sent while the
// output is written, leaves no file behind: one with no name is gone with
// the program whatever ends it, SIGKILL too; a hidden one is removed by a
// handler on each that can be caught. SIGXFSZ is not among them: the
// program ignores it, so that a write past the limit fails instead.
TEST_F(ExportHostile, ASignalLeavesNoFileWrittenFirst) {
  std::vector<int> signals = {
      SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
      SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
      SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    signals.push_back(signal);
  }
  WriteBytes("OUT.JSON", "old");
  for (const Written written : {Written::kUnnamed, Written::kHidden}) {
    std::vector<int> sent = signals;
    if (written == Written::kUnnamed) {
      sent.push_back(SIGKILL);
    }
    for (const int signal : sent) {
      SCOPED_TRACE(std::string(NameOf(written)) + ", " + ::strsignal(signal));
      fs::remove("WAIT.TXT");
      const auto before = Snapshot();
      WaitingExport run({"-s", "S.INI", "-o", "OUT.JSON", "WAIT.TXT"}, written);
      ASSERT_TRUE(run.Temporary());
      const RunResult ended = run.Signal(signal);
#if defined(TAGSTAMP_SANITIZED)
      // The sanitizers' handlers of faults end the program themselves: with
      // SIGABRT under abort_on_error (as the presets run them), else with
      // an exit status of their own. Either way it does not end well.
      EXPECT_TRUE(ended.signal != 0 || ended.exitStatus != 0);
#else
      EXPECT_EQ(ended.signal, signal);
#endif
      EXPECT_TRUE(LeftBehind().empty());
      fs::remove("WAIT.TXT");
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// Two files written at once, each hidden: a signal removes both.
TEST_F(ExportHostile, ASignalRemovesEveryHiddenFileWrittenAtOnce) {
  fs::create_directory("OUT");
  WaitingExport run({"-s", "S.INI", "-f", "csv", "--body=lines",
                     "--output-dir=OUT", "WAIT.TXT"},
                    Written::kHidden);
  for (int i = 0; i < 500 && LeftBehind("OUT").size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(LeftBehind("OUT").size(), 2u);
  EXPECT_EQ(run.Signal(SIGTERM).signal, SIGTERM);
  EXPECT_TRUE(LeftBehind("OUT").empty());
}

// The directory of the output is held from the start: moved while the
// output is written, it gets the output under the name given, and nothing
// is left behind in it or where it was.
TEST_F(ExportHostile, TheOutputFollowsItsDirectoryWhenItMoves) {
  for (const Written written : {Written::kUnnamed, Written::kHidden}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(written)) +
                   (replacing ? ", replacing a file" : ", a new file"));
      ClearDir();
      WriteBytes("S.INI", kSettings);
      fs::create_directory("OUT");
      if (replacing) {
        WriteBytes("OUT/M.JSON", "old");
        ASSERT_EQ(::chmod("OUT/M.JSON", 0640), 0);
      }
      WaitingExport run({"-s", "S.INI", "-o", "OUT/M.JSON", "WAIT.TXT"},
                        written);
      ASSERT_TRUE(run.Temporary("OUT"));
      fs::rename("OUT", "MOVED");
      const RunResult ended = run.Finish(kSource);
      EXPECT_EQ(ended.exitStatus, 0) << ended.stderrBytes;
      EXPECT_FALSE(fs::exists("OUT"));
      EXPECT_EQ(AllFiles("MOVED"), (std::map<std::string, std::string>{
                                       {"M.JSON", Json("WAIT.TXT", 1)}}));
      struct stat info {};
      ASSERT_EQ(::stat("MOVED/M.JSON", &info), 0);
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(info.st_mode & 07777, replacing ? 0640 : 0666 & ~mask);
    }
  }
}

// A file made under the output's name while the output is written is
// replaced, as one that was there from the start would be.
TEST_F(ExportHostile, ANameTakenMeanwhileIsReplaced) {
  for (const Written written : {Written::kUnnamed, Written::kHidden}) {
    SCOPED_TRACE(NameOf(written));
    fs::remove("WAIT.TXT");
    fs::remove("NEW.JSON");
    WaitingExport run({"-s", "S.INI", "-o", "NEW.JSON", "WAIT.TXT"}, written);
    ASSERT_TRUE(run.Temporary());
    WriteBytes("NEW.JSON", "made meanwhile");
    const RunResult ended = run.Finish(kSource);
    EXPECT_EQ(ended.exitStatus, 0) << ended.stderrBytes;
    EXPECT_EQ(ReadBytes("NEW.JSON"), Json("WAIT.TXT", 1));
    EXPECT_TRUE(LeftBehind().empty());
  }
}

#if !defined(TAGSTAMP_SANITIZED)
// Too little memory costs only what did not fit. A line too large for the
// memory there is is passed over as the converter passes it over, so the
// line after a lost record line is the record; a message whose lines each
// fit but not all together is passed over to its end. Either is said, with
// its line; what came before it is written, the rest of its source and
// every later source are exported, and the status is 1. A message that fits
// is held once, so a limit of three times its size is enough.
TEST_F(ExportHostile, TooLittleMemoryCostsOnlyWhatDidNotFit) {
  const std::string line(40 * 1024 * 1024, 'x');
  const std::string hugeLine = "R002 " + line + "\r\nbody\r\n" + kSep + "\r\n";
  std::string manyLines = "R003 x\r\n";
  for (int i = 0; i < 8; ++i) {
    manyLines +=
        "b" + std::to_string(i) + std::string(5 * 1024 * 1024, 'y') + "\r\n";
  }
  manyLines += kSep + "\r\n";
  const std::string lostRecordJson =
      "{\"file\":\"HUGE.TXT\",\"line\":5,\"fields\":{\"Id\":\"body\"},"
      "\"record\":\"body\",\"body\":[],\"separator\":\"" +
      kSep + "\"}\n";
  const std::string hugeJson =
      "{\"file\":\"HUGE.TXT\",\"line\":4,\"fields\":{\"Id\":\"R002\"},"
      "\"record\":\"R002 " +
      line + "\",\"body\":[\"body\"],\"separator\":\"" + kSep + "\"}\n";
  struct Case {
    const char* name;
    std::string middle;
    std::uint64_t limit;
    // What is said, the middle message's JSON, and where the last message
    // of the source begins.
    std::string said;
    std::string middleJson;
    std::int64_t lastLine;
  };
  const Case kCases[] = {
      {"a line too large", hugeLine, std::uint64_t{30} << 20,
       "tagstamp-export: HUGE.TXT:4: line 4 is too large for the memory "
       "there is; passed over, as tagstamp passes it over\n",
       lostRecordJson, 7},
      {"a message too large", manyLines, std::uint64_t{30} << 20,
       "tagstamp-export: HUGE.TXT:4: the message is too large for the memory "
       "there is; passed over to its end\n",
       "", 14},
      {"held once", hugeLine, std::uint64_t{120} << 20, "", hugeJson, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteBytes("HUGE.TXT", kSource + c.middle + kSource);
    ProgramOptions options = Exporter();
    options.addressSpaceLimit = c.limit;
    options.out = Stdout::kFile;
    options.stdoutFile = "STDOUT.JSON";
    WriteBytes("STDOUT.JSON", "");
    const RunResult run =
        RunProgram({"-s", "S.INI", "M.TXT", "HUGE.TXT", "M.TXT"}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, c.said.empty() ? 0 : 1);
    EXPECT_EQ(run.stderrBytes, c.said);
    const std::string written = ReadBytes("STDOUT.JSON").value_or("");
    const std::string before = Json("M.TXT", 1) + Json("HUGE.TXT", 1);
    const std::string after = Json("HUGE.TXT", c.lastLine) + Json("M.TXT", 1);
    EXPECT_TRUE(written == before + c.middleJson + after)
        << written.substr(0, 400);
    fs::remove("STDOUT.JSON");
  }
}

// A long line of a message's body is held once, in the bytes gathered for
// it, and not also in the blocks it was read from: a 40 MiB line fits in
// 90 MiB of address space (holding it twice needs over 100).
TEST_F(ExportHostile, ALongBodyLineIsHeldOnce) {
  const std::string line(40 * 1024 * 1024, 'x');
  WriteBytes("LONG.TXT", "R003 x\r\n" + line + "\r\n" + kSep + "\r\n");
  ProgramOptions options = Exporter();
  options.addressSpaceLimit = std::uint64_t{90} << 20;
  options.out = Stdout::kFile;
  options.stdoutFile = "STDOUT.JSON";
  WriteBytes("STDOUT.JSON", "");
  const RunResult run = RunProgram({"-s", "S.INI", "LONG.TXT"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_TRUE(ReadBytes("STDOUT.JSON").value_or("") ==
              "{\"file\":\"LONG.TXT\",\"line\":1,\"fields\":{\"Id\":\"R003\"},"
              "\"record\":\"R003 x\",\"body\":[\"" +
                  line + "\"],\"separator\":\"" + kSep + "\"}\n");
}
#endif

TEST_F(ExportHostile, CodePagesThatCannotWorkAreRefused) {
  const std::string kKeepsNoAscii =
      ": the line rules are read in ASCII, and this code page does not keep "
      "ASCII as it is\n";
  for (const char* page :
       {"IBM037", "UTF-16", "UTF-16LE", "UTF-32", "UCS-4", "WCHAR_T", "GBK",
        "SHIFT_JIS", "ISO-2022-JP", "UTF-7"}) {
    SCOPED_TRACE(page);
    const RunResult run =
        RunProgram({"-s", "S.INI", "-e", page, "M.TXT"}, Exporter());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stderrBytes,
              "tagstamp-export: " + std::string(page) + kKeepsNoAscii);
    EXPECT_EQ(run.stdoutBytes, "");
  }
  const RunResult empty =
      RunProgram({"-s", "S.INI", "-e", "", "M.TXT"}, Exporter());
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_EQ(empty.stderrBytes,
            "tagstamp-export: the code page's name is empty\n"
            "Try 'tagstamp-export --help'.\n");
}

// Code pages whose ASCII bytes are their own but not every byte is: end to
// end, in both formats.
TEST_F(ExportHostile, OldCodePagesInBothFormats) {
  WriteBytes("S.INI", "V,1,2,N\r\n");
  WriteBytes("CP.TXT", "\x81\xC9 \xCD,\"\r\n\xB3 \x01\r\n");
  struct Case {
    const char* page;
    const char* format;
    std::string out;
  };
  const Case kCases[] = {
      {"CP437", "jsonl",
       "{\"file\":\"CP.TXT\",\"line\":1,\"fields\":{\"V\":\"\xC3\xBC\xE2\x95"
       "\x94\"},\"record\":\"\xC3\xBC\xE2\x95\x94 \xE2\x95\x90,\\\"\","
       "\"body\":[\"\xE2\x94\x82 \\u0001\"],\"separator\":null}\n"},
      {"CP437", "csv",
       "file,line,V,body,separator\r\nCP.TXT,1,\xC3\xBC\xE2\x95\x94,\xE2\x94"
       "\x82 \x01,\r\n"},
      {"CP850", "jsonl",
       "{\"file\":\"CP.TXT\",\"line\":1,\"fields\":{\"V\":\"\xC3\xBC\xE2\x95"
       "\x94\"},\"record\":\"\xC3\xBC\xE2\x95\x94 \xE2\x95\x90,\\\"\","
       "\"body\":[\"\xE2\x94\x82 \\u0001\"],\"separator\":null}\n"},
      {"CP850", "csv",
       "file,line,V,body,separator\r\nCP.TXT,1,\xC3\xBC\xE2\x95\x94,\xE2\x94"
       "\x82 \x01,\r\n"},
      // Its byte 1 is a letter of its own.
      {"TCVN", "jsonl",
       "{\"file\":\"CP.TXT\",\"line\":1,\"fields\":{\"V\":\"\xE1\xBA\xA2\xE1"
       "\xBA\xAB\"},\"record\":\"\xE1\xBA\xA2\xE1\xBA\xAB \xE1\xBB\x82,\\\"\","
       "\"body\":[\"\xCC\x81 \xC3\x9A\"],\"separator\":null}\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.format);
    const RunResult run = RunProgram(
        {"-s", "S.INI", "-e", c.page, "-f", c.format, "CP.TXT"}, Exporter());
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    EXPECT_EQ(run.stdoutBytes, c.out);
  }
}

// Pages whose bytes are not each a character of its own, as iconv reads
// them: a TSCII byte gives up to three characters, and its vowel sign
// before a consonant comes after it; a CP1255 point and the letter before
// it are one character (U+FB1F).
TEST_F(ExportHostile, PagesThatAreNotAByteACharacter) {
  WriteBytes("S.INI", "V,1,8000,N\r\n");
  // What TSCII's byte 0x87 stands for, U+0B95 U+0BCD U+0BB7, 3002 times.
  std::string kssa;
  for (int i = 0; i < 3002; ++i) {
    kssa += "\xe0\xae\x95\xe0\xaf\x8d\xe0\xae\xb7";
  }
  struct Case {
    const char* page;
    std::string record;
    std::string text;
  };
  const Case kCases[] = {
      {"TSCII", "AB" + std::string(3002, '\x87') + "CD", "AB" + kssa + "CD"},
      {"TSCII", "\xa6\xb8", "\xe0\xae\x95\xe0\xaf\x86"},
      {"CP1255", "\xd6\xc7", "\xef\xac\x9f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.record.substr(0, 8));
    WriteBytes("CP.TXT", c.record + "\r\n");
    const RunResult run =
        RunProgram({"-s", "S.INI", "-e", c.page, "CP.TXT"}, Exporter());
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    EXPECT_TRUE(run.stdoutBytes ==
                "{\"file\":\"CP.TXT\",\"line\":1,\"fields\":{\"V\":\"" +
                    c.text + "\"},\"record\":\"" + c.text +
                    "\",\"body\":[],\"separator\":null}\n")
        << run.stdoutBytes.substr(0, 200);
  }
}

// A few code pages decode a byte beyond ASCII to ASCII: ARMSCII-8 0xAB is a
// comma, ISIRI-3342 0x8A an LF and 0xEB a backslash. What the formats quote
// and escape is looked for in the decoded text, so the CSV keeps its columns
// and rows and the JSON its strings.
TEST_F(ExportHostile, BytesThatDecodeToAsciiAreQuotedAndEscaped) {
  WriteBytes("S.INI", "V,1,2,N\r\n");
  WriteBytes("AM.TXT",
             "a\xAB"
             "b\r\nx\xAB"
             "y\r\n");
  WriteBytes("IR.TXT",
             "a\x8A"
             "b\r\nx\xEB"
             "y\r\n");
  struct Case {
    const char* page;
    const char* source;
    const char* format;
    std::string out;
  };
  const Case kCases[] = {
      {"ARMSCII-8", "AM.TXT", "csv",
       "file,line,V,body,separator\r\nAM.TXT,1,\"a,\",\"x,y\",\r\n"},
      {"ARMSCII-8", "AM.TXT", "jsonl",
       "{\"file\":\"AM.TXT\",\"line\":1,\"fields\":{\"V\":\"a,\"},"
       "\"record\":\"a,b\",\"body\":[\"x,y\"],\"separator\":null}\n"},
      {"ISIRI-3342", "IR.TXT", "csv",
       "file,line,V,body,separator\r\nIR.TXT,1,\"a\n\",x\\y,\r\n"},
      {"ISIRI-3342", "IR.TXT", "jsonl",
       "{\"file\":\"IR.TXT\",\"line\":1,\"fields\":{\"V\":\"a\\n\"},"
       "\"record\":\"a\\nb\",\"body\":[\"x\\\\y\"],\"separator\":null}\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.format);
    const RunResult run = RunProgram(
        {"-s", "S.INI", "-e", c.page, "-f", c.format, c.source}, Exporter());
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    EXPECT_EQ(run.stdoutBytes, c.out);
  }
}

// A message comes out as soon as its separator is read, when the next read
// would wait: here the FIFO it reads stays open, with nothing more to come.
TEST_F(ExportHostile, EachMessageComesOutAsSoonAsItEnds) {
  ASSERT_EQ(::mkfifo("LIVE.TXT", 0666), 0);
  const RunningProgram program =
      StartProgram({"-s", "S.INI", "LIVE.TXT"}, Exporter());
  const int writer = ::open("LIVE.TXT", O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, kSource.data(), kSource.size()),
            static_cast<ssize_t>(kSource.size()));
  std::string seen;
  pollfd wanted{program.stdoutFd, POLLIN, 0};
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (::poll(&wanted, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t got = ::read(program.stdoutFd, chunk, sizeof chunk);
      if (got <= 0) {
        break;
      }
      seen.append(chunk, static_cast<std::size_t>(got));
    }
  }
  EXPECT_EQ(seen, Json("LIVE.TXT", 1));
  ::close(writer);
  RunningProgram rest = program;
  const RunResult ended = FinishProgram(rest);
  EXPECT_EQ(ended.exitStatus, 0);
  EXPECT_EQ(ended.stdoutBytes, "");
}

// A reader that goes away ends the run at the first write that fails, even
// where SIGPIPE is ignored: the source is not read on to its end.
TEST_F(ExportHostile, AReaderThatGoesAwayEndsTheRun) {
  for (const bool defaultSigpipe : {false, true}) {
    SCOPED_TRACE(defaultSigpipe ? "SIGPIPE as a shell leaves it"
                                : "SIGPIPE ignored");
    fs::remove("LIVE.TXT");
    ASSERT_EQ(::mkfifo("LIVE.TXT", 0666), 0);
    ProgramOptions options = Exporter();
    options.defaultSigpipe = defaultSigpipe;
    RunningProgram program = StartProgram({"-s", "S.INI", "LIVE.TXT"}, options);
    ::close(program.stdoutFd);
    program.stdoutFd = -1;
    const int writer = ::open("LIVE.TXT", O_WRONLY);
    ASSERT_GE(writer, 0);
    // Far more than the pipe and the exporter's blocks hold: the writes
    // fail once the exporter has gone.
    std::string many;
    for (int i = 0; i < 2000; ++i) {
      many += kSource;
    }
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
      refused = ::write(writer, many.data(), many.size()) < 0;
    }
    EXPECT_TRUE(refused);
    ::close(writer);
    const RunResult ended = FinishProgram(program);
    if (defaultSigpipe) {
      EXPECT_EQ(ended.signal, SIGPIPE);
    } else {
      EXPECT_EQ(ended.exitStatus, 1);
      EXPECT_EQ(ended.stderrBytes, "");
    }
  }
}

#if !defined(TAGSTAMP_SANITIZED)
// The reader's blocks are scanned in whole chunks, past the bytes read: no
// decision may rest on bytes that never had a value, whatever the bytes read
// hold (text beyond ASCII, or not), in a source shorter than a block and in
// one whose last read is short. Held under valgrind's memcheck, for both
// companions, whose output must be what they write without it.
class CompanionsUnderMemcheck : public FreshDirectoryTest {};

TEST_F(CompanionsUnderMemcheck, DecideNothingOnBytesNeverRead) {
  const std::optional<std::string> valgrind = FindTool("valgrind");
  if (!valgrind) {
    GTEST_SKIP() << MissingTool("valgrind");
  }
  const std::string accents = "R002 caf\xC3\xA9\r\nna\xC3\xAFve\r\n" + kSep;
  std::string longer;
  while (longer.size() < 70 * 1024) {
    longer += kSource;
  }
  const std::map<std::string, std::string> kSources = {
      {"ASCII, less than a block", kSource},
      {"UTF-8, less than a block, no line end at the end", accents},
      {"more than a block", longer + accents + "\r\n"},
  };
  const std::map<std::string, std::vector<std::string>> kRuns = {
      {"exporter to JSON Lines",
       {ExporterPath(), "-j", "1", "-s", "S.INI", "M.TXT"}},
      {"exporter to CSV",
       {ExporterPath(), "-j", "1", "-s", "S.INI", "-f", "csv", "M.TXT"}},
      {"checker", {CheckerPath(), "S.INI", "M.TXT"}},
  };
  WriteBytes("S.INI", kSettings);
  for (const auto& [source, bytes] : kSources) {
    WriteBytes("M.TXT", bytes);
    for (const auto& [name, args] : kRuns) {
      SCOPED_TRACE(source + ", " + name);
      ProgramOptions plain;
      plain.program = args[0];
      const RunResult expected =
          RunProgram({args.begin() + 1, args.end()}, plain);
      ProgramOptions checked;
      checked.program = *valgrind;
      std::vector<std::string> underValgrind = {
          "--tool=memcheck", "--error-exitcode=99", "--quiet"};
      underValgrind.insert(underValgrind.end(), args.begin(), args.end());
      const RunResult run = RunProgram(underValgrind, checked);
      EXPECT_NE(run.exitStatus, 99) << run.stderrBytes;
      EXPECT_EQ(run.exitStatus, expected.exitStatus) << run.stderrBytes;
      EXPECT_EQ(run.stdoutBytes, expected.stdoutBytes);
    }
  }
}
#endif

}  // namespace
}  // namespace tagstamp
