// pwhost's "ui" command over the sample form (host/ui/ui_runner.h): its arguments and exit codes.
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/ui_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host {
namespace {

// `pwhost ui sample`: exit 2 for what does not parse (nothing run, no picture), 1 after the
// picture for a failed expect, 0 with the tree printed.
TEST(UiSampleCommandTest, ExitCodesAndThePicture) {
  const std::string png = ::testing::TempDir() + "pw_ui_sample.png";
  struct Case {
    std::vector<std::string> args;
    int code;
    bool picture;
    const char* says;
  } cases[] = {
      {{"sample", "--do", "type Edit1 Ann", "--do", "click GreetButton", "--png", png}, 0, true, "Hello, Ann"},
      {{"sample", "--do", "expect Edit1 Text Bob", "--png", png}, 1, true, "expected \"Bob\""},
      {{"sample", "--do", "click Edit1", "--do", "wait soon", "--png", png}, 2, false, "line 1, column 6"},
      {{"sample", "--size", "10x10"}, 2, false, "--size"},
      {{"sample", "--size", "299x150"},
       2,
       false,
       "--size takes WxH, whole numbers from 300x150 to 4000x4000, not \"299x150\""},
      {{"sample", "--size", "300x150", "--png", png}, 0, true, "GreetButton\tTButton\t210,8,80,25"},
      {{"other"}, 2, false, "pwhost ui: unknown subcommand \"other\": sample\nusage: pwhost ui sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::remove(png.c_str());
    const auto r =
        test::CaptureRun([&](std::FILE* out, std::FILE* err) { return RunPwhostCommand("ui", c.args, out, err); });
    EXPECT_EQ(r.code, c.code);
    const std::string text = r.out + r.err;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(std::ifstream(png).good(), c.picture);
  }
  std::remove(png.c_str());
}

// The fonts' scans come from the system's font caches: a run whose home is an empty folder, the
// user's cache folder left to its default there, leaves the folder empty. The text typed needs the
// fallback fonts too (CJK), whose configuration is made apart.
TEST(UiSampleCommandTest, WritesNothingIntoTheHome) {
  test::ScratchDir home, out;
  int code = -1;
  const std::string output = test::RunCommand(
      "env -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + home.Path().string() + "' '" +
          test::HostDir() + "/pwhost' ui sample --do 'type Edit1 你好' --png '" + out.Utf8File("sample.png") + "'",
      code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("text\tEdit1\t你好"), std::string::npos) << output;
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path()))
    written.push_back(entry.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
}

}  // namespace
}  // namespace pw::host
