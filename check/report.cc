#include "check/report.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "check/render.h"
#include "convert/convert_messages.h"
#include "textfile/channel.h"
#include "textfile/os_file.h"

namespace tagstamp {

void AddPlace(Finding* finding, const std::string& file, std::int64_t line,
              std::int64_t column) {
  ++finding->count;
  if (finding->places.size() < kPlacesKept) {
    finding->places.push_back(Place{file, line, column});
  }
}

bool Report::HasProblem() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.problem; });
}

std::string UnusedColumns(const FieldTable& table, std::int64_t* count) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (std::int64_t j = 0; j < table.count; ++j) {
    const FieldDefinition& field = table.entries[static_cast<std::size_t>(j)];
    spans.emplace_back(static_cast<std::uint64_t>(field.start),
                       LastColumnOf(field));
  }
  std::sort(spans.begin(), spans.end());
  std::string list;
  *count = 0;
  std::uint64_t next = 1;
  for (const auto& [start, last] : spans) {
    if (start > next) {
      list += list.empty() ? "" : ", ";
      list += std::to_string(next);
      if (start - 1 > next) {
        list += " to " + std::to_string(start - 1);
      }
      *count += static_cast<std::int64_t>(start - next);
    }
    next = std::max(next, last + 1);
  }
  return list;
}

namespace {

constexpr ChannelNumber kPreviewChannel = 2;

// The file that the preview's channel writes to: a string. While the
// preview is written, every file call is answered here, so that it touches
// no disk: no name is found, any name is created, and what is written is
// kept.
class PreviewFile : public OsFiles {
 public:
  std::string bytes;

  OsResult CreateFile(const std::string& /*path*/) override {
    return OsResult{kDescriptor, 0};
  }
  OsResult Write(int /*fd*/, const char* data, std::size_t size) override {
    bytes.append(data, size);
    return OsResult{static_cast<std::int64_t>(size), 0};
  }
  OsResult CutToZero(int /*fd*/) override {
    bytes.clear();
    return OsResult{};
  }
  OsResult Close(int /*fd*/) override { return OsResult{}; }
  OsResult Identify(int /*fd*/, FileIdentity* identity) override {
    *identity = FileIdentity{};
    identity->isRegular = true;
    return OsResult{};
  }
  OsResult IdentifyPath(const std::string& /*path*/,
                        FileIdentity* /*identity*/) override {
    return Missing();
  }
  OsResult OpenDirectory(int /*directory*/,
                         const std::string& /*name*/) override {
    return Missing();
  }
  OsResult IdentifyEntry(int /*directory*/, const std::string& /*name*/,
                         FileIdentity* /*identity*/) override {
    return Missing();
  }
  OsResult ListDirectory(
      int /*directory*/,
      const std::function<void(std::string_view name)>& /*visit*/) override {
    return OsResult{};
  }

 private:
  static constexpr int kDescriptor = 3;
  static OsResult Missing() { return OsResult{-1, ENOENT}; }
};

}  // namespace

std::string ConvertedRecord(std::string_view record, const FieldTable& table) {
  PreviewFile file;
  OsFiles* before = ReplaceOs(&file);
  if (!Failed(OpenNewForWriting("PREVIEW", kPreviewChannel))) {
    WriteRecord(kPreviewChannel, record, table);
    (void)CloseChannel(kPreviewChannel);
  }
  ReplaceOs(before);
  ClearLastError();
  return file.bytes;
}

}  // namespace tagstamp
