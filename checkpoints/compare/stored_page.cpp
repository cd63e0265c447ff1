/*
 * Moves a comparison's data between TWebCmpData and an options node, and its mode between bits and
 * words. The normal read and write share one layout and one length limit, so a page that can be
 * written can be read back. A separate tolerant read takes the small fields from an options file
 * without touching the page bytes, and answers nullopt where the normal read raises.
 */
#include "checkpoints/compare/stored_page.h"

#include <bit>
#include <filesystem>
#include <vector>

#include "checkpoints/compare/html_tags.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::checkpoints {

namespace {

struct TModeWord {
  WideStringView word;
  std::int32_t bit;
};
// ModeWords writes the element words in this order, so reordering the table changes its output.
constexpr TModeWord kModeWords[] = {{u"entire", kCompareEntire},
                                    {u"structure", kCompareStructure},
                                    {u"links", kCompareLinks},
                                    {u"images", kCompareImages},
                                    {u"inputs", kCompareInputs}};

}  // namespace

// The storage calls inside may raise; the catch turns a std::exception into nullopt, so a caller
// has one failure to test.
std::optional<TWebCmpData> ReadComparisonFieldsOfFile(WideStringView fileName) {
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(WideToUtf8(fileName), ec)) return std::nullopt;
    auto reader = MakeObject<TcvSAX2OptionsReader>(fileName, true);
    reader->GetRoot();  // parses the file
    // Asked after GetRoot has parsed, and before the builder loads anything from the reader.
    if (reader->GetLoadFailure().failed) return std::nullopt;
    auto builder = CreateOptionsBuilder();
    builder->SetReader(reader.Get());
    builder->LoadAll();
    ComPtr<IcvOptionsProperties> properties;
    if (Failed(builder->GetRoot()->GetProperties(properties.Put())) || !properties) return std::nullopt;
    TWebCmpData data;
    OleCheck(properties->GetInteger(u"Mode", 1, &data.mode));
    OleCheck(properties->GetString(u"SourcePage", u"", &data.sourcePage));
    WordBool raw = 0;
    OleCheck(properties->GetBoolean(u"RawRetrieval", 0, &raw));
    data.rawRetrieval = raw != 0;
    return data;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Any version other than 1 is read as the binary form. The result is built in a local, so a throw
// hands the caller no half-read data.
TWebCmpData ReadComparisonData(IcvOptionsProperties* properties) {
  TWebCmpData data;
  if (!properties) return data;
  OleCheck(properties->GetInteger(u"Mode", 1, &data.mode));
  std::int32_t version = 1;
  OleCheck(properties->GetInteger(u"VRS", 1, &version));
  if (version == 1) {
    OleCheck(properties->GetString(u"HTML", u"", &data.html));
  } else {
    std::int32_t length = 0;
    OleCheck(properties->GetInteger(u"HTMLLength", 0, &length));
    if (length < 0) throw EDamagedComparisonData("the stored page length is negative");
    if (length > 0) {
      std::int32_t size = 0;
      OleCheck(properties->GetBinarySize(u"HTMLB", &size));
      // The limit is tested first so that 2 * length cannot overflow: the largest length let
      // through, 1073741823, doubles to 2147483646. A length of 5 needs a size of exactly 10.
      if (length > INT32_MAX / 2 || size != 2 * length)
        throw EDamagedComparisonData("the stored page holds " + std::to_string(size) + " bytes for " +
                                     std::to_string(length) + " characters");
      // Read straight into the page's code units (little-endian, as stored): no second copy.
      data.html.resize(static_cast<std::size_t>(length));
      std::int32_t copied = 0;
      OleCheck(properties->GetBinary(u"HTMLB", data.html.data(), size, &copied));
      if (copied != size) throw EDamagedComparisonData("the stored page could not be read whole");
      if constexpr (std::endian::native == std::endian::big)
        for (auto& c : data.html) c = static_cast<char16_t>((c >> 8) | (c << 8));
    }
  }
  OleCheck(properties->GetString(u"SourcePage", u"", &data.sourcePage));
  WordBool raw = 0;
  OleCheck(properties->GetBoolean(u"RawRetrieval", 0, &raw));
  data.rawRetrieval = raw != 0;
  return data;
}

