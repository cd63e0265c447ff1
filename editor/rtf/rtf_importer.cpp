/*
 * Turns RTF text into a sequence of events passed to OnText: runs with attributes, paragraph
 * formats and breaks, and pictures. Import loads the lines, then Run takes tokens one at a time,
 * keeps a record per open group and sends control words through Split to HandleControl. Tables,
 * skipped groups and pictures have loops of their own that read up to the closing brace and pop
 * the group themselves. Text gathers in pendingText_ while its attributes stay equal, and a
 * paragraph break waits for the next content, so Flush has to run before EndParagraph to keep
 * events in document order.
 */
#include "editor/rtf/rtf_importer.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "graphics/bmp.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/update_scope.h"

namespace pw::editor {

// A control token split into its word (lower case, ASCII), its parameter (-1 when missing;
// 64-bit, clamped) and the text after them. The tokenizer keeps letters, digits, "-", "'",
// "*" and "_" after a backslash in one token, but a control word is letters, then an optional
// parameter ("-" and digits); what follows it ("\u8212-B": "-B") is text. A control symbol
// (a backslash and one character that is no letter) takes nothing after it, except a hex
// escape, which takes its two digits.
struct RtfControl {
  std::string word;
  std::int64_t value = -1;
  // Tells a missing parameter from a written -1: "\fi" and "\fi-1" both leave -1 in value.
  bool hasValue = false;
  bool isWord = false;  // a backslash and a letter: a space after it is its delimiter
  WideString rest;
};

namespace {

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool IsLetter(char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); }
bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

RtfControl Split(WideStringView token) {
  RtfControl c;
  if (token.size() < 2) return c;
  if (!IsLetter(token[1])) {
    // The bound by the token's size covers an escape cut short: "\'e" has three characters, so
    // nothing is read past its end.
    const std::size_t end = std::min<std::size_t>(token.size(), token[1] == u'\'' ? 4 : 2);
    c.word = token[1] < 128 ? static_cast<char>(token[1]) : '?';
    c.rest = WideString(token.substr(end));
    return c;
  }
  c.isWord = true;
  std::size_t i = 1;
  for (; i < token.size() && IsLetter(token[i]); ++i)
    c.word += static_cast<char>(token[i] >= u'A' && token[i] <= u'Z' ? token[i] + 32 : token[i]);
  // A minus belongs to the parameter only when a digit follows. "\li-20" gives -20, while "\b-x"
  // gives the word "b" without a parameter and "-x" as text.
  const bool negative = i + 1 < token.size() && token[i] == u'-' && IsDigit(token[i + 1]);
  if (negative) ++i;
  if (i < token.size() && IsDigit(token[i])) {
    // Each step is capped at 2^40, so a digit run of any length cannot overflow v * 10 in 64 bits,
    // and the digits are still consumed instead of turning into text.
    std::int64_t v = 0;
    for (; i < token.size() && IsDigit(token[i]); ++i)
      v = std::min<std::int64_t>(v * 10 + (token[i] - u'0'), std::int64_t{1} << 40);
    c.value = negative ? -v : v;
    c.hasValue = true;
  }
  c.rest = WideString(token.substr(i));
  return c;
}

// Answers -1 for a character that is no hex digit. Picture data uses this to pass over spaces, and
// the hex escape to reject a bad pair.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

WideString Trim(WideStringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return WideString(s.substr(b, e - b));
}

// Removes the backslash before "\", "{" and "}".
WideString Unescape(WideStringView s) {
  WideString out;
  out.reserve(s.size());
  // The extra step past the backslash takes the escaped character at once, so two backslashes give
  // one and the second is not read as the start of another escape: "a\{b" becomes "a{b".
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'{' || s[i + 1] == u'}')) ++i;
    out += s[i];
  }
  return out;
}

// Reads four bytes, lowest first. There is no bounds check, so the caller has to make sure that at
// + 3 lies inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by
  // 24 does not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Hundredths of a millimetre to pixels at 96 per inch.
std::int64_t HimetricToPixels(std::int64_t v) { return v * 96 / 2540; }

}  // namespace

// ---------------------------------------------------------------------------------------------

void TateCustomImporter::DoText(WideStringView text, const TateCustomEditorAttributes* attributes,
                                const TateCustomEditorObject* object, const TateCustomParagraph* paragraph) {
  if (OnText) OnText(this, text, attributes, object, paragraph);
}

bool TateCustomImporter::CanImport(TStream&) { return false; }

void TateCustomImporter::ImportText(WideStringView text) {
  if (text.empty()) return;
  TMemoryStream stream;
  // The UTF-16 little-endian byte order mark tells the loader how to read the bytes below, which
  // are written low byte first to match it.
  const std::uint8_t mark[2] = {0xFF, 0xFE};
  stream.WriteBuffer(mark, 2);
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - at, 1 << 30));
    stream.WriteBuffer(bytes.data() + at, n);
    at += static_cast<std::size_t>(n);
  }
  // Import reads from the current position to the end, so without this rewind it would find
  // nothing left to read.
  stream.SetPosition(0);
  Import(stream);
}

