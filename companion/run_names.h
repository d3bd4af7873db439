// The files a companion's names stand for as the converter would find them,
// and an output name that stands for one of the files a run reads in
// another case of its letters: written there, it would take the place of
// the file the converter reads for that name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/program.h"

namespace tagstamp {

// The path tagstamp reads for a name typed: upper-cased, then found in any
// case of its letters, an exact match first. "-" stays as it is.
std::string ConverterPath(std::string_view typed);

// Whether two paths name the same entry of one directory when the case of
// their ASCII letters is set aside: their last parts are the same letters,
// and their directories the same once resolved.
bool SameNameInAnyCase(std::string_view a, std::string_view b);

// A file a run reads, or that the converter would read for a name the run
// is given, as the messages name it ("the settings file S.INI").
struct NamedInput {
  std::string path;
  std::string shown;
};

// Says, when `named` is read as it is named but the converter would read
// another file for that name (two files whose names differ only in case),
// which one is read and which one the converter would read.
void SayWhenTheConverterReadsAnother(const Program& program,
                                     const std::string& named);

// Refuses, with the reason said, an output name that is one of `inputs` in
// another case of its letters, or is one that is not there yet (the
// converter would read it once written); true when the output may be
// written. The same name of a file that is there is left to OutputFile,
// which knows the file by its identity.
bool OutputNamesNoInput(const Program& program, const std::string& output,
                        std::span<const NamedInput> inputs);

}  // namespace tagstamp
