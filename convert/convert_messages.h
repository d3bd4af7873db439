// The program's main job: the source file's messages, each a record line,
// a body and a separator line, written out as labelled fields, a caption and
// the copied body.
#pragma once

#include <string_view>

#include "settings/field_table.h"
#include "textfile/channel.h"

namespace tagstamp {

inline constexpr std::string_view kSeparatorLine =
    "-------------------------------------";
inline constexpr std::string_view kContentCaption = "Message content:-";

// Reads every line of the source and writes the output anew; failures only
// set LastError, and the source is read through whatever the output does.
void ConvertMessages(std::string_view sourceName, std::string_view outputName,
                     const FieldTable& table);

// Writes the labelled fields of one record line to the channel: each label,
// a blank and the value cut from the line, the fields of a line joined by two
// blanks, a line end before each field flagged for a new line and after the
// last. An empty table writes nothing at all. Failures are recorded step by
// step, as in the conversion.
void WriteRecord(ChannelNumber channel, std::string_view recordLine,
                 const FieldTable& table);

}  // namespace tagstamp
