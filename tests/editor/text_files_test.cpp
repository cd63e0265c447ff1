// The two text-file loaders (the wide string list and the line storage) and their saves:
// detection tables, byte-exact round trips, and unrecognised content that loses nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "editor/source/editor_source.h"
#include "editor/text/wide_strings.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

namespace pw::editor {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

struct Detection {
  const char* name;
  std::string bytes;
  int listEncoding;   // 3: not recognised
  int storeEncoding;  // 3: not recognised
  WideString listText;
  WideString storeText;
};

std::string Sniffed(std::size_t at, char c) {
  std::string s(12000, 'a');
  s[at] = c;
  return s;
}

const std::string kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\xC3\xA9";

std::vector<Detection> DetectionCases() {
  return {
      {"Utf16", Bytes({0xFF, 0xFE, 0x41, 0x00}), 0, 0, u"A", u"A"},
      {"Utf16OddByteDropped", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), 0, 0, u"A", u"A"},
      {"Utf8Mark", Bytes({0xEF, 0xBB, 0xBF, 0x41}), 1, 1, u"A", u"A"},
      {"Utf8MarkBadThirdByte", Bytes({0xEF, 0xBB, 0x41, 0x42}), 3, 1, u"", u"B"},
      {"Ansi", "AB", 2, 2, u"AB", u"AB"},
      {"AnsiHighBytes", Bytes({0x41, 0x80, 0xE9}), 2, 2, u"A\u20AC\u00E9", u"A\u20AC\u00E9"},
      {"ControlByte", Bytes({0x41, 0x42, 0x00}), 3, 3, u"", u"[Error]"},
      {"FirstTwoBytesNotTested", Bytes({0x01, 0x02, 0x41}), 2, 2, u"\u0001\u0002A", u"\u0001\u0002A"},
      {"OneByte", "A", 2, 2, u"A", u"A"},
      {"OneControlByte", Bytes({0x01}), 3, 3, u"", u"[Error]"},
      {"XmlDeclarationIsUtf8", kXml, 1, 2, Utf8ToWide(kXml), SystemCodePageToWide(kXml)},
      {"XmlSingleQuotesIsAnsi", "<?xml version='1.0' encoding='UTF-8'?>", 2, 2,
       u"<?xml version='1.0' encoding='UTF-8'?>", u"<?xml version='1.0' encoding='UTF-8'?>"},
      {"ControlAtWindowStart", Sniffed(2, '\x05'), 3, 3, u"", u"[Error]"},
      {"ControlAtWindowEnd", Sniffed(10001, '\x05'), 3, 3, u"", u"[Error]"},
      {"ControlPastWindow", Sniffed(10002, '\x05'), 2, 2, SystemCodePageToWide(Sniffed(10002, '\x05')),
       SystemCodePageToWide(Sniffed(10002, '\x05'))},
      {"TabsBreaksAnd26Pass", Bytes({0x41, 0x42, 0x09, 0x1A, 0x0D, 0x0A, 0x43}), 2, 2, u"AB\t\x1A\r\nC",
       u"AB\t\x1A\r\nC"},
  };
}

class DetectionTest : public ::testing::TestWithParam<Detection> {};

TEST_P(DetectionTest, WideStringList) {
  const Detection& c = GetParam();
  TWideStrings list;
  list.Add(u"old");
  list.LoadedFormat = teUtf16;
  const bool recognised = list.LoadFromBytes(c.bytes);
  EXPECT_EQ(recognised, c.listEncoding != 3);
  EXPECT_EQ(list.GetTextStr(), c.listText);
  EXPECT_EQ(list.LoadedFormat, c.listEncoding == 3 ? teUtf16 : c.listEncoding);
}

