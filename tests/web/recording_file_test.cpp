// The recording file and the host's recorder stand-in: the examples against their kept
// outputs, the writer's bytes through a second round, and bad files refused with a clear
// message and no output.
#include "host/recording_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/recorder.h"
#include "tests/support/scratch_dir.h"
#include "tests/web/recording_fixture.h"
#include "tools/pwhost/command_line.h"
#include "tests/support/build_paths.h"

namespace pw::web::test {
namespace {

// Each name stands for a pair in examples/recordings: name.json is the recording and name.txt the
// output kept for it. Both the test against the recorder and the one against the pwhost program go
// through this list, so a new name needs both files.
const char* const kExamples[] = {"activate",       "page_close",    "not_ready", "useless",
                                 "select_change",  "dbl_click",     "checkbox",  "refresh",
                                 "flash_combobox", "flash_tablist", "ie8_edit",  "simplification"};

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty text and no error; a lost kept output therefore shows up as a mismatch in the
// comparison.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceFile(const std::string& relative) { return pw::test::SourceDir() + "/" + relative; }

// What one recorder run left behind: its result code and the texts it wrote to its two streams.
struct RecorderRun {
  int result = 0;
  std::string out, err;
};

// The recorder writes to C streams, so two temporary files catch its output and are read back into
// strings once it has returned.
RecorderRun Record(host::TestHost& host, const host::RecorderRequest& request) {
  RecorderRun run;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  run.result = host::RunRecorder(host, request, out, err);
  // Pairs each stream with the string it fills, so both are read by the same loop.
  for (auto [file, text] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
    // The position is at the end after writing. Going back to the start is also what C requires
    // between writing to a stream and reading from it.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
    // Closing a tmpfile stream deletes its file.
    std::fclose(file);
  }
  return run;
}

// A host with the analyzer registered, as the recorder needs it. The analyzer is built on the
// host's manager, so it is declared after the host and released before it.
class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    analyzer = MakeObject<TpwWebEventAnalyzer>(host.Manager());
    OleCheck(host.Recording().Register(static_cast<IpwRecordingAnalyzer*>(analyzer.Get())));
  }
  // Removes the analyzer through the same interface pointer it was registered with.
  void TearDown() override { host.Recording().Remove(static_cast<IpwRecordingAnalyzer*>(analyzer.Get())); }

  host::TestHost host;
  ComPtr<TpwWebEventAnalyzer> analyzer;
  pw::test::ScratchDir scratch;
};

// Runs every example through the recorder in this process and checks two things: the printed
// output equals the kept one, and the rewritten recording survives another round of reading and
// writing.
TEST_F(Recorder, ExamplesGiveTheirKeptOutputs) {
  for (const char* name : kExamples) {
    // Each example gets its own host so that settings or log entries of one cannot reach the next.
    // The fixture's analyzer belongs to another host, so this one needs its own as well.
    host::TestHost fresh;
    auto own = MakeObject<TpwWebEventAnalyzer>(fresh.Manager());
    OleCheck(fresh.Recording().Register(static_cast<IpwRecordingAnalyzer*>(own.Get())));
    std::string file = SourceFile(std::string("examples/recordings/") + name + ".json");
    // The request names the recording to read, the file for the rewritten recording and the
    // language of the generated code.
    auto run = Record(fresh, {file, scratch.Utf8File(std::string(name) + ".json"), host::kJavaScriptLanguageKey});
    // The error text goes into the failure message, since the output alone would not say why a run
    // failed.
    EXPECT_EQ(run.result, 0) << name << ": " << run.err;
    // What it gave goes into the scratch folder beside the rewritten recording.
    std::ofstream(scratch.Utf8File(std::string(name) + ".txt"), std::ios::binary) << run.out;
    EXPECT_EQ(run.out, ReadAll(SourceFile(std::string("examples/recordings/") + name + ".txt"))) << name;
    // The rewritten recording reads back and writes the same bytes.
    std::string written = ReadAll(scratch.Utf8File(std::string(name) + ".json"));
    auto again = host::ParseRecording(written);
    // The rewritten file is compared with itself after a round trip and not with the example,
    // whose layout may differ from what the writer produces.
    EXPECT_EQ(host::WriteRecording(again.settings, *again.actions), written) << name;
    OleCheck(fresh.Recording().Remove(static_cast<IpwRecordingAnalyzer*>(own.Get())));
  }
}

