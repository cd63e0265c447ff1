// A project's record of new item files (".P.pwp.new", project/container/child_items.h): reading
// never fails; every entry read has a path that is not empty and does not begin with "/", and at
// least one identity; written back it reads as the same entries and writes the same bytes again.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "project/container/child_items.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = project::ParseNewItemRecord(fuzz::AsText(data, size));
  for (const auto& entry : entries) {
    fuzz::Check(!entry.path.empty() && entry.path.front() != '/', "an entry's path is empty or an identity");
    fuzz::Check(!entry.identities.empty(), "an entry without an identity was read");
  }
  const std::string bytes = project::NewItemRecordBytes(entries);
  fuzz::Check(project::ParseNewItemRecord(bytes) == entries, "a record read back differs");
  fuzz::Check(project::NewItemRecordBytes(project::ParseNewItemRecord(bytes)) == bytes,
              "a record written twice differs");
  return 0;
}
