// Where a companion's output goes: standard output, or the file named with
// -o. A named file is written first as a new file with no name in the same
// directory, which only its owner may read, and given the name only when
// all went well, so that a failed run, or one ended by any signal, leaves
// the file as it was. Where the file system cannot make a file with no
// name, it is a hidden file beside the one named, removed on every signal
// that can be caught. What cannot be replaced that way safely is refused
// before anything is read.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "companion/program.h"
#include "textfile/os_file.h"

namespace tagstamp {

// A file that the run reads, which its output must not be.
struct RunInput {
  // As the messages name it: "the source M.TXT", "the settings file S.INI".
  std::string shown;
  FileIdentity identity;
};

// Adds the file the run reads, at `path` or on standard input, to *inputs
// as `shown` when it is a regular file (nothing else can be an output).
void AddRunInput(const Program& program, const std::string& path,
                 bool standardInput, std::string shown,
                 std::vector<RunInput>* inputs);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Standard output when `name` is empty. Refuses, with the reason said:
  // a name that is there and is no regular file (a device, a FIFO, a socket,
  // a directory), a symbolic link that leads nowhere, a file of more than one
  // hard link (a rename would part them), a name that is one of `inputs`,
  // and a directory in which no new file can be made; and standard output
  // when it is a regular file that is one of `inputs`.
  bool Open(const Program& program, const std::string& name,
            std::span<const RunInput> inputs);

  // The descriptor to write to.
  int Descriptor() const { return fd; }
  bool IsStandardOutput() const { return name.empty(); }

  // Puts the file written in place of the one named, in the directory it
  // was in when the file was opened, wherever that directory is now; with
  // the permissions of the one it replaces (or those a new file gets),
  // given in this step alone, never its set-ID bits, and its owner and
  // group where the user may give them. False, with the failure said.
  bool Keep(const Program& program);

  // Drops the file written, leaving the one named as it was.
  void Abandon();

 private:
  bool MakeFile(const Program& program, const std::string& shownDirectory);
  // A name for the file written that no entry of the directory has, made
  // with `make`, which gives EEXIST for one that is taken.
  template <typename Make>
  OsResult MakeTemporaryName(const Program& program, Make make);
  // Gives the file written the name of the one named.
  bool PutInPlace(const Program& program);
  // Closes the file written; false, with the failure said.
  bool CloseWritten(const Program& program);

  // The name given, and the entry that is replaced (a symbolic link
  // followed) in the directory held.
  std::string name;
  std::string entry;
  int directory = -1;
  // The file written: with no name, or the hidden name it has.
  bool unnamed = false;
  std::string temporary;
  // The file replaced, when there was one.
  bool replacing = false;
  FileStatus replaced;
  int fd = -1;
};

}  // namespace tagstamp