// ---------------------------------------------------------------------------------------------

using Mask = TateCustomEditorAttributes::Mask;

TateCustomImporterEx::TateCustomImporterEx(const TateCustomEditorAttributes* font) {
  default_.FontName = u"Times New Roman";
  default_.Size = 10;
  if (font) {
    default_.FontName = font->Name();
    default_.Charset = font->Charset();
    default_.Size = font->Size();
  }
  base_.Attributes.FontName = default_.FontName;
  base_.Attributes.Charset = default_.Charset;
  base_.Attributes.Size = default_.Size;
  base_.Attributes.Color = kRtfNoColor;
  base_.Attributes.Background = kRtfNoColor;
  Fill(current_, base_);
}

// A group starts as a copy of the attributes in force. The setters change the top record, so what
// a group sets goes away when its record is popped.
void TateCustomImporterEx::PushGroup(std::int32_t key) {
  TateRtfRecord r = Folded();
  r.Key = key;
  stack_.push_back(std::move(r));
}

// Key -1 removes the top record; another key removes the nearest record that carries it and leaves
// those above in place. With no match, or an empty stack after one closing brace too many, nothing
// happens.
void TateCustomImporterEx::PopGroup(std::int32_t key) {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (key == -1 || it->Key == key) {
      // erase needs a forward iterator, and the base of a reverse iterator points one element
      // further on, so the step to next comes first to hit the matched record.
      stack_.erase(std::next(it).base());
      return;
    }
  }
}

// Controls may come before any group is open. A record is then pushed so that the setters have one
// to write to.
TateRtfRecord& TateCustomImporterEx::Top() {
  if (stack_.empty()) PushGroup(-1);
  return stack_.back();
}

void TateCustomImporterEx::SetColor(std::int32_t color) {
  TateRtfRecord& t = Top();
  t.Attributes.Color = color;
  t.Set |= Mask::amColor;
}

void TateCustomImporterEx::SetBackground(std::int32_t color) {
  TateRtfRecord& t = Top();
  t.Attributes.Background = color;
  t.Set |= Mask::amBackColor;
}

void TateCustomImporterEx::SetFont(WideStringView name, std::uint8_t charset) {
  TateRtfRecord& t = Top();
  t.Attributes.FontName = WideString(name);
  t.Attributes.Charset = charset;
  t.Set |= Mask::amName | Mask::amCharset;
}

void TateCustomImporterEx::SetSize(std::int32_t size) {
  TateRtfRecord& t = Top();
  t.Attributes.Size = size;
  t.Set |= Mask::amSize;
}

void TateCustomImporterEx::SetStyle(std::uint8_t style, bool on) {
  TateRtfRecord& t = Top();
  std::uint8_t& s = t.Attributes.Style;
  // Style holds one bit per style, so switching one leaves the others. Switching off also marks
  // amStyle, which makes "not bold" a given attribute too.
  s = on ? static_cast<std::uint8_t>(s | style) : static_cast<std::uint8_t>(s & ~style);
  t.Set |= Mask::amStyle;
}

void TateCustomImporterEx::SetVertical(std::uint8_t value, bool on) {
  TateRtfRecord& t = Top();
  t.Attributes.Vertical = on ? value : 0;
  t.Set |= Mask::amPosition;
}

// Value 1 makes a bullet paragraph, 2 a numbered one, and 0 or another value clears both flags.
void TateCustomImporterEx::SetNumbering(std::int32_t value) {
  // The list flag's own hanging indent is for paragraphs made in the editor: here the
  // indents and the number stay what the document gave.
  const std::int32_t left = paragraph_.LeftIndent(), first = paragraph_.FirstIndent(), number = paragraph_.Number();
  TUpdateScope update(paragraph_);
  paragraph_.SetList(value == 1);
  paragraph_.SetNumbered(value == 2);
  paragraph_.SetLeftIndent(left);
  paragraph_.SetFirstIndent(first);
  paragraph_.SetNumber(number);
}

void TateCustomImporterEx::AddText(WideStringView text) {
  if (text.empty()) return;
  // The attributes are put into current_ before the run goes out, and EndParagraph comes before
  // DoText so that a waiting break precedes the text it belongs in front of.
  ApplyAttributes(current_);
  EndParagraph();
  DoText(text, &current_, nullptr, nullptr);
}

void TateCustomImporterEx::ApplyAttributes(TateCustomEditorAttributes& attributes) { Fill(attributes, Folded()); }

