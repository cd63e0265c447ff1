// The stored data of a WebComparison element in an options node: versions 1 and 2, an empty
// page, damaged "HTMLB", defaults, the raw flag, non-Latin text; whitespace collapsing; the
// mode's words.
#include <gtest/gtest.h>

#include "checkpoints/compare/stored_page.h"
#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

// These tests feed a comparison element's stored data through an options node held in memory: some
// write it with WriteComparisonData and read it back, while others set single properties by hand
// to build states such as old, mismatched or damaged data. The fixture gives each of its tests a
// fresh root node, and steps within a test build on what earlier steps left there. One test goes
// through a real file instead, to see which fields survive when the page bytes are unusable. The
// last two tests need no node and check plain text helpers.
class StoredPage : public ::testing::Test {
 protected:
  // The name pool is started before the builder exists, and the destructor stops it last, so the
  // node's whole life lies inside the pool's.
  StoredPage() {
    StartOptionsNamePool();
    builder_ = CreateOptionsBuilder();
    OleCheck(builder_->GetRoot()->GetProperties(properties_.Put()));
  }
  // Both pointers are cleared by hand because members are destroyed only after this body ends,
  // which would release the node after the pool had stopped.
  ~StoredPage() override {
    properties_ = nullptr;
    builder_ = nullptr;
    StopOptionsNamePool();
  }
  ComPtr<IcvOptionsBuilder> builder_;
  ComPtr<IcvOptionsProperties> properties_;
};

TEST_F(StoredPage, WrittenDataReadsBack) {
  TWebCmpData data;
  data.mode = kCompareLinks | kCompareImages;
  // The emoji takes two UTF-16 units, so this page counts 15 units and 30 bytes. A length counted
  // in characters would give 14 and fail below.
  data.html = u"<p>č 中 \U0001F600</p>\r\n";
  data.sourcePage = u"Sys.Browser(\"chrome\").Page(\"*x.html\")";
  data.rawRetrieval = true;
  WriteComparisonData(properties_.Get(), data);
  std::int32_t length = 0, version = 0, size = 0;
  properties_->GetInteger(u"HTMLLength", -1, &length);
  properties_->GetInteger(u"VRS", -1, &version);
  properties_->GetBinarySize(u"HTMLB", &size);
  EXPECT_EQ(length, static_cast<std::int32_t>(data.html.size()));
  EXPECT_EQ(version, 2);
  EXPECT_EQ(size, 2 * length);
  const TWebCmpData back = ReadComparisonData(properties_.Get());
  EXPECT_EQ(back.mode, data.mode);
  EXPECT_EQ(back.html, data.html);
  EXPECT_EQ(back.sourcePage, data.sourcePage);
  EXPECT_TRUE(back.rawRetrieval);
}

TEST_F(StoredPage, VersionOneAndDefaults) {
  // Nothing stored: mode 1, empty page, no raw retrieval.
  TWebCmpData none = ReadComparisonData(properties_.Get());
  EXPECT_EQ(none.mode, 1);
  EXPECT_TRUE(none.html.empty() && none.sourcePage.empty());
  EXPECT_FALSE(none.rawRetrieval);
  // Nil properties: mode 0.
  EXPECT_EQ(ReadComparisonData(nullptr).mode, 0);

  // Without "VRS": the "HTML" string; "HTMLLength"/"HTMLB" ignored.
  properties_->SetString(u"HTML", u"<p>old</p>");
  // Under version 2 a length of 3 would need 6 bytes, so this single byte would raise if the pair
  // were looked at.
  properties_->SetInteger(u"HTMLLength", 3);
  properties_->SetBinary(u"HTMLB", "x", 1, 0);
  EXPECT_EQ(ReadComparisonData(properties_.Get()).html, u"<p>old</p>");
  // Version 2 with length 0: empty, "HTMLB" not read (it is damaged here).
  properties_->SetInteger(u"VRS", 2);
  // "HTMLB" still holds the one byte set above; a zero length must answer before the byte count is
  // compared.
  properties_->SetInteger(u"HTMLLength", 0);
  EXPECT_TRUE(ReadComparisonData(properties_.Get()).html.empty());
  // Saved as version 2 the old string no longer counts.
  TWebCmpData empty;
  empty.mode = 1;
  WriteComparisonData(properties_.Get(), empty);
  // Starting at -1 shows that the 0 was really reported; saving has replaced the stray byte with
  // an empty value.
  std::int32_t size = -1;
  properties_->GetBinarySize(u"HTMLB", &size);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(ReadComparisonData(properties_.Get()).html.empty());
}

TEST_F(StoredPage, RawRetrievalIsATruthValue) {
  // Both 1 and -1 count as true, so a reader that compared with just one of them would fail here.
  for (WordBool stored : {WordBool(0), WordBool(1), WordBool(-1)}) {
    properties_->SetBoolean(u"RawRetrieval", stored);
    EXPECT_EQ(ReadComparisonData(properties_.Get()).rawRetrieval, stored != 0) << stored;
  }
}