// pwhost record as the README shows it: the program loads the module, whose "Web Testing" plug-in
// registers the analyzer, and prints the kept output of each example.
TEST(RecordCommand, ThroughTheModulesOwnPlugin) {
  for (const char* name : kExamples) {
    // The error stream is joined to the output, so a warning or error printed by the program also
    // breaks the comparison with the kept text.
    const std::string command = pw::test::HostDir() + "/pwhost record " +
                                SourceFile(std::string("examples/recordings/") + name + ".json") + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose waits for the program to end and returns its wait status. The output has been read to
    // its end before, so the program cannot be stuck on a full pipe.
    const int status = pclose(pipe);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first; a program
    // ended by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << out;
    EXPECT_EQ(out, ReadAll(SourceFile(std::string("examples/recordings/") + name + ".txt"))) << name;
  }
}

TEST_F(Recorder, VBScriptOutput) {
  // The comment's URL follows the host's scripting language, the code the requested one.
  OleCheck(host.Settings().FindSetting(host::kCurrentLanguageSetting)->put_Value(OleVariant(u"VBScript").Get()));
  auto run = Record(host, {SourceFile("examples/recordings/refresh.json"), "", host::kVBScriptLanguageKey});
  ASSERT_EQ(run.result, 0) << run.err;
  // Both VBScript marks are in this text: the apostrophe that starts the comment and the & that
  // joins the parts of the URL around the host variable.
  EXPECT_NE(run.out.find("' Please wait until download completes: \"http://\" & Project.Variables.Host & \"/?sid=1\""),
            std::string::npos)
      << run.out;
}

// A recording the reader must refuse and a part of the message it must give for it.
struct BadFile {
  const char* text;
  const char* message;
};