// Copies all the values, empties the change mask and then calls the setters just for the fields
// marked in Set. The mask has to be cleared after AssignRecord and before the setters, so that it
// can tell what the document set from what is only a default.
void TateCustomImporterEx::Fill(TateCustomEditorAttributes& a, const TateRtfRecord& r) {
  const TateRtfAttributes& v = r.Attributes;
  TUpdateScope update(a);
  a.AssignRecord(v);
  a.ClearChangeMask();
  if (r.Set & Mask::amColor) a.SetColor(v.Color);
  if (r.Set & Mask::amBackColor) a.SetBackColor(v.Background);
  if (r.Set & Mask::amName) a.SetName(v.FontName);
  if (r.Set & Mask::amCharset) a.SetCharset(v.Charset);
  if (r.Set & Mask::amSize) a.SetSize(v.Size);
  if (r.Set & Mask::amStyle) a.SetStyle(v.Style);
  if (r.Set & Mask::amPosition) a.SetPosition(v.Vertical);
}

// ---------------------------------------------------------------------------------------------

TateRTF_Importer::TateRTF_Importer(const TateCustomEditorAttributes* font) : TateCustomImporterEx(font) {}

// Compares the first five raw bytes and leaves the stream at its start, whatever its position was
// before. The UTF-16 stream that ImportText builds begins with its mark and would answer false
// here; Import does not ask this method.
bool TateRTF_Importer::CanImport(TStream& stream) {
  stream.SetPosition(0);
  char head[5] = {};
  const bool ok = stream.Read(head, 5) == 5 && std::string_view(head, 5) == "{\\rtf";
  stream.SetPosition(0);
  return ok;
}

void TateRTF_Importer::Import(TStream& stream) {
  // Nothing left to read means no events and no error, and the loaded lines and state stay
  // untouched.
  if (stream.Size() - stream.Position() <= 0) return;
  if (!parser_.Lines().LoadFromStream(stream)) throw EConvertError(u"The RTF text is not in a known encoding");
  Run();
}

// The reading loops all fetch tokens here, so progress is reported on each change of line even
// inside a skipped group or a long picture.
TateSyntaxStyle* TateRTF_Importer::Next() {
  TateSyntaxStyle* s = parser_.NextToken();
  if (s && parser_.LineIndex() != lastLine_) {
    lastLine_ = parser_.LineIndex();
    if (OnProgress) OnProgress(this, lastLine_, parser_.Lines().GetCount());
  }
  return s;
}

void TateRTF_Importer::Run() {
  stack_.clear();
  Fill(current_, base_);
  fonts_.clear();
  colors_.clear();
  parser_.Reset();
  lastLine_ = -1;
  skipText_ = paragraphPending_ = changed_ = readNumber_ = false;
  skipFallback_ = 0;
  // Watching lasts until the first content or \par. Paragraph properties set in that time have no
  // break to travel with, so changed_ records that EndParagraph must send them by themselves.
  watching_ = true;
  pendingText_.clear();
  paragraph_.AssignRecord(TateRtfParagraph());
  std::int32_t previous = 0;
  bool wordBefore = false;
  while (TateSyntaxStyle* s = Next()) {
    const std::int32_t kind = s->TokenKind;
    const WideString token = parser_.TokenText();
    // Only a control word (a backslash and a letter) that ends its token takes a delimiting space.
    bool word = false;
    if (kind == rtkGroupOpen) {
      skipFallback_ = 0;
      CheckDepth(1);
      PushGroup(-1);
    } else if (kind == rtkGroupClose) {
      skipFallback_ = 0;
      PopGroup(-1);
      // List text is skipped up to the first closing brace; from there on text is delivered again.
      skipText_ = readNumber_ = false;
    } else if (kind == rtkText) {
      WideStringView t = token;
      // Just one space is the delimiter: "\b  x" delivers " x". After a hex escape or another
      // symbol the space is text and stays.
      if (previous == rtkControl && wordBefore && !t.empty() && t[0] == u' ') t.remove_prefix(1);
      Text(Unescape(t));
    } else {
      const RtfControl c = Split(token);
      // The loops that read a whole group set this flag. What was left of the control token then
      // belonged to that group and must not be delivered as body text.
      consumed_ = false;
      HandleControl(c, previous);
      if (!consumed_ && !c.rest.empty()) Text(c.rest);
      word = c.isWord && c.rest.empty();
    }
    previous = kind;
    wordBefore = word;
  }
  // The last run goes out before a break that is still waiting, so a document that ends in \par
  // ends with a break event.
  Flush();
  EndParagraph();
  const std::int32_t n = parser_.Lines().GetCount();
  if (OnProgress) OnProgress(this, n, n);
  parser_.Lines().Clear();
}

