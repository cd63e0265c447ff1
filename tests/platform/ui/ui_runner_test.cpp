// The host's UI runner: the action language as a table, the sample form driven by actions, and
// golden pictures of the sample compared at a stated tolerance (colour 16, at most 0.2 % of the
// pixels). PW_UPDATE_GOLDENS=1 rewrites a golden and fails the test, so every change of a
// picture is looked at; a failed comparison writes its difference picture beside the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "graphics/compare.h"
#include "graphics/png.h"
#include "tests/support/form_layout.h"
#include "tests/support/golden.h"
#include "host/ui/sample_form.h"
#include "host/ui/ui_actions.h"
#include "host/ui/ui_runner.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw::uihost {
namespace {

TEST(UiActionsTest, LinesParseAsTheirActions) {
  struct Case {
    const char* text;
    UiAction action;
  } cases[] = {
      {"click GreetButton", {UiVerb::Click, "GreetButton", "", "", 0, false, 1}},
      {"  dblclick  'Edit 1' ", {UiVerb::DblClick, "Edit 1", "", "", 0, false, 1}},
      {"type Edit1 \"hello \\\"you\\\"\"", {UiVerb::Type, "Edit1", "hello \"you\"", "", 0, false, 1}},
      {"key Edit1 ^a[Del]", {UiVerb::Key, "Edit1", "^a[Del]", "", 0, false, 1}},
      {"check CheckBox1 # a comment", {UiVerb::Check, "CheckBox1", "", "", 0, false, 1}},
      {"uncheck CheckBox1", {UiVerb::Uncheck, "CheckBox1", "", "", 0, false, 1}},
      {"expect Label1 Caption 'it'\\''s'", {UiVerb::Expect, "Label1", "Caption", "it's", 0, false, 1}},
      {"png out/a.png", {UiVerb::Png, "", "out/a.png", "", 0, false, 1}},
      {"wait 2500", {UiVerb::Wait, "", "", "", 2500, false, 1}},
      {"answer no", {UiVerb::Answer, "", "", "", 0, false, 1}},
      {"select Combo1 2", {UiVerb::Select, "Combo1", "2", "", 0, false, 1}},
      {"select Combo1 'Second item'", {UiVerb::Select, "Combo1", "Second item", "", 0, false, 1}},
      {"cell Grid1 1 2 'a b'", {UiVerb::Cell, "Grid1", "", "a b", 0, false, 1, 1, 2}},
      {"cell Grid1 3 1 ''", {UiVerb::Cell, "Grid1", "", "", 0, false, 1, 3, 1}},
      {"tab Pages1 '&Second'", {UiVerb::Tab, "Pages1", "&Second", "", 0, false, 1}},
      // The rest of a pick line is its expression as written: quotes and # kept.
      {"pick Sys.Browser(\"chrome\").Page(\"*a.html\").Find(\"id\",'logo')",
       {UiVerb::Pick, "", "Sys.Browser(\"chrome\").Page(\"*a.html\").Find(\"id\",'logo')", "", 0, false, 1}},
      {" pick\t Page  # x \r", {UiVerb::Pick, "", "Page  # x", "", 0, false, 1}},
      {"click pick", {UiVerb::Click, "pick", "", "", 0, false, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto actions = ParseUiActions(c.text);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], c.action);
    auto again = ParseUiActions(FormatUiAction(actions[0]));
    EXPECT_EQ(again, actions);
  }
  EXPECT_EQ(ParseUiActions("\n# only a comment\n\n").size(), 0u);
}

// The last six: bytes that are not UTF-8 (cut short, overlong, a surrogate, past U+10FFFF, a
// stray byte), in a comment and a pick's expression too.
TEST(UiActionsTest, BadLinesNameTheirLineAndColumn) {
  struct Case {
    const char* text;
    std::size_t line, column;
    const char* says;
  } cases[] = {
      {"click", 1, 6, "missing words"},          {"click A B", 1, 9, "too many words"},
      {"clack A", 1, 1, "unknown action"},       {"click A\ntype E \"open", 2, 8, "not closed"},
      {"wait 1.5", 1, 6, "milliseconds"},        {"wait -1", 1, 6, "milliseconds"},
      {"answer maybe", 1, 8, "yes or no"},       {"\n\npng ''", 3, 5, "empty file name"},
      {"click A\\", 1, 8, "backslash"},          {"cell G x 1 v", 1, 8, "row number"},
      {"cell G 1 -2 v", 1, 10, "column number"}, {"cell G 1 2", 1, 11, "missing words"},
      {"select L ''", 1, 10, "empty item"},      {"tab P ''", 1, 7, "empty caption"},
      {"tab P a b", 1, 9, "too many words"},     {"cell G 99999999999 1 v", 1, 8, "row number"},
      {"picked X", 1, 1, "unknown action"},      {"\npick \t", 2, 5, "missing words"},
      {"type E \xC3", 1, 8, "not UTF-8"},        {"click A\ntype E 'ab\xC0\xAF'", 2, 11, "not UTF-8"},
      {"type E \xED\xA0\x80", 1, 8, "not UTF-8"}, {"type E \xF4\x90\x80\x80", 1, 8, "not UTF-8"},
      {"# \xFF", 1, 3, "not UTF-8"},             {"pick X\x80", 1, 7, "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseUiActions(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const UiActionError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Any line is refused for its bytes exactly when they are not UTF-8 (when they would not come
// back unchanged from UTF-16), at the first bad byte; random lines with a fixed seed.
TEST(UiActionsTest, TextThatIsNotUtf8IsRefusedAtItsFirstBadByte) {
  std::mt19937 random(66);
  const std::string alphabet[] = {"a",        "\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xC3",     "\x80",         "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xC0\xAF", "\xE0\x80\x80", "\xFF",         "\xF0\x9F"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(random() % 6);
    for (int i = 0; i < pieces; ++i) text += alphabet[random() % std::size(alphabet)];
    const std::string line = "type E '" + text + "'";
    SCOPED_TRACE(line);
    const bool utf8 = WideToUtf8(Utf8ToWide(line)) == line;
    try {
      const auto actions = ParseUiActions(line);
      EXPECT_TRUE(utf8);
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0].text, text);
    } catch (const UiActionError& e) {
      EXPECT_FALSE(utf8);
      // The bytes before the column read back unchanged; the byte at it starts no good sequence.
      const std::string before = line.substr(0, e.column() - 1);
      EXPECT_EQ(WideToUtf8(Utf8ToWide(before)), before);
      EXPECT_NE(std::string(e.what()).find("not UTF-8"), std::string::npos);
    }
  }
  // A file is refused alike, naming itself, the line and the column.
  const std::string path = ::testing::TempDir() + "ui_actions_not_utf8_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream file(path, std::ios::binary);
    file << "click A\ntype Edit1 caf\xE9\n";
  }
  try {
    LoadUiActionFile(path);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), path + ": line 2, column 15: bytes that are not UTF-8 (actions are UTF-8 text)");
  }
  std::remove(path.c_str());
}

