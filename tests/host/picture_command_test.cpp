/*
 * Runs the find, compare and convert subcommands on small pictures in a scratch folder and checks
 * the exit code, both output streams and the files left behind. The pictures come from a computed
 * pattern, encoded as PNG or BMP and in some cases damaged, so expected positions and counts
 * follow from arithmetic. Most checks are tables of argument lists run one after another through
 * the same capturing helper. Exit code 0 stands for success, 1 for a negative answer or a picture
 * that cannot be processed, and 2 for wrong arguments.
 */
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/picture_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "graphics/bmp.h"
#include "graphics/png.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host {
namespace {

using Result = test::CapturedRun;

Result RunPicture(std::vector<std::string> args) {
  return test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("picture", args, out, err); });
}

// The colour depends only on x + dx and y + dy, so a shifted pattern equals the part of a larger
// one that starts at (dx, dy). With dx 40 and dy 30 the first pixel gets 120, 150 and 1200 % 251 =
// 196, just as pixel (40, 30) does unshifted. Up to a sum of 85 across and 51 down the first two
// channels stay within 255, so no two positions share a colour and an exact search has one
// possible match.
graphics::Bitmap Pattern(std::int32_t w, std::int32_t h, std::int32_t dx = 0, std::int32_t dy = 0) {
  graphics::Bitmap b(w, h, graphics::PixelFormat::Rgb24());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      b.SetPixel(x, y,
                 graphics::Argb(255, static_cast<std::uint32_t>((x + dx) * 3), static_cast<std::uint32_t>((y + dy) * 5),
                                static_cast<std::uint32_t>(((x + dx) * (y + dy)) % 251)));
  return b;
}

// The helper takes characters, so the bytes are viewed as such without a copy; zero bytes survive
// because the view carries its length.
void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  test::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The signature decides which format reads a file, whatever its extension: a damaged file's
// error names that format and the fault. Run-length BMP files load. What is not a regular
// file (a FIFO without a writer) is refused at once.
TEST(PictureCommand, LoadErrorsNameTheFormatOfTheSignature) {
  test::ScratchDir dir;
  std::vector<std::uint8_t> badPng = graphics::WritePng(Pattern(4, 4));
  // Skips the 8-byte signature, the chunk's 4-byte length and 4-byte type, and its 13 data bytes,
  // which gives index 29, the first CRC byte. Flipping its bits guarantees a mismatch while the
  // header fields stay valid.
  badPng[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
  // An 8-bit RLE8 file of 2 x 1 pixels: one run of two, then the end of the bitmap (cut off in
  // the damaged copy).
  std::vector<std::uint8_t> rle =
      graphics::WriteBmp(graphics::Bitmap(2, 1, graphics::PixelFormat::Indexed(8, {0, 0xFFFFFF})));
  // BMP rows are padded to a multiple of four bytes, so the single row of two 8-bit pixels fills
  // the last 4 bytes of the file.
  const std::size_t pixels = rle.size() - 4;
  rle.resize(pixels);
  // These four bytes replace exactly the four removed, so the sizes stored in the headers still
  // hold.
  rle.insert(rle.end(), {2, 1, 0, 1});
  // The compression field lies 16 bytes into the info header, which follows the 14-byte file
  // header. It is little-endian, so setting its low byte is enough.
  rle[14 + 16] = 1;  // compression: RLE8
  // Keeps the run 2, 1 and drops the end code 0, 1: all pixels are there, and only the missing end
  // is at fault.
  std::vector<std::uint8_t> badRle(rle.begin(), rle.end() - 2);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int code;
    std::string message;
  };
  // Each damaged file appears under its own extension and under the other format's, with the same
  // message expected both times.
  const Case cases[] = {
      {"bad.png", badPng, 1, "Bad PNG data: IHDR: CRC error"},
      {"bad-png.bmp", badPng, 1, "Bad PNG data: IHDR: CRC error"},
      {"bad.bmp", badRle, 1, "Bad BMP data: the RLE8 data ends before its end code"},
      {"bad-bmp.png", badRle, 1, "Bad BMP data: the RLE8 data ends before its end code"},
      {"none.png", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, 1, "starts with neither the BMP signature"},
      {"rle.bmp", rle, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir.Utf8File(c.name), c.bytes);
    const Result r = RunPicture({"convert", dir.Utf8File(c.name), dir.Utf8File("out.png")});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Never the other format's error.
    const char* other = c.message.rfind("Bad PNG", 0) == 0 ? "BMP data" : "PNG data";
    if (c.code != 0) {
      EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
    }
  }
  // Opening a FIFO for reading normally blocks until a writer appears, so a command that opened it
  // before checking its type would hang here.
  const std::string fifo = dir.Utf8File("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Result r = RunPicture({"convert", fifo, dir.Utf8File("out2.png")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("it is not a regular file"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out2.png"));
}