// Collects text so that neighbouring pieces in equal attributes make one event: "caf", a hex
// escape and "s" arrive as a single run. Before the first text of a paragraph the waiting break or
// format is sent, otherwise it would follow the text.
void TateRTF_Importer::AddText(WideStringView text) {
  if (text.empty()) return;
  if (paragraphPending_ || watching_) {
    Flush();
    EndParagraph();
  }
  const TateRtfRecord& now = Folded();
  // The gathered text belongs to the old attributes, so it goes out before the new ones are
  // remembered.
  if (!pendingText_.empty() && !pendingAttributes_.SameAs(now)) Flush();
  if (pendingText_.empty()) pendingAttributes_ = now;
  pendingText_ += text;
}

void TateRTF_Importer::Flush() {
  if (pendingText_.empty()) return;
  // The text is taken out and the buffer emptied before the handler runs; clear() is needed
  // because a moved-from string has no defined content. The handler gets a pointer to current_,
  // which later runs overwrite.
  const WideString text = std::move(pendingText_);
  pendingText_.clear();
  Fill(current_, pendingAttributes_);
  DoText(text, &current_, nullptr, nullptr);
}

// A break carries the properties of the paragraph after it. For "\qc A\par\qr B" the events are a
// format with alignment 2 (empty text), the run "A", a break with alignment 1 and the run "B".
void TateRTF_Importer::EndParagraph() {
  if (paragraphPending_) {
    paragraphPending_ = false;
    DoText(u"\r\n", nullptr, nullptr, &paragraph_);
  } else if (watching_ && changed_) {
    DoText(u"", nullptr, nullptr, &paragraph_);
  }
  watching_ = false;
}

void TateRTF_Importer::ReadListNumber(WideStringView text) {
  // Cleared first, so the first text of the list group alone can give the number. "12." sets 12,
  // while "a)" has no leading digit and leaves the number as it was.
  readNumber_ = false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  std::int64_t n = 0;
  const std::size_t start = i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    n = std::min<std::int64_t>(n * 10 + (text[i] - u'0'), INT32_MAX);
  if (i > start) paragraph_.SetNumber(static_cast<std::int32_t>(n));
}

void TateRTF_Importer::Deliver(WideStringView text) {
  if (!skipText_) AddText(text);
}

void TateRTF_Importer::Text(WideString text) {
  if (skipFallback_ > 0 && !text.empty()) {
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(skipFallback_));
    text.erase(0, n);
    skipFallback_ -= static_cast<std::int32_t>(n);
  }
  if (!skipText_) AddText(text);
  else if (readNumber_) ReadListNumber(text);
}

// Run asks with 1 before it pushes a group. The loops that push nothing pass the number of groups
// they have opened themselves, so the limit counts real nesting in both cases.
void TateRTF_Importer::CheckDepth(std::int64_t inner) {
  if (static_cast<std::int64_t>(Depth()) + inner <= static_cast<std::int64_t>(kRtfMaxDepth)) return;
  throw EConvertError(u"The RTF groups nest deeper than " + Utf8ToWide(std::to_string(kRtfMaxDepth)) +
                      u" levels at line " + Utf8ToWide(std::to_string(parser_.LineIndex() + 1)) + u", column " +
                      Utf8ToWide(std::to_string(parser_.TokenStart())));
}