// What a damaged element's file still tells: the mode, the source page and the raw flag (never
// the page, whose bytes are what is damaged); nothing from a file that does not parse or is
// missing. The file is only read.
TEST_F(StoredPage, ADamagedFileStillTellsItsFields) {
  test::ScratchDir dir;
  // The page is damaged on purpose: length 7 needs 14 bytes, but 3C00 is only two. Mode 20 is 4 +
  // 16, links and inputs.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Nodes version=\"1\">\n"
      "\t<Node name=\"root\">\n\t\t<Prp name=\"htmlb\" type=\"H\" value=\"3C00\"/>\n"
      "\t\t<Prp name=\"htmllength\" type=\"I\" value=\"7\"/>\n"
      "\t\t<Prp name=\"mode\" type=\"I\" value=\"20\"/>\n"
      "\t\t<Prp name=\"rawretrieval\" type=\"B\" value=\"-1\"/>\n";
  const std::string whole = head +
                            "\t\t<Prp name=\"sourcepage\" type=\"S\" value=\"Sys.Page(&quot;x&quot;)\"/>\n"
                            "\t\t<Prp name=\"vrs\" type=\"I\" value=\"2\"/>\n\t</Node>\n</Nodes>\n";
  const std::string file = dir.Utf8File("Cmp1.pwWcm");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // file is read.
  std::ofstream(file, std::ios::binary) << whole;
  const auto fields = ReadComparisonFieldsOfFile(Utf8ToWide(file));
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->mode, kCompareInputs | kCompareLinks);
  EXPECT_EQ(fields->sourcePage, u"Sys.Page(\"x\")");
  EXPECT_TRUE(fields->rawRetrieval);
  EXPECT_TRUE(fields->html.empty());
  EXPECT_EQ(test::ReadFileBytes(file), whole);
  // Cutting 20 characters ends the text inside the last property's "type" attribute. The mode
  // before it is intact, yet no partial result is given.
  std::ofstream(file, std::ios::binary) << head.substr(0, head.size() - 20);
  EXPECT_FALSE(ReadComparisonFieldsOfFile(Utf8ToWide(file)).has_value());
  EXPECT_FALSE(ReadComparisonFieldsOfFile(dir.File("none.pwWcm")).has_value());
}

TEST_F(StoredPage, DamagedPageBytesRaise) {
  properties_->SetInteger(u"VRS", 2);
  // The byte count must be exactly twice the length: for 2 units, 3 bytes are one short and 5 one
  // over. For 3 units, 4 bytes form whole units but 6 are needed. A negative length is refused
  // even with no bytes.
  struct Case {
    std::int32_t length;
    std::int32_t bytes;
  } cases[] = {{2, 3}, {2, 5}, {3, 4}, {-1, 0}, {1, 0}};
  for (const auto& c : cases) {
    properties_->SetInteger(u"HTMLLength", c.length);
    const std::string bytes(static_cast<std::size_t>(c.bytes), 'a');
    properties_->SetBinary(u"HTMLB", bytes.data(), c.bytes, 0);
    EXPECT_THROW(ReadComparisonData(properties_.Get()), EDamagedComparisonData) << c.length << " " << c.bytes;
  }
  properties_->SetInteger(u"HTMLLength", 2);
  // Each unit is stored low byte first. The size is passed as 4 because the text contains zero
  // bytes and the literal adds another at its end.
  properties_->SetBinary(u"HTMLB", "a\0b\0", 4, 0);
  EXPECT_EQ(ReadComparisonData(properties_.Get()).html, u"ab");
}

TEST(StoredPageText, CollapseWhitespace) {
  // A mixed run of blanks, tabs and line ends inside the text becomes one space, while runs at
  // either end vanish, so text of whitespace alone becomes empty.
  struct Case {
    WideString in, out;
  } cases[] = {
      {u"  <p>a \r\n\t b</p>\n", u"<p>a b</p>"}, {u"", u""}, {u" \t\r\n", u""}, {u"x", u"x"}, {u"a  b  ", u"a b"}};
  for (const auto& c : cases) EXPECT_EQ(CollapseHtmlWhitespace(c.in), c.out);
}

TEST(StoredPageText, ModeWords) {
  // Bit 1 outranks the rest and bit 2 outranks the higher ones: 3 gives "entire", 6 gives
  // "structure". Otherwise the bits are listed, and one without a word is printed as its number,
  // so 36 = 4 + 32 gives "links,32".
  struct Case {
    std::int32_t mode;
    WideString words;
  } cases[] = {{0, u"none"},      {1, u"entire"}, {3, u"entire"},        {2, u"structure"},
               {6, u"structure"}, {4, u"links"},  {12, u"links,images"}, {28, u"links,images,inputs"},
               {36, u"links,32"}};
  for (const auto& c : cases) EXPECT_EQ(ModeWords(c.mode), c.words) << c.mode;
  std::int32_t mode = -1;
  EXPECT_TRUE(ParseModeWords(u"links,IMAGES", mode));
  EXPECT_EQ(mode, 12);
  EXPECT_TRUE(ParseModeWords(u"entire", mode));
  EXPECT_EQ(mode, 1);
  // An empty word is refused wherever it stands: alone, after a trailing comma or between two
  // commas.
  for (const char16_t* bad : {u"", u"links,", u"frames", u"links,,images"}) EXPECT_FALSE(ParseModeWords(bad, mode));
}

}  // namespace
}  // namespace pw::checkpoints