// What the picture's members refuse of the picture itself (a part outside it) is said with the
// member's name and the picture's message; a file that does not load is named.
TEST(PictureCommand, RefusalsNameTheMemberOrTheFile) {
  test::ScratchDir dir;
  const std::string hay = dir.Utf8File("hay.png");
  Write(hay, graphics::WritePng(Pattern(64, 48)));
  // The rectangle 70,0,5,5 is well formed but starts beyond the picture's 64 columns. That shows
  // only once the picture is loaded, hence exit code 1 and not 2.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"convert", hay, dir.Utf8File("out.png"), "--rect", "70,0,5,5"},
       "pwhost picture convert: GetRect: Invalid arguments.\n"},
      {{"find", dir.Utf8File("missing.png"), hay}, "pwhost picture find: cannot load " + dir.Utf8File("missing.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = RunPicture(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    // Compares only the start, since the message about a missing file may go on after its name.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.png"));
}

// A number out of its option's range, or a file to write in no format, is a wrong argument (exit 2)
// whose message names the option, what it takes and the value given, never a member's refusal.
TEST(PictureCommand, WrongNumbersNameTheOptionAndItsRange) {
  test::ScratchDir dir;
  const std::string hay = dir.Utf8File("hay.png");
  Write(hay, graphics::WritePng(Pattern(8, 8)));
  // In "0x5" the x separates width from height, so this is width 0 and height 5, below the minimum
  // of 1, and no hexadecimal number.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"find", hay, hay, "--colors", "300"},
       "pwhost picture find: --colors takes a whole number from 0 to 255, not \"300\"\n"},
      {{"compare", hay, hay, "--colors", "256"},
       "pwhost picture compare: --colors takes a whole number from 0 to 255, not \"256\"\n"},
      {{"compare", hay, hay, "--colors", "-1"},
       "pwhost picture compare: --colors takes a whole number from 0 to 255, not \"-1\"\n"},
      {{"find", hay, hay, "--pixels", "-3"},
       "pwhost picture find: --pixels takes a whole number from 0 to 2147483647, not \"-3\"\n"},
      {{"find", hay, hay, "--left", "x"},
       "pwhost picture find: --left takes a whole number from -2147483648 to 2147483647, not \"x\"\n"},
      {{"convert", hay, dir.Utf8File("o.png"), "--stretch", "0x5"},
       "pwhost picture convert: --stretch takes WxH, whole numbers from 1x1 to 2147483647x2147483647, not \"0x5\"\n"},
      {{"convert", hay, dir.Utf8File("o.png"), "--size", "-5x5"},
       "pwhost picture convert: --size takes WxH, whole numbers from 1x1 to 2147483647x2147483647, not \"-5x5\"\n"},
      {{"convert", hay, dir.Utf8File("o.png"), "--rect", "0,0,0,0"},
       "pwhost picture convert: --rect takes X,Y,W,H, whole numbers from -2147483648,-2147483648,1,1 to "
       "2147483647,2147483647,2147483647,2147483647, not \"0,0,0,0\"\n"},
      {{"convert", hay, dir.Utf8File("out.gif")},
       "pwhost picture convert: OUT takes a file's name that ends in \".bmp\", \".dib\" or \".png\" (the format "
       "written), not \"" +
           dir.Utf8File("out.gif") + "\"\n"},
      {{"compare", hay, hay, "--diff", dir.Utf8File("d.jpg")},
       "pwhost picture compare: --diff takes a file's name that ends in \".bmp\", \".dib\" or \".png\" (the "
       "format written), not \"" +
           dir.Utf8File("d.jpg") + "\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = RunPicture(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    // The option's own name must be used, not the name of the picture member's parameter behind
    // it.
    EXPECT_EQ(r.err.find("ColorTolerance"), std::string::npos) << r.err;
  }
  // The edges of the range are taken.
  EXPECT_EQ(RunPicture({"compare", hay, hay, "--colors", "255"}).code, 0);
  EXPECT_EQ(RunPicture({"find", hay, hay, "--colors", "0"}).code, 0);
}