TEST_P(DetectionTest, LineStorage) {
  const Detection& c = GetParam();
  TateEditorSource source;
  auto& strings = source.Strings();
  strings.LoadedEncoding = teUtf8;
  const bool recognised = strings.LoadFromBytes(c.bytes);
  EXPECT_EQ(recognised, c.storeEncoding != 3);
  EXPECT_EQ(strings.GetText(), c.storeText);
  EXPECT_EQ(strings.LoadedEncoding, c.storeEncoding == 3 ? teUtf8 : c.storeEncoding);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectionTest, ::testing::ValuesIn(DetectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("pw_editor_files_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path Write(const char* name, const std::string& bytes) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static WideString Name(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }
  std::filesystem::path dir;
};

TEST_F(TextFileTest, SavesInEachFormatAfterEachKindOfLoad) {
  const std::string loads[] = {Bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, '\r', 0, '\n', 0, 'x', 0}),
                               "\xEF\xBB\xBFh\xC3\xA9\r\nx", "h\xE9\r\nx"};
  const std::string saves[] = {Bytes({0xFF, 0xFE, 'h', 0, 0xE9, 0, '\r', 0, '\n', 0, 'x', 0}),
                               "\xEF\xBB\xBFh\xC3\xA9\r\nx", "h\xE9\r\nx"};
  for (int load = 0; load < 3; ++load) {
    for (int save = 0; save < 4; ++save) {
      SCOPED_TRACE(::testing::Message() << "load " << load << " save " << save);
      const auto in = Write("in.txt", loads[load]);
      const auto out = dir / "out.txt";
      TWideStrings list;
      ASSERT_TRUE(list.LoadFromFile(Name(in)));
      list.SaveFormat = static_cast<TateTextEncoding>(save);
      list.SaveToFile(Name(out));
      EXPECT_EQ(Read(out), saves[save == 3 ? load : save]);
      TateEditorSource source;
      ASSERT_TRUE(source.Strings().LoadFromFile(Name(in)));
      source.Strings().SaveEncoding = static_cast<TateTextEncoding>(save);
      source.Strings().SaveToFile(Name(out));
      EXPECT_EQ(Read(out), saves[save == 3 ? load : save]);
    }
  }
}

TEST_F(TextFileTest, SaveWithKeepBeforeAnyLoadWritesUtf16) {
  TWideStrings list;
  list.SetTextStr(u"a");
  list.SaveFormat = teKeep;
  EXPECT_EQ(list.SaveToBytes(), Bytes({0xFF, 0xFE, 'a', 0}));
}

TEST_F(TextFileTest, MarklessUtf8RoundTripsByteForByteThroughAnsi) {
  std::string bytes = "caf\xC3\xA9 \xE2\x82\xAC\r\nline two\r\n";
  for (int b = 0x80; b < 0x100; ++b) bytes.push_back(static_cast<char>(b));
  const auto in = Write("utf8.txt", bytes);
  for (TateTextEncoding save : {teAnsi, teKeep}) {
    TateEditorSource source;
    ASSERT_TRUE(source.Strings().LoadFromFile(Name(in)));
    EXPECT_EQ(source.Strings().LoadedEncoding, teAnsi);
    source.Strings().SaveEncoding = save;
    EXPECT_EQ(source.Strings().SaveToBytes(), bytes);
    TWideStrings list;
    ASSERT_TRUE(list.LoadFromFile(Name(in)));
    list.SaveFormat = save;
    EXPECT_EQ(list.SaveToBytes(), bytes);
  }
}

// A UTF-16 file with an odd last byte keeps it: saved in the encoding found (or as UTF-16) it
// has every byte again, and a load of another file forgets it.
TEST_F(TextFileTest, Utf16OddTrailingByteIsKept) {
  const std::string bytes = Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, 0x7F});
  const std::string other = Bytes({0xFF, 0xFE, 'a', 0});
  for (TateTextEncoding save : {teKeep, teUtf16}) {
    TateEditorSource source;
    ASSERT_TRUE(source.Strings().LoadFromBytes(bytes));
    source.Strings().SaveEncoding = save;
    EXPECT_EQ(source.Strings().SaveToBytes(), bytes);
    ASSERT_TRUE(source.Strings().LoadFromBytes(other));
    EXPECT_EQ(source.Strings().SaveToBytes(), other);
    TWideStrings list;
    ASSERT_TRUE(list.LoadFromBytes(bytes));
    list.SaveFormat = save;
    EXPECT_EQ(list.SaveToBytes(), bytes);
    ASSERT_TRUE(list.LoadFromBytes(other));
    EXPECT_EQ(list.SaveToBytes(), other);
  }
}

TEST_F(TextFileTest, EmptyFileLoadsAsEmptyText) {
  const auto in = Write("empty.txt", "");
  TWideStrings list;
  list.Add(u"old");
  EXPECT_TRUE(list.LoadFromFile(Name(in)));
  EXPECT_EQ(list.GetCount(), 0);
  TateEditorSource source;
  source.Strings().SetText(u"old\r\ntext");
  EXPECT_TRUE(source.Strings().LoadFromFile(Name(in)));
  EXPECT_EQ(source.Strings().GetText(), u"");
}

