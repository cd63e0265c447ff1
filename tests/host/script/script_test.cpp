// Test scripts on the host: late-bound calls into host and module objects, results, errors with
// file and line, the log; and pwhost run on the shipped example.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/automation/automation.h"
#include "core/automation/rect.h"
#include "host/script/script_engine.h"
#include "host/test_host.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/modules.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw {
namespace {

using test::HostDir;
using test::RunCommand;

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module's own library describes its script objects (the rectangle among them); its
    // thunks are registered as the module registers them at its start.
    RegisterInterfaceThunks(pwWebTestingInterfaceThunks());
    TypeLibraries()->Add(LoadTypeLibraryChecked(Utf8ToWide(HostDir() + "/pwOpenApps2.so")).Get());
    rect = MakeObject<TpwRect>(TRect{10, 20, 110, 70});
    host.RuntimeObjects().Register(u"Rect", rect->Dispatch());
    auto process = host.Sys().AddChild(u"Process", {OleVariant(u"notepad")});
    process->AddChild(u"Window", {OleVariant(u"Notepad"), OleVariant(1)});
  }
  bool Run(const std::string& source) { return engine.Run("test.js", source, error); }
  std::vector<WideString> Texts() {
    std::vector<WideString> r;
    for (const auto& e : host.Log().Entries()) r.push_back(e.text);
    return r;
  }

  host::TestHost host;
  ComPtr<TpwRect> rect;
  host::ScriptEngine engine{host.RuntimeObjects()};
  host::ScriptError error;
};

TEST_F(Scripts, CallIntoObjectsAndGetValuesBack) {
  ASSERT_TRUE(Run(R"(
    Log.Message("width " + Rect.Width + ", height " + Rect.Height);
    Rect.Left = 60;
    Log.Message("after moving: " + Rect.Width);
    var w = Sys.Child(0).Child(0);
    Log.Message(w.FullName, w.Name);
    Log.Message(typeof Sys.Child + " " + (Sys.Child(0).Parent.Name === Sys.Name));
    Log.Warning("Grüße \u2713", undefined, 100);
  )")) << error.Text();
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"width 100, height 50", u"after moving: 50",
                                              u"Sys.Process(\"notepad\").Window(\"Notepad\", 1)", u"function true",
                                              u"Grüße \u2713"}));
  std::int32_t left = 0;
  rect->get_Left(&left);
  EXPECT_EQ(left, 60);
  auto entries = host.Log().Entries();
  EXPECT_EQ(entries[2].additionalText, u"Window(\"Notepad\", 1)");
  EXPECT_EQ(entries[4].priority, 100);
  EXPECT_EQ(entries[4].kind, host::LogEntry::Warning);
}

// A project's runtime objects join the globals (and win over the host's of the same name);
// Evaluate answers an expression's value over them, an object as its IDispatch.
TEST_F(Scripts, ProjectObjectsAndEvaluatedExpressions) {
  const GUID project = MakeGuid("{0A1B2C3D-0000-4000-8000-00000000C0DE}");
  auto other = MakeObject<TpwRect>(TRect{0, 0, 7, 3});
  host.RuntimeObjects().Register(u"Rect", other->Dispatch(), project);
  host.RuntimeObjects().Register(u"Shape", other->Dispatch(), project);
  host::ScriptEngine projectEngine(host.RuntimeObjects());
  projectEngine.SetProject(project);
  ASSERT_TRUE(projectEngine.Run("p.js", "Log.Message(Rect.Width + ' ' + Shape.Height);", error)) << error.Text();
  EXPECT_EQ(Texts().back(), u"7 3");
  OleVariant value;
  ASSERT_TRUE(projectEngine.Evaluate("Shape.Width * 2", value, error)) << error.Text();
  EXPECT_EQ(value.AsInt(), 14);
  ASSERT_TRUE(projectEngine.Evaluate("Sys.Child(0)", value, error)) << error.Text();
  EXPECT_EQ(value.Type(), VT_DISPATCH);
  EXPECT_FALSE(projectEngine.Evaluate("Nothing.Here", value, error));
  EXPECT_NE(error.message.find(u"Nothing"), WideString::npos) << WideToUtf8(error.message);
  // Without the project the host's own objects answer.
  ASSERT_TRUE(Run("Log.Message(String(Rect.Width) + ' ' + typeof Shape);")) << error.Text();
  EXPECT_EQ(Texts().back(), u"100 undefined");
}

TEST_F(Scripts, FailedCallsRaiseErrorsTheScriptCanReport) {
  ASSERT_TRUE(Run(R"(
    try { Sys.Child(5); } catch (e) { Log.Error(e.message, "number " + (e.number >>> 0).toString(16)); }
    try { Rect.Width = 3; } catch (e) { Log.Error("read-only: " + e.message); }
    try { Rect.Left = "wide"; } catch (e) { Log.Error("bad value: " + e.message); }
    try { Rect.Nothing(); } catch (e) { Log.Error(e.message); }
    Log.Message("errors: " + Log.ErrCount);
  )")) << error.Text();
  auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].text, u"The object has no child with index 5");
  EXPECT_EQ(entries[0].additionalText, u"number 80070057");  // the callee's code, not DISP_E_EXCEPTION
  EXPECT_EQ(entries[1].text.rfind(u"read-only: ", 0), 0u);
  EXPECT_EQ(entries[2].text, u"bad value: Type mismatch");
  EXPECT_EQ(entries[3].text, u"Object doesn't support this property or method: Nothing");
  EXPECT_EQ(entries[4].text, u"errors: 4");
}

