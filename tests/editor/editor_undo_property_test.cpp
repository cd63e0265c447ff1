// The editor never loses text: random editing sessions (keys, typing with blanks, tabs and
// characters outside the BMP, edit commands, the clipboard, clicks, drags, Ctrl and Alt drags)
// replayed through the window layer on texts with trailing blanks, tabs, CJK and emoji; undoing
// every step gives back the loaded text byte for byte, redoing every step the edited text, and no
// surrogate pair is ever split. The short sessions of the issue that found the faults come first.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/control/editor_replay.h"
#include "openapps/module_resources.h"
#include "platform/rtl/strings.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/resources.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"

namespace pw::editor {
namespace {

bool SplitsAPair(const WideString& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
    if (low) return true;
    if (high) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

class UndoPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    OpenClipboard(0);
    EmptyClipboardFormats();
    CloseClipboard();
  }
  // Replays `script` over `bytes` with every step undone and redone afterwards.
  TateReplayResult Replay(const std::string& bytes, const std::string& script, std::int32_t width = 400) {
    const std::string file = scratch.Utf8File("text.txt");
    test::WriteFileBytes(file, bytes);
    std::vector<TateReplayStep> steps;
    std::string error;
    EXPECT_TRUE(ParseReplayScript(script, steps, error)) << error;
    TateRenderSettings view;
    view.Width = width;
    view.Height = 200;
    TateReplayOptions options;
    options.UndoAll = true;
    options.WantTabs = true;
    TateReplayResult result;
    EXPECT_EQ(ReplayEditorFile(Utf8ToWide(file), view, options, steps, result), 0) << result.Error;
    return result;
  }
  test::ScratchDir scratch;
};

// The sessions of the issue: each used to change or lose text.
TEST_F(UndoPropertyTest, TheIssuesSessionsKeepEveryByte) {
  struct Case {
    const char* name;
    std::string text, script, edited;
  } cases[] = {
      // The padding past the end may be tabs; the blanks already in the line stay blanks.
      {"typing past the end", "int  main()  {   return 0; }", "key End\nkey Right x3\ntype \"//\"\n",
       "int  main()  {   return 0; }   //"},
      {"delete word, transpose", "one two three\r\nfour five\r\nsix", "key End\nkey Ctrl+Backspace\nkey Ctrl+T\n", ""},
      {"blank trimmed when the caret leaves", "one two three\r\nfour five\r\nsix",
       "key End\ntype \" x\"\nkey Backspace\nkey Down\n", "one two three\r\nfour five\r\nsix"},
      {"drags past the end of an empty line", "a      b\r\n\r\nXY",
       "wait 600\ndrag @5,1 @1,2\nwait 600\ndrag @0,2 @4,0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TateReplayResult r = Replay(c.text, c.script);
    EXPECT_EQ(WideToUtf8(r.Undone), WideToUtf8(r.Loaded));
    EXPECT_EQ(WideToUtf8(r.Redone), WideToUtf8(r.Edited));
    if (!c.edited.empty()) {
      EXPECT_EQ(WideToUtf8(r.Edited), c.edited);
    }
  }
}

// A character outside the BMP is one character to the caret, Backspace, Delete and selections.
TEST_F(UndoPropertyTest, ACharacterOutsideTheBmpIsNeverSplit) {
  const std::string file =
      "\xEF\xBB\xBF"
      "ab\xF0\x9F\x98\x80"
      "cd\r\nx\xF0\x9F\x98\x80"
      "yz";
  struct Case {
    const char* script;
    const char* edited;  // UTF-8
  } cases[] = {
      {"key End\nkey Left x3\ntype \"X\"\n",
       "abX\xF0\x9F\x98\x80"
       "cd\r\nx\xF0\x9F\x98\x80yz"},
      {"key End\nkey Left x5\nkey Backspace\n",
       "ab\xF0\x9F\x98\x80"
       "cd\r\nx\xF0\x9F\x98\x80yz"},
      {"key End\nkey Left x2\nkey Backspace\n", "abcd\r\nx\xF0\x9F\x98\x80yz"},
      {"key Right x3\nkey Delete\n",
       "ab\xF0\x9F\x98\x80"
       "d\r\nx\xF0\x9F\x98\x80yz"},
      {"key Right x2\nkey Delete\n", "abcd\r\nx\xF0\x9F\x98\x80yz"},
      {"key Right x2\nkey Shift+Right\ntype \"Y\"\n", "abYcd\r\nx\xF0\x9F\x98\x80yz"},
      {"key Right x4\nkey Shift+Left x2\nkey Delete\n", "abd\r\nx\xF0\x9F\x98\x80yz"},
      // Down from column 2 lands inside the second line's pair: the caret goes on past it.
      {"key Right x2\nkey Down\ntype \"Q\"\n",
       "ab\xF0\x9F\x98\x80"
       "cd\r\nx\xF0\x9F\x98\x80Qyz"},
      // A column whose edges fall inside the pairs takes them whole.
      {"key Right x2\nkey Alt+Shift+Down\nkey Alt+Shift+Right\nkey Delete\n", "abcd\r\nxz"},
      {"wait 600\nclick @3,0\ntype \"-\"\n", "ab\xF0\x9F\x98\x80-cd\r\nx\xF0\x9F\x98\x80yz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const TateReplayResult r = Replay(file, c.script);
    EXPECT_EQ(WideToUtf8(r.Edited), c.edited);
    EXPECT_FALSE(SplitsAPair(r.Edited));
    EXPECT_EQ(r.Undone, r.Loaded);
  }
}

// Paste over a column selection puts the clipboard's lines in the column, one per line.
TEST_F(UndoPropertyTest, PasteOverAColumnFillsItLineByLine) {
  struct Case {
    const char* clip;
    const char* edited;
  } cases[] = {
      {"XY\\r\\nZW", "aXYdef\r\ngZWjkl\r\nmnopqr"},
      {"XY", "aXYdef\r\ngjkl\r\nmnopqr"},
      {"1\\r\\n2\\r\\n3", "a1def\r\ng2jkl\r\nm3nopqr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    const TateReplayResult r = Replay(
        "abcdef\r\nghijkl\r\nmnopqr",
        std::string("key Right\nkey Alt+Shift+Right x2\nkey Alt+Shift+Down\nclip \"") + c.clip + "\"\nkey Ctrl+V\n");
    EXPECT_EQ(WideToUtf8(r.Edited), c.edited);
    EXPECT_EQ(r.Undone, r.Loaded);
    EXPECT_EQ(r.Redone, r.Edited);
  }
}

// One random session: a script of `steps` lines over a text of `lines` lines.
std::string RandomSession(std::mt19937& rng, int steps, int lines) {
  static const char* const keys[] = {"Left",
                                     "Right",
                                     "Up",
                                     "Down",
                                     "Home",
                                     "End",
                                     "Shift+Left",
                                     "Shift+Right",
                                     "Shift+Down",
                                     "Shift+End",
                                     "Ctrl+Left",
                                     "Ctrl+Right",
                                     "Backspace",
                                     "Delete",
                                     "Enter",
                                     "Tab",
                                     "Shift+Tab",
                                     "Ctrl+Backspace",
                                     "Ctrl+T",
                                     "Ctrl+Y",
                                     "Ctrl+X",
                                     "Ctrl+C",
                                     "Ctrl+V",
                                     "Insert",
                                     "Right x3",
                                     "Alt+Shift+Down",
                                     "Ctrl+Shift+Right",
                                     "Alt+Shift+Right",
                                     "Shift+Home",
                                     "Ctrl+Delete",
                                     "End",
                                     "Right x2",
                                     "Left x3",
                                     "Shift+Left x2",
                                     "Shift+Up",
                                     "Backspace x2"};
  static const char* const texts[] = {"ab", " ",  "  x", "\\t", "\\uD83D\\uDE00", "\\u4E2D\\u6587",
                                      "x ", "  ", "(",   ")",   "\\t ",           "q\\uD83D\\uDE80"};
  static const char* const clips[] = {"XY\\r\\nZW", "p", "\\uD83D\\uDE00 \\t", "  ", "a\\r\\n\\r\\nb  "};
  static const int commands[] = {35, 36, 46, 59, 31, 32, 30, 40, 44, 34, 39, 58, 33, 37};
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto point = [&]() { return "@" + std::to_string(pick(22)) + "," + std::to_string(pick(lines + 1)); };
  std::string s;
  for (int i = 0; i < steps; ++i) {
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:
      case 3: s += std::string("key ") + keys[pick(static_cast<int>(std::size(keys)))] + "\n"; break;
      case 4:
      case 5: s += std::string("type \"") + texts[pick(static_cast<int>(std::size(texts)))] + "\"\n"; break;
      case 6: s += "run edit " + std::to_string(commands[pick(static_cast<int>(std::size(commands)))]) + "\n"; break;
      case 7: s += std::string("clip \"") + clips[pick(static_cast<int>(std::size(clips)))] + "\"\n"; break;
      case 8: s += "wait 600\nclick " + point() + "\n"; break;
      case 9: s += "wait 600\ndrag " + point() + " " + point() + "\n"; break;
      case 10: {
        const char* mod = pick(2) ? "Ctrl" : "Alt";
        s += std::string("wait 600\ndown ") + mod + "\ndrag " + point() + " " + point() + "\nup " + mod + "\n";
        break;
      }
      default: s += "wait 600\ndblclick " + point() + "\n"; break;
    }
  }
  return s;
}

// Undoing every step of any session gives back the loaded text, redoing all of them the edited
// text, and no step leaves half a surrogate pair.
TEST_F(UndoPropertyTest, RandomSessionsUndoneGiveTheLoadedTextBack) {
  static const char* const files[] = {
      "int  main()  {   return 0; }  \r\n\tif (a)   {\r\n\t\treturn 1;  \t\r\n  }\r\n",
      "\xEF\xBB\xBF"
      "ab\xF0\x9F\x98\x80"
      "cd  \r\n\xE4\xB8\xAD\xE6\x96\x87 text\t\r\n\r\n  \xF0\x9F\x98\x80\xF0\x9F\x98\x80 x ",
      "a      b\r\n\r\nXY\t \r\none two three  ",
  };
  auto fails = [this](const std::string& file, const std::string& script, int width) {
    const TateReplayResult r = Replay(file, script, width);
    return !(r.Undone == r.Loaded && r.Redone == r.Edited && !SplitsAPair(r.Edited));
  };
  // A failing session shrunk to the lines it needs, so the report is a short script.
  auto shrink = [&fails](const std::string& file, std::string script, int width) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < script.size();) {
      const std::size_t end = script.find('\n', at);
      lines.push_back(script.substr(at, end - at + 1));
      at = end + 1;
    }
    for (bool shrunk = true; shrunk;) {
      shrunk = false;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string without;
        for (std::size_t k = 0; k < lines.size(); ++k)
          if (k != i) without += lines[k];
        if (fails(file, without, width)) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
          shrunk = true;
          break;
        }
      }
    }
    script.clear();
    for (const std::string& l : lines) script += l;
    return script;
  };
  std::mt19937 rng(6201);
  constexpr int kSessions = 500;
  int failures = 0;
  for (int n = 0; n < kSessions && failures < 3; ++n) {
    const std::string file = files[n % std::size(files)];
    const std::string script = RandomSession(rng, 6 + static_cast<int>(rng() % 20), 4);
    const int width = n % 2 ? 400 : 160;
    if (fails(file, script, width)) {
      ++failures;
      const std::string shortest = shrink(file, script, width);
      const TateReplayResult r = Replay(file, shortest, width);
      ADD_FAILURE() << "session " << n << " over file " << n % std::size(files) << ":\n"
                    << shortest << "loaded: " << WideToUtf8(r.Loaded) << "\nedited: " << WideToUtf8(r.Edited)
                    << "\nundone: " << WideToUtf8(r.Undone) << "\nredone: " << WideToUtf8(r.Redone);
    }
  }
}

}  // namespace
}  // namespace pw::editor