TEST_F(TextFileTest, UnrecognisedLoadKeepsTheEncodingOfThePreviousLoad) {
  TateEditorSource source;
  auto& s = source.Strings();
  ASSERT_TRUE(s.LoadFromBytes("\xEF\xBB\xBFx"));
  EXPECT_FALSE(s.LoadFromBytes(Bytes({'a', 'b', 0})));
  EXPECT_EQ(s.GetText(), u"[Error]");
  s.SaveEncoding = teKeep;
  EXPECT_EQ(s.SaveToBytes(), "\xEF\xBB\xBF[Error]");
}

TEST_F(TextFileTest, MissingFileRaisesAndKeepsTheText) {
  TWideStrings list;
  list.Add(u"keep");
  EXPECT_THROW(list.LoadFromFile(Name(dir / "missing.txt")), EFOpenError);
  EXPECT_EQ(list.GetTextStr(), u"keep");
  TateEditorSource source;
  source.Strings().SetText(u"keep");
  EXPECT_THROW(source.Strings().LoadFromFile(Name(dir / "missing.txt")), EFOpenError);
  EXPECT_EQ(source.Strings().GetText(), u"keep");
}

TEST_F(TextFileTest, FailedSaveLeavesTheOldFile) {
  const auto target = Write("target.txt", "old");
  TWideStrings list;
  list.SetTextStr(u"new");
  EXPECT_THROW(list.SaveToFile(Name(dir / "no" / "such" / "folder.txt")), Exception);
  EXPECT_EQ(Read(target), "old");
}

// TextOfBytes is what a load and GetTextStr give, for any bytes: random contents of line breaks
// (CR, LF, CR LF, a CR at the end), marks, control bytes and letters, with a fixed seed.
TEST(WideStringsText, TextOfBytesIsTheLoadedListsText) {
  std::mt19937 random(66);
  const std::string pieces[] = {"\r",   "\n",       "\r\n", "\n\r", "a",        "bc",           " ",        "\t",
                                "\xE4", "\xC3\xA4", "\x01", "\0",   "\xFF\xFE", "\xEF\xBB\xBF", "\xEF\xBB", "x\r\r"};
  const std::string starts[] = {"", "\xFF\xFE", "\xEF\xBB\xBF", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = starts[random() % 4];
    const std::size_t count = random() % 12;
    for (std::size_t i = 0; i < count; ++i) bytes += pieces[random() % 16];
    TWideStrings list;
    const bool loaded = list.LoadFromBytes(bytes);
    WideString text = u"stale";
    EXPECT_EQ(TWideStrings::TextOfBytes(bytes, text), loaded) << round;
    EXPECT_EQ(text, loaded ? list.GetTextStr() : WideString()) << round;
  }
}

// The line breaks of a decoded text, joined without a list, are those SetTextStr and GetTextStr
// give (the pages the comparison decodes itself go through it).
TEST(WideStringsText, JoinedLineBreaksAreTheListsText) {
  std::mt19937 random(67);
  // Runs long enough to be searched several units at a time, breaks at every offset in them.
  const std::u16string pieces[] = {u"\r", u"\n", u"\r\n",   u"\n\r",  u"a",         u"bc",
                                   u" ",  u"\t", u"\u00E4", u"x\r\r", u"defghijkl", u"mnopqrstuvwxyz0"};
  for (int round = 0; round < 3000; ++round) {
    WideString text;
    const std::size_t count = random() % 24;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % 12];
    TWideStrings list;
    if (!text.empty()) list.SetTextStr(text);
    WideString joined = text;
    TWideStrings::JoinLineBreaks(joined);
    EXPECT_EQ(joined, list.GetTextStr()) << round;
  }
}

// The text's lone line breaks counted as it arrives in chunks of random sizes (a CR LF may be
// cut between two chunks), then the text decoded with that count.
WideString DecodedWithCountedBreaks(const std::string& bytes, std::mt19937& random) {
  TLoneLineBreaks counted;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size =
        std::min<std::size_t>(bytes.size() - at, random() % 3 == 0 ? random() % 3 : random() % 5000);
    counted.Add(std::string_view(bytes).substr(at, size));
    at += size;
  }
  return TWideStrings::DecodeUtf8JoiningLineBreaks(bytes, &counted);
}