// The one reader of the commands' --do and --ui arguments: what it takes, where it leaves the
// index, and the text a command prints after its name when the value gives no actions.
TEST(UiActionArguments, TakesDoAndUiInOrderAndWordsTheirFaults) {
  const std::string path = ::testing::TempDir() + "ui_action_arguments_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream file(path, std::ios::binary);
    file << "check Box1\n# a comment\nclick OkButton\n";
  }
  const std::string bad = path + ".bad";
  {
    std::ofstream file(bad, std::ios::binary);
    file << "click A\nwait soon\n";
  }
  const std::string missing = path + ".missing";
  // A file that begins with the UTF-8 mark (an editor's UTF-8 with its mark): the mark is no
  // part of its first word; a fault still counts its columns from after the mark.
  const std::string marked = path + ".marked", markedBad = path + ".marked-bad", empty = path + ".empty";
  {
    std::ofstream(marked, std::ios::binary) << "\xEF\xBB\xBFkey Edit1 ^a\nclick OkButton\n";
    std::ofstream(markedBad, std::ios::binary) << "\xEF\xBB\xBFwait soon\n";
    std::ofstream(empty, std::ios::binary) << "";
  }
  // What is no regular file is refused, named with the reason. (A FIFO and /dev/zero, which a
  // wrong reader would wait on or read without end, are refused by every command in processes
  // under a time limit: tests/host/input_files_test.cpp.)
  const std::string folder = path + ".folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> taken;  // the actions' lines, in order; empty with `error`
    std::size_t next;                // the index after the arguments read (the first not taken)
    std::string error;               // what UiArgumentError says, or "" for none
  };
  const Case cases[] = {
      {{"--do", "click A", "--ui", path, "--do", "type Edit1 x"},
       {"click A", "check Box1", "click OkButton", "type Edit1 x"},
       6,
       ""},
      {{"--do", "click A", "--png", "x.png"}, {"click A"}, 2, ""},
      {{"--do"}, {}, 0, ""},  // no value: not taken, the command says it is incomplete
      {{"--png", "--do"}, {}, 0, ""},
      {{"--do", "click Edit1", "--do", "wait soon"}, {}, 2, "--do 2: line 1, column 6: "},
      {{"--ui", bad}, {}, 0, bad + ": line 2, column 6: "},
      {{"--ui", missing}, {}, 0, "cannot read " + missing + ": No such file or directory"},
      {{"--ui", marked}, {"key Edit1 ^a", "click OkButton"}, 2, ""},
      {{"--ui", markedBad}, {}, 0, markedBad + ": line 1, column 6: \"soon\" is not a number of milliseconds"},
      {{"--ui", empty, "--do", "click A"}, {"click A"}, 4, ""},
      {{"--ui", folder}, {}, 0, "cannot read " + folder + ": it is not a regular file"},
      {{"--ui", "/dev/null"}, {}, 0, "cannot read /dev/null: it is not a regular file"},
  };
  for (const auto& c : cases) {
    std::vector<UiAction> actions;
    std::size_t i = 0;
    std::string error;
    try {
      while (i < c.args.size() && TakeUiActionArgument(c.args, i, actions)) ++i;
    } catch (const UiArgumentError& e) {
      error = e.what();
    }
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    std::vector<std::string> lines;
    for (const auto& action : actions) lines.push_back(FormatUiAction(action));
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(lines, c.taken);
    } else {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error);
      EXPECT_LE(lines.size(), 1u);  // what came before the fault only
    }
    EXPECT_EQ(i, c.next);
  }
  for (const std::string& file : {path, bad, marked, markedBad, empty, folder}) std::remove(file.c_str());
}