// A node's own members as a script reaches them: a method runs only when it is called (reading
// it gives a function; a put is refused), a property function at each read; a member that
// yields to slices is the slice's while a slice answers its name, the node's own before; the
// other own members come before the slices.
TEST_F(Scripts, MethodsRunWhenCalledAndYieldingMembersGiveWayToSlices) {
  auto node = host.Sys().AddChild(u"Page");
  std::vector<WideString> calls;
  node->SetMethod(u"Go", [&](std::vector<OleVariant>& args) {
    calls.push_back(args.empty() ? WideString(u"-") : args[0].AsString());
    return OleVariant(static_cast<std::int32_t>(args.size()));
  });
  int reads = 0;
  node->SetMember(u"Count", [&](std::vector<OleVariant>&) { return OleVariant(++reads); });
  node->SetMember(u"Width", [](std::vector<OleVariant>&) { return OleVariant(-1); });
  node->YieldToSlices(u"Width");
  node->SetMember(u"Height", [](std::vector<OleVariant>&) { return OleVariant(-2); });
  const char* sizes = R"(
    var page = Sys.Child(1);
    Log.Message("size " + page.Width + " " + page.Height);
  )";
  ASSERT_TRUE(Run(R"(
    var page = Sys.Child(1);
    var go = page.Go;
    Log.Message(typeof go);
    Log.Message("args " + page.Go("there", 2));
    Log.Message("count " + page.Count + " " + page.Count);
    try { page.Go = 3; } catch (e) { Log.Message("put refused"); }
  )")) << error.Text();
  EXPECT_EQ(calls, std::vector<WideString>{u"there"});  // the read ran nothing
  ASSERT_TRUE(Run(sizes)) << error.Text();
  OleCheck(node->AddExtension(IpwRect::iid, rect->Dispatch(), GUID_NULL, 0));
  ASSERT_TRUE(Run(sizes)) << error.Text();
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"function", u"args 2", u"count 1 2", u"put refused", u"size -1 -2",
                                              u"size 100 -2"}));
}

// A node's member fallback answers the names that neither its own members nor its slices answer
// (reads, writes and calls reach it; a name it does not know is refused as before); a value
// writer decides what a put of a value member keeps, and its failure keeps the old value.
TEST_F(Scripts, TheMemberFallbackAnswersLastAndTheValueWriterDecidesWhatAPutKeeps) {
  auto node = host.Sys().AddChild(u"Element");
  node->SetMember(u"Width", [](std::vector<OleVariant>&) { return OleVariant(-1); });
  node->SetMemberValue(u"Title", OleVariant(u"first"));
  node->SetMemberValue(u"Locked", OleVariant(u"kept"));
  node->SetMemberFallback(rect->Dispatch());
  node->SetValueWriter([](WideStringView name, const OleVariant& value) {
    if (name == u"Locked") throw EOleSysError(u"Locked cannot be written", E_ACCESSDENIED);
    return OleVariant(WideUpperCase(value.AsString()));
  });
  ASSERT_TRUE(Run(R"(
    var e = Sys.Child(1);
    Log.Message("own " + e.Width + ", fallback " + e.Left + " " + e.Height);
    e.Left = 30;
    Log.Message("moved " + Rect.Left + " " + e.left);
    try { e.Nothing; } catch (x) { Log.Message(x.message); }
    e.Title = "second";
    Log.Message("title " + e.Title);
    try { e.Locked = "other"; } catch (x) { Log.Message(x.message + ", still " + e.Locked); }
  )")) << error.Text();
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"own -1, fallback 10 50", u"moved 30 30",
                                              u"Object doesn't support this property or method: Nothing",
                                              u"title SECOND", u"Locked cannot be written, still kept"}));
  // What the fallback answered is read at each call: listed with the live members, once.
  OleVariant live;
  ASSERT_EQ(node->GetPropertyValue(keys::kLiveMembers, live.Ptr()), S_OK);
  EXPECT_EQ(live.AsString(), u"Left;Height;");
}

// A number key is the property of its text, as in JavaScript: an object is asked for "5" when a
// script reads [5] (and writes [5]).
TEST_F(Scripts, ANumberKeyIsThePropertyOfItsText) {
  auto node = host.Sys().AddChild(u"List");
  node->SetMemberValue(u"5", OleVariant(u"fifth"));
  node->SetMemberValue(u"2.5", OleVariant(u"between"));
  OleVariant written;
  node->SetLiveMember(u"7", [&](std::vector<OleVariant>& args) {
    if (!args.empty()) written = args.back();
    return OleVariant(u"seventh");
  });
  ASSERT_TRUE(Run(R"(
    var list = Sys.Child(1);
    Log.Message(list[5] + " " + list["5"] + " " + list[2.5] + " " + list[7]);
    list[7] = "set";
    try { list[6]; } catch (e) { Log.Message("no 6"); }
  )")) << error.Text();
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"fifth fifth between seventh", u"no 6"}));
  EXPECT_EQ(written.AsString(), u"set");
}

