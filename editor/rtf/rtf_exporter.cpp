/*
 * Builds an RTF document in memory and writes it to the stream at the end. The body grows as a
 * list of pieces, one for each NewLine call, while the runs register their fonts and colours in
 * two tables on first use. The tables stand in the document's head but are complete only after the
 * last run, so Finish has to come after all text. Run compares each run's attributes with those
 * last written and emits control words just for the differences. NewLine does the same kind of
 * tracking for paragraph indents and bullets.
 */
#include "editor/rtf/rtf_exporter.h"

#include <algorithm>
#include <cstdio>

#include "editor/rtf/rtf_parser.h"
#include "editor/text/text_encoding.h"
#include "graphics/bmp.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

namespace pw::editor {

namespace {
constexpr std::uint32_t kNone = 0x1FFFFFFF;
bool IsNone(std::int32_t color) { return color == kRtfNoColor || static_cast<std::uint32_t>(color) == kNone; }

// Reads a little-endian 32-bit value; the caller makes sure that at + 4 bytes exist. The top byte
// is widened to unsigned before the shift, as a byte of 0x80 or more would not fit a signed int
// there.
std::int32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
}  // namespace

// The font passed in is registered before any text, so it takes entry 0 of the font table and its
// colour entry 0 of the colour table. The first piece is added here because Control, Text and Raw
// append to pieces_.back() and need one to exist.
TateRTF_Exporter::TateRTF_Exporter(TStream& stream, const TateCustomEditorAttributes& font)
    : TateCustomExporter(stream, font) {
  default_ = font_;
  default_.Background = kRtfNoColor;
  default_.Vertical = 0;
  FontIndex(font_);
  ColorIndex(static_cast<std::uint32_t>(font_.Color), false);
  current_ = default_;
  pieces_.emplace_back();
}

void TateRTF_Exporter::Control(std::string_view word) {
  pieces_.back() += '\\';
  pieces_.back() += word;
  // The space that ends a control word is put off until plain text follows: "b" and then the text
  // "x" give "\b x", while two control words in a row need no space between them.
  delimiterPending_ = true;
}

void TateRTF_Exporter::Control(std::string_view word, std::int64_t value) {
  Control(word);
  pieces_.back() += std::to_string(value);
}

// Empty text returns early and leaves the delimiter pending for the next real text.
void TateRTF_Exporter::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  if (delimiterPending_) pieces_.back() += ' ';
  pieces_.back() += bytes;
  delimiterPending_ = false;
}

// For bytes that end a control word by themselves, such as a brace or a backslash, so no space is
// written.
void TateRTF_Exporter::Raw(std::string_view bytes) {
  pieces_.back() += bytes;
  delimiterPending_ = false;
}