class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInputSource(nullptr);
    form_ = MakeSampleForm();
    form_->Show();
    UiRunner::Pump();
    runner_.emplace(*form_, clock_);
  }
  void TearDown() override {
    runner_.reset();
    form_.reset();
    UiRunner::Pump();
  }
  int Run(const char* text) { return runner_->Run(ParseUiActions(text)); }

  // Compares a picture with its golden file (see the top of this file).
  void CheckGolden(const graphics::Bitmap& picture, const std::string& name) {
    ::pw::testing::CheckGolden(picture, "tests/platform/ui/golden", name);
  }

  ManualClock clock_{1000};
  ScopedClock scoped_{clock_};
  std::unique_ptr<forms::TForm> form_;
  std::optional<UiRunner> runner_;
};

TEST_F(SampleTest, ActionsDriveTheForm) {
  EXPECT_EQ(Run("type Edit1 'Bob Smith'\n"
                "expect Edit1 Text 'Bob Smith'\n"
                "click GreetButton\n"
                "expect StatusLabel Caption 'Hello, Bob Smith'\n"
                "check CheckBox1\n"
                "expect CheckBox1 Checked true\n"
                "uncheck CheckBox1\n"
                "expect CheckBox1 Checked False\n"
                "key Edit1 ^a[Del]\n"
                "expect Edit1 Text ''\n"
                "type Edit1 x\n"
                "click ClearButton\n"
                "expect Edit1 Text ''\n"
                "wait 100\n"
                "answer yes\n"),
            0)
      << runner_->Failure();
  EXPECT_EQ(runner_->NextAnswer(), std::optional<bool>(true));
  EXPECT_EQ(runner_->NextAnswer(), std::nullopt);
  EXPECT_EQ(Run("expect StatusLabel Caption 'Goodbye'"), 1);
  EXPECT_NE(runner_->Failure().find("expected \"Goodbye\", found \"Hello, Bob Smith\""), std::string::npos)
      << runner_->Failure();
  // By caption, without the "&" marks; "#2" for the second of a caption.
  EXPECT_EQ(Run("type Edit1 Cy\nclick Greet\nexpect 'Hello, Cy' Caption 'Hello, Cy'\nexpect Greet#1 Name GreetButton"),
            0)
      << runner_->Failure();
  EXPECT_EQ(Run("click Greet#2"), 1);
  EXPECT_EQ(Run("expect Edit1 Colour red"), 1);
  EXPECT_NE(runner_->Failure().find("no property"), std::string::npos);
}

