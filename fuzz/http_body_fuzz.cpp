// The server road's body decoding: the input's first line is a Content-Type, the rest the body.
// Decoding never raises; a body that decodes as text decodes the same with its mark already in
// front when the type named an encoding (the mark is never doubled); a UTF-8 body of ASCII
// without control bytes reads back as its bytes, and any UTF-8 body as its text decoded, then its
// line breaks joined, also decoded as it arrives; a body whose line breaks were counted as it
// arrived decodes as without them; the body's text without the editor's line list is the list's text.
#include <cstdint>
#include <string>
#include <string_view>

#include "checkpoints/compare/page_html.h"
#include "editor/text/wide_strings.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/strings.h"

using namespace pw;
using namespace pw::checkpoints;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string_view text = fuzz::AsText(data, size);
  const std::size_t cut = text.find('\n');
  const std::string type(text.substr(0, cut));
  const std::string body(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
  const TPageText plain = DecodeHttpBody(type, body);
  fuzz::Check(plain.ok || !plain.reason.empty(), "a failure without a reason");
  // The same with the body's line breaks counted as it arrived, in chunks cut at each CR (so a
  // CR LF is cut between two of them).
  editor::TLoneLineBreaks counted;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t cr = body.find('\r', at);
    const std::size_t next = cr == std::string::npos ? body.size() : cr + 1;
    counted.Add(std::string_view(body).substr(at, next - at));
    at = next;
  }
  const TPageText arrived = DecodeHttpBody(type, body, &counted);
  fuzz::Check(arrived.ok == plain.ok && arrived.html == plain.html, "the breaks counted on arrival decode differently");
  // The text without the line list is the list's text.
  editor::TWideStrings list;
  const bool loaded = list.LoadFromBytes(body);
  WideString listed;
  fuzz::Check(editor::TWideStrings::TextOfBytes(body, listed) == loaded &&
                  listed == (loaded ? list.GetTextStr() : WideString()),
              "the text of the bytes is not the loaded list's text");

  std::string lower = type;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool utf8 = lower.find("utf-8") != std::string::npos;
  const bool utf16 = !utf8 && lower.find("utf-16") != std::string::npos;
  const bool marked = body.starts_with("\xEF\xBB") || body.starts_with("\xFF\xFE");
  if ((utf8 || utf16) && !marked) {
    const TPageText withMark = DecodeHttpBody(type, (utf8 ? "\xEF\xBB\xBF" : "\xFF\xFE") + body);
    fuzz::Check(withMark.ok == plain.ok && withMark.html == plain.html, "a mark in front decodes differently");
  }
  if (utf8 && !marked) {
    bool ascii = true;
    for (unsigned char c : body)
      if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) ascii = false;
    if (ascii && body.find_first_of("\r\n") == std::string::npos)
      fuzz::Check(plain.ok && plain.html == Utf8ToWide(body), "an ASCII line reads differently");
    // Decoded and joined in one pass: the body decoded, then its line breaks joined.
    WideString joined = Utf8ToWide(body);
    editor::TWideStrings::JoinLineBreaks(joined);
    fuzz::Check(plain.ok && plain.html == joined, "a UTF-8 body reads differently from its decoded, joined text");
    // And so as it arrives: in chunks cut after each CR and before each byte above ASCII.
    editor::TUtf8JoiningDecoder decoder(body.size());
    std::size_t from = 0;
    for (std::size_t at = 0; at < body.size(); ++at)
      if (body[at] == '\r' || static_cast<unsigned char>(body[at]) >= 0x80) {
        const std::size_t cut = body[at] == '\r' ? at + 1 : at;
        decoder.Add(std::string_view(body).substr(from, cut - from));
        from = cut;
      }
    decoder.Add(std::string_view(body).substr(from));
    fuzz::Check(decoder.Finish() == joined, "a UTF-8 body decoded as it arrives reads differently");
  }
  return 0;
}