TEST_F(Scripts, AnUncaughtErrorEndsTheRunWithFileLineAndMessage) {
  EXPECT_FALSE(Run("Log.Message('one');\n\nSys.Child(9);\nLog.Message('never');\n"));
  EXPECT_EQ(error.fileName, "test.js");
  EXPECT_EQ(error.line, 3);
  EXPECT_EQ(error.message, u"The object has no child with index 9");
  EXPECT_EQ(error.Text(), "test.js:3: The object has no child with index 9");
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"one"}));

  EXPECT_FALSE(Run("var a = 1;\nthrow new TypeError('bad input');\n"));
  EXPECT_EQ(error.line, 2);
  EXPECT_EQ(error.message, u"TypeError: bad input");
  EXPECT_FALSE(Run("Log.Message('x'\n"));
  EXPECT_EQ(error.message.rfind(u"SyntaxError", 0), 0u);
  // A thrown value that is no Error carries no line: the place of its throw is reported.
  EXPECT_FALSE(Run("try { throw 'caught'; } catch (e) {}\nfunction fail() {\n  throw 42;\n}\nfail();\n"));
  EXPECT_EQ(error.message, u"uncaught: 42");
  EXPECT_EQ(error.Text(), "test.js:3: uncaught: 42");
  EXPECT_FALSE(engine.Run("other.js", "throw 'boom';", error));
  EXPECT_EQ(error.Text(), "other.js:1: uncaught: boom");
  EXPECT_FALSE(engine.RunFile("/nonexistent/script.js", error));
  EXPECT_EQ(error.line, 0);
}

TEST_F(Scripts, ObjectsTheScriptHoldsAreReleasedWithTheEngine) {
  LONG before = rect->RefCount();
  {
    host::ScriptEngine other(host.RuntimeObjects());
    ASSERT_TRUE(other.Run("t.js", "var keep = Rect; var again = Rect;", error)) << error.Text();
    EXPECT_GT(rect->RefCount(), before);
  }
  EXPECT_EQ(rect->RefCount(), before);
}

// The hook that releases an object when the script lets it go is out of the script's reach: a
// script that tries to replace it, read it or run it early neither leaks the object nor
// releases it twice, and the object keeps working.
TEST_F(Scripts, AScriptCannotReplaceOrRunTheReleaseHook) {
  const LONG before = rect->RefCount();
  const char* attempts[] = {
      "Duktape.fin(Rect, function () {});",
      "var hook = Duktape.fin(Rect); if (hook) { hook(Rect); hook(Rect); }",
      "var o = Rect; Duktape.fin(o, function (x) { Log.Message('mine'); }); o = null; Duktape.gc();",
      "Object.defineProperty(Rect, 'x', {value: 1}); delete Rect.x;",
  };
  for (const char* attempt : attempts) {
    SCOPED_TRACE(attempt);
    {
      host::ScriptEngine other(host.RuntimeObjects());
      const std::string source =
          std::string("try { ") + attempt + " } catch (e) {}\nLog.Message('width ' + Rect.Width);";
      ASSERT_TRUE(other.Run("t.js", source, error)) << error.Text();
      EXPECT_GT(rect->RefCount(), before);
    }
    EXPECT_EQ(rect->RefCount(), before);
  }
  for (const auto& text : Texts()) EXPECT_EQ(text, u"width 100");
}

TEST(PwhostRun, RunsTheExampleAndWritesTheLog) {
  const std::string src = test::SourceDir();
  test::ScratchDir scratch;
  std::string log = scratch.Utf8File("pwhost_run_example.log");
  int status = 0;
  std::string out =
      RunCommand(HostDir() + "/pwhost run " + src + "/examples/hello.js --log " + log, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: Hello from Sys\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: Expected failure: The object has no child with index 7\n"), std::string::npos) << out;
  std::ifstream in(log);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), out);
  std::remove(log.c_str());
}