// A long `type` and `key` keep every character (a keystroke costs the same at any length of the
// text: bench_ui's Typing rows), those without a key of the layout included.
TEST_F(SampleTest, LongTypingKeepsEveryCharacter) {
  std::string typed, keyed;
  while (typed.size() < 60000) typed += "Long line 42 \xc3\xa9t\xc3\xa9 ";
  while (keyed.size() < 20000) keyed += "key Me ";
  UiAction type{UiVerb::Type, "Edit1", typed, "", 0, false, 1};
  UiAction key{UiVerb::Key, "Edit1", keyed, "", 0, false, 2};
  ASSERT_EQ(runner_->Run({type, key}), 0) << runner_->Failure();
  auto* edit = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form_.get(), u"Edit1"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Text(), Utf8ToWide(typed + keyed));
}

// A character outside the basic plane (two UTF-16 units) reaches the control from `key` as it does
// from `type`, between characters of the layout and beside one without a key.
TEST_F(SampleTest, KeysOutsideTheBasicPlaneAreTyped) {
  for (const char* text : {"x\xF0\x9F\x98\x80y", "\xF0\x9D\x84\x9E", "\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9"}) {
    SCOPED_TRACE(text);
    UiAction clear{UiVerb::Key, "Edit1", "^a[Del]", "", 0, false, 1};
    UiAction key{UiVerb::Key, "Edit1", text, "", 0, false, 2};
    ASSERT_EQ(runner_->Run({clear, key}), 0) << runner_->Failure();
    auto* edit = dynamic_cast<forms::TEdit*>(forms::FindChildControl(form_.get(), u"Edit1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), Utf8ToWide(text));
  }
}

// The form's dialog keys reach it through the runner as a user's keys do: Enter clicks the
// default button from an edit, Tab and Shift+Tab ("+[Tab]") move the focus both ways.
TEST_F(SampleTest, EnterPressesTheDefaultButtonAndShiftTabGoesBack) {
  EXPECT_EQ(Run("type Edit1 Zed\nkey Edit1 [Enter]\nexpect StatusLabel Caption 'Hello, Zed'"), 0) << runner_->Failure();
  auto* edit = dynamic_cast<forms::TWinControl*>(forms::FindChildControl(form_.get(), u"Edit1"));
  auto* box = dynamic_cast<forms::TWinControl*>(forms::FindChildControl(form_.get(), u"CheckBox1"));
  ASSERT_TRUE(edit && box);
  // The focused edit shows its caret after the text typed.
  RECT caret{};
  bool shown = false;
  EXPECT_EQ(CaretWindow(&caret, &shown), edit->Handle());
  EXPECT_TRUE(shown);
  EXPECT_GT(caret.left, 2 + 10);  // after "Zed"
  EXPECT_EQ(caret.right - caret.left, 1);
  EXPECT_EQ(Run("key Edit1 [Tab]"), 0) << runner_->Failure();
  EXPECT_TRUE(box->Focused());
  EXPECT_EQ(CaretWindow(), 0u);  // gone with the focus
  EXPECT_EQ(Run("key CheckBox1 +[Tab]"), 0) << runner_->Failure();
  EXPECT_TRUE(edit->Focused());
  // Typed text keeps its plus signs ("++" in keys).
  EXPECT_EQ(Run("key Edit1 ^a[Del]1++2\nexpect Edit1 Text 1+2"), 0) << runner_->Failure();
}

// The form's picture shows the focused edit's caret, inverted, after what was typed, and still
// after a wait (it does not blink away); with the focus elsewhere those pixels are the edit's own.
TEST_F(SampleTest, TheFormsPictureShowsTheFocusedEditsCaret) {
  ASSERT_EQ(Run("type Edit1 Zed\nwait 600"), 0) << runner_->Failure();
  RECT caret{};
  bool shown = false;
  const HWND edit = CaretWindow(&caret, &shown);
  ASSERT_NE(edit, 0u);
  ASSERT_TRUE(shown);
  const graphics::Bitmap with = runner_->Picture();
  ASSERT_EQ(Run("key Edit1 [Tab]"), 0) << runner_->Failure();
  const graphics::Bitmap without = runner_->Picture();
  // The caret's rectangle in the form's picture: the edit's client corner on the form's window.
  POINT corner{0, 0};
  ClientToScreen(edit, corner);
  RECT form{};
  GetWindowRect(form_->Handle(), form);
  const std::int32_t dx = corner.x - form.left, dy = corner.y - form.top;
  ASSERT_GT(caret.Height(), 8);
  for (std::int32_t y = caret.top; y < caret.bottom; ++y)
    for (std::int32_t x = caret.left; x < caret.right; ++x)
      ASSERT_EQ(with.GetPixel(dx + x, dy + y) & 0xFFFFFF, ~without.GetPixel(dx + x, dy + y) & 0xFFFFFF)
          << x << "," << y;
  // Elsewhere the two pictures differ only by the focus moved to the check box.
  EXPECT_EQ(with.GetPixel(dx + caret.right + 1, dy + caret.top + 2),
            without.GetPixel(dx + caret.right + 1, dy + caret.top + 2));
}

// A finder tool stand-in: a press and a move out of its rectangle enlarged by 5 pixels start a
// pick that reads the pointer until the release; what it saw is recorded.
class TFinderProbe final : public forms::TPanel {
 public:
  using forms::TPanel::TPanel;
  bool startsPick = true;
  std::vector<std::string> seen;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    const auto x = static_cast<std::int16_t>(lParam & 0xFFFF), y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
    if (message == WM_LBUTTONDOWN) {
      pressed_ = true;
      SetCapture(Handle());
      seen.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    } else if (message == WM_MOUSEMOVE && pressed_ && (x < -5 || y < -5 || x >= Width() + 5 || y >= Height() + 5)) {
      pressed_ = false;
      seen.push_back("out " + std::to_string(x) + "," + std::to_string(y));
      if (startsPick) {
        MSG m;
        while (GetMessage(&m)) {
          seen.push_back((m.message == WM_LBUTTONUP ? "up " : "move ") + std::to_string(m.pt.x) + "," +
                         std::to_string(m.pt.y));
          if (m.message == WM_LBUTTONUP) break;
        }
      }
      ReleaseCapture();
      return;
    }
    forms::TPanel::WndProc(message, wParam, lParam, result);
  }

 private:
  bool pressed_ = false;
};

TEST_F(SampleTest, PickDragsTheFinderToTheTarget) {
  auto* finder = new TFinderProbe(form_.get());
  finder->SetName(u"FinderButton");
  finder->SetParent(form_.get());
  finder->SetBounds(10, 10, 32, 32);
  UiRunner::Pump();
  std::string asked;
  runner_->SetPickTarget([&](const std::string& expression, std::string& error) -> std::optional<POINT> {
    asked = expression;
    if (expression == "nothing") {
      error = "nothing there";
      return std::nullopt;
    }
    return POINT{400, 300};
  });
  ASSERT_EQ(Run("pick Page.Find(\"id\", \"logo\")"), 0) << runner_->Failure();
  EXPECT_EQ(asked, "Page.Find(\"id\", \"logo\")");
  // Pressed at its centre, moved out 5 pixels right of it, then over the target and released there.
  EXPECT_EQ(finder->seen, (std::vector<std::string>{"down 16,16", "out 37,16", "move 400,300", "up 400,300"}));
  EXPECT_EQ(GetCapture(), 0u);

  struct Case {
    const char* text;
    bool startsPick;
    const char* says;
  } failures[] = {
      {"pick nothing", true, "nothing there"},
      {"pick Page", false, "started no pick"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.text);
    finder->startsPick = c.startsPick;
    EXPECT_EQ(Run(c.text), 1);
    EXPECT_NE(runner_->Failure().find(c.says), std::string::npos) << runner_->Failure();
    EXPECT_FALSE(GetKeyState(0x01 /* the left button */) & 0x8000) << "the button was left pressed";
  }
  runner_->SetPickTarget(nullptr);
  EXPECT_EQ(Run("pick Page"), 1);
  EXPECT_NE(runner_->Failure().find("no object on screen to pick"), std::string::npos) << runner_->Failure();
  finder->SetVisible(false);
  EXPECT_EQ(Run("pick Page"), 1);
  EXPECT_NE(runner_->Failure().find("hidden"), std::string::npos) << runner_->Failure();
  delete finder;
}

TEST_F(SampleTest, TheTreeListsEveryControl) {
  const std::string tree = runner_->Tree();
  EXPECT_NE(tree.find("SampleForm\tTForm\t100,100,360,200\tvisible,enabled\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Edit1\tTEdit\t72,8,180,21\tvisible,enabled,focused\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Panel1\tTPanel\t0,118,358,60\tvisible,enabled\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("text\tGreetButton\t&Greet\n"), std::string::npos) << tree;
}

TEST_F(SampleTest, PicturesMatchTheirGoldens) {
  graphics::Bitmap shot = runner_->Picture();
  ASSERT_EQ(shot.width(), 360);
  ASSERT_EQ(shot.height(), 200);
  // Geometry, exactly: the frame, the caption bar, the edit's sunken edge, the panel's bevel.
  EXPECT_EQ(shot.GetPixel(0, 0) & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(shot.GetPixel(5, 5) & 0xFFFFFF, 0x0054A6u);
  const std::int32_t cx = 1, cy = 1 + forms::TCustomForm::kCaptionHeight;  // the client corner
  EXPECT_EQ(shot.GetPixel(cx + 72, cy + 8) & 0xFFFFFF, 0xA0A0A0u);         // the edit's outer shadow
  EXPECT_EQ(shot.GetPixel(cx + 72 + 1, cy + 8 + 1) & 0xFFFFFF, 0x696969u);
  EXPECT_EQ(shot.GetPixel(cx + 100, cy + 15) & 0xFFFFFF, 0xFFFFFFu);  // its window colour
  EXPECT_EQ(shot.GetPixel(cx + 0, cy + 118) & 0xFFFFFF, 0xA0A0A0u);   // the panel's lowered bevel
  EXPECT_EQ(shot.GetPixel(cx + 200, cy + 90) & 0xFFFFFF, 0xF0F0F0u);  // the form's face
  CheckGolden(shot, "sample_default.png");
  ::pw::testing::ExpectReadableLayout(*form_, "at first");
  ASSERT_EQ(Run("type Edit1 'Ada'\ncheck CheckBox1\nclick GreetButton"), 0) << runner_->Failure();
  CheckGolden(runner_->Picture(), "sample_after_actions.png");
  ::pw::testing::ExpectReadableLayout(*form_, "after the actions");
}

// A text longer than the edit scrolls so that the caret shows: at the end after typing, at the
// start after Home; the picture shows the end of the text with the caret after it.
TEST_F(SampleTest, AnEditKeepsItsCaretInView) {
  ASSERT_EQ(Run("type Edit1 'The quick brown fox jumps over the lazy dog again and again'"), 0) << runner_->Failure();
  auto* edit = static_cast<forms::TWinControl*>(forms::FindChildControl(form_.get(), u"Edit1"));
  ASSERT_TRUE(edit);
  const std::int32_t width = edit->ClientRect().Width();
  POINT caret{};
  ASSERT_EQ(CaretWindow(), edit->Handle());
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_GT(caret.x, width / 2);
  EXPECT_LT(caret.x, width);
  CheckGolden(runner_->Picture(), "sample_long_text.png");
  ASSERT_EQ(Run("key Edit1 [Home]"), 0) << runner_->Failure();
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret.x, 2);
}

// Whatever is typed, deleted and moved through, the caret stays inside the edit, and a text
// that fits shows from its start: a seeded random session against that rule.
TEST_F(SampleTest, AnEditsCaretStaysInsideInAnySession) {
  auto* edit = static_cast<forms::TWinControl*>(forms::FindChildControl(form_.get(), u"Edit1"));
  ASSERT_TRUE(edit);
  const std::int32_t width = edit->ClientRect().Width();
  std::srand(110);
  const char* keys[] = {"[Left]", "[Right]", "[Home]", "[End]", "[BS]", "[Del]", "[BS][BS][BS][BS][BS][BS]"};
  for (int step = 0; step < 200; ++step) {
    std::string action;
    if (std::rand() % 2) {
      action = "type Edit1 '";
      for (int n = 1 + std::rand() % 12; n > 0; --n) action += static_cast<char>("aW m.1"[std::rand() % 6]);
      action += "'";
    } else {
      action = std::string("key Edit1 ") + keys[std::rand() % std::size(keys)];
    }
    ASSERT_EQ(Run(action.c_str()), 0) << runner_->Failure();
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_GE(caret.x, 2) << step << " " << action;
    EXPECT_LT(caret.x, width) << step << " " << action;
  }
  // Emptied, then a short text: it shows from its start, the caret after it.
  ASSERT_EQ(Run("key Edit1 ^a[Del]\ntype Edit1 ab"), 0) << runner_->Failure();
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_LT(caret.x, 30);
}

// From the smallest size the command takes on, no control of the sample covers another, and
// the edit reaches from its label to the buttons.
TEST(SampleFormTest, NoControlCoversAnotherAtAnySize) {
  std::srand(150);
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {{kSampleMinWidth, kSampleMinHeight}, {360, 200}};
  for (int i = 0; i < 20; ++i)
    sizes.emplace_back(kSampleMinWidth + std::rand() % 900, kSampleMinHeight + std::rand() % 600);
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto form = MakeSampleForm(width, height);
    form->Show();
    std::vector<forms::TControl*> shown;
    for (std::int32_t i = 0; i < form->ControlCount(); ++i) shown.push_back(form->Controls(i));
    for (std::size_t a = 0; a < shown.size(); ++a)
      for (std::size_t b = a + 1; b < shown.size(); ++b) {
        const RECT ra = shown[a]->BoundsRect(), rb = shown[b]->BoundsRect();
        const bool apart = ra.right <= rb.left || rb.right <= ra.left || ra.bottom <= rb.top || rb.bottom <= ra.top;
        EXPECT_TRUE(apart) << WideToUtf8(shown[a]->Name()) << " and " << WideToUtf8(shown[b]->Name());
      }
    for (forms::TControl* c : shown)
      EXPECT_LE(c->Left() + c->Width(), form->ClientRect().right) << WideToUtf8(c->Name());
    ::pw::testing::ExpectReadableLayout(*form);
    auto* edit = forms::FindChildControl(form.get(), u"Edit1");
    auto* greet = forms::FindChildControl(form.get(), u"GreetButton");
    EXPECT_EQ(edit->Left() + edit->Width() + 18, greet->Left());
    form.reset();
    UiRunner::Pump();
  }
  // The smallest size, looked at.
  auto form = MakeSampleForm(kSampleMinWidth, kSampleMinHeight);
  form->Show();
  UiRunner::Pump();
  ManualClock clock{1000};
  UiRunner runner(*form, clock);
  ::pw::testing::CheckGolden(runner.Picture(), "tests/platform/ui/golden", "sample_smallest.png");
  form.reset();
  UiRunner::Pump();
}

}  // namespace
}  // namespace pw::uihost