TEST(PictureCommand, FindCompareAndConvert) {
  test::ScratchDir dir;
  const std::string hay = dir.Utf8File("hay.png"), needle = dir.Utf8File("needle.bmp");
  Write(hay, graphics::WritePng(Pattern(64, 48)));
  // This is the 5 x 4 part of the larger picture at (40, 30), stored in the other format so that a
  // match must rest on pixels, not file bytes.
  Write(needle, graphics::WriteBmp(Pattern(5, 4, 40, 30)));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // the start of what is printed
  };
  // The order matters: the first compare reads part.png, which the convert before it writes.
  // Starting at column 41 passes the only match at 40, while starting at 60 leaves 64 - 60 = 4
  // columns, too few for a width of 5. The 3072 differing pixels are all 64 x 48 of the larger
  // picture.
  const Case cases[] = {
      {{"find", hay, needle}, 0, "found: left 40, top 30, width 5, height 4\n"},
      {{"find", hay, needle, "--left", "41"}, 1, "not found: The image does not contain the sought-for image.\n"},
      {{"find", hay, needle, "--left", "60"}, 1, "not found: The sought-for image was larger than the one in which"},
      {{"find", hay, needle, "--colors", "300"}, 2, ""},
      {{"convert", hay, dir.Utf8File("part.png"), "--rect", "40,30,5,4"}, 0, ""},
      {{"compare", dir.Utf8File("part.png"), needle}, 0, "equal: 0 differing pixels, largest channel difference 0\n"},
      {{"compare", hay, needle, "--diff", dir.Utf8File("diff.bmp")}, 1, "different: 3072 differing pixels"},
      {{"convert", hay, dir.Utf8File("small.bmp"), "--stretch", "16x12", "--halftone"}, 0, ""},
      {{"convert", hay, dir.Utf8File("cut.bmp"), "--size", "10x5"}, 0, ""},
      {{"convert", hay, dir.Utf8File("x.gif")}, 2, ""},
      {{"convert", dir.Utf8File("missing.png"), dir.Utf8File("x.png")}, 1, ""},
      {{"find", hay}, 2, ""},
      {{"find", hay, needle, "--colors", "many"}, 2, ""},
      // A negative count is a wrong argument in both commands, never "not found" or "equal".
      {{"find", hay, hay, "--pixels", "-1"}, 2, ""},
      {{"compare", hay, hay, "--pixels", "-1"}, 2, ""},
      {{"find", hay, needle, "--colors", "-1"}, 2, ""},
      {{"compare", hay, needle, "--colors", "-5"}, 2, ""},
      {{"convert", hay, dir.Utf8File("y.png"), "--halftone"}, 2, ""},
      {{"shrink", hay, needle}, 2, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Result r = RunPicture(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    // Answers such as "not found" or "different" also exit with 1 but go to standard output; the
    // other failures must explain themselves on the error stream.
    if (c.code != 0 && c.out.empty()) {
      EXPECT_FALSE(r.err.empty());
    }
  }
  // The difference picture is written even though that compare ended with exit code 1.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "diff.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.gif"));
  // Reading the file back as BMP checks both that the extension chose the format and that the
  // stretch gave 16 x 12. The bytes must outlive the span, which only refers to them.
  const auto small = test::ReadFileBytes(dir.Utf8File("small.bmp"));
  const graphics::Bitmap b =
      graphics::ReadBmp(std::span(reinterpret_cast<const std::uint8_t*>(small.data()), small.size()));
  EXPECT_EQ(b.width(), 16);
  EXPECT_EQ(b.height(), 12);
}

}  // namespace
}  // namespace pw::host