void TateRTF_Importer::HandleControl(const RtfControl& c, std::int32_t previousKind) {
  // A fallback after \uN, a hex escape or any other control, is skipped whole (its text stays).
  if (skipFallback_ > 0) {
    --skipFallback_;
    return;
  }
  if (!c.isWord && c.word == "*") return SkipGroup();
  if (!c.isWord && c.word == "'") {
    // A hex escape: two hex digits (any further characters are text).
    const WideString token = parser_.TokenText();
    // Bad digits deliver nothing. A good pair such as "\'e9" gives 14 * 16 + 9 = 233, which is
    // converted through the system code page; the charset of the current font plays no part.
    if (token.size() >= 4 && HexValue(token[2]) >= 0 && HexValue(token[3]) >= 0)
      Deliver(WideString(
          1, SystemCodePageCharToWide(static_cast<unsigned char>(HexValue(token[2]) * 16 + HexValue(token[3])))));
    return;
  }
  if (c.isWord && c.word == "uc") {  // the fallback's length after \uN, for this group
    // Stored in the group's record, so inner groups inherit the count and the closing brace
    // restores the outer one.
    if (c.hasValue && c.value >= 0) Top().UnicodeSkip = Clamp32(c.value);
    return;
  }
  const std::int32_t code = RtfControlCode(c.word);
  const std::int32_t n = Clamp32(c.value);
  // Called before a paragraph property changes, so that a property given before the first content
  // is reported even when no break carries it.
  auto watch = [this] {
    if (watching_) changed_ = true;
  };
  switch (code) {
    case 0:
    case 25:
    case 34:
    case 44:
    case 46:
    case 50:  // author operator propname staticval stylesheet title
      return SkipGroup();
    case 13:  // fonttbl
      return ReadFontTable();
    case 5:  // colortbl
      return ReadColorTable();
    case 9:
    case 30: {  // f pnf
      // A missing or unknown font number leaves the current font in place.
      auto it = c.hasValue ? fonts_.find(n) : fonts_.end();
      if (it != fonts_.end()) SetFont(it->second.first, it->second.second);
      return;
    }
    // The parameter counts half points and the division drops the remainder: 24 gives 12, 21 gives
    // 10. A negative value changes nothing.
    case 15:  // fs
      if (!c.hasValue) SetSize(72);
      else if (c.value >= 0) SetSize(n / 2);
      return;
    case 4: {  // cf
      // A missing parameter means entry 0, and an index outside the table keeps the current
      // colour.
      const std::int64_t i = c.hasValue ? c.value : 0;
      if (i >= 0 && i < static_cast<std::int64_t>(colors_.size())) SetColor(colors_[static_cast<std::size_t>(i)]);
      return;
    }
    case 17: {  // highlight
      // Unlike \cf, index 0, a missing parameter and an index outside the table all remove the
      // background.
      std::int32_t color = kRtfNoColor;
      if (c.value > 0 && c.value < static_cast<std::int64_t>(colors_.size()))
        color = colors_[static_cast<std::size_t>(c.value)];
      SetBackground(color);
      return;
    }
    // A missing parameter is -1 and so counts as on: "\b" switches bold on, "\b0" off. The
    // switches below work the same way.
    case 1: return SetStyle(1, c.value != 0);      // b
    case 18: return SetStyle(2, c.value != 0);     // i
    case 53: return SetStyle(4, c.value != 0);     // ul
    case 45: return SetStyle(8, c.value != 0);     // strike
    case 54: return SetStyle(4, false);            // ulnone
    case 47: return SetVertical(1, c.value != 0);  // sub
    case 48: return SetVertical(2, c.value != 0);  // super
    case 23: return SetVertical(0, true);          // nosupersub
    case 29: {                                     // plain
      // Marks the text attributes as set, so that the reset values also reach the change mask. The
      // font becomes the one with the lowest number in the table, or the constructor's default
      // when the table is empty.
      TateRtfRecord& t = Top();
      t.Set |= Mask::amName | Mask::amCharset | Mask::amSize | Mask::amColor | Mask::amBackColor | Mask::amStyle |
               Mask::amPosition;
      TateRtfAttributes& a = t.Attributes;
      if (!fonts_.empty()) {
        a.FontName = fonts_.begin()->second.first;
        a.Charset = fonts_.begin()->second.second;
      } else {
        a.FontName = default_.FontName;
        a.Charset = default_.Charset;
      }
      a.Size = 12;
      a.Color = 0;
      a.Background = kRtfNoColor;
      a.Style = 0;
      a.Vertical = 0;
      return;
    }
    case 26:  // par
      // The break of an earlier \par is still waiting, so an empty paragraph lies between the two.
      // Its break goes out now, before SetNumbering changes the properties it has to report.
      if (paragraphPending_) {
        Flush();
        DoText(u"\r\n", nullptr, nullptr, &paragraph_);
      }
      Flush();
      // A list mark holds for one paragraph: the next one is a list item only if it brings its own
      // list text. Alignment and indents carry over until \pard.
      SetNumbering(0);
      paragraphPending_ = true;
      watching_ = false;
      return;
    case 27:  // pard: the paragraph's properties go back to their defaults
      watch();
      SetNumbering(0);
      paragraph_.SetAlignment(0);
      paragraph_.SetFirstIndent(0);
      paragraph_.SetLeftIndent(0);
      paragraph_.SetRightIndent(0);
      return;
    case 37: watch(); return SetAlignment(0);  // ql
    case 38: watch(); return SetAlignment(1);  // qr
    case 35: watch(); return SetAlignment(2);  // qc
    case 36: watch(); return SetAlignment(3);  // qj
    case 11:
      watch();
      paragraph_.SetFirstIndent(TwipsToPixels(c.value));
      return;  // fi
    case 19:
      watch();
      paragraph_.SetLeftIndent(TwipsToPixels(c.value));
      return;  // li
    case 40:
      watch();
      paragraph_.SetRightIndent(TwipsToPixels(c.value));
      return;  // ri
    case 33:
    case 21:  // pntext listtext
      watch();
      // \pntext makes a bullet paragraph and \listtext a numbered one. The text is left out only
      // when the control opens its group, since the paragraph's list flag already stands for the
      // printed mark.
      SetNumbering(code == 33 ? 1 : 2);
      if (previousKind == rtkGroupOpen) {
        skipText_ = true;
        readNumber_ = code == 21;  // a numbered paragraph's number is its list text's
      }
      return;
    case 49:
    case 3: return Deliver(u"\t");  // tab cell
    case 20:
    // These are line ends inside a run, delivered as text with character attributes. They carry no
    // paragraph and so differ from the break of \par.
    case 51: return Deliver(u"\r\n");  // line trowd
    case 22:
    case 42: return Deliver(u"'");  // lquote rquote
    case 8: return Deliver(u"-");   // endash
    case 52: {                      // u
      if (!c.hasValue) return;
      // The parameter is often written as a signed 16-bit number: -10179 + 65536 = 55357, the high
      // surrogate 0xD83D. A value above 0xFFFF is split into a pair: 128512 gives 0xD83D and
      // 0xDE00.
      std::int64_t v = c.value < 0 ? c.value + 65536 : c.value;
      WideString ch;
      if (v >= 0 && v <= 0xFFFF) {
        ch += static_cast<char16_t>(v);
      } else if (v > 0xFFFF && v <= 0x10FFFF) {
        v -= 0x10000;
        ch += static_cast<char16_t>(0xD800 + (v >> 10));
        ch += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      }
      Deliver(ch);
      // Set after the character is delivered and also when the value was out of range, because the
      // fallback follows in either case.
      skipFallback_ = Folded().UnicodeSkip;
      return;
    }
    case 28:  // pict
      return ReadPicture();
    default: return;
  }
}

