// A folder's record of the projects of other folders that name its files (".pwp.others",
// project/storage/shared_files.h): reading never fails; a record read holds only entries within the
// rules, and written back it reads as the same entries and writes the same bytes again. The input's
// NUL-ended fields, taken as names and project files, also make a record: its entries are those
// pairs that keep the rules, and it reads back as them, so the entries' rules are reached past the
// record's CRC.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "project/storage/shared_files.h"

using namespace pw;
using project::TOtherProjectEntry;

namespace {

bool Kept(const TOtherProjectEntry& entry) {
  return !entry.name.empty() && entry.name != "." && entry.name != ".." && entry.name.find('/') == std::string::npos &&
         entry.project.size() > 5 && entry.project.front() == '/' && entry.project.ends_with(".pwp");
}

void CheckRoundTrip(const std::vector<TOtherProjectEntry>& entries) {
  const std::string bytes = project::OtherProjectsRecordBytes(entries);
  const auto again = project::ParseOtherProjectsRecord(bytes);
  fuzz::Check(again.has_value(), "a record written does not read");
  fuzz::Check(project::OtherProjectsRecordBytes(*again) == bytes, "a record written twice differs");
  for (const auto& entry : *again) fuzz::Check(Kept(entry), "an entry out of the rules was read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  if (const auto entries = project::ParseOtherProjectsRecord(text)) {
    for (const auto& entry : *entries) fuzz::Check(Kept(entry), "an entry out of the rules was read");
    fuzz::Check(project::ParseOtherProjectsRecord(project::OtherProjectsRecordBytes(*entries)) == entries,
                "a record read back differs");
    CheckRoundTrip(*entries);
  }
  std::vector<std::string_view> fields;
  for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string_view::npos; start = end + 1)
    fields.push_back(text.substr(start, end - start));
  std::vector<TOtherProjectEntry> made;
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    TOtherProjectEntry entry{std::string(fields[i]), std::string(fields[i + 1])};
    if (Kept(entry)) made.push_back(std::move(entry));
  }
  const std::string madeBytes = project::OtherProjectsRecordBytes(made);
  if (madeBytes.size() > project::kMaxOtherProjectsRecordBytes) return 0;
  const auto read = project::ParseOtherProjectsRecord(madeBytes);
  fuzz::Check(read.has_value(), "a record of entries within the rules does not read");
  std::sort(made.begin(), made.end());
  made.erase(std::unique(made.begin(), made.end()), made.end());
  fuzz::Check(*read == made, "a record of entries within the rules reads as other entries");
  CheckRoundTrip(made);
  return 0;
}
