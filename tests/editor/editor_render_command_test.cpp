// pwhost editor render, run in-process: the report, the picture and the errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <span>

#include "graphics/png.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/editor_command.h"

namespace pw::host {
namespace {

// Renders text files and hint windows to a PNG inside the test process, then checks the printed
// report and single pixels of the picture read back from disk. Run fills out and err anew for each
// call, and Picture decodes whatever the last successful run left at the path in png. Tests that
// expect a failure also check that no picture was written, which works only while no earlier run
// in the same test has made that file.
class EditorRenderCommandTest : public ::testing::Test {
 protected:
  std::string Write(const char* name, const std::string& bytes) {
    const std::string p = scratch.Utf8File(name);
    test::WriteFileBytes(p, bytes);
    return p;
  }
  int Run(const std::vector<std::string>& args) {
    const auto r = test::CaptureRun([&](std::FILE* o, std::FILE* e) { return RunPwhostCommand("editor", args, o, e); });
    out = r.out;
    err = r.err;
    return r.code;
  }
  graphics::Bitmap Picture() {
    const std::string bytes = test::ReadFileBytes(png);
    // The span only borrows the characters of bytes, so the string has to stay alive until ReadPng
    // has returned.
    return graphics::ReadPng(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // The top byte is masked off, so expectations are plain 24-bit colours.
  static std::uint32_t Rgb(const graphics::Bitmap& b, int x, int y) { return b.GetPixel(x, y) & 0xFFFFFF; }
  // Members are initialized in the order of declaration, and both dir and png are made from
  // scratch, so scratch has to stay first.
  test::ScratchDir scratch;
  const std::filesystem::path& dir = scratch.Path();
  std::string png = scratch.Utf8File("out.png"), out, err;
};

TEST_F(EditorRenderCommandTest, DefaultsReportAndPicture) {
  const auto file = Write("a.cpp", "int main() {\r\n  return 0;\r\n}\r\n");
  ASSERT_EQ(Run({"render", file, "--out", png, "--scheme", "cpp"}), 0) << err;
  // Three line breaks make four lines, the last one empty, hence rows 1 to 4.
  EXPECT_EQ(out, "size\t640\t480\ngutter\t31\nrows\t1\t4\n");
  const auto b = Picture();
  ASSERT_EQ(b.width(), 640);
  ASSERT_EQ(b.height(), 480);
  // The gutter is 31 pixels wide, so x 30 is its last column; the three heights show that the edge
  // runs over the whole picture, below the text too.
  for (int y : {0, 100, 479}) EXPECT_EQ(Rgb(b, 30, y), 0u) << "the gutter's edge at " << y;
  EXPECT_EQ(Rgb(b, 600, 300), 0xFFFFFFu);  // the window colour under no text
}

TEST_F(EditorRenderCommandTest, ViewSettings) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  const auto file = Write("a.txt", text);
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x100", "--top", "5", "--no-gutter"}), 0) << err;
  // Rows are 18 pixels high with the default font, so 100 pixels show five whole rows and part of
  // a sixth: 5 to 10.
  EXPECT_EQ(out, "size\t300\t100\ngutter\t0\nrows\t5\t10\n");
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x100", "--no-line-numbers", "--font", "Courier New:12"}),
            0)
      << err;
  EXPECT_EQ(out.substr(out.find("gutter")), "gutter\t31\nrows\t1\t5\n");  // two icons' room: 28 + 3
  // A stream selection of "ine" on line 2 (caret positions 2 to 5) in the highlight colour.
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x100", "--select", "2,2,5,2", "--margin", "200"}), 0)
      << err;
  const auto b = Picture();
  // Text starts two pixels right of the 31-pixel gutter. With cells of 8 by 18, the three selected
  // characters cover x 41 to 64 on the second row, which starts at y 18; the samples at 42 and 64
  // are inside and the one at 66 is just past the end.
  const int left = 33, cw = 8, h = 18;
  EXPECT_EQ(Rgb(b, left + cw + 1, h + 1), 0x3399FFu);
  EXPECT_EQ(Rgb(b, left + 4 * cw - 1, h + 1), 0x3399FFu);
  EXPECT_NE(Rgb(b, left + 4 * cw + 1, h + 1), 0x3399FFu);
  EXPECT_EQ(Rgb(b, left + 200, 90), 0x000000u) << "the margin inverts the white";
}

TEST_F(EditorRenderCommandTest, Errors) {
  const auto good = Write("a.txt", "x\n");
  EXPECT_EQ(Run({"render", (dir / "missing.txt").string(), "--out", png}), 1);
  EXPECT_NE(err.find("missing.txt"), std::string::npos) << err;
  // The explicit length keeps the NUL and what follows it; without it the string would end after
  // "ab".
  EXPECT_EQ(Run({"render", Write("bin.dat", std::string("ab\0cd", 5)), "--out", png}), 1);
  EXPECT_NE(err.find("not text"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(png));
  // The size is well formed, so this is no misuse (2) but a picture that fails to be made (1).
  EXPECT_EQ(Run({"render", good, "--out", png, "--size", "100000x100000"}), 1);
  EXPECT_NE(err.find("cannot be made"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(png));
  const std::vector<std::vector<std::string>> misused = {
      {"render", good},
      {"render", "--out", png},
      {"render", good, "--out", png, "--size", "0x10"},
      {"render", good, "--out", png, "--size", "10"},
      {"render", good, "--out", png, "--scheme", "cobra"},
      {"render", good, "--out", png, "--font", "Courier"},
      {"render", good, "--out", png, "--top", "0"},
      {"render", good, "--out", png, "--select", "1,1,2"},
      {"render", good, "--out", png, "--tabs", "4 2"},
      {"render", good, "--out", png, "--bogus"},
  };
  // The input file is good in each row that names one, so code 2 comes from the options. Values
  // that look close to valid are among them: --top counts from 1, so 0 is refused, and --select
  // needs four numbers.
  for (const auto& args : misused) {
    EXPECT_EQ(Run(args), 2) << args.back();
    EXPECT_FALSE(err.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST_F(EditorRenderCommandTest, HintPictureAndTrace) {
  ASSERT_EQ(Run({"hint", "one\ntwo lines", "--out", png, "--at", "1900,50", "--font", "Tahoma:8"}), 0) << err;
  // A search from the end limited to position 0 tests whether the output starts with the key.
  ASSERT_EQ(out.rfind("window\t", 0), 0u) << out;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "window\t%d\t%d\t%d\t%d", &x, &y, &w, &h), 4);
  // Asked for at x 1900, the window would pass the right edge at 1920 if it were wider than 20
  // pixels, so x gives way while y stays at 50.
  EXPECT_EQ(x + w, 1920) << "moved left to the work area's edge";
  EXPECT_EQ(y, 50);
  const auto b = Picture();
  EXPECT_EQ(b.width(), w);
  EXPECT_EQ(b.height(), h);
  // With --not-immediate the hint appears only at 550; the next run, without that option, shows it
  // at 0. Leaving at 120 does not hide it at once: the trace has it hidden at 150.
  ASSERT_EQ(Run({"hint", "x", "--trace", "700", "--not-immediate"}), 0) << err;
  EXPECT_EQ(out, "0\twaiting\n550\tshown\n");
  ASSERT_EQ(Run({"hint", "x", "--trace", "700", "--leave-at", "120"}), 0) << err;
  EXPECT_EQ(out, "0\twaiting\n0\tshown\n150\thidden\n");
  // A hint needs either a picture or a trace: neither and both are refused alike.
  EXPECT_EQ(Run({"hint", "x"}), 2);
  EXPECT_EQ(Run({"hint", "x", "--out", png, "--trace", "5"}), 2);
  EXPECT_EQ(Run({"hint", "--out", png}), 2);
  EXPECT_EQ(Run({"hint", "x", "--out", png, "--at", "1"}), 2);
  // Empty text is accepted as an argument but gives no window, hence 1. The separate file name
  // matters, as png already exists from the first run of this test.
  EXPECT_EQ(Run({"hint", "", "--out", (dir / "empty.png").string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

TEST_F(EditorRenderCommandTest, ControlOptions) {
  std::string text;
  // Line lengths cycle from 5 to 125 characters, so the longest are far wider than the 300-pixel
  // view.
  for (int i = 0; i < 60; ++i) text += std::string(static_cast<std::size_t>(i % 7) * 20 + 5, 'x') + "\r\n";
  const auto file = Write("c.txt", text);
  // The whole window: the client area, the 2-pixel edge and both bars.
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x200", "--window"}), 0) << err;
  // Here --size stays the client area and the frame is added around it, giving 321 by 221.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "size\t" + std::to_string(300 + 4 + 17) + "\t" + std::to_string(200 + 4 + 17));
  // Scrolling by codes, repeated: three pages down show later lines.
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x200", "--scroll", "pagedown:3", "--scroll", "up"}), 0)
      << err;
  // This makes the next check mean something: without a rows line at all, the absence of a first
  // row 1 would prove nothing.
  EXPECT_NE(out.find("rows\t"), std::string::npos);
  EXPECT_EQ(out.find("rows\t1\t"), std::string::npos) << out;
  // A disabled control shows its text greyed on the disabled colour (the button face), not blank.
  ASSERT_EQ(Run({"render", file, "--out", png, "--size", "300x200", "--disabled"}), 0) << err;
  const auto b = Picture();
  EXPECT_NE(Rgb(b, 150, 100), 0xFFFFFFu);
  std::set<std::uint32_t> colours;
  // The scan starts at x 40, right of the gutter, whose black edge at x 30 would otherwise spoil
  // the check for black. It covers the first two rows and part of the third, so background and
  // text both contribute colours.
  for (int y = 0; y < 40; ++y)
    for (int x = 40; x < 150; ++x) colours.insert(Rgb(b, x, y));
  EXPECT_GE(colours.size(), 2u) << "the text is drawn";
  EXPECT_EQ(colours.count(0x000000u), 0u) << "in grey, not black";
  // Bad values.
  EXPECT_EQ(Run({"render", file, "--out", png, "--scroll", "sideways"}), 2);
  EXPECT_EQ(Run({"render", file, "--out", png, "--scroll", "down:x"}), 2);
  EXPECT_EQ(Run({"render", file, "--out", png, "--caret", "0,1"}), 2);
}

}  // namespace
}  // namespace pw::host
