// The RTF writer: golden documents, and export followed by import giving the
// text and the attributes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/rtf/rtf_exporter.h"
#include "editor/rtf/rtf_importer.h"
#include "editor/text/text_encoding.h"
#include "platform/rtl/strings.h"
#include "tests/editor/rtf_pictures.h"

namespace pw::editor {
namespace {

using testing::ShownPicture;

// Baseline that the tests alter field by field. It equals the defaults an exporter gets from
// Courier(), so a run written with it unchanged comes out as \cf0\f0\fs20 without a highlight.
// 0x1FFFFFFF stands for no background, whereas 0 is a real black one.
TateRtfAttributes CourierRecord() {
  TateRtfAttributes a;
  a.FontName = u"Courier New";
  a.Size = 10;
  // The cast is needed because 0xFF000008 does not fit a positive 32-bit int. The expected
  // documents show this colour written as black, \red0\green0\blue0, in entry 0 of the table.
  a.Color = static_cast<std::int32_t>(0xFF000008);  // the window text colour
  a.Background = 0x1FFFFFFF;
  return a;
}

// Attributes and paragraphs from records (the tests write the values they change).
struct Attributes : TateCustomEditorAttributes {
  explicit Attributes(const TateRtfAttributes& r) { AssignRecord(r); }
};

struct Paragraph : TateCustomParagraph {
  explicit Paragraph(const TateRtfParagraph& r) { AssignRecord(r); }
};

// Courier New 10 in the window text colour, no background.
const TateCustomEditorAttributes& Courier() {
  // A function-local static is built on the first call and lives until the program ends, so the
  // reference stays valid for as long as an exporter may use it.
  static const Attributes courier(CourierRecord());
  return courier;
}

// The attributes object lives only for this call, so the pointer handed to WriteText is good just
// until it returns. The null third argument means that no picture goes with the text.
void Write(TateRTF_Exporter& ex, WideStringView text, const TateRtfAttributes& record) {
  const Attributes a(record);
  ex.WriteText(text, &a, nullptr);
}

// Passing true asks for a real line break, which shows up as \par in the output.
// ParagraphsRoundTrip passes false for its first line to state a paragraph's format without
// breaking.
void Break(TateRTF_Exporter& ex, const TateRtfParagraph& record) {
  const Paragraph p(record);
  ex.NewLine(true, &p);
}

// Runs feed on a fresh exporter and returns the finished document. Finish has to come before the
// read, as the expected texts include the brace that closes the document, and the position goes
// back to 0 because writing leaves it at the end.
std::string Written(const std::function<void(TateRTF_Exporter&)>& feed, bool numbers = false) {
  TMemoryStream stream;
  TateRTF_Exporter ex(stream, Courier());
  ex.ShowLineNumbers = numbers;
  feed(ex);
  ex.Finish();
  stream.SetPosition(0);
  return ReadAllBytes(stream);
}

// Start of a document that uses nothing but the default font and colour, one table entry each. The
// tables precede the text yet list what later runs bring in, so a test that adds a colour or the
// Symbol font spells out its whole head instead of using this.
const std::string kHead =
    "{\\rtf1\\ansi {\\fonttbl\r\n{\\f0\\fnil\\fcharset0 Courier "
    "New;}}{\\colortbl\r\n\\red0\\green0\\blue0;}";

TEST(RtfExport, OneLineInDefaultAttributes) {
  // Null attributes select the defaults given to the constructor; size 10 becomes \fs20 because
  // RTF counts in half points. Braces and backslashes of the text are escaped, so the last, bare
  // brace is the one closing the document. The blank after \tab ends the control word and is not
  // text.
  EXPECT_EQ(Written([](TateRTF_Exporter& ex) { ex.WriteText(u"a{b}\tc\\", nullptr, nullptr); }),
            kHead + "\\cf0\\f0\\fs20\\nosupersub a\\{b\\}\\tab c\\\\}");
}

TEST(RtfExport, StylesColoursAndBackgrounds) {
  const std::string out = Written([](TateRTF_Exporter& ex) {
    TateRtfAttributes a = CourierRecord();
    a.Style = 1 | 4;
    Write(ex, u"x", a);
    a.Style = 2;
    // Colour values keep red in the low byte, so 0x0000FF has to come out as \red255\green0\blue0.
    a.Color = 0x0000FF;  // red
    Write(ex, u"y", a);
    a.Background = 0;  // black, the value of colour 0: an entry of its own
    a.Vertical = 2;
    // Style and colour are as in the run before, so only \super and the highlight are written. The
    // highlight opens a group of its own, which is why the document ends in two braces: one ends
    // the highlight, the other the document.
    Write(ex, u"z", a);
  });
  EXPECT_EQ(out,
            "{\\rtf1\\ansi {\\fonttbl\r\n{\\f0\\fnil\\fcharset0 Courier "
            "New;}}{\\colortbl\r\n"
            "\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}"
            "\\cf0\\f0\\fs20\\b\\ul\\nosupersub x\\cf1\\b0\\i\\ulnone "
            "y\\super{\\highlight2 z}}");
}

// Every pair of styles one run after another: the second run switches exactly the styles that
// differ, in the order bold, italic, underline, strike-out (gcc 12 at -O1 dropped half of them
// from a bit-by-bit comparison: docs/gcc12-bit-compare.md).
TEST(RtfExport, StyleSwitchesBetweenEveryPairOfStyles) {
  // Indexed by bit number, so kOn[k] and kOff[k] belong to style bit 1 << k. The order of the
  // entries is also the order in which the writer must put the words.
  static constexpr const char* kOn[] = {"\\b", "\\i", "\\ul", "\\strike"};
  static constexpr const char* kOff[] = {"\\b0", "\\i0", "\\ulnone", "\\strike0"};
  for (std::uint8_t before = 0; before < 16; ++before) {
    for (std::uint8_t after = 0; after < 16; ++after) {
      const std::string out = Written([&](TateRTF_Exporter& ex) {
        TateRtfAttributes a = CourierRecord();
        a.Style = before;
        Write(ex, u"x", a);
        a.Style = after;
        Write(ex, u"y", a);
      });
      std::string first, switches;
      for (int k = 0; k < 4; ++k) {
        // The document starts with no style on, so the first run needs only the words that switch
        // styles on.
        if (before & (1 << k)) first += kOn[k];
        if ((before ^ after) & (1 << k)) switches += after & (1 << k) ? kOn[k] : kOff[k];
      }
      // With equal styles nothing separates the two texts and the result reads "xy". Otherwise a
      // blank must end the last control word, since "\iy" would be read as another word.
      EXPECT_EQ(out,
                kHead + "\\cf0\\f0\\fs20" + first + "\\nosupersub x" + switches + (switches.empty() ? "" : " ") + "y}")
          << int(before) << " then " << int(after);
    }
  }
}

TEST(RtfExport, CharactersOutsideTheCodePage) {
  EXPECT_EQ(Written([](TateRTF_Exporter& ex) { ex.WriteText(u"\u00e9\u20ac?\u0151\uf020", nullptr, nullptr); }),
            kHead + "\\cf0\\f0\\fs20\\nosupersub \xE9\x80?\\u337?\\u-4064?}");
}

TEST(RtfExport, ParagraphsAndLineNumbers) {
  const std::string out = Written(
      [](TateRTF_Exporter& ex) {
        TateRtfParagraph bullet;
        bullet.Numbering = 1;
        // Indents are held in pixels and written in twips, 15 to a pixel: 100 becomes \li1500.
        bullet.LeftIndent = 100;
        ex.WriteText(u"a", nullptr, nullptr);
        Break(ex, bullet);
        ex.WriteText(u"b", nullptr, nullptr);
        // Repeating the same bullet paragraph writes its alignment, indent and \pntext again, but
        // neither \pard nor the \pn group, which appear only where the numbering changes.
        Break(ex, bullet);
        ex.WriteText(u"c", nullptr, nullptr);
        TateRtfParagraph numbered;
        numbered.Numbering = 2;
        // The list number 3 goes into the \listtext group and is independent of the line number,
        // which is 4 on this line. The left indent is back to 0 here, and \pard alone clears it.
        numbered.Number = 3;
        numbered.Alignment = 2;
        Break(ex, numbered);
        ex.WriteText(u"d", nullptr, nullptr);
      },
      true);
  EXPECT_EQ(out,
            "{\\rtf1\\ansi {\\fonttbl\r\n{\\f0\\fnil\\fcharset0 Courier "
            "New;}{\\f1\\fnil\\fcharset0 Symbol;}}"
            "{\\colortbl\r\n\\red0\\green0\\blue0;}"
            "\\cf0\\f0\\fs20\\nosupersub  1    a\r\n"
            "\\par\\pard\\ql\\li1500{\\pntext\\f1\\'B7\\tab}{\\*"
            "\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'B7}} 2    b\r\n"
            "\\par\\ql\\li1500{\\pntext\\f1\\'B7\\tab} 3    c\r\n"
            "\\par\\pard\\qc{\\listtext "
            "3.\\tab}{\\*\\pn\\pnlvlbody\\pnindent360\\pntxta 3.} 4    d}");
}

TEST(RtfExport, LineNumbersFromAProvider) {
  const std::string out = Written(
      [](TateRTF_Exporter& ex) {
        // Lines are counted from 0, so the first line gets 42. A negative answer leaves the number
        // out but not its space: the field is six characters wide, " 42   " or six blanks, which
        // keeps the text aligned.
        ex.LineNumbers = [](std::int32_t line) { return line == 0 ? 42 : -1; };
        ex.WriteText(u"a", nullptr, nullptr);
        // A null paragraph gives a bare \par, without alignment or indent words.
        ex.NewLine(true, nullptr);
        ex.WriteText(u"b", nullptr, nullptr);
      },
      true);
  EXPECT_EQ(out, kHead + "\\cf0\\f0\\fs20\\nosupersub  42   a\r\n\\par       b}");
}

// Export then import: the same text in the same attributes.
TEST(RtfExport, RoundTrip) {
  struct Run {
    std::u16string text;
    std::uint8_t style;
    std::int32_t color, background, size;
    std::uint8_t vertical;
    bool breakBefore;
  };
  // Neighbouring runs on one line must differ in some attribute: the writer puts equal ones out as
  // one stretch of text, which the reader would return as a single run. The last run has
  // background 0, which must come back as black and not as none.
  const std::vector<Run> runs = {
      {u"int", 1, 0x800000, -1, 10, 0, false},
      {u" x = ", 0, 0, -1, 10, 0, false},
      {u"\"{s}\\\"", 2, 0x0000FF, -1, 10, 0, false},
      {u"// \u00e9\u0151\u4e2d", 4 | 8, 0x008000, 0xFFFF00, 12, 0, true},
      {u"\tsub", 0, 0, -1, 10, 1, true},
      {u"sup", 1, 0, 0, 10, 2, false},
  };
  TMemoryStream stream;
  TateRTF_Exporter ex(stream, Courier());
  ex.ShowLineNumbers = false;
  for (const Run& r : runs) {
    if (r.breakBefore) ex.NewLine(true, nullptr);
    TateRtfAttributes a = CourierRecord();
    a.Style = r.style;
    a.Color = r.color;
    // The table uses -1 for no background because that is what the reader's BackColor() is
    // expected to return; the writer is given 0x1FFFFFFF for it.
    a.Background = r.background < 0 ? 0x1FFFFFFF : r.background;
    a.Size = r.size;
    a.Vertical = r.vertical;
    Write(ex, r.text, a);
  }
  ex.Finish();
  stream.SetPosition(0);
  TateRTF_Importer im;
  // CanImport puts the position back to 0, so Import below still sees the whole document.
  ASSERT_TRUE(im.CanImport(stream));
  std::vector<Run> back;
  bool pendingBreak = false;
  im.OnText = [&](TateCustomImporter*, WideStringView text, const TateCustomEditorAttributes* a,
                  const TateCustomEditorObject*, const TateCustomParagraph* g) {
    // A paragraph event carries its paragraph and no run. Its text is non-empty for a line break
    // and empty for a mere change of format, so only a break marks the next run as starting a
    // line.
    if (g) {
      pendingBreak = !text.empty();
      return;
    }
    // Inside the lambda a failing ASSERT leaves just this callback, not the test; it keeps the
    // lines below from using a null pointer.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), u"Courier New");
    back.push_back({WideString(text), a->Style(), a->Color(), a->BackColor(), a->Size(), a->Position(), pendingBreak});
    pendingBreak = false;
  };
  im.Import(stream);
  // The loop indexes both lists with the same i, so unequal lengths have to stop the test here.
  ASSERT_EQ(back.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(back[i].text, runs[i].text) << i;
    EXPECT_EQ(back[i].style, runs[i].style) << i;
    EXPECT_EQ(back[i].color, runs[i].color) << i;
    EXPECT_EQ(back[i].background, runs[i].background) << i;
    EXPECT_EQ(back[i].size, runs[i].size) << i;
    EXPECT_EQ(back[i].vertical, runs[i].vertical) << i;
    EXPECT_EQ(back[i].breakBefore, runs[i].breakBefore) << i;
  }
}

// A font's name reads back from the font table whatever it holds: braces and backslashes
// escaped, what a table entry cannot hold (control characters, ";") left out, and the document
// stays text that the reader takes.
TEST(RtfExport, FontNamesReadBackFromTheFontTable) {
  const struct {
    std::u16string name, back;
  } cases[] = {
      {u"Courier New", u"Courier New"},
      {u"A{b}\\c", u"A{b}\\c"},
      {u"Semi;colon", u"Semicolon"},
      {std::u16string(u"A\x02\x1f\u00e9z", 5), u"A\u00e9z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.name));
    TateRtfAttributes a = CourierRecord();
    a.FontName = c.name;
    a.Size = 14;  // a run of its own also where the name is the next run's
    const std::string written = Written([&](TateRTF_Exporter& ex) {
      Write(ex, u"x", a);
      Write(ex, u"y", CourierRecord());
    });
    // Line ends are the only control characters allowed in the document. The cast matters where
    // char is signed: a byte such as 0xE9 would otherwise be negative and pass for one below 0x20.
    for (const char ch : written) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n');
    TMemoryStream stream;
    stream.WriteBuffer(written.data(), static_cast<std::int32_t>(written.size()));
    stream.SetPosition(0);
    TateRTF_Importer im;
    std::vector<std::pair<WideString, WideString>> runs;
    im.OnText = [&](TateCustomImporter*, WideStringView text, const TateCustomEditorAttributes* at,
                    const TateCustomEditorObject*, const TateCustomParagraph*) {
      // Events without attributes are paragraphs or pictures; only text runs are collected.
      if (at) runs.emplace_back(WideString(text), at->Name());
    };
    im.Import(stream);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<WideString, WideString>{u"x", c.back}));
    EXPECT_EQ(runs[1], (std::pair<WideString, WideString>{u"y", u"Courier New"}));
  }
}

TEST(RtfExport, BitmapPictureRoundTrip) {
  TateRtfPictureObject picture;
  picture.Picture().Image = graphics::Bitmap(5, 3, graphics::PixelFormat::Rgb24());
  // The pixel set is in the last column and last row, so reversed rows or a wrong row length would
  // move it.
  picture.Picture().Image->SetPixel(4, 2, 0xFF00FF00);
  picture.SetWidth(5);
  picture.SetHeight(3);
  TMemoryStream stream;
  TateRTF_Exporter ex(stream, Courier());
  ex.ShowLineNumbers = false;
  ex.WriteText(u"", nullptr, &picture);
  ex.Finish();
  stream.SetPosition(0);
  const std::string text = ReadAllBytes(stream);
  // A row of 5 pixels takes 15 bytes, padded to a multiple of four: 16. The data begins with the
  // 40-byte bitmap header's own size, 28000000 in little-endian hexadecimal. No scale words
  // appear, as the shown size equals the bitmap's.
  EXPECT_NE(text.find("{\\pict\\dibitmap0\\wbmwidthbytes16\\picw5\\pich3 28000000"), std::string::npos) << text;
  stream.SetPosition(0);
  TateRTF_Importer im;
  std::vector<ShownPicture> got;
  im.OnText = [&](TateCustomImporter*, WideStringView, const TateCustomEditorAttributes*,
                  const TateCustomEditorObject* p, const TateCustomParagraph*) {
    if (p) got.push_back(ShownPicture::Of(*p));
  };
  im.Import(stream);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].Image);
  EXPECT_EQ(got[0].Width, 5);
  EXPECT_TRUE(got[0].Unscaled);
  // The top byte is masked out, so only red, green and blue are compared.
  EXPECT_EQ(got[0].Image->GetPixel(4, 2) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

using testing::ShownPicture;

// Metafiles keep their bytes through export and import; the size travels in
// hundredths of a millimetre.
TEST(RtfExport, MetafilesRoundTrip) {
  std::vector<std::uint8_t> emf(88, 0);
  // Stores a 32-bit value low byte first, whatever the byte order of the machine running the test.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) emf[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 1);
  put32(4, 88);
  // 2540 hundredths of a millimetre are one inch, or 96 pixels, and 1270 are 48. The frame thus
  // agrees with the width and height set on the object below.
  put32(32, 2540);  // frame right
  put32(36, 1270);  // frame bottom
  put32(40, 0x464D4520);
  TateRtfPictureObject enhanced;
  enhanced.Picture().Type = TateRtfPicture::Enhanced;
  enhanced.Picture().Bytes = emf;
  enhanced.SetWidth(96);
  enhanced.SetHeight(48);
  TateRtfPictureObject metafileObject;
  TateRtfPicture& metafile = metafileObject.Picture();
  metafile.Type = TateRtfPicture::Metafile;
  metafile.Bytes = {0xD7, 0xCD, 0xC6, 0x9A};
  // The first 22 bytes are a header in front of the metafile proper. The writer leaves it out, so
  // the hexadecimal data is expected to start with the 010009000003 of the bytes appended next.
  metafile.Bytes.resize(22, 0);
  for (std::uint8_t b : {1, 0, 9, 0, 0, 3, 0x22, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF})
    metafile.Bytes.push_back(b);
  metafileObject.SetWidth(96);
  metafileObject.SetHeight(48);
  TMemoryStream stream;
  TateCustomEditorAttributes font;
  font.SetName(u"Arial");
  TateRTF_Exporter ex(stream, font);
  ex.ShowLineNumbers = false;
  ex.WriteText(u"", nullptr, &enhanced);
  ex.WriteText(u"", nullptr, &metafileObject);
  ex.Finish();
  stream.SetPosition(0);
  const std::string text = ReadAllBytes(stream);
  EXPECT_NE(text.find("{\\pict\\emfblip\\picw2540\\pich1270 01000000"), std::string::npos) << text;
  EXPECT_NE(text.find("{\\pict\\wmetafile8\\picw2540\\pich1270 010009000003"), std::string::npos) << text;
  stream.SetPosition(0);
  TateRTF_Importer im;
  std::vector<ShownPicture> got;
  im.OnText = [&](TateCustomImporter*, WideStringView, const TateCustomEditorAttributes*,
                  const TateCustomEditorObject* p, const TateCustomParagraph*) {
    if (p) got.push_back(ShownPicture::Of(*p));
  };
  im.Import(stream);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Type, TateRtfPicture::Enhanced);
  EXPECT_EQ(got[0].Bytes, emf);
  EXPECT_EQ(got[0].Width, 96);
  EXPECT_EQ(got[0].Height, 48);
  EXPECT_TRUE(got[0].Unscaled);
  EXPECT_EQ(got[1].Type, TateRtfPicture::Metafile);
  EXPECT_EQ(got[1].Width, 96);
  EXPECT_EQ(got[1].Height, 48);
  // The reader puts a 22-byte header of its own in front, so only the bytes after it have to equal
  // the original ones.
  EXPECT_EQ(std::vector<std::uint8_t>(got[1].Bytes.begin() + 22, got[1].Bytes.end()),
            std::vector<std::uint8_t>(metafile.Bytes.begin() + 22, metafile.Bytes.end()));
}

}  // namespace
}  // namespace pw::editor