namespace {

// A font's name as its font table entry holds it: "\\", "{" and "}" escaped; what an entry cannot
// hold left out: control characters (the document stays text that reads back) and ";", which ends
// the entry.
std::string FontTableName(WideStringView name) {
  std::string out;
  for (const char c : WideToSystemCodePage(name)) {
    // The cast matters where char is signed: bytes from 0x80 up would count as negative and be
    // dropped from the name.
    if (static_cast<unsigned char>(c) < 0x20 || c == ';') continue;
    if (c == '\\' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The finished entry text is the lookup key, so fonts that differ only in characters FontTableName
// leaves out share one entry. The emplace keeps an existing index; a new entry gets the table's
// size before it is appended, which is its position there.
std::int32_t TateRTF_Exporter::FontIndex(const TateRtfAttributes& a) {
  std::string entry = "\\fnil\\fcharset" + std::to_string(a.Charset);
  if (a.Pitch != 0) entry += "\\fprq" + std::to_string(a.Pitch);
  entry += ' ';
  entry += FontTableName(a.FontName);
  auto [it, added] = fontLookup_.emplace(entry, static_cast<std::int32_t>(fonts_.size()));
  if (added) fonts_.push_back(entry);
  return it->second;
}

// Returns the colour's table index and appends the colour if needed. Index 0 is never returned for
// a background once the table has an entry, because \highlight0 means no highlight. Example: the
// default text colour is black at index 0; a black background finds it, switches to the key with
// bit 32 set and gets a second black entry, say 1. Later black backgrounds find that same key
// again.
std::int32_t TateRTF_Exporter::ColorIndex(std::uint32_t color, bool background) {
  const std::uint32_t rgb = ColorToRGB(color);
  auto it = colorLookup_.find(rgb);
  if (it != colorLookup_.end() && (it->second != 0 || !background)) return it->second;
  const std::uint64_t key = it == colorLookup_.end() ? rgb : (std::uint64_t{1} << 32) | rgb;
  auto [at, added] = colorLookup_.emplace(key, static_cast<std::int32_t>(colors_.size()));
  if (added) colors_.push_back(rgb);
  return at->second;
}

std::string TateRTF_Exporter::Escape(WideStringView text) const {
  std::string out;
  out.reserve(text.size());
  // Each UTF-16 unit is converted alone, so the two halves of a surrogate pair are also handled
  // one by one.
  for (char16_t c : text) {
    if (c == u'\t') {
      out += "\\tab ";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      const std::string b = WideToSystemCodePage(WideStringView(&c, 1));
      const auto byte = static_cast<unsigned char>(b.empty() ? 0 : b[0]);
      if (b.size() == 1 && (b[0] != '?' || c == u'?') && byte >= 0x20) {
        out += b;
      } else if (b.size() == 1 && (b[0] != '?' || c == u'?')) {
        // Control characters go as hex escapes, so the document stays text that reads back.
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\'";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      } else {
        out += "\\u" + std::to_string(c > 32767 ? static_cast<std::int32_t>(c) - 65536 : c) + "?";
      }
    }
  }
  return out;
}

// Writes the words for what differs from current_, then the text. While force_ is set, on the
// first run, everything is written, since nothing is yet in force to compare with.
void TateRTF_Exporter::Run(WideStringView text, const TateRtfAttributes& a) {
  if (!IsNone(a.Color) && (force_ || a.Color != current_.Color))
    Control("cf", ColorIndex(static_cast<std::uint32_t>(a.Color), false));
  if (force_ || a.FontName != current_.FontName || a.Charset != current_.Charset || a.Pitch != current_.Pitch)
    Control("f", FontIndex(a));
  // \fs counts half points: size 10 becomes \fs20.
  if (force_ || a.Size != current_.Size) Control("fs", static_cast<std::int64_t>(a.Size) * 2);
  static constexpr std::string_view kOn[] = {"b", "i", "ul", "strike"};
  static constexpr std::string_view kOff[] = {"b0", "i0", "ulnone", "strike0"};
  // The styles to switch as one mask (every one set at the first run, else those that differ).
  // Not "on != was" bit by bit: gcc 12 at -O1 compiles that comparison of one bit with another
  // into a bit test against zero and drops the other bit (docs/gcc12-bit-compare.md).
  const unsigned switched = force_ ? a.Style : (a.Style ^ current_.Style) & 15u;
  // From bold (1) to italic (2) the mask is 3, which gives \b0 and then \i. On a forced run only
  // styles that are on are named.
  for (int k = 0; k < 4; ++k)
    if (switched & (1u << k)) Control(a.Style & (1u << k) ? kOn[k] : kOff[k]);
  if (force_ || a.Vertical != current_.Vertical)
    Control(a.Vertical == 1 ? "sub" : a.Vertical == 2 ? "super" : "nosupersub");
  current_ = a;
  force_ = false;
  if (!IsNone(a.Background)) {
    // The group confines the highlight to this text, so it never has to be switched off and
    // Background is not compared above. The other words stand before the brace and so stay in
    // force after the group closes.
    Raw("{");
    Control("highlight", ColorIndex(static_cast<std::uint32_t>(a.Background), true));
    Text(Escape(text));
    Raw("}");
  } else {
    Text(Escape(text));
  }
}

// Starts a new piece. The line break put between pieces means nothing to an RTF reader; only \par
// ends a paragraph. Without a paragraph object the previous paragraph's properties carry on, so
// the tracking fields are left alone.
void TateRTF_Exporter::NewLine(bool newParagraph, const TateCustomParagraph* paragraph) {
  pieces_.emplace_back();
  delimiterPending_ = false;
  lineStarted_ = newParagraph || paragraph;
  if (newParagraph) Control("par");
  if (paragraph) {
    const TateRtfParagraph p = paragraph->ToRecord();
    // A bullet paragraph right after another one goes without \pard, which would drop the bullet
    // settings that the \pn group of the first one made. That group is therefore written only at
    // the start of a run of bullets.
    const bool reset = !(p.Numbering == 1 && previousNumbering_ == 1);
    if (reset) Control("pard");
    static constexpr std::string_view kAlign[] = {"ql", "qr", "qc", "qj"};
    if (p.Alignment >= 0 && p.Alignment < 4) Control(kAlign[p.Alignment]);
    // After \pard a reader's indents are 0; without it they are the previous paragraph's, so
    // an indent that goes back to 0 is written then.
    const TateRtfParagraph before = reset ? TateRtfParagraph() : previousParagraph_;
    if (p.FirstIndent != 0 || before.FirstIndent != 0) Control("fi", PixelsToTwips(p.FirstIndent));
    if (p.LeftIndent != 0 || before.LeftIndent != 0) Control("li", PixelsToTwips(p.LeftIndent));
    if (p.RightIndent != 0 || before.RightIndent != 0) Control("ri", PixelsToTwips(p.RightIndent));
    previousParagraph_ = p;
    char buffer[160];
    if (p.Numbering == 1) {
      // The Symbol font enters the table at the first bullet, so documents without bullets do not
      // carry it. A negative index means not registered yet.
      if (symbolFont_ < 0) {
        TateRtfAttributes symbol = default_;
        symbol.FontName = u"Symbol";
        symbolFont_ = FontIndex(symbol);
      }
      if (previousNumbering_ != 1)
        std::snprintf(buffer, sizeof buffer,
                      "{\\pntext\\f%d\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf%"
                      "d\\pnindent360{\\pntxtb\\'B7}}",
                      symbolFont_, symbolFont_);
      else std::snprintf(buffer, sizeof buffer, "{\\pntext\\f%d\\'B7\\tab}", symbolFont_);
      Raw(buffer);
    } else if (p.Numbering == 2) {
      std::snprintf(buffer, sizeof buffer, "{\\listtext %d.\\tab}{\\*\\pn\\pnlvlbody\\pnindent360\\pntxta %d.}",
                    p.Number, p.Number);
      Raw(buffer);
    }
    previousNumbering_ = p.Numbering;
  }
  if (newParagraph) ++lineCounter_;
  if (OnProgress) OnProgress(this, lineCounter_, 0);
}

void TateRTF_Exporter::WriteText(WideStringView text, const TateCustomEditorAttributes* attributes,
                                 const TateCustomEditorObject* object) {
  // True for the first run of a line, and for the very first run of the document, before which no
  // NewLine need have been called.
  if ((lineStarted_ || (pieces_.size() == 1 && pieces_[0].empty())) && ShowLineNumbers) {
    const std::int32_t number = LineNumbers ? LineNumbers(lineCounter_) : lineCounter_ + 1;
    char buffer[32];
    // Both forms are six characters wide for numbers up to five digits, so the text stays aligned:
    // 7 gives a space, the digit and four spaces, and a negative number gives six spaces.
    if (number < 0) std::snprintf(buffer, sizeof buffer, "      ");
    else std::snprintf(buffer, sizeof buffer, " %-5d", number);
    WideString digits;
    for (const char* c = buffer; *c; ++c) digits += static_cast<char16_t>(*c);
    // Going through Run keeps current_ right, so the run that follows switches from the default
    // font to its own attributes.
    Run(digits, default_);
  }
  lineStarted_ = false;
  if (object) Picture(*object);
  else Run(text, attributes ? attributes->ToRecord() : default_);
}

// Writes the picture as a \pict group with its bytes in hex. Enhanced metafiles and bitmaps are
// given in their own size plus scale words for the size shown; a \wmetafile8 picture carries the
// size shown directly in \picw and \pich. An object without a graphic, or a bitmap without an
// image, writes nothing.
void TateRTF_Exporter::Picture(const TateCustomEditorObject& object) {
  const TateRtfPicture* graphic = object.Graphic();
  if (!graphic) return;
  const TateRtfPicture& picture = *graphic;
  std::string type;
  std::vector<std::uint8_t> bytes;
  std::size_t skip = 0;
  std::int64_t width = object.Width(), height = object.Height();
  std::int64_t ownWidth = 0, ownHeight = 0;  // the graphic's own size in pixels; 0: no scale words
  if (picture.Type == TateRtfPicture::Enhanced) {
    type = "emfblip";
    bytes = picture.Bytes;
    if (bytes.size() >= 40) {
      // The frame lies in bytes 24 to 39 as left, top, right and bottom, in hundredths of a
      // millimetre. At 96 pixels to the inch a width of 2540 is 96 pixels. The size check above
      // covers the last read.
      width = static_cast<std::int64_t>(Le32(bytes, 32)) - Le32(bytes, 24);
      height = static_cast<std::int64_t>(Le32(bytes, 36)) - Le32(bytes, 28);
      ownWidth = width * 96 / 2540;  // as the reader finds it in the frame
      ownHeight = height * 96 / 2540;
    }
  } else if (picture.Type == TateRtfPicture::Metafile) {
    type = "wmetafile8";
    bytes = picture.Bytes;
    // A metafile may open with a 22-byte placeable header, known by these four bytes. The RTF data
    // has to start behind it.
    if (bytes.size() >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A) skip = 22;
    width = width * 2540 / 96;
    height = height * 2540 / 96;
  } else {
    if (!picture.Image) return;
    bytes = graphics::WritePackedDib(*picture.Image);
    type = "dibitmap0\\wbmwidthbytes" + std::to_string(picture.Image->stride());
    width = picture.Image->width();
    height = picture.Image->height();
    ownWidth = width;
    ownHeight = height;
  }
  std::string scale;
  const auto percent = [](std::int64_t shown, std::int64_t own) {
    // Percentage rounded to the nearest whole number: 50 shown for 30 own is (10000 + 30) / 60 =
    // 167. A negative size counts as 0, and the caller makes sure that own is above 0.
    return (std::max<std::int64_t>(shown, 0) * 200 + own) / (own * 2);
  };
  if (ownWidth > 0 && ownHeight > 0 && (object.Width() != ownWidth || object.Height() != ownHeight))
    scale = "\\picscalex" + std::to_string(percent(object.Width(), ownWidth)) + "\\picscaley" +
            std::to_string(percent(object.Height(), ownHeight));
  Raw("{\\pict\\" + type + "\\picw" + std::to_string(width) + "\\pich" + std::to_string(height) + scale + " " +
      HexBytes(std::span(bytes).subspan(skip)) + "}");
}

void TateRTF_Exporter::Finish() { WriteAllBytes(stream_, Document()); }

std::string TateRTF_Exporter::Head() const {
  std::string out = "{\\rtf1\\ansi ";
  if (!fonts_.empty()) {
    out += "{\\fonttbl\r\n";
    // An entry's position is the index that \f uses in the body, so neither table may be
    // reordered. The same holds for the colours and \cf or \highlight below.
    for (std::size_t i = 0; i < fonts_.size(); ++i) out += "{\\f" + std::to_string(i) + fonts_[i] + ";}";
    out += "}";
  }
  if (!colors_.empty()) {
    out += "{\\colortbl\r\n";
    for (std::uint32_t c : colors_)
      out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
             std::to_string((c >> 16) & 0xFF) + ";";
    out += "}";
  }
  return out;
}

// Must count exactly what WriteDocument writes. With a head of 20 and pieces of 3 and 4 bytes: 21
// + 5 + 6 - 2 = 30.
std::size_t TateRTF_Exporter::DocumentSize() const {
  std::size_t size = Head().size() + 1;  // and the closing brace
  for (const std::string& piece : pieces_) size += piece.size() + 2;
  return pieces_.empty() ? size : size - 2;  // no line break before the first piece
}

// The caller provides at least DocumentSize() bytes, and nothing may be added to the document
// between the two calls. No terminating zero is written.
void TateRTF_Exporter::WriteDocument(char* out) const {
  const std::string head = Head();
  out = std::copy(head.begin(), head.end(), out);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (i > 0) {
      *out++ = '\r';
      *out++ = '\n';
    }
    out = std::copy(pieces_[i].begin(), pieces_[i].end(), out);
  }
  *out = '}';
}

// Gives the same bytes as WriteDocument, as a string.
std::string TateRTF_Exporter::Document() {
  std::string out = Head();
  std::size_t size = out.size() + 1;
  for (const std::string& piece : pieces_) size += piece.size() + 2;
  out.reserve(size);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += pieces_[i];
  }
  out += "}";
  return out;
}

}  // namespace pw::editor