TEST_F(Recorder, BadFilesAreRefusedAndNothingIsWritten) {
  // The messages give the place of the error. The first text is 13 characters long and breaks off,
  // so the error is at column 14, just past its end. Later ones give a path such as
  // actions[0].kind. "00ff" is four hex digits, hence "2 given" where 1056 bytes are expected. The
  // parent loop is tried with an object that is its own parent and with two that name each other.
  const BadFile cases[] = {
      {"{\"actions\": [", "line 1, column 14"},
      {"{\"actions\": [{\"kind\": \"clik\"}]}", "actions[0].kind: unknown kind \"clik\""},
      {"{\"actions\": [{\"kind\": \"click\", \"object\": \"{00000000-0000-0000-0000-000000000009}\"}]}",
       "actions[0].object: unknown object {00000000-0000-0000-0000-000000000009}"},
      {"{\"actions\": [{\"kind\": \"click\", \"params\": {\"screen block\": {\"hex\": \"00ff\"}}}]}",
       "actions[0].params.screen block: a block of 1056 bytes expected, 2 given"},
      {"{\"actions\": [{\"kind\": \"click\", \"params\": {\"click count\": 3}}]}",
       "actions[0].params.click count: expected {\"hex\": ...} of 4 bytes"},
      {"{\"actions\": [{\"kind\": \"click\", \"params\": {\"x\": [1]}}]}", "actions[0].params.x: expected a number"},
      {"{\"actions\": [{\"kind\": \"click\", \"params\": {\"nope\": 1}}]}", "unknown parameter \"nope\""},
      {"{\"objects\": [{\"id\": \"{00000000-0000-0000-0000-000000000001}\", \"name\": \"a\", "
       "\"parent\": \"{00000000-0000-0000-0000-000000000001}\"}]}",
       "objects[0].parent: the parents form a loop"},
      {"{\"objects\": [{\"id\": \"{00000000-0000-0000-0000-000000000001}\", \"name\": \"a\", "
       "\"parent\": \"{00000000-0000-0000-0000-000000000002}\"}, {\"id\": \"{00000000-0000-0000-0000-000000000002}\", "
       "\"name\": \"b\", \"parent\": \"{00000000-0000-0000-0000-000000000001}\"}]}",
       "the parents form a loop"},
      {"{\"settings\": {\"Tested host\": 5}}", "settings.Tested host: expected a text"},
      {"{\"settings\": {\"Colour\": 5}}", "settings.Colour: unknown setting"},
      {"[]", "expected an object"},
      {"{\"objects\": [{\"id\": \"{00000000-0000-0000-0000-000000000001}\", \"name\": \"a\"}], \"actions\": "
       "[{\"kind\": "
       "\"set checked action\", \"target\": \"{00000000-0000-0000-0000-000000000001}\", \"params\": {\"checked\": "
       "\"yes\"}}]}",
       "actions[0].params.checked: expected true or false"},
      {"{\"actions\": [{\"kind\": \"click\", \"target\": \"{00000000-0000-0000-0000-000000000007}\"}]}",
       "actions[0].target: no listed object has the id {00000000-0000-0000-0000-000000000007}"},
  };
  for (const auto& c : cases) {
    // The output name is the same in each round. No round may create it, so one that does also
    // makes the rounds after it fail.
    std::string in = scratch.Utf8File("bad.json"), out = scratch.Utf8File("out.json");
    std::ofstream(in, std::ios::binary) << c.text;
    auto run = Record(host, {in, out, host::kJavaScriptLanguageKey});
    EXPECT_EQ(run.result, 1) << c.text;
    // A part of the message is enough, so text around it, such as the file's name, does not
    // matter.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The refusal must come before any code is printed, even when the beginning of the file was
    // readable.
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(out)) << c.text;
  }
  auto missing = Record(host, {scratch.Utf8File("none.json"), "", host::kJavaScriptLanguageKey});
  EXPECT_EQ(missing.result, 1);
  EXPECT_NE(missing.err.find("cannot be read"), std::string::npos);
  // What is not a regular file is refused at once: a FIFO without a writer, a folder.
  const std::string fifo = scratch.Utf8File("pipe.json");
  // Opening a FIFO for reading normally blocks until someone opens it for writing. A recorder that
  // opened it before looking at its type would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, scratch.Utf8File("")}) {
    auto run = Record(host, {path, "", host::kJavaScriptLanguageKey});
    EXPECT_EQ(run.result, 1) << path;
    EXPECT_NE(run.err.find("cannot be read: it is not a regular file"), std::string::npos) << run.err;
  }
}

// Uses a plain host and not the fixture, which would register an analyzer. The recording is one of
// the good examples, so the missing analyzer is what makes the run fail.
TEST(RecorderWithoutAnalyzer, SaysSoAndFails) {
  host::TestHost host;
  auto run = Record(host, {SourceFile("examples/recordings/checkbox.json"), "", host::kJavaScriptLanguageKey});
  EXPECT_EQ(run.result, 1);
  EXPECT_NE(run.err.find("no plug-in registered a recording analyzer"), std::string::npos);
}

TEST(RecordCommand, BadArgumentsExitWith2) {
  // The cases are no file at all, two files, a language that is not known and an option that is
  // not known.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"a.json", "b.json"}, {"a.json", "--language", "Perl"}, {"a.json", "--bogus"}}) {
    // The module path leads nowhere, so the exit code 2 has to come from looking at the arguments
    // and not from a loaded module.
    EXPECT_EQ(host::RunPwhostCommand("record", args, stdout, stderr, "/nonexistent/module.so"), 2);
  }
}

}  // namespace
}  // namespace pw::web::test