namespace pw::uihost {
namespace {

TEST(UiTraceTest, PointerValuedParametersAreWrittenAsATokenSoTracesCompare) {
  int value = 0;
  const auto pointer = reinterpret_cast<LPARAM>(&value);
  struct Case {
    unsigned message;
    WPARAM wParam;
    LPARAM lParam;
    const char* line;
  } cases[] = {
      {WM_CREATE, 0, pointer, "0000002A\tWM_CREATE\t0\tptr\n"},
      {WM_NCCREATE, 0, pointer, "0000002A\tWM_NCCREATE\t0\tptr\n"},
      {WM_SETTEXT, 0, pointer, "0000002A\tWM_SETTEXT\t0\tptr\n"},
      {WM_GETTEXT, 7, pointer, "0000002A\tWM_GETTEXT\t7\tptr\n"},
      {WM_WINDOWPOSCHANGED, 0, pointer, "0000002A\tWM_WINDOWPOSCHANGED\t0\tptr\n"},
      {WM_NCCALCSIZE, 0, pointer, "0000002A\tWM_NCCALCSIZE\t0\tptr\n"},
      {WM_SETTEXT, 0, 0, "0000002A\tWM_SETTEXT\t0\t0\n"},  // no pointer: as it is
      {WM_SIZE, 0, (25 << 16) | 80, "0000002A\tWM_SIZE\t0\t1638480\n"},
      {WM_MOUSEMOVE, 1, -1, "0000002A\tWM_MOUSEMOVE\t1\t-1\n"},
      {0x7FFF, 3, 4, "0000002A\t0x7FFF\t3\t4\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(TraceLine(42, c.message, c.wParam, c.lParam), c.line);

  // The command's trace: every message that carries a pointer shows the token.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  UiSampleOptions options;
  options.actions = ParseUiActions("type Edit1 Bob");
  options.trace = true;
  ASSERT_EQ(RunUiSample(options, out, err), 0);
  std::rewind(out);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  std::fclose(out);
  std::fclose(err);
  int pointers = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    for (const char* name : {"\tWM_CREATE\t", "\tWM_NCCREATE\t", "\tWM_WINDOWPOSCHANGED\t", "\tWM_NCCALCSIZE\t"})
      if (line.find(name) != std::string::npos) {
        ++pointers;
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), "ptr") << line;
      }
  }
  EXPECT_GT(pointers, 0);
}

}  // namespace
}  // namespace pw::uihost
