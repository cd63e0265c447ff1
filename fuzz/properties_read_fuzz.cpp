// A read of text properties across a search's elements (the JSON text a page answers,
// host/browsers/element_nodes.h): read or refused without raising, for as many elements as the
// first byte says; what reads has one entry per element, and reads the same when written back
// with every value in full.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/browsers/element_nodes.h"
#include "platform/rtl/strings.h"

using namespace pw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 16;
  const auto read = host::ParsePropertiesRead(fuzz::AsText(data + 1, size - 1), count);
  if (!read) return 0;
  fuzz::Check(read->changes >= 0 && read->elements.size() == count, "an answer of another size");
  browser::Json properties = browser::Json::array();
  for (const auto& values : read->elements) {
    if (!values) {
      properties.push_back(nullptr);
      continue;
    }
    browser::Json written = browser::Json::array();
    for (const auto& value : *values) {
      if (value) written.push_back(WideToUtf8(*value));
      else written.push_back(0);
    }
    properties.push_back(std::move(written));
  }
  const std::string text =
      browser::Json{{"changes", read->changes}, {"base", ""}, {"dir", ""}, {"properties", properties}}.dump();
  const auto again = host::ParsePropertiesRead(text, count);
  fuzz::Check(again && again->changes == read->changes && again->elements == read->elements,
              "written back, the answer reads differently");
  return 0;
}