// Reads on to the brace that closes the current group. Depth starts at 1 for the group Run has
// already pushed; Run does not see its closing brace, so the record is popped here.
void TateRTF_Importer::SkipGroup() {
  consumed_ = true;
  std::int64_t depth = 1;
  while (TateSyntaxStyle* s = Next()) {
    if (s->TokenKind == rtkGroupOpen) {
      ++depth;
      CheckDepth(depth - 1);
    } else if (s->TokenKind == rtkGroupClose && --depth == 0) {
      PopGroup(-1);
      skipText_ = readNumber_ = false;
      return;
    }
  }
}

// Text at depth 1 or 2 is a font name, which accepts fonts with or without braces of their own;
// deeper text is ignored. "{\f2\fcharset238 Arial;}" stores "Arial" with charset 238 under 2. A
// number used twice keeps the later font.
void TateRTF_Importer::ReadFontTable() {
  consumed_ = true;
  std::int64_t depth = 1;
  std::int64_t number = -1;
  std::uint8_t charset = 1;
  while (TateSyntaxStyle* s = Next()) {
    const std::int32_t kind = s->TokenKind;
    if (kind == rtkGroupOpen) {
      ++depth;
      CheckDepth(depth - 1);
    } else if (kind == rtkGroupClose) {
      if (--depth == 0) {
        PopGroup(-1);
        return;
      }
    } else if (kind == rtkText && depth <= 2) {
      WideString name = Trim(parser_.TokenText());
      std::erase(name, u';');
      if (name.empty()) continue;
      // A font without a number gets the one after the highest so far, or 0 in an empty table.
      std::int32_t key =
          number >= 0 ? Clamp32(number) : (fonts_.empty() ? 0 : Clamp32(std::int64_t{fonts_.rbegin()->first} + 1));
      if (key < 0) key = 0;
      fonts_[key] = {Unescape(name), charset};
      // Number and charset hold for one font. Without \fcharset the first font gets 1 and those
      // after it 0.
      charset = 0;
      number = -1;
    } else if (kind == rtkControl) {
      const RtfControl c = Split(parser_.TokenText());
      if (c.word == "f" && c.value >= 0) number = c.value;
      if (c.word == "fcharset" && c.value >= 0)
        charset = static_cast<std::uint8_t>(std::min<std::int64_t>(c.value, 255));
    }
  }
}

void TateRTF_Importer::ReadColorTable() {
  consumed_ = true;
  std::int64_t depth = 1;
  std::int32_t r = 0, g = 0, b = 0;
  while (TateSyntaxStyle* s = Next()) {
    const std::int32_t kind = s->TokenKind;
    if (kind == rtkGroupOpen) {
      ++depth;
      CheckDepth(depth - 1);
    } else if (kind == rtkGroupClose) {
      if (--depth == 0) {
        PopGroup(-1);
        return;
      }
    } else if (kind == rtkText) {
      for (char16_t ch : parser_.TokenText()) {
        if (ch != u';') continue;
        // The semicolon ends an entry, so a table that starts with ";" has black as entry 0 and
        // later indexes stay right. Red is the low byte: 255, 128, 0 gives 255 + 128 * 256 =
        // 33023.
        colors_.push_back(r + g * 256 + b * 65536);
        r = g = b = 0;
      }
    } else {
      const RtfControl c = Split(parser_.TokenText());
      // A missing parameter is -1 and becomes 0 here.
      const auto v = static_cast<std::int32_t>(std::clamp<std::int64_t>(c.value, 0, 255));
      if (c.word == "red") r = v;
      if (c.word == "green") g = v;
      if (c.word == "blue") b = v;
    }
  }
}