// The text decoded as it arrives in chunks of random sizes (a sequence or a CR LF may be cut
// between two chunks), its length told at the start or not.
WideString DecodedAsItArrives(const std::string& bytes, std::mt19937& random, std::size_t largest = 5000) {
  TUtf8JoiningDecoder decoder(random() % 2 == 0 ? bytes.size() : 0);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size =
        std::min<std::size_t>(bytes.size() - at, random() % 3 == 0 ? random() % 3 : random() % largest);
    decoder.Add(std::string_view(bytes).substr(at, size));
    at += size;
  }
  WideString text = decoder.Finish();
  EXPECT_LE(text.capacity() - text.size(), text.size() / 8 + 64) << "room held over the text";
  return text;
}

// A UTF-8 page decoded with its line breaks joined in one pass is the decoded text with its
// breaks joined, whatever bytes it holds (sequences cut short by a break, a CR at the end), and
// so it is with its breaks counted as it arrived in chunks, and decoded as it arrived.
TEST(WideStringsText, DecodedAndJoinedInOnePassIsDecodedThenJoined) {
  std::mt19937 random(68);
  const std::string pieces[] = {"\r",
                                "\n",
                                "\r\n",
                                "\n\r",
                                "a",
                                "\xC3\xA4",
                                "\xC3",
                                "\xE2\x82",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "x\r\r",
                                "\xED\xA0\x80",
                                "abcdefghijk",
                                "lmnopqrstuvwxyz01"};
  for (int round = 0; round < 3030; ++round) {
    std::string bytes;
    // The last rounds are long (up to 400 KB): they are decoded in runs, cut where the bytes allow.
    const std::size_t count = round < 3000 ? random() % 24 : random() % 40000;
    for (std::size_t i = 0; i < count; ++i) bytes += pieces[random() % 14];
    WideString expected = DecodeUtf8(bytes);
    TWideStrings::JoinLineBreaks(expected);
    EXPECT_EQ(TWideStrings::DecodeUtf8JoiningLineBreaks(bytes), expected) << round;
    EXPECT_EQ(DecodedWithCountedBreaks(bytes, random), expected) << round;
    EXPECT_EQ(DecodedAsItArrives(bytes, random, round < 3000 ? 5000 : 60000), expected) << round;
  }
  // An ASCII text gives a unit a byte and one more a lone break: its string is made once, of
  // exactly that size (the breaks counted right across blocks, however many there are).
  const std::string ascii[] = {"\r", "\n", "\r\n", "\n\r", "a", "x\r\r", "abcdefghijk", "lmnopqrstuvwxyz01"};
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const std::size_t count = round < 300 ? 4 + random() % 60 : random() % 30000;
    for (std::size_t i = 0; i < count; ++i) bytes += ascii[random() % 8];
    WideString expected = DecodeUtf8(bytes);
    TWideStrings::JoinLineBreaks(expected);
    const WideString decoded = TWideStrings::DecodeUtf8JoiningLineBreaks(bytes);
    EXPECT_EQ(decoded, expected) << round;
    if (decoded.size() > 2 * WideString().capacity()) {
      EXPECT_EQ(decoded.capacity(), decoded.size()) << round;
    }
    EXPECT_EQ(DecodedAsItArrives(bytes, random), expected) << round;
    const WideString counted = DecodedWithCountedBreaks(bytes, random);
    EXPECT_EQ(counted, expected) << round;
    if (counted.size() > 2 * WideString().capacity()) {
      EXPECT_EQ(counted.capacity(), counted.size()) << round;
    }
  }
  // Long texts whose runs cannot end anywhere: after a CR that a LF follows, inside sequences,
  // or nowhere for longer than a run.
  const auto repeated = [](const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string longTexts[] = {
      repeated("\r\n", 20000),      "a" + repeated("\r\n", 20000),     repeated("\xC3\xA4", 20000) + "\r",
      repeated("\r", 40000) + "\n", repeated("\xE2\x82", 15000) + "b", repeated("\n\xF0\x9F\x98\x80\r", 9000)};
  for (const std::string& bytes : longTexts) {
    WideString expected = DecodeUtf8(bytes);
    TWideStrings::JoinLineBreaks(expected);
    EXPECT_TRUE(TWideStrings::DecodeUtf8JoiningLineBreaks(bytes) == expected) << bytes.size();
    EXPECT_TRUE(DecodedWithCountedBreaks(bytes, random) == expected) << bytes.size();
    EXPECT_TRUE(DecodedAsItArrives(bytes, random, 60000) == expected) << bytes.size();
  }
}

}  // namespace
}  // namespace pw::editor
