// Every pwhost command that writes a file, run on a real full volume (a private tmpfs filled to its
// last block, tests/support/private_volume.h), with its output missing and with an old one there:
// each ends with a failing exit naming the reason ("No space left on device"), keeps every old byte
// as it was and leaves nothing new behind, not even an empty file or folder. Each command runs in
// a folder of its own on the volume (a copy of the same project and old outputs), a few at a time,
// and the whole volume is compared before and after.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_volume.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::host {
namespace {

namespace fs = std::filesystem;

std::string ShellQuoted(const std::string& s) { return "'" + s + "'"; }

// A command that writes: its words after "pwhost" ({R}: its own folder on the full volume, which
// is also its current folder; {I}: the folder of its inputs, elsewhere), the exit it must end with
// and the environment it runs in.
struct WritingRow {
  std::string command;
  int code = 1;
  std::string env = "";
};

const char kUpdateLink[] =
    "'checkpointupdate://1|{01234567-89AB-CDEF-0123-456789ABCDEF}|{17BF34D0-AE47-4FF1-8EF5-3372ED65F4B0}|"
    "CheckpointData/d.html|D|'";

// The old outputs every folder holds (o.*, l.log, wdo/), beside the project P.pwp (items A and B,
// the accessibility checkpoint C, the comparison D with its update's data file, the folders F1 and
// F2 with A in F2) and the item file X/I.pwi. The n.* outputs and the other names are new.
const WritingRow kWritingRows[] = {
    {"run {I}/big.js --log {R}/l.log", 3},
    {"run {I}/big.js --log {R}/new.log", 3},
    {"run {I}/ide.js --project {R}/P.pwp --ide", 3},
    {"run {I}/picold.js --project {R}/P.pwp --ide", 3},
    {"run {I}/picnew.js --project {R}/P.pwp --ide", 3},
    {"record {I}/checkbox.json --out {R}/o.js"},
    {"record {I}/checkbox.json --out {R}/n.js"},
    {"options set {R}/o.xml a I 2"},
    {"options set {R}/n.xml a I 2"},
    {"picture compare {I}/g.png {I}/h.png --diff {R}/o.png"},
    {"picture compare {I}/g.png {I}/h.png --diff {R}/n.png"},
    {"picture convert {I}/g.png {R}/o.png"},
    {"picture convert {I}/g.png {R}/n.bmp"},
    {"editor save {I}/ok.txt {R}/o.txt --encoding utf16"},
    {"editor save {I}/ok.txt {R}/n.txt --encoding utf16"},
    {"editor render {I}/ok.txt --out {R}/o.png"},
    {"editor render {I}/ok.txt --out {R}/n.png"},
    {"editor replay {I}/ok.txt --script {I}/s.txt --save {R}/o.txt"},
    {"editor replay {I}/ok.txt --script {I}/s.txt --save {R}/n.txt"},
    {"editor replay {I}/ok.txt --script {I}/s.txt --out {R}/o.png"},
    {"editor replay {I}/ok.txt --script {I}/s.txt --out {R}/n.png"},
    {"editor hint hello --out {R}/o.png"},
    {"editor hint hello --out {R}/n.png"},
    {"project new {R}/Q.pwp Z"},
    {"project new {R}/sub/dir/Q.pwp Z"},
    {"project add {R}/P.pwp G"},
    {"project add-existing {R}/P.pwp {R}/X/I.pwi"},
    {"project remove {R}/P.pwp A --delete-files"},
    {"project rename {R}/P.pwp A A2"},
    {"project events {R}/P.pwp 'Web Testing Events'"},
    {"project folder {R}/P.pwp add F3"},
    {"project folder {R}/P.pwp rename F1 F4"},
    {"project folder {R}/P.pwp move F1 F2"},
    {"project folder {R}/P.pwp ref F1 B"},
    {"project folder {R}/P.pwp unref F2 A"},
    {"project folder {R}/P.pwp remove F2 --delete-files"},
    {"project item {R}/J.pwi"},
    {"project item {R}/A.pwi --rename K"},
    {"checkpoint add {R}/P.pwp accessibility E --page Sys.Page"},
    {"checkpoint add {R}/sub/R.pwp accessibility E --page Sys.Page"},
    {"checkpoint add {R}/P.pwp comparison E --page Sys.Page --html {I}/p.html"},
    {std::string("checkpoint update {R}/P.pwp ") + kUpdateLink},
    {"checkpoint edit {R}/P.pwp C --do 'click cbTitle'"},
    {"checkpoint edit {R}/P.pwp C --png {R}/o.png"},
    {"checkpoint edit {R}/P.pwp C --png {R}/n.png"},
    {"checkpoint create {R}/P.pwp accessibility --context 'WebTesting.C.Check(Sys.Page)' --do 'click Next' "
     "--do 'click Finish'"},
    {"checkpoint create {R}/P.pwp accessibility --context 'WebTesting.C.Check(Sys.Page)' --do 'click Next' "
     "--do 'click Finish' --png-dir {R}/pd"},
    {"ui sample --png {R}/o.png"},
    {"ui sample --png {R}/n.png"},
    {"forms sample --png {R}/o.png"},
    {"forms sample --png {R}/n.png"},
    {"wizard sample --png-dir {R}/wdo --do 'click Cancel'"},
    {"wizard sample --png-dir {R}/wd --do 'click Cancel'"},
    {"web settings", 1, "TMPDIR={R}"},
    {"pick --map 150,360", 1, "TMPDIR={R}"},
};

std::string FillWords(std::string text, const std::string& own, const std::string& inputs) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{R}", own}, {"{I}", inputs}})
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// What one command did: its exit, what it printed, and the changes on the volume in its folder.
struct WriteOutcome {
  int code = -1;
  std::string printed;
  std::string changes;
};

// Fields joined by a separator that no output holds: a record per row.
constexpr char kField = '\x1F', kRecord = '\x1E';

std::vector<WriteOutcome> ParseWriteOutcomes(const std::string& report, std::string& elsewhere) {
  std::vector<WriteOutcome> outcomes;
  std::size_t at = 0;
  while (at < report.size()) {
    const std::size_t end = report.find(kRecord, at);
    const std::string record = report.substr(at, end - at);
    at = end == std::string::npos ? report.size() : end + 1;
    std::vector<std::string> fields;
    for (std::size_t f = 0;;) {
      const std::size_t next = record.find(kField, f);
      fields.push_back(record.substr(f, next - f));
      if (next == std::string::npos) break;
      f = next + 1;
    }
    if (fields.size() == 2 && fields[0] == "elsewhere") {
      elsewhere = fields[1];
      continue;
    }
    if (fields.size() != 3) continue;
    outcomes.push_back({std::stoi(fields[0]), fields[1], fields[2]});
  }
  return outcomes;
}

// The inputs (outside the volume) and the folder every command gets a copy of.
void MakeWritingInputs(const std::string& inputs, const std::string& model, const std::string& pwhost,
                       const std::string& env) {
  test::WriteFileBytes(inputs + "/ok.txt", "ab\ncd\n");
  test::WriteFileBytes(inputs + "/s.txt", "key End\ntype \"x\"\n");
  std::string lines;
  for (int i = 0; i < 50; ++i) lines += "Log.Message(\"line " + std::to_string(i) + " of the log\");\n";
  test::WriteFileBytes(inputs + "/big.js", lines);
  test::WriteFileBytes(inputs + "/ide.js",
                       "var form = IDE.OpenEditor(\"C\");\nform.Control(\"cbTitle\").Checked = false;\n"
                       "IDE.CloseEditor(form);\n");
  for (const char* name : {"old", "new"})
    test::WriteFileBytes(inputs + "/pic" + name + ".js",
                         std::string("var form = IDE.OpenEditor(\"C\");\nform.SavePicture(\"") + name[0] +
                             ".png\");\nIDE.CloseEditor(form);\n");
  test::WriteFileBytes(inputs + "/p.html", "<html><body>a page</body></html>");
  fs::copy_file(test::SourceDir() + "/examples/recordings/checkbox.json", inputs + "/checkbox.json");
  fs::create_directories(model + "/CheckpointData");
  fs::create_directories(model + "/wdo");
  const std::string project = ShellQuoted(model + "/P.pwp");
  for (const std::string& command : {
           "editor render " + ShellQuoted(inputs + "/ok.txt") + " --out " + ShellQuoted(inputs + "/g.png"),
           "editor render " + ShellQuoted(inputs + "/s.txt") + " --out " + ShellQuoted(inputs + "/h.png"),
           "project new " + project + " A B",
           "checkpoint add " + project + " accessibility C --page Sys.Page",
           "checkpoint add " + project + " comparison D --page Sys.Page --html " + ShellQuoted(inputs + "/p.html"),
           "project folder " + project + " add F1",
           "project folder " + project + " add F2",
           "project folder " + project + " ref F2 A",
           "project item " + ShellQuoted(model + "/X/I.pwi"),
           "options set " + ShellQuoted(model + "/o.xml") + " a I 1",
       }) {
    int code = -1;
    const std::string out = test::RunCommand(env + " " + pwhost + " " + command, code);
    ASSERT_EQ(code, 0) << command << "\n" << out;
  }
  test::WriteFileBytes(model + "/CheckpointData/d.html", std::string("<\0p\0>\0", 6));
  for (const char* name : {"l.log", "o.js", "o.png", "o.txt", "wdo/1-Sample-who.png"})
    test::WriteFileBytes(model + "/" + name, std::string("the old bytes of ") + name + "\n");
}

TEST(FullVolume, EveryCommandThatWritesKeepsTheOldBytesAndLeavesNothingBehind) {
  test::ScratchDir scratch;
  const std::string inputs = scratch.Utf8File("in"), model = scratch.Utf8File("model"),
                    volume = scratch.Utf8File("volume"), config = scratch.Utf8File("config");
  for (const auto& folder : {inputs, model, volume, config}) fs::create_directories(folder);
  const std::string pwhost = ShellQuoted(test::HostDir() + "/pwhost"),
                    env = "env XDG_CONFIG_HOME=" + ShellQuoted(config);
  ASSERT_NO_FATAL_FAILURE(MakeWritingInputs(inputs, model, pwhost, env));

  const test::PrivateVolumeRun run = test::RunOnPrivateVolume(volume, 24 << 20, [&](const std::string& top) {
    std::string report;
    for (std::size_t i = 0; i < std::size(kWritingRows); ++i)
      fs::copy(model, top + "/" + std::to_string(i), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (const std::string why = test::FillVolume(top + "/.fill"); !why.empty())
      return std::string("elsewhere") + kField + "the volume was not filled: " + why + kRecord;
    const auto before = test::TreeEntries(top);
    std::vector<WriteOutcome> outcomes(std::size(kWritingRows));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < std::size(kWritingRows);) {
          const std::string own = top + "/" + std::to_string(i);
          const std::string line = "cd " + ShellQuoted(own) + " && " + env + " " +
                                   FillWords(kWritingRows[i].env, own, inputs) + " " + pwhost + " " +
                                   FillWords(kWritingRows[i].command, own, inputs);
          outcomes[i].printed = test::RunCommand(line, outcomes[i].code);
        }
      });
    for (auto& w : workers) w.join();
    std::string elsewhere;
    for (const auto& [name, what] : test::TreeChanges(before, test::TreeEntries(top))) {
      const std::size_t slash = name.find('/');
      const std::string first = name.substr(0, slash);
      const bool ofRow = slash != std::string::npos && !first.empty() &&
                         first.find_first_not_of("0123456789") == std::string::npos &&
                         std::stoul(first) < outcomes.size();
      (ofRow ? outcomes[std::stoul(first)].changes : elsewhere) += name + " " + what + "\n";
    }
    for (const WriteOutcome& o : outcomes)
      report += std::to_string(o.code) + kField + o.printed + kField + o.changes + kRecord;
    return report + "elsewhere" + kField + elsewhere + kRecord;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << "no private volume: " << run.skipped;
  ASSERT_TRUE(run.ended) << run.report;
  std::string elsewhere;
  const std::vector<WriteOutcome> outcomes = ParseWriteOutcomes(run.report, elsewhere);
  EXPECT_EQ(elsewhere, "");
  ASSERT_EQ(outcomes.size(), std::size(kWritingRows)) << run.report;
  for (std::size_t i = 0; i < std::size(kWritingRows); ++i) {
    SCOPED_TRACE(kWritingRows[i].command);
    const WriteOutcome& o = outcomes[i];
    EXPECT_EQ(o.code, kWritingRows[i].code) << o.printed;
    EXPECT_NE(o.printed.find("No space left on device"), std::string::npos) << "the reason is named:\n" << o.printed;
    EXPECT_EQ(o.changes, "") << "what changed on the volume in the command's folder\n" << o.printed;
  }
}

}  // namespace
}  // namespace pw::host