// The settings example with a home folder of its own: the IE, zone and Flash objects answer
// from the registry stand-in and the profile under that home (no HKLM file: the version text is
// empty and the base IE class answers), "Web" takes a drop-down entry by its text in any case
// and refuses a text that is none, listing the entries. A second run finds what the first one
// stored. The refusal's text breaks its lines with CR LF, as the system's message does: on the
// pipe and in the log file its lines end in LF alone.
TEST(PwhostRun, TheWebSettingsExampleReadsAndWritesTheSettingsObjects) {
  const std::string src = test::SourceDir();
  test::ScratchDir home;
  const std::string config = home.Utf8File(".config");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    int status = 0;
    const std::string log = home.Utf8File("run.log");
    const std::string out = RunCommand("HOME=" + home.Path().string() + " XDG_CONFIG_HOME=" + config + " " + HostDir() +
                                           "/pwhost run " + src + "/examples/web-settings.js --log " + log,
                                       status);
    EXPECT_EQ(status, 0) << out;
    // Each stored setting is logged before it is written: the defaults on the first run, what
    // the first run stored on the second (same home).
    const std::string before = run == 0 ? "false" : "true";
    const std::string expected[] = {
        "Message: \n",
        "Message: 6\n",
        "Message: ExpandAltText before: " + before + "\n",
        "Message: True\n",
        "Message: 1 Local intranet\n",
        "Message: ActiveScripting before: " + std::string(run == 0 ? "0" : "3") + "\n",
        "Message: 3\n",
        "Message: IsInjectorInstalled before: " + before + "\n",
        "Message: True\n",
        "Message: " + home.Utf8File("mm.cfg") + "\n",
        "Message: null\n",
        "Message: DOM\n",
        "Message: Unable to apply the \"x\" value.\n\nPossible values: \"DOM\", \"Tag\", \"Hybrid\", \"Tree\"\n",
        "Message: DOM\n",
        "Message: ID\n",
        "Message: 60000\n",
    };
    std::size_t at = 0;
    for (const std::string& line : expected) {
      const std::size_t found = out.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << out;
      at = found + 1;
    }
    EXPECT_EQ(out.find("not available"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_EQ(test::ReadFileBytes(log), out);
    // The current user's registry and the player's configuration are files under that home.
    EXPECT_TRUE(std::filesystem::exists(config + "/probewright/registry/HKCU.reg"));
    EXPECT_TRUE(std::filesystem::exists(home.Utf8File("mm.cfg")));
  }
}

TEST(PwhostRun, AScriptErrorGivesFileLineAndAFailingExit) {
  test::ScratchDir scratch;
  std::string script = scratch.Utf8File("pwhost_run_failing.js");
  std::ofstream(script) << "Log.Message('before');\nSys.Nope();\n";
  int status = 0;
  std::string out = RunCommand(HostDir() + "/pwhost run " + script, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Message: before\n"), std::string::npos) << out;
  EXPECT_NE(out.find(script + ":2: Object doesn't support this property or method: Nope"), std::string::npos) << out;
  out = RunCommand(HostDir() + "/pwhost run", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("usage: pwhost run SCRIPT.js"), std::string::npos);
  std::ofstream(script) << "Log.Message('in a function');\nfunction f() { throw 'not an Error'; }\nf();\n";
  out = RunCommand(HostDir() + "/pwhost run " + script, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find(script + ":2: uncaught: not an Error"), std::string::npos) << out;
  out = RunCommand(HostDir() + "/pwhost run " + script + " --log /nonexistent/folder/run.log", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("unable to write the log file /nonexistent/folder/run.log"), std::string::npos) << out;
  std::remove(script.c_str());
}

// The log may not destroy the script, wait on a FIFO or fail silently: each case ends before
// or after the run with a message and a failing exit, and the script is untouched. A script
// that is missing or cannot be read as text ends the run before the old log is touched.
TEST(PwhostRun, HostileLogFilesAreRefused) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("s.js"), link = scratch.Utf8File("link.js");
  const std::string fifo = scratch.Utf8File("fifo.log");
  const std::string text = "Log.Message('ran');\n";
  std::ofstream(script) << text;
  std::filesystem::create_symlink(script, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string script, log;
    int status;
    std::string message;
    bool runs;
  };
  const Case cases[] = {
      {script, script, 2, "it is the script itself", false},
      {script, link, 2, "it is the script itself", false},
      {link, script, 2, "it is the script itself", false},
      {script, fifo, 3, "it is not a regular file", false},
      {script, "/dev/full", 3, "No space left on device", true},
      {scratch.Utf8File("missing.js"), scratch.Utf8File("kept.log"), 3, "cannot read the script", false},
      {scratch.Utf8File("binary.js"), scratch.Utf8File("kept.log"), 3, "is not UTF-8 or UTF-16 text", false},
  };
  std::ofstream(scratch.Utf8File("kept.log")) << "old";
  std::ofstream(scratch.Utf8File("binary.js"), std::ios::binary) << "Log.Message('\xC0\x80');\n";
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = RunCommand(HostDir() + "/pwhost run '" + c.script + "' --log '" + c.log + "'", status);
    EXPECT_EQ(status, c.status) << c.log << ": " << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("Message: ran") != std::string::npos, c.runs) << out;
    std::ifstream in(script);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
  std::ifstream kept(scratch.Utf8File("kept.log"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

// A NUL inside a logged text does not cut the line short: it is printed escaped.
TEST(PwhostRun, NulCharactersArePrintedEscaped) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("nul.js"), log = scratch.Utf8File("nul.log");
  std::ofstream(script) << "Log.Message('before\\u0000after');\n";
  int status = 0;
  const std::string out = RunCommand(HostDir() + "/pwhost run '" + script + "' --log '" + log + "'", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: before\\0after\n"), std::string::npos) << out;
  EXPECT_EQ(test::ReadFileBytes(log), out);
}

// A character outside the Basic Multilingual Plane reaches the printed log and the log file whole,
// from the script's own text as from an escape.
TEST(PwhostRun, CharactersOutsideTheBasicPlaneReachTheLogFileWhole) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("smile.js"), log = scratch.Utf8File("smile.log");
  std::ofstream(script) << "Log.Message('a\xF0\x9F\x98\x80"
                           "b \\uD834\\uDD1E');\n";
  int status = 0;
  const std::string out = RunCommand(HostDir() + "/pwhost run '" + script + "' --log '" + log + "'", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Message: a\xF0\x9F\x98\x80"
                     "b \xF0\x9D\x84\x9E\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(test::ReadFileBytes(log), out);
}

// Script files in UTF-8 (with or without the mark) and UTF-16 of either order with the mark;
// what is neither is refused without a line, and so is a folder.
TEST_F(Scripts, ScriptFilesAreUtf8OrUtf16WithTheirMark) {
  test::ScratchDir scratch;
  const std::u16string text = u"Log.Message(\"h\u00E9 \u4E2D\");\n";
  auto utf16 = [&](bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } readable[] = {
      {"plain.js", WideToUtf8(text)},
      {"marked.js", "\xEF\xBB\xBF" + WideToUtf8(text)},
      {"le.js", utf16(false)},
      {"be.js", utf16(true)},
  };
  for (const auto& c : readable) {
    const std::string file = scratch.Utf8File(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    ASSERT_TRUE(engine.RunFile(file, error)) << c.name << ": " << error.Text();
    EXPECT_EQ(Texts().back(), u"h\u00E9 \u4E2D") << c.name;
  }
  const struct {
    const char* name;
    std::string bytes;
  } unreadable[] = {
      {"latin1.js", "Log.Message('h\xE9');"},
      {"odd.js", utf16(false) + "x"},
      {"lone.js", std::string("\xFF\xFE\x00\xD8\x41\x00", 6)},  // an unpaired surrogate
      {"cut.js", "Log.Message('\xE4\xB8');"},                   // a sequence cut short
  };
  for (const auto& c : unreadable) {
    const std::string file = scratch.Utf8File(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_FALSE(engine.RunFile(file, error)) << c.name;
    EXPECT_EQ(error.Text(), file + ": The script file is not UTF-8 or UTF-16 text") << c.name;
  }
  EXPECT_FALSE(engine.RunFile(scratch.Path().string(), error));
  EXPECT_EQ(error.line, 0);
  EXPECT_EQ(error.message, u"This is a folder, not a script file");
}

// A script that never ends is stopped: by Stop from another thread, by the run control, by its
// time-out on the host clock; a try/catch does not keep it alive, and the engine runs the next
// script as usual.
TEST(ScriptLimits, ARunningScriptIsStoppedAndTheEngineGoesOn) {
  ManualClock clock;
  ScopedClock useClock(clock);
  host::TestHost host;
  // The stop may come during the call that logs or in the loop: both are on line 2.
  const std::string loop = "\nLog.Message('looping'); while (true) { try { for (;;) {} } catch (e) {} }\n";
  auto whenLooping = [&](std::function<void()> stop) {
    const std::size_t before = host.Log().Entries().size();
    return std::thread([&host, stop, before] {
      // The script has logged: it has reached its loop.
      while (host.Log().Entries().size() == before) std::this_thread::yield();
      stop();
    });
  };
  host::ScriptError error;
  {
    host::ScriptEngine engine(host.RuntimeObjects());
    auto stopper = whenLooping([&] { engine.Stop(); });
    EXPECT_FALSE(engine.Run("loop.js", loop, error));
    stopper.join();
    EXPECT_EQ(error.message, u"The script was stopped");
    EXPECT_EQ(error.line, 2);
    ASSERT_TRUE(engine.Run("next.js", "Log.Message('next');", error)) << error.Text();
  }
  {
    host::ScriptLimits limits;
    limits.shouldStop = [&host] { return host.Projects().StopRequested(); };
    host::ScriptEngine engine(host.RuntimeObjects(), limits);
    auto stopper = whenLooping([&] { host.Projects().RequestStop(); });
    EXPECT_FALSE(engine.Run("loop.js", loop, error));
    stopper.join();
    EXPECT_EQ(error.Text(), "loop.js:2: The script was stopped");
    host.Projects().ClearStop();
  }
  {
    host::ScriptLimits limits;
    limits.timeoutMs = 30000;
    host::ScriptEngine engine(host.RuntimeObjects(), limits);
    auto stopper = whenLooping([&] { clock.Advance(30000); });
    EXPECT_FALSE(engine.Run("loop.js", loop, error));
    stopper.join();
    EXPECT_EQ(error.Text(), "loop.js:2: The script was stopped");
  }
}

// A call that fails because the run stopped while it ran (a call into the browser abandoned, a
// wait ended) ends the script at its line with "The script was stopped", whatever the call's own
// error said and whether a method, a read or a write made it; a try/catch does not keep it alive.
TEST(ScriptLimits, ACallThatFailsOnceTheRunStoppedEndsTheScriptAsStopped) {
  host::TestHost host;
  std::atomic<bool> stop{false};
  auto node = host.Sys().AddChild(u"Process", {OleVariant(u"browser")});
  const auto abandoned = [&stop](std::vector<OleVariant>&) -> OleVariant {
    stop = true;
    throw EOleSysError(u"The call was abandoned: the run was stopped", E_FAIL);
  };
  node->SetMethod(u"Wait", abandoned);
  node->SetLiveMember(u"Value", abandoned);
  host.RuntimeObjects().Register(u"Obj", node->Dispatch());
  for (const char* line : {"Obj.Wait();", "var v = Obj.Value;", "Obj.Value = 1;"}) {
    stop = false;
    host::ScriptLimits limits;
    limits.shouldStop = [&stop] { return stop.load(); };
    host::ScriptEngine engine(host.RuntimeObjects(), limits);
    host::ScriptError error;
    EXPECT_FALSE(engine.Run("abandoned.js", std::string("\ntry { ") + line + " } catch (e) {}\n", error));
    EXPECT_EQ(error.Text(), "abandoned.js:2: The script was stopped") << line;
  }
}

// A thread that does `act` once the script under test has written its first log entry.
template <class Act>
std::thread AtFirstLogEntry(host::TestHost& host, Act act) {
  return std::thread([&host, act] {
    while (host.Log().Entries().empty()) std::this_thread::yield();
    act();
  });
}

// A run's stop question that answers "stop" at the engine's `n`-th look after the script's first
// log entry (the engine asks no more in that run; a later run is not stopped): the stop comes
// where the engine looks in the long call or loop after that entry, whatever the scheduler or the
// machine's speed. The engine looks around each host call (the first look after the entry is the
// one after the call that wrote it), every so many instructions and every so many allocations,
// and not at all inside a long built-in call without them.
std::function<bool()> StopAtALookAfterTheFirstEntry(host::TestHost& host, int n) {
  return [&host, n, looks = 0]() mutable { return !host.Log().Entries().empty() && ++looks == n; };
}

// A stopped script reports the line it was on when the stop came, not the line of a catch block
// that the stop unwound through afterwards.
TEST(ScriptLimits, AStoppedScriptReportsTheLineItWasOn) {
  host::TestHost host;
  host::ScriptEngine engine(host.RuntimeObjects());
  std::thread stopper = AtFirstLogEntry(host, [&] { engine.Stop(); });
  host::ScriptError error;
  EXPECT_FALSE(engine.Run("catch.js",
                          "while (true) {\n"
                          "  try {\n"
                          "    Log.Message('looping'); for (;;) {}\n"
                          "  } catch (e) {\n"
                          "    Log.Message('caught ' + e.message);\n"
                          "  }\n"
                          "}\n",
                          error));
  stopper.join();
  EXPECT_EQ(error.Text(), "catch.js:3: The script was stopped");
  EXPECT_EQ(host.Log().Entries().size(), 1u);  // the catch block ran no call
}

// A loop of long built-in calls gives the engine few instructions to check at; the stop still
// ends it after the call under way (before, some twenty thousand calls later).
TEST(ScriptLimits, ALoopOfLongBuiltInCallsEndsAtTheStop) {
  host::TestHost host;
  host::ScriptLimits limits;
  limits.shouldStop = StopAtALookAfterTheFirstEntry(host, 2);  // the loop's first
  host::ScriptEngine engine(host.RuntimeObjects(), limits);
  host::ScriptError error;
  EXPECT_FALSE(engine.Run("joins.js",
                          "var n = 0;\n"
                          "Log.Message('joining'); for (;;) { try { new Array(100000).join(); ++n; } catch (e) {} }\n",
                          error));
  EXPECT_EQ(error.Text(), "joins.js:2: The script was stopped");
  ASSERT_TRUE(engine.Run("count.js", "Log.Message(String(n));", error)) << error.Text();
  EXPECT_LT(std::stoi(WideToUtf8(host.Log().Entries().back().text)), 5000);
}

// One long built-in call is not left to run to its end either: once the script is to stop, the
// call fails at its next growth, and the script ends at its line (before, the join ran for
// seconds and the script went on to its end as if nothing had happened).
TEST(ScriptLimits, ALongBuiltInCallEndsAtTheStop) {
  host::TestHost host;
  host::ScriptLimits limits;
  limits.shouldStop = StopAtALookAfterTheFirstEntry(host, 10);  // one in the join
  host::ScriptEngine engine(host.RuntimeObjects(), limits);
  host::ScriptError error;
  EXPECT_FALSE(engine.Run("join.js",
                          "\nLog.Message('joining'); var s = new Array(4000000).join();\n"
                          "Log.Message('joined ' + s.length);\n",
                          error));
  EXPECT_EQ(error.Text(), "join.js:2: The script was stopped");
  EXPECT_EQ(host.Log().Entries().size(), 1u);
}

// A call that returns after the run's stop (a host wait that ended because the run stopped)
// ends the script at the call's line, whatever it answered; a wait ends when the run's deadline
// passes on the host clock, as when its stop is requested.
TEST(ScriptLimits, ACallThatReturnsAfterTheStopEndsTheScriptAtItsLine) {
  ManualClock clock;
  ScopedClock useClock(clock);
  host::TestHost host;
  auto waits = host.Sys().AddChild(u"Waits");
  int rounds = 0;
  waits->SetMethod(u"UntilTheRunStops", [&](std::vector<OleVariant>&) {
    for (rounds = 0; !host.RunState().Stopping(); ++rounds) clock.Advance(100);
    return OleVariant(u"placeholder");
  });
  host::ScriptLimits limits;
  limits.shouldStop = [&host] { return host.RunState().Stopping(); };
  host::ScriptEngine engine(host.RuntimeObjects(), limits);
  host::ScriptError error;
  const std::string script =
      "Log.Message('before');\nvar w = Sys.Child(0).UntilTheRunStops();\nLog.Message('after ' + w);\n";
  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    host.RunState().SetStopDeadline(clock.NowMs() + 3000);
    EXPECT_FALSE(engine.Run("wait.js", script, error));
    EXPECT_EQ(error.Text(), "wait.js:2: The script was stopped");
    EXPECT_EQ(rounds, 30);
  }
  {
    host::ScopedRunState run(host.RunState(), keys::kRunStateRunning);
    EXPECT_FALSE(host.RunState().Stopping());  // a new run starts without the old deadline
    waits->SetMethod(u"UntilTheRunStops", [&](std::vector<OleVariant>&) {
      host.Projects().RequestStop();  // the run control's stop reaches the run's waits
      return OleVariant(host.RunState().Stopping());
    });
    EXPECT_FALSE(engine.Run("wait.js", script, error));
    EXPECT_EQ(error.Text(), "wait.js:2: The script was stopped");
    host.Projects().ClearStop();
  }
  std::vector<WideString> texts;
  for (const auto& e : host.Log().Entries()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<WideString>{u"before", u"before"}));
}

// Characters outside the Basic Multilingual Plane cross the engine whole both ways: in the
// script's own text, in strings from and to objects and in the log; a script sees each as its two
// surrogates.
TEST_F(Scripts, CharactersOutsideTheBasicPlaneCrossWhole) {
  auto texts = host.Sys().AddChild(u"Texts");
  WideString received;
  texts->SetMember(u"Smile", [](std::vector<OleVariant>&) { return OleVariant(u"a\U0001F600b"); });
  texts->SetMethod(u"Take", [&](std::vector<OleVariant>& args) {
    received = args.empty() ? WideString() : WideString(BstrView(args[0].Get().bstrVal));
    return OleVariant();
  });
  ASSERT_TRUE(
      Run("var t = Sys.Child(1);\n"
          "var s = t.Smile;\n"
          "Log.Message(s.length + ' ' + s.charCodeAt(1).toString(16) + ' ' + s.charCodeAt(2).toString(16));\n"
          "Log.Message(s);\n"
          "Log.Message('\xF0\x9D\x84\x9E'.length + ' \xF0\x9D\x84\x9E \\uD83D\\uDE00');\n"
          "t.Take(s + '\xF0\x9D\x84\x9E');\n"
          "try { throw new Error('lost \xF0\x9D\x84\x9E'); } catch (e) { Log.Error(e.message); }\n"))
      << error.Text();
  EXPECT_EQ(Texts(),
            (std::vector<WideString>{u"4 d83d de00", u"a\U0001F600b", u"2 \U0001D11E \U0001F600", u"lost \U0001D11E"}));
  EXPECT_EQ(received, u"a\U0001F600b\U0001D11E");
  EXPECT_FALSE(Run("\nthrow new Error('\xF0\x9F\x98\x80 gone');"));
  EXPECT_EQ(error.Text(), "test.js:2: \xF0\x9F\x98\x80 gone");
}

TEST(ScriptLimits, AHeapPastItsLimitIsAScriptErrorWithFileAndLine) {
  host::TestHost host;
  host::ScriptLimits limits;
  limits.heapBytes = std::size_t{16} << 20;
  host::ScriptEngine engine(host.RuntimeObjects(), limits);
  host::ScriptError error;
  EXPECT_FALSE(engine.Run("grow.js", "var s = 'x';\nfor (var i = 0; i < 40; ++i) s = s + s;\n", error));
  EXPECT_EQ(error.Text(), "grow.js:2: The script ran out of memory (its heap may take 16 MB)");
  ASSERT_TRUE(engine.Run("small.js", "var t = 'still fine';", error)) << error.Text();
}

TEST(PwhostRun, TheTimeOutMustBeSecondsAboveZero) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("t.js");
  std::ofstream(script) << "Log.Message('x');\n";
  for (const char* bad : {"0", "-1", "abc", "1x", ""}) {
    int status = 0;
    std::string out = RunCommand(HostDir() + "/pwhost run " + script + " --timeout '" + bad + "'", status);
    EXPECT_EQ(status, 2) << bad;
    EXPECT_NE(out.find("pwhost run: --timeout takes a number above 0, at most 1000000000 (digits, and a \".\" and "
                       "digits for a fraction), not \"" +
                       std::string(bad) + "\""),
              std::string::npos)
        << out;
  }
}

// --timeout is a promise: a wait without limit ends with it, and the run exits 3 (it did not run
// to its end) naming the line it was on.
TEST(PwhostRun, TheTimeOutEndsAWaitWithoutLimitAtItsLine) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("wait.js");
  std::ofstream(script) << "\nLog.Message('waiting'); var b = Sys.WaitBrowser('no-such-browser', -1);\n"
                           "Log.Message('after');\n";
  int status = 0;
  std::string out = RunCommand(HostDir() + "/pwhost run " + script + " --timeout 0.3", status);
  EXPECT_EQ(status, 3) << out;
  EXPECT_NE(out.find(script + ":2: The script was stopped"), std::string::npos) << out;
  EXPECT_EQ(out.find("after"), std::string::npos) << out;
}

// Ctrl+C ends a wait without limit as the time-out does: once the script is waiting, an interrupt
// ends the run at the wait's line with exit 3.
TEST(PwhostRun, CtrlCEndsAWaitWithoutLimitAtItsLine) {
  test::ScratchDir scratch;
  const std::string script = scratch.Utf8File("wait.js"), out = scratch.Utf8File("out.txt");
  std::ofstream(script) << "\nLog.Message('waiting'); var b = Sys.WaitBrowser('no-such-browser', -1);\n"
                           "Log.Message('after');\n";
  // The shell waits for the script's first line (by polling its output), then interrupts it.
  const std::string command =
      "sh -c '\"$0\" run \"$1\" > \"$2\" 2>&1 & pid=$!; "
      "while kill -0 $pid 2>/dev/null && ! grep -q waiting \"$2\"; do sleep 0.05; done; "
      "kill -INT $pid; wait $pid; rc=$?; cat \"$2\"; exit $rc' '" +
      HostDir() + "/pwhost' '" + script + "' '" + out + "'";
  int status = 0;
  const std::string printed = RunCommand(command, status);
  EXPECT_EQ(status, 3) << printed;
  EXPECT_NE(printed.find(script + ":2: The script was stopped"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("after"), std::string::npos) << printed;
}

// The exit code tells the run's end apart: 0 passed (no error entry in the log, warnings and
// caught exceptions do not count), 1 the script ran to its end and its log has errors (the count
// said on the error stream), 2 wrong arguments, 3 the run did not run to its end (a script error,
// also after errors in the log, a stop, a missing script, a log that cannot be written).
TEST(PwhostRun, TheExitCodeTellsPassedFailedAndUnfinishedRuns) {
  test::ScratchDir scratch;
  struct Case {
    std::string name, script, arguments;
    int status;
    std::string said;  // on the output, or "" for nothing of the run's own
  };
  const Case cases[] = {
      {"passed", "Log.Message('fine'); Log.Warning('only a warning');\ntry { Sys.Nope(); } catch (e) {}\n", "", 0, ""},
      {"one error", "Log.Error('the total is 3, not 4');\nLog.Message('after');\n", "", 1,
       "pwhost run: the test failed: the log has 1 error\n"},
      {"errors", "Log.Error('a'); Log.Error('b'); Log.Error('c');\n", "", 1,
       "pwhost run: the test failed: the log has 3 errors\n"},
      {"script error", "Log.Message('before');\nSys.Nope();\n", "", 3, ":2: Object doesn't support this property"},
      {"script error after errors", "Log.Error('first');\nthrow new Error('then broke');\n", "", 3, ":2: then broke"},
      // Where the time-out comes (its first call or the wait) is the one line, however slow the machine.
      {"stopped", "\nLog.Message('waiting'); Sys.WaitBrowser('no-such-browser', -1);\n", "--timeout 0.2", 3,
       ":2: The script was stopped"},
      {"log not written", "Log.Error('x');\n", "--log /nonexistent/folder/run.log", 3, "unable to write the log file"},
      {"wrong argument", "Log.Message('x');\n", "--timeout 0", 2, "--timeout takes a number above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = scratch.Utf8File("exit.js");
    std::ofstream(script) << c.script;
    int status = -1;
    const std::string out = RunCommand(HostDir() + "/pwhost run " + script + " " + c.arguments, status);
    EXPECT_EQ(status, c.status) << out;
    if (!c.said.empty()) {
      EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    // Only a run that ended with errors in its log says that it failed so.
    EXPECT_EQ(out.find("the test failed") != std::string::npos, c.status == 1) << out;
  }
  int status = -1;
  const std::string out = RunCommand(HostDir() + "/pwhost run " + scratch.Utf8File("missing.js"), status);
  EXPECT_EQ(status, 3) << out;
}

TEST(PwhostRun, AFolderIsNoScript) {
  test::ScratchDir scratch;
  int status = 0;
  std::string out = RunCommand(HostDir() + "/pwhost run " + scratch.Path().string(), status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find(scratch.Path().string() + " is a folder, not a script file"), std::string::npos) << out;
}

TEST(PwhostRun, TheModuleMustHandOutItsPlugins) {
  // A library that is no plug-in module: the run does not start.
  test::ScratchDir scratch;
  std::string script = scratch.Utf8File("pwhost_run_no_plugins.js");
  std::ofstream(script) << "Log.Message('never');\n";
  int status = 0;
  std::string out = RunCommand(HostDir() + "/pwhost --module " + HostDir() + "/cvStatistic.so run " + script, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("the module does not export GetPluginRegistrator"), std::string::npos) << out;
  EXPECT_EQ(out.find("never"), std::string::npos) << out;
  std::remove(script.c_str());
}

}  // namespace
}  // namespace pw