void TateRTF_Importer::ReadPicture() {
  consumed_ = true;
  // -1 stands for a size that was not given; the scales are percentages.
  std::int64_t width = -1, height = -1, scaleX = 100, scaleY = 100, mapMode = 8;
  std::int32_t type = -1;
  std::int64_t depth = 1;
  std::vector<std::uint8_t> data;
  // The first digit of a byte is kept outside the loop, so a pair may be split between two tokens
  // or lines. A single digit left at the end is dropped.
  int high = -1;
  bool closed = false;
  while (TateSyntaxStyle* s = Next()) {
    const std::int32_t kind = s->TokenKind;
    if (kind == rtkGroupOpen) {
      ++depth;
      CheckDepth(depth - 1);
    } else if (kind == rtkGroupClose) {
      if (--depth == 0) {
        closed = true;
        break;
      }
    } else if (kind == rtkText && depth == 1) {
      for (char16_t ch : parser_.TokenText()) {
        const int v = HexValue(ch);
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          data.push_back(static_cast<std::uint8_t>(high * 16 + v));
          high = -1;
        }
      }
    } else if (kind == rtkControl && depth == 1) {
      const RtfControl c = Split(parser_.TokenText());
      switch (RtfPictureCode(c.word)) {
        case 8: width = c.value; break;
        case 4: height = c.value; break;
        case 6: scaleX = c.value; break;
        case 7: scaleY = c.value; break;
        case 11: type = 0; break;
        case 1: type = 1; break;
        case 10: type = 2; break;
        case 2: type = 3; break;
        case 3: type = 4; break;
        case 9: type = 5; break;
        case 12:
          type = 6;
          mapMode = c.value;
          break;
        case 0: type = 7; break;
        default: break;
      }
    }
  }
  // When the text ends before the closing brace there is no group to leave, but the data read so
  // far is still tried.
  if (closed) {
    PopGroup(-1);
    skipText_ = readNumber_ = false;
  }
  // Pictures of the other types are dropped without an event.
  if (data.empty() || (type != 0 && type != 1 && type != 6 && type != 7)) return;
  TateRtfPictureObject object;
  TateRtfPicture& picture = object.Picture();
  try {
    if (type == 0 || type == 7) {
      picture.Type = TateRtfPicture::Bitmap;
      picture.Image = graphics::ReadPackedDib(data);
      picture.GraphicWidth = picture.Image->width();
      picture.GraphicHeight = picture.Image->height();
    } else if (type == 1) {
      // An enhanced metafile: record 1 with the signature " EMF" at 40, its
      // frame at 24 in hundredths of a millimetre.
      if (data.size() < 88 || Le32(data, 0) != 1 || Le32(data, 40) != 0x464D4520) return;
      picture.Type = TateRtfPicture::Enhanced;
      const auto frame = [&](std::size_t at) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data, at)));
      };
      // The frame holds left, top, right and bottom at 24, 28, 32 and 36. A width of 2540 is one
      // inch and gives 96 pixels.
      picture.GraphicWidth = Clamp32(HimetricToPixels(frame(32) - frame(24)));
      picture.GraphicHeight = Clamp32(HimetricToPixels(frame(36) - frame(28)));
      // The test keeps -1 as "not given". Converted, it would round to 0 and the picture would get
      // no width instead of the graphic's own.
      if (width >= 0) width = HimetricToPixels(width);
      if (height >= 0) height = HimetricToPixels(height);
      picture.Bytes = std::move(data);
    } else {
      // A metafile: its 18-byte header, behind a placeable header of the given
      // size.
      if (data.size() < 18 || width < 0 || height < 0) return;
      // In mapping mode 1 the size is already in pixels; in the others it is taken as hundredths
      // of a millimetre.
      if (mapMode != 1) {
        width = HimetricToPixels(width);
        height = HimetricToPixels(height);
      }
      // The placeable header stores the box in signed 16-bit fields, so a larger size is cut to
      // 32767.
      width = std::min<std::int64_t>(width, 0x7FFF);
      height = std::min<std::int64_t>(height, 0x7FFF);
      std::vector<std::uint8_t> head;
      Put16(head, 0xCDD7);
      Put16(head, 0x9AC6);
      Put16(head, 0);
      Put16(head, 0);
      Put16(head, 0);
      Put16(head, static_cast<std::uint16_t>(width));
      Put16(head, static_cast<std::uint16_t>(height));
      // Units per inch. With 96 here, the width and height above are pixels at the same resolution
      // as the conversion.
      Put16(head, 96);
      Put16(head, 0);
      Put16(head, 0);
      std::uint16_t sum = 0;
      // The checksum is the XOR of the ten words before it, so it has to be computed after they
      // are written. For 100 x 50 it is 0x5727.
      for (std::size_t i = 0; i < 20; i += 2) sum ^= static_cast<std::uint16_t>(head[i] | (head[i + 1] << 8));
      Put16(head, sum);
      picture.Type = TateRtfPicture::Metafile;
      picture.GraphicWidth = static_cast<std::int32_t>(width);
      picture.GraphicHeight = static_cast<std::int32_t>(height);
      picture.Bytes = std::move(head);
      picture.Bytes.insert(picture.Bytes.end(), data.begin(), data.end());
    }
  } catch (const graphics::GraphicsError&) {
    return;  // a picture that does not decode is dropped
  }
  if (width < 0) width = picture.GraphicWidth;
  if (height < 0) height = picture.GraphicHeight;
  // The parameter is at most 2^40 and the scale at most 2^20, so the product stays within 64 bits
  // before it is cut to 32. A width of 200 at 50 percent gives 100.
  object.SetWidth(Clamp32(width * std::clamp<std::int64_t>(scaleX, 0, 1 << 20) / 100));
  object.SetHeight(Clamp32(height * std::clamp<std::int64_t>(scaleY, 0, 1 << 20) / 100));
  object.SetUnscaled(scaleX == 100 && scaleY == 100 && object.Width() == picture.GraphicWidth &&
                     object.Height() == picture.GraphicHeight);
  // Earlier text and a waiting break go out before the picture. The object is a local variable, so
  // the handler must copy what it wants to keep.
  Flush();
  EndParagraph();
  DoText(u"", nullptr, &object, nullptr);
}