namespace pw::editor {
namespace {

// Paragraph objects through export and import: bullets, numbers, alignment and indents.
TEST(RtfExport, ParagraphsRoundTrip) {
  // Alignment, numbering, number, first, left, right indent (pixels).
  const std::vector<TateRtfParagraph> paragraphs = {
      {0, 1, 1, -24, 100, 0},  // a bullet
      {0, 1, 1, -24, 100, 0},  // a bullet after a bullet
      {2, 2, 3, -20, 50, 10},  // numbered 3, centred
      {3, 0, 1, -20, 50, 10},  // justified, no numbering
      {1, 2, 12, 7, 50, 10},   // numbered 12, right
      {0, 0, 1, 0, 0, 0},      // back to indent 0
      {0, 1, 1, -24, 100, 5},  // a bullet
      {0, 1, 1, 0, 0, 0},      // a bullet after a bullet, back to indent 0
  };
  TMemoryStream stream;
  TateRTF_Exporter ex(stream, Courier());
  ex.ShowLineNumbers = false;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph p(paragraphs[i]);
    // For the first line NewLine is called with false: its format is written without a break, so
    // the text begins on line one and the reader still reports one paragraph for each entry of the
    // list.
    ex.NewLine(i > 0, &p);
    ex.WriteText(u"line " + Utf8ToWide(std::to_string(i)), nullptr, nullptr);
  }
  ex.Finish();
  stream.SetPosition(0);
  TateRTF_Importer im;
  std::vector<TateRtfParagraph> back;
  std::vector<std::string> texts;
  im.OnText = [&](TateCustomImporter*, WideStringView text, const TateCustomEditorAttributes*,
                  const TateCustomEditorObject*, const TateCustomParagraph* g) {
    if (g) back.push_back(g->ToRecord());
    else texts.push_back(WideToUtf8(text));
  };
  im.Import(stream);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7"}));
  ASSERT_EQ(back.size(), paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // The reader keeps the last number it read through paragraphs that have none, so after
    // "numbered 12" the following ones come back with 12 where the table says 1.
    if (paragraphs[i].Numbering != 2) back[i].Number = paragraphs[i].Number;  // a number only numbered ones carry
    EXPECT_EQ(back[i], paragraphs[i]) << i;
  }
}

// A picture shown at another size than its own carries its scale, so it comes back
// at that size; one shown at its own size is unscaled.
TEST(RtfExport, PictureObjectsKeepTheSizeTheyAreShownAt) {
  TateRtfPictureObject scaled;
  scaled.Picture().Image = graphics::Bitmap(4, 2, graphics::PixelFormat::Rgb24());
  scaled.SetWidth(8);
  scaled.SetHeight(3);
  // Both objects hold the same 4 by 2 bitmap and differ only in the size they are shown at.
  TateRtfPictureObject own(scaled.Picture());
  own.SetWidth(4);
  own.SetHeight(2);
  TateCustomEditorObject empty;  // no graphic: nothing written
  TMemoryStream stream;
  TateRTF_Exporter ex(stream, Courier());
  ex.ShowLineNumbers = false;
  ex.WriteText(u"", nullptr, &scaled);
  ex.WriteText(u"", nullptr, &empty);
  ex.WriteText(u"", nullptr, &own);
  ex.Finish();
  stream.SetPosition(0);
  const std::string text = ReadAllBytes(stream);
  // The scale is shown size over own size in percent: 8 / 4 gives 200 and 3 / 2 gives 150.
  EXPECT_NE(text.find("\\picw4\\pich2\\picscalex200\\picscaley150 "), std::string::npos) << text;
  stream.SetPosition(0);
  TateRTF_Importer im;
  std::vector<ShownPicture> got;
  im.OnText = [&](TateCustomImporter*, WideStringView, const TateCustomEditorAttributes*,
                  const TateCustomEditorObject* p, const TateCustomParagraph*) {
    if (p) got.push_back(ShownPicture::Of(*p));
  };
  im.Import(stream);
  // Three objects were written, but the one without a graphic leaves no trace, so two pictures
  // come back.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Width, 8);
  EXPECT_EQ(got[0].Height, 3);
  EXPECT_FALSE(got[0].Unscaled);
  // Scaling affects the shown size only; the graphic itself is still 4 pixels wide.
  EXPECT_EQ(got[0].GraphicWidth, 4);
  EXPECT_EQ(got[1].Width, 4);
  EXPECT_TRUE(got[1].Unscaled);
}

// The writer reads the attributes' values whatever their change masks say.
TEST(RtfExport, MasksDoNotMatter) {
  TateRtfAttributes r = CourierRecord();
  r.Style = kStyleBold;
  Attributes a(r);
  const std::string marked = Written([&](TateRTF_Exporter& ex) { ex.WriteText(u"x", &a, nullptr); });
  // The values stay as they are and only the record of what was changed is emptied, so the second
  // document must equal the first.
  a.ClearChangeMask();
  EXPECT_EQ(Written([&](TateRTF_Exporter& ex) { ex.WriteText(u"x", &a, nullptr); }), marked);
  // Two documents that both lacked the bold word would be equal too; this makes sure that it was
  // written.
  EXPECT_NE(marked.find("\\b\\nosupersub x"), std::string::npos) << marked;
}

}  // namespace
}  // namespace pw::editor
