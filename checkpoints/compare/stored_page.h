// The stored data of a WebComparison element: its mode, page HTML, source page and raw flag, as
// the element's data node holds them.
//
// Keys ("VRS" 2 is the format written):
//   "Mode" integer (read default 1), "VRS" integer (default 1),
//   "HTML" string (version 1 only: the whole page),
//   "HTMLLength" integer (UTF-16 code units) and "HTMLB" binary (the code units little-endian,
//   exactly 2 x "HTMLLength" bytes, no terminator; read only when "HTMLLength" > 0),
//   "SourcePage" string (default empty), "RawRetrieval" Boolean (default False).
// Written in that order: "Mode", "VRS", "HTMLLength", "HTMLB", "SourcePage", "RawRetrieval" (an
// old "HTML" value stays and is ignored under version 2). "HTMLB" of another size than 2 x "HTMLLength" (or a negative
// length) is damaged data: the read raises EDamagedComparisonData and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/options/options_intf.h"
#include "platform/com/types.h"

namespace pw::checkpoints {

// Mode bits: values, tested in this order by the comparison.
inline constexpr std::int32_t kCompareEntire = 1;
inline constexpr std::int32_t kCompareStructure = 2;
inline constexpr std::int32_t kCompareLinks = 4;
inline constexpr std::int32_t kCompareImages = 8;
inline constexpr std::int32_t kCompareInputs = 16;

struct TWebCmpData {
  std::int32_t mode = 0;
  WideString html;
  WideString sourcePage;
  bool rawRetrieval = false;
};

class EDamagedComparisonData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the data; nil properties give mode 0 and an empty page (and nothing else read).
// A failing storage call raises its error.
TWebCmpData ReadComparisonData(IcvOptionsProperties* properties);
void WriteComparisonData(IcvOptionsProperties* properties, const TWebCmpData& data);
// What a damaged element's file still tells (`fileName`, an options XML file): the mode, the source
// page and the raw flag, the page left empty (its stored bytes are what is damaged); nullopt when
// the file does not parse. Reads only.
std::optional<TWebCmpData> ReadComparisonFieldsOfFile(WideStringView fileName);

// Every run of tab, line feed, carriage return and space as one space, none at the start or end.
WideString CollapseHtmlWhitespace(WideStringView text);

// The mode's words for `checkpoint list` and `--mode`: "entire", "structure", or the element
// words "links", "images", "inputs" joined by ","; "none" for 0, other bits as their number.
WideString ModeWords(std::int32_t mode);
// Parses the words; false for an unknown word or an empty text.
bool ParseModeWords(WideStringView words, std::int32_t& mode);

}  // namespace pw::checkpoints