// Describes one event as a line of tab-separated fields, with the same arguments as DoText. An
// object is looked at first, then a paragraph, and what remains is a run; a paragraph with empty
// text is a "format", one with text a "break".
std::string RtfEventLine(WideStringView text, const TateCustomEditorAttributes* attributes,
                         const TateCustomEditorObject* object, const TateCustomParagraph* paragraph) {
  auto color = [](std::int32_t c) {
    if (c == kRtfNoColor || c == 0x1FFFFFFF) return std::string("none");
    const std::uint32_t rgb = ColorToRGB(static_cast<std::uint32_t>(c));
    char b[8];
    // The low byte is red, so 0x0000FF prints as "FF0000". Six digits and the closing zero fit the
    // buffer.
    std::snprintf(b, sizeof b, "%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return std::string(b);
  };
  if (object) {
    const TateRtfPicture* picture = object->Graphic();
    const char* kind = !picture                                    ? "none"
                       : picture->Type == TateRtfPicture::Bitmap   ? "bitmap"
                       : picture->Type == TateRtfPicture::Enhanced ? "emf"
                                                                   : "wmf";
    return std::string("picture\t") + kind + "\t" + std::to_string(object->Width()) + "x" +
           std::to_string(object->Height());
  }
  if (paragraph) {
    const TateRtfParagraph p = paragraph->ToRecord();
    return std::string("paragraph\t") + (text.empty() ? "format" : "break") + "\t" + std::to_string(p.Alignment) +
           "\t" + std::to_string(p.Numbering) + "\t" + std::to_string(p.FirstIndent) + "\t" +
           std::to_string(p.LeftIndent) + "\t" + std::to_string(p.RightIndent);
  }
  std::string quoted;
  // Escaping byte by byte works on UTF-8, because the bytes of a multi-byte character are all
  // above the ASCII range. Tabs and line ends in the text therefore cannot break the fields or the
  // line.
  for (char ch : WideToUtf8(text)) {
    if (ch == '\\' || ch == '"') quoted += std::string("\\") + ch;
    else if (ch == '\t') quoted += "\\t";
    else if (ch == '\r') quoted += "\\r";
    else if (ch == '\n') quoted += "\\n";
    else quoted += ch;
  }
  std::string line = "run\t\"" + quoted + "\"";
  if (attributes) {
    std::string styles;
    if (attributes->Style() & kStyleBold) styles += 'b';
    if (attributes->Style() & kStyleItalic) styles += 'i';
    if (attributes->Style() & kStyleUnderline) styles += 'u';
    if (attributes->Style() & kStyleStrikeOut) styles += 's';
    if (attributes->Position() == 1) styles += "sub";
    if (attributes->Position() == 2) styles += "super";
    // The dash keeps the last field from being empty when no style is set.
    if (styles.empty()) styles = "-";
    line += "\t" + WideToUtf8(attributes->Name()) + "\t" + std::to_string(attributes->Size()) + "\t" +
            color(attributes->Color()) + "\t" + color(attributes->BackColor()) + "\t" + styles;
  }
  return line;
}

}  // namespace pw::editor