void WriteComparisonData(IcvOptionsProperties* properties, const TWebCmpData& data) {
  if (!properties) return;
  // Checked before the first Set call, so a page that is too large leaves the stored values as
  // they were. It also keeps both casts to int32 below in range.
  if (data.html.size() > static_cast<std::size_t>(INT32_MAX / 2))
    throw EOleSysError(u"The stored page is too large.", E_INVALIDARG);
  OleCheck(properties->SetInteger(u"Mode", data.mode));
  OleCheck(properties->SetInteger(u"VRS", 2));
  OleCheck(properties->SetInteger(u"HTMLLength", static_cast<std::int32_t>(data.html.size())));
  // The code units little-endian: on a little-endian machine the page's own bytes, no copy.
  const auto size = static_cast<std::int32_t>(2 * data.html.size());
  if constexpr (std::endian::native == std::endian::little) {
    OleCheck(properties->SetBinary(u"HTMLB", data.html.data(), size, 0));
  } else {
    std::vector<std::uint8_t> bytes(2 * data.html.size());
    for (std::size_t i = 0; i < data.html.size(); ++i) {
      // Low byte first: the code unit 0x20AC is stored as AC 20.
      bytes[2 * i] = static_cast<std::uint8_t>(data.html[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(data.html[i] >> 8);
    }
    OleCheck(properties->SetBinary(u"HTMLB", bytes.data(), size, 0));
  }
  OleCheck(properties->SetString(u"SourcePage", data.sourcePage));
  OleCheck(properties->SetBoolean(u"RawRetrieval", data.rawRetrieval ? -1 : 0));
}

WideString CollapseHtmlWhitespace(WideStringView text) {
  WideString out;
  out.reserve(text.size());
  bool pending = false;
  for (char16_t c : text) {
    if (IsHtmlSpace(c)) {
      // A space is owed only once something has been written, which drops leading whitespace; one
      // still owed at the end is never written. A text of two spaces, "a", CR LF, "b" and a space
      // gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += u' ';
    pending = false;
    out += c;
  }
  return out;
}

// The lower bit wins, as in the comparison: 3 gives "entire", while 12 gives "links,images".
WideString ModeWords(std::int32_t mode) {
  if (mode == 0) return u"none";
  if (mode & kCompareEntire) return u"entire";
  if (mode & kCompareStructure) return u"structure";
  WideString out;
  std::int32_t rest = mode;
  for (const auto& w : kModeWords) {
    if (w.bit < kCompareLinks || !(mode & w.bit)) continue;
    if (!out.empty()) out += u',';
    out += w.word;
    rest &= ~w.bit;
  }
  // What is left has no word: 36 is 4 + 32 and gives "links,32".
  if (rest) {
    if (!out.empty()) out += u',';
    out += IntToWide(rest);
  }
  return out;
}

// Words may be combined, so "entire,links" gives 5. An empty word, as in "links,,images" or after
// a last comma, matches nothing and fails. The "none" and the numbers ModeWords can write are not
// accepted here.
bool ParseModeWords(WideStringView words, std::int32_t& mode) {
  if (words.empty()) return false;
  std::int32_t result = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = words.find(u',', from);
    const WideStringView word = words.substr(from, comma == WideStringView::npos ? WideStringView::npos : comma - from);
    bool known = false;
    for (const auto& w : kModeWords)
      if (SameTextIgnoringCase(word, w.word)) {
        result |= w.bit;
        known = true;
      }
    if (!known) return false;
    if (comma == WideStringView::npos) break;
    from = comma + 1;
  }
  // Assigned only after every word was known, so a failed parse leaves the caller's mode alone.
  mode = result;
  return true;
}

}  // namespace pw::checkpoints
