// Text measurement on the DejaVu fonts: names map to faces, widths and line
// heights.
#include "editor/text/font_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"

namespace pw::editor {
namespace {

// A substituted font keeps two identities: Name() answers the name asked for, in its original
// case, while File() is the face that was really loaded. Wingdings has no match here and lands on
// DejaVuSans.ttf.
TEST(TextMeasure, NamesMapToDejaVuFacesAndKeepTheirName) {
  struct Case {
    const char16_t* name;
    bool bold;
    const char* file;
  } cases[] = {
      {u"Arial", false, "DejaVuSans.ttf"},
      {u"tahoma", false, "DejaVuSans.ttf"},
      {u"Times New Roman", false, "DejaVuSerif.ttf"},
      {u"Courier New", false, "DejaVuSansMono.ttf"},
      {u"Courier New", true, "DejaVuSansMono-Bold.ttf"},
      {u"Wingdings", false, "DejaVuSans.ttf"},
      // A family of the font folder is itself, by its name in any case.
      {u"DejaVu Serif", false, "DejaVuSerif.ttf"},
      {u"dejavu sans mono", true, "DejaVuSansMono-Bold.ttf"},
      {u"DejaVu Sans", false, "DejaVuSans.ttf"},
  };
  for (const Case& c : cases) {
    ui::FontSpec spec;
    spec.Name = c.name;
    spec.Bold = c.bold;
    ui::MeasuredFont font(spec);
    EXPECT_EQ(font.Name(), c.name);
    const std::string& f = font.File();
    // Only the part after the last slash is compared, so the font folder's location doesn't
    // matter. Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
    // string.
    EXPECT_EQ(f.substr(f.rfind('/') + 1), c.file);
  }
}

// The names that are drawn as themselves (the table's and the font folder's families) are known;
// any other falls back to DejaVu Sans and is not.
TEST(TextMeasure, KnownNamesAreTheTablesAndTheFolders) {
  for (const char16_t* name : {u"Arial", u"tahoma", u"MS Shell Dlg 2", u"Times New Roman", u"COURIER NEW",
                               u"DejaVu Sans", u"dejavu serif", u"DejaVu Sans Mono", u"DejaVu Sans Condensed"})
    EXPECT_TRUE(ui::FontNameKnown(name)) << WideToUtf8(name);
  // The near misses show that a name must match in full: a size suffix, a trailing blank or a bare
  // prefix of a family is not known, though case is ignored.
  for (const char16_t* name : {u"Wingdings", u"Nonexistent Font", u"", u"DejaVu Sans:10", u"DejaVu Sans ", u"DejaVu"})
    EXPECT_FALSE(ui::FontNameKnown(name)) << WideToUtf8(name);
  const std::vector<std::string> names = ui::KnownFontNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* name : {"Arial", "Courier New", "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Tahoma"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // The list and the lookup must agree: a name that is offered but not known would be drawn in the
  // fallback face.
  for (const auto& name : names) EXPECT_TRUE(ui::FontNameKnown(Utf8ToWide(name))) << name;
}

TEST(TextMeasure, NoFontsIsAClearError) {
  ui::FontSpec spec;
  EXPECT_EQ(ui::FontFileFor(spec).substr(ui::FontFileFor(spec).rfind('/') + 1), "DejaVuSans.ttf");
  // Caught by hand because the message is checked too. FAIL() leaves the test at once if nothing
  // was thrown.
  try {
    ui::FontFileFor(spec, "/nonexistent/fonts");
    FAIL() << "no error";
  } catch (const ui::FontError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("no fonts: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("/nonexistent/fonts"), std::string::npos) << e.what();
  }
}

TEST(TextMeasure, WidthsAndHeights) {
  ui::FontSpec mono{u"Courier New", 10, false, false};
  ui::MeasuredFont m(mono);
  // 10 points at 96 dots per inch are 10 * 96 / 72 = 13.3, hence 13 whole pixels.
  EXPECT_EQ(m.PixelSize(), 13);
  for (char16_t c : std::u16string(u"iW .\u00e9")) EXPECT_EQ(m.CharWidth(c), 8) << static_cast<int>(c);
  EXPECT_EQ(m.TextWidth(u"hello"), 40);
  EXPECT_EQ(m.TextWidth(u""), 0);
  ui::MeasuredFont sans(ui::FontSpec{u"Arial", 10, false, false});
  EXPECT_LT(sans.CharWidth(u'i'), sans.CharWidth(u'W'));
  // Widths simply add up, with no kerning between neighbours.
  EXPECT_EQ(sans.TextWidth(u"iW"), sans.CharWidth(u'i') + sans.CharWidth(u'W'));
  EXPECT_GT(m.Height(), m.PixelSize());
  EXPECT_GT(m.AverageCharWidth(), 0);
}

// Exact pixel values, so other font files or another rounding of the advances will change them.
// The fixed-pitch row can be checked by hand: 12 characters * 8 = 96.
TEST(TextMeasure, DejaVuAtTenPoints) {
  struct Case {
    const char16_t* name;
    int height, average, i, w, hello;
  } cases[] = {
      {u"Arial", 15, 7, 4, 13, 78},
      {u"Times New Roman", 15, 7, 4, 13, 80},
      {u"Courier New", 15, 8, 8, 8, 96},
  };
  for (const Case& c : cases) {
    ui::MeasuredFont f(ui::FontSpec{c.name, 10, false, false});
    EXPECT_EQ(f.Height(), c.height) << f.File();
    EXPECT_EQ(f.AverageCharWidth(), c.average) << f.File();
    EXPECT_EQ(f.CharWidth(u'i'), c.i) << f.File();
    EXPECT_EQ(f.CharWidth(u'W'), c.w) << f.File();
    EXPECT_EQ(f.TextWidth(u"Hello, world"), c.hello) << f.File();
  }
}

TEST(FontManager, CacheLineHeightAndArial) {
  TateFontManager fm;
  // Before a font is set the measurements answer 0 instead of failing.
  EXPECT_EQ(fm.LineHeight(), 0);
  EXPECT_EQ(fm.CharWidth(u'a', false), 0);
  ui::FontSpec small{u"Arial", 6, false, false};
  fm.SetFont(&small);
  EXPECT_EQ(fm.LineHeight(), 18);  // a small font still gets 18
  EXPECT_TRUE(fm.FontIsArial());
  ui::FontSpec big{u"Courier New", 20, false, false};
  fm.SetFont(&big);
  // The line height comes from the bold face plus one pixel, even though the font set is regular.
  ui::MeasuredFont bold(ui::FontSpec{u"Courier New", 20, true, false});
  EXPECT_EQ(fm.LineHeight(), bold.Height() + 1);
  EXPECT_FALSE(fm.FontIsArial());
  EXPECT_EQ(fm.TextWidth(u"", false, true), 0);
  EXPECT_EQ(fm.TextWidth(u"abc", false, false), fm.TextWidth(u"abc", false, true));
  // Three times one glyph holds only because the font is fixed-pitch.
  EXPECT_EQ(fm.TextWidth(u"abc", true, true), 3 * fm.CharWidth(u'a', true));
  // Null is allowed and takes the manager back to its empty state, without the minimum height of
  // 18.
  fm.SetFont(nullptr);
  EXPECT_EQ(fm.AverageWidth(), 0);
  EXPECT_EQ(fm.LineHeight(), 0);
}

TEST(FontManager, WideGlyphsKeepTheirWidth) {
  // 500 points: glyphs wider than 255 pixels.
  ui::FontSpec huge{u"Courier New", 500, false, false};
  TateFontManager fm;
  fm.SetFont(&huge);
  ui::MeasuredFont m(huge);
  // Makes sure the glyph really exceeds what 8 bits hold; otherwise the next check would pass even
  // with widths cut to a byte.
  EXPECT_GT(m.CharWidth(u'W'), 255);
  EXPECT_EQ(fm.CharWidth(u'W', false), m.CharWidth(u'W'));
}

}  // namespace
}  // namespace pw::editor
