/*
 * Drives an editor control from a text script and reports what became of it. ParseReplayScript
 * checks the script and turns it into steps, stopping at the first line that does not fit.
 * ReplayEditorFile opens the file through OpenEditorView and hands the steps to a Replay, which
 * makes keyboard and mouse input for the window layer and empties the message queue after each
 * input, so a step sees the effects of the one before. Time comes from a manual clock that moves
 * on wait steps. After the last step, or a failed one, the state is reported, held keys and
 * buttons are released, and the optional undo pass, text listing, picture and saving follow in
 * that order.
 */
#include "editor/control/editor_replay.h"

#include "platform/ui/forms/controls.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "editor/control/editor.h"
#include "editor/control/editor_query.h"
#include "editor/control/framed_editor.h"
#include "graphics/png.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/window_system.h"
#include "platform/rtl/exceptions.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace replay_steps {

constexpr int kVkPrior = 0x21, kVkNext = 0x22, kVkEscape = 0x1B, kVkF1 = 0x70;

// Names are case-sensitive. A single character not found here, such as "a" or "%", is looked up in
// the keyboard layout by Replay::Keys instead.
const std::map<std::string, int, std::less<>>& KeyNames() {
  static const std::map<std::string, int, std::less<>> names = [] {
    std::map<std::string, int, std::less<>> n = {{"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Up", VK_UP},
                                                 {"Down", VK_DOWN},     {"Home", VK_HOME},     {"End", VK_END},
                                                 {"PageUp", kVkPrior},  {"PageDown", kVkNext}, {"Tab", VK_TAB},
                                                 {"Enter", VK_RETURN},  {"Space", VK_SPACE},   {"Backspace", VK_BACK},
                                                 {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Escape", kVkEscape},
                                                 {"Ctrl", VK_CONTROL},  {"Shift", VK_SHIFT},   {"Alt", VK_MENU}};
    // The function keys have consecutive codes, so F5 is 0x70 + 5 - 1 = 0x74.
    for (int f = 1; f <= 12; ++f) n["F" + std::to_string(f)] = kVkF1 + f - 1;
    // Virtual-key codes of letters and digits equal their ASCII codes. "A" therefore names the
    // bare key, and without Shift it types a small letter.
    for (char c = 'A'; c <= 'Z'; ++c) n[std::string(1, c)] = c;
    for (char c = '0'; c <= '9'; ++c) n[std::string(1, c)] = c;
    return n;
  }();
  return names;
}

// Ten characters are enough for 2147483647, the largest bound used here. The whole text must be
// the number. The value may be written even when the answer is false.
bool Number(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  if (text.empty() || text.size() > 10) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= min && value <= max;
}

// A double-quoted text at `at` (which moves past it); false when it is not one.
bool Quoted(const std::string& line, std::size_t& at, WideString& text, std::string& error) {
  // The position and the text change only on success, while a failure sets the error. The position
  // may be the line's end, when the step has no argument at all.
  if (at >= line.size() || line[at] != '"') {
    error = "a text in double quotes is expected";
    return false;
  }
  std::string utf8;
  WideString out;
  auto flush = [&]() {
    out += Utf8ToWide(utf8);
    utf8.clear();
  };
  for (std::size_t i = at + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      flush();
      // A script types characters: a surrogate without its partner is half of one.
      if (const std::size_t half = FirstUnpairedSurrogate(out); half != WideStringView::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(out[half]));
        error = std::string("\\u") + hex + " is half of a character: a surrogate needs its partner";
        return false;
      }
      text = out;
      at = i + 1;
      return true;
    }
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    // A backslash at the very end of the line has nothing to escape, so it ends in the error about
    // the closing quote.
    if (++i >= line.size()) break;
    switch (line[i]) {
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case '\\': utf8 += '\\'; break;
      case '"': utf8 += '"'; break;
      case 'u': {
        std::int64_t unit = 0;
        // The text after the "u" may be shorter than four characters, even empty, so the length is
        // checked along with the digits. Adding 4 to i below leaves it on the last digit, and the
        // loop's own step moves past it.
        const std::string hex = line.substr(i + 1, 4);
        const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), unit, 16);
        if (hex.size() != 4 || r.ec != std::errc() || r.ptr != hex.data() + 4) {
          error = "\\u takes four hexadecimal digits";
          return false;
        }
        flush();
        out += static_cast<char16_t>(unit);
        i += 4;
        break;
      }
      default: error = std::string("unknown escape \\") + line[i]; return false;
    }
  }
  error = "the text's closing quote is missing";
  return false;
}

// The keys of a SPEC: names, or a character of the layout as the last part.
bool KeySpec(const std::string& spec, std::vector<std::string>& keys, std::string& error) {
  keys.clear();
  std::size_t start = 0;
  // "Ctrl++" splits into "Ctrl" and "+": after the first part start is 5, where the last "+"
  // stands, so it is taken as a key. "Ctrl+" leaves an empty last part and is refused.
  while (start <= spec.size()) {
    std::size_t plus = spec.find('+', start);
    // A "+" right after another one (or at the end) is the key itself.
    if (plus == start && plus + 1 == spec.size()) plus = std::string::npos;
    const std::string part = spec.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (part.empty()) {
      error = "an empty key in " + spec;
      return false;
    }
    keys.push_back(part);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  // Only the last key may be a layout character, and it must be a single UTF-16 unit. The ones
  // before it must be Ctrl, Shift or Alt; a modifier may also stand last, as in "down Shift".
  // Whether the layout has a key for the character is not asked here.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool last = i + 1 == keys.size();
    const bool named = KeyNames().count(keys[i]) != 0;
    const bool character = last && Utf8ToWide(keys[i]).size() == 1;
    if (!named && !character) {
      error = "unknown key " + keys[i];
      return false;
    }
    if (!last && keys[i] != "Ctrl" && keys[i] != "Shift" && keys[i] != "Alt") {
      error = keys[i] + " is no modifier";
      return false;
    }
  }
  return true;
}

// A point X,Y (client pixels, -32768..32767) or @COLUMN,LINE (each 0..1000000).
bool ReplayPoint(const std::string& text, TateReplayPoint& point) {
  std::string_view t = text;
  point.Text = !t.empty() && t[0] == '@';
  if (point.Text) t.remove_prefix(1);
  const std::size_t comma = t.find(',');
  if (comma == std::string_view::npos) return false;
  auto coordinate = [&](std::string_view v, std::int32_t& out) {
    // The minus is taken off by hand and the amount is read as 0 to 32768, so -32768 passes while
    // a positive 32768 is refused just below. Text positions keep their minus, and Number then
    // refuses them.
    const bool negative = !point.Text && !v.empty() && v[0] == '-';
    if (negative) v.remove_prefix(1);
    std::int64_t n = 0;
    if (!Number(v, 0, point.Text ? 1000000 : 32768, n)) return false;
    if (!negative && !point.Text && n > 32767) return false;
    out = static_cast<std::int32_t>(negative ? -n : n);
    return true;
  };
  return coordinate(t.substr(0, comma), point.X) && coordinate(t.substr(comma + 1), point.Y);
}

// Keeps a report entry on one line with its tabs and quotes unambiguous, as tabs separate the
// fields. The escapes are ones Quoted also reads.
std::string Escaped(const WideString& text) {
  std::string out;
  for (char c : WideToUtf8(text)) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  return out;
}

std::string Tabbed(std::initializer_list<std::int64_t> values) {
  std::string s;
  for (std::int64_t v : values) s += "\t" + std::to_string(v);
  return s;
}

// The window that takes the focus when the editor loses it. By answering 0 to WM_GETDLGCODE it
// claims no keys, so Pump lets Tab move the focus back to the editor.
LRESULT OtherProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETDLGCODE_) return 0;
  return DefWindowProcW(w, m, wp, lp);
}

// Which key (and Shift, AltGr) makes each character on a layout.
struct LayoutKeys {
  struct Stroke {
    int vk = 0;
    bool shift = false, altGr = false;
  };
  std::map<char16_t, Stroke> strokes;
  // Presses the space, punctuation, digit and letter keys in four rounds: plain, Shift, AltGr, and
  // both. emplace keeps the first stroke found for a character, so one reachable in several ways
  // gets the round with the fewest modifiers that comes first.
  explicit LayoutKeys(const std::string& name) {
    ui::KeyboardLayout layout(name);
    std::vector<int> keys = {0x20, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE2};
    for (int c = '0'; c <= '9'; ++c) keys.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) keys.push_back(c);
    for (int altGr = 0; altGr < 2; ++altGr)
      for (int shift = 0; shift < 2; ++shift)
        for (int vk : keys) {
          const auto r = layout.Press(vk, shift != 0, altGr != 0);
          // A dead key waits for the next key to combine with; without the reset it would change
          // the character of the key tried next. Dead keys and keys giving several units are left
          // out of the table.
          if (r.dead) layout.Reset();
          if (r.dead || r.text.size() != 1) continue;
          strokes.emplace(r.text[0], Stroke{vk, shift != 0, altGr != 0});
        }
  }
};

// Runs the steps against one editor. While it exists the process uses its manual clock, so time
// stands still between wait steps and a replay does not depend on the machine's speed.
class Replay {
 public:
  Replay(TcvEditor& editor, HWND other, const TateReplayOptions& options, TateReplayResult& result)
      : editor_(editor), other_(other), result_(result), layout_(options.Layout) {}

  // False when the step cannot run (result_.Error set).
  bool Run(const TateReplayStep& step) {
    switch (step.kind) {
      case TateReplayStep::Kind::Key:
        for (std::int32_t n = 0; n < step.Count; ++n) {
          // Keys go down in the order written and come up in reverse, so modifiers surround the
          // key: Ctrl+Shift+A releases A, then Shift, then Ctrl. Each repeat is a full press and
          // release.
          const std::vector<int> keys = Keys(step.Keys);
          for (int k : keys) Input(k, true);
          for (auto it = keys.rbegin(); it != keys.rend(); ++it) Input(*it, false);
        }
        return true;
      case TateReplayStep::Kind::Down:
        // These keys stay held through later steps until an up step. ReplayEditorFile releases
        // Shift, Ctrl, Alt and AltGr at the end if the script does not.
        for (int k : Keys(step.Keys)) Input(k, true);
        return true;
      case TateReplayStep::Kind::Up: {
        const std::vector<int> keys = Keys(step.Keys);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) Input(*it, false);
        return true;
      }
      case TateReplayStep::Kind::Type: Type(step.Text); return true;
      case TateReplayStep::Kind::Ime:
        // The text reaches the focused window as a finished input-method result, with no key
        // presses. If no window has the focus, nothing is entered.
        if (HWND focus = GetFocus()) ImeResultInput(focus, step.Text);
        Pump();
        return true;
      case TateReplayStep::Kind::Run: return RunCommand(step);
      case TateReplayStep::Kind::Clip: {
        OpenClipboard(0);
        EmptyClipboardFormats();
        SetClipboardText(step.Text);
        // The text is offered in the system code page as well as in Unicode, so a reader of either
        // format finds it. CF_TEXT data ends with a zero byte, added here by hand.
        const std::string ansi = WideToSystemCodePage(step.Text);
        std::vector<std::uint8_t> bytes(ansi.begin(), ansi.end());
        bytes.push_back(0);
        SetClipboardData(CF_TEXT, std::move(bytes));
        CloseClipboard();
        return true;
      }
      case TateReplayStep::Kind::Focus:
        SetFocus(editor_.Handle());
        Pump();
        return true;
      case TateReplayStep::Kind::Blur:
        SetFocus(other_);
        Pump();
        return true;
      case TateReplayStep::Kind::Wait:
        // Moves the replay's clock without sleeping, so "wait 500" costs no real time. The pump
        // afterwards handles what has fallen due by that clock.
        clock_.Advance(static_cast<std::uint64_t>(step.Count));
        Pump();
        return true;
      case TateReplayStep::Kind::State: State(); return true;
      case TateReplayStep::Kind::Move: Mouse(MouseAction::Move, step.Points[0]); return true;
      case TateReplayStep::Kind::Press: Mouse(DownAction(step.Button), step.Points[0]); return true;
      case TateReplayStep::Kind::Release: Mouse(UpAction(step.Button), step.Points[0]); return true;
      case TateReplayStep::Kind::Click:
        Mouse(DownAction(step.Button), step.Points[0]);
        Mouse(UpAction(step.Button), step.Points[0]);
        return true;
      case TateReplayStep::Kind::DblClick:
        // Two complete clicks with no clock movement between them, so they are zero milliseconds
        // apart however slow the machine is. Two separate click steps are just as close unless a
        // wait stands between them.
        for (int n = 0; n < 2; ++n) {
          Mouse(MouseAction::LeftDown, step.Points[0]);
          Mouse(MouseAction::LeftUp, step.Points[0]);
        }
        return true;
      case TateReplayStep::Kind::Drag: {
        // Both ends become screen points before the button goes down. The drag itself may scroll
        // the text, and a text position converted later would land somewhere else.
        const POINT from = Screen(step.Points[0]), to = Screen(step.Points[1]);
        ScreenMouse(DownAction(step.Button), from);
        // Multiplying before dividing spreads the points evenly and ends exactly on the target:
        // from x 10 to x 50 in 4 steps gives 20, 30, 40 and 50.
        for (std::int32_t n = 1; n <= step.Count; ++n)
          ScreenMouse(MouseAction::Move,
                      {from.x + (to.x - from.x) * n / step.Count, from.y + (to.y - from.y) * n / step.Count});
        ScreenMouse(UpAction(step.Button), to);
        return true;
      }
      case TateReplayStep::Kind::Wheel:
        // Without a point the wheel turns where the pointer already is.
        if (!step.Points.empty()) Mouse(MouseAction::Move, step.Points[0]);
        MouseWheelInput(static_cast<std::int16_t>(step.Count));
        Pump();
        return true;
      case TateReplayStep::Kind::Hyper: {
        // The handler keeps its own copy of the words, because it is called long after this step.
        // A later hyper step replaces the handler, so the lists do not add up.
        const std::vector<WideString> words = step.Words;
        editor_.OnHyperString = [words](TcvEditor* sender, std::int32_t line, std::int32_t start, std::int32_t end) {
          const WideString text = sender->GetStrings().Get(line);
          // Columns count from 1 and the end is included: in "see foo" the range 5 to 7 is
          // substr(4, 3), "foo". The check on start comes first because substr raises for a
          // position past the end.
          if (start < 1 || end < start || static_cast<std::size_t>(start - 1) >= text.size()) return false;
          const WideString word =
              text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start + 1));
          return std::find(words.begin(), words.end(), word) != words.end();
        };
        return true;
      }
      case TateReplayStep::Kind::Fold:
        // The point here is not a position: X holds the first line and Y the last line of the
        // block, as the parser stored them.
        editor_.Edits().AddCollapseBlock(step.Points[0].X, step.Points[0].Y);
        Pump();
        return true;
      case TateReplayStep::Kind::Shot: {
        // Handles pending paints first, so the picture shows the effect of the steps before it.
        Pump();
        if (step.Screen) {
          RECT area;
          GetWindowRect(editor_.Handle(), area);
          // A visible margin hint is a window of its own and may reach outside the editor, so the
          // captured area grows to the rectangle around both.
          if (TateHint* hint = editor_.Mouse().MarginHint(); hint && hint->Visible()) {
            RECT h;
            GetWindowRect(hint->Window().Handle(), h);
            area = {std::min(area.left, h.left), std::min(area.top, h.top), std::max(area.right, h.right),
                    std::max(area.bottom, h.bottom)};
          }
          const auto bytes = graphics::WritePng(CaptureScreen(area), 9);
          WriteFileAtomically(step.File, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
          return true;
        }
        const auto bytes = graphics::WritePng(CaptureWindow(editor_.Handle(), true), 9);
        WriteFileAtomically(step.File, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
      }
    }
    return true;
  }

  // Appends one group of lines to the report per call, so a script can record several states. The
  // clipboard line is absent when there is no Unicode text, and the two vendor scroll bar lines
  // appear only for the framed editor.
  void State() {
    Pump();
    auto& source = editor_.GetSource();
    std::vector<std::string>& r = result_.Report;
    const TPoint c = editor_.GetCaret();
    r.push_back("caret" + Tabbed({c.X, c.Y}));
    const TRect s = editor_.SelAvail() ? editor_.GetSelectionRect() : TRect{};
    r.push_back("selection" + Tabbed({editor_.SelectionMode(), s.Left, s.Top, s.Right, s.Bottom}));
    r.push_back(std::string("mode\t") + (editor_.Typing().OverwriteMode ? "overwrite" : "insert"));
    // The chord state exists only in a TateKeysCustomProcessor; with another key processor 0 is
    // reported.
    auto* keys = dynamic_cast<TateKeysCustomProcessor*>(editor_.KeysProcessor());
    r.push_back("chord" + Tabbed({keys ? keys->ChordState : 0}));
    r.push_back("modified" + Tabbed({SendMessage(editor_.Handle(), 0x00B8 /* EM_GETMODIFY */, 0, 0)}));
    r.push_back("undo" + Tabbed({source.CanUndo() ? 1 : 0, source.CanRedo() ? 1 : 0}));
    r.push_back("lines" + Tabbed({source.Strings().GetCount()}));
    r.push_back("top" + Tabbed({editor_.TopLine()}));
    const TPoint b1 = editor_.Context().Bracket1, b2 = editor_.Context().Bracket2;
    r.push_back("brackets" + Tabbed({b1.X, b1.Y, b2.X, b2.Y}));
    r.push_back(std::string("focus\t") + (GetFocus() == editor_.Handle() ? "editor" : "other"));
    WideString clip;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
      std::vector<std::uint8_t> data;
      OpenClipboard(0);
      const bool got = GetClipboardData(CF_UNICODETEXT, data);
      CloseClipboard();
      if (got) {
        // The data is bytes, two per unit, and normally ends with a zero unit: "ab" arrives as 6
        // bytes, becomes 3 units and is cut back to 2. Cutting at the first zero also drops
        // anything stored behind it.
        clip.resize(data.size() / 2);
        std::memcpy(clip.data(), data.data(), clip.size() * 2);
        if (const auto zero = clip.find(u'\0'); zero != WideString::npos) clip.resize(zero);
        r.push_back("clipboard\t\"" + Escaped(clip) + "\"");
      }
    }
    r.push_back("cursor\t" + CursorName(editor_.Mouse().CurrentCursor()));
    r.push_back("mouse" + Tabbed({editor_.Mouse().MouseMode()}));
    r.push_back("margin" + Tabbed({editor_.VisualProperties().RightMargin().Position()}));
    const TateHint* hint = editor_.Mouse().MarginHint();
    r.push_back(hint && hint->Visible() ? "hint\t\"" + Escaped(hint->Caption()) + "\"" : std::string("hint\tnone"));
    const TRect h = editor_.Mouse().HyperStringRect();
    r.push_back("hyper" + Tabbed({h.Left, h.Top, h.Right, h.Bottom}));
    std::string folded = "folded";
    auto& strings = source.Strings();
    for (std::int32_t line = 0; line < strings.GetCount(); ++line) {
      // The innermost block of a line need not be the collapsed one, so the parents are searched
      // too for a block that starts here and is folded. Stopping at the first match lists the line
      // once.
      TateCollapseBlock* block = strings.LineBlock(line);
      for (; block && block->IsBlock(); block = block->Parent())
        if (block->StartLine() == line && block->Collapsed()) {
          folded += "\t" + std::to_string(line);
          break;
        }
    }
    r.push_back(folded);
    r.push_back("textleft" + Tabbed({editor_.Painter().TextLeft()}));
    r.push_back("lineheight" + Tabbed({editor_.Painter().LineHeight()}));
    if (auto* inner = dynamic_cast<TInnerEdit*>(&editor_)) {
      for (auto [name, bar] :
           {std::pair{"vendor-vscroll", inner->VertScrollBar()}, std::pair{"vendor-hscroll", inner->HorzScrollBar()}})
        if (bar) r.push_back(name + Tabbed({bar->Position(), bar->Max(), bar->PageSize(), bar->Visible() ? 1 : 0}));
    }
  }

  // The window layer's messages, with the dialog's Tab: the focus moves unless the focused
  // control claims Tab, Ctrl or Alt is held.
  void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      // GetKeyState is negative while a key is held, so these tests want Ctrl and Alt up. The bit
      // 0x02 of the dialog code is DLGC_WANTTAB, with which a control claims Tab for itself.
      if (m.message == WM_KEYDOWN && m.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0 &&
          !(SendMessage(m.hwnd, WM_GETDLGCODE_, 0, 0) & 0x02)) {
        // With just two windows, forward and backward Tab come to the same switch. Skipping the
        // translation below also keeps a tab character from being made for the key.
        SetFocus(GetFocus() == editor_.Handle() ? other_ : editor_.Handle());
        continue;
      }
      // Posts the character message of a key press, which this same loop then fetches, so typed
      // text has arrived before Pump returns.
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }

 private:
  // Gives key codes in the order to press them. Names win over the layout, so "A" is the bare key,
  // while "%" on a US layout becomes Shift and 5. A character that the layout has no key for adds
  // nothing.
  std::vector<int> Keys(const std::vector<std::string>& names) {
    std::vector<int> keys;
    for (const std::string& n : names) {
      if (auto it = KeyNames().find(n); it != KeyNames().end()) {
        keys.push_back(it->second);
        continue;
      }
      // A character of the layout: its key, with Shift or AltGr when it needs them.
      const WideString c = Utf8ToWide(n);
      if (auto s = layout_.strokes.find(c.empty() ? 0 : c[0]); s != layout_.strokes.end()) {
        // Modifiers are added before the key itself, since the callers press from front to back
        // and release from back to front.
        if (s->second.altGr) keys.push_back(VK_RMENU);
        if (s->second.shift) keys.push_back(VK_SHIFT);
        keys.push_back(s->second.vk);
      }
    }
    return keys;
  }

  // The queue is emptied after each single key event, so a shortcut's modifier is already
  // registered when its key arrives.
  void Input(int vk, bool down) {
    KeyInput(vk, down);
    Pump();
  }

  static std::string CursorName(std::int32_t cursor) {
    switch (cursor) {
      case -4: return "IBeam";
      case -2: return "Arrow";
      case crEditorHand: return "Hand";
      case crEditorDragMove: return "DragMove";
      case crEditorDragCopy: return "DragCopy";
      case -13: return "NoDrop";
      case -14: return "HSplit";
      // A cursor with no name here is reported by its number, so an unexpected one still shows up
      // in the report.
      default: return std::to_string(cursor);
    }
  }
  // The numbers are those ParseReplayScript assigns, 0 for left, 1 for right and 2 for middle;
  // UpAction has to agree, or a button would stay held.
  static MouseAction DownAction(std::int32_t button) {
    return button == 1 ? MouseAction::RightDown : button == 2 ? MouseAction::MiddleDown : MouseAction::LeftDown;
  }
  static MouseAction UpAction(std::int32_t button) {
    return button == 1 ? MouseAction::RightUp : button == 2 ? MouseAction::MiddleUp : MouseAction::LeftUp;
  }
  // The screen point of a script's point (a text position where it is drawn).
  POINT Screen(const TateReplayPoint& p) {
    // A text position is converted anew at each call, so after scrolling it follows the character
    // to its new place, while a pixel point stays where it is in the client area.
    POINT client = p.Text ? editor_.TextToClient({p.X, p.Y}) : POINT{p.X, p.Y};
    ClientToScreen(editor_.Handle(), client);
    return client;
  }
  void ScreenMouse(MouseAction action, POINT screen) {
    MouseInput(action, screen);
    Pump();
  }
  void Mouse(MouseAction action, const TateReplayPoint& p) { ScreenMouse(action, Screen(p)); }

  // Works on UTF-16 units, so a character outside the basic plane goes in as two packets, one per
  // surrogate.
  void Type(const WideString& text) {
    for (char16_t c : text) {
      const auto s = layout_.strokes.find(c);
      // Tab and line breaks are sent as characters even if a key could make them, so typing a tab
      // does not trigger the focus change that Pump gives the Tab key.
      if (s == layout_.strokes.end() || c == u'\t' || c == u'\r' || c == u'\n') {
        // A character no key makes arrives as a Unicode packet.
        UnicodeInput(c);
        Pump();
        continue;
      }
      std::vector<int> keys;
      if (s->second.altGr) keys.push_back(VK_RMENU);
      if (s->second.shift) keys.push_back(VK_SHIFT);
      keys.push_back(s->second.vk);
      // A capital A on a US layout is Shift down, A down, A up, Shift up, so no modifier is left
      // held between two characters.
      for (int k : keys) Input(k, true);
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) Input(*it, false);
    }
  }

  // Calls the editor directly, past the key processor, so the command runs whatever the key
  // bindings are and whether or not the editor has the focus.
  bool RunCommand(const TateReplayStep& step) {
    const auto command = static_cast<TateCommand>(step.Count);
    if (step.Family == "move") editor_.ExecuteMoveCommand(command);
    else if (step.Family == "select") editor_.ExecuteSelectCommand(command);
    else if (step.Family == "block-select") editor_.ExecuteBlockSelectCommand(command);
    else if (step.Family == "delete") editor_.ExecuteDeleteCommand(command);
    else if (step.Family == "line") editor_.ExecuteLineCommand(command);
    else if (step.Family == "edit") editor_.ExecuteCommand(command);
    else if (step.Family == "insert-mode") editor_.ExecuteInsertModeCommand(command);
    Pump();
    return true;
  }

  TcvEditor& editor_;
  HWND other_;
  TateReplayResult& result_;
  LayoutKeys layout_;
  // Starts from the current time, so the clock does not jump backwards for the editor when the
  // replay takes over. It is declared before the scoped clock that refers to it, so it is built
  // first and destroyed last.
  ManualClock clock_{CurrentClock().NowMs()};
  ScopedClock scopedClock_{clock_};
};

}  // namespace replay_steps

using namespace replay_steps;

// On false the error names the line, and steps may still hold the ones read before it, so a caller
// must not run them. Steps that make input count towards maxEvents, which bounds the work a short
// script can ask for.
bool ParseReplayScript(const std::string& script, std::vector<TateReplayStep>& steps, std::string& error,
                       std::int32_t maxEvents) {
  steps.clear();
  std::istringstream in(script);
  std::string line;
  std::int32_t number = 0;
  std::int64_t events = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF line end, which would otherwise become part of
    // the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A script is UTF-8 text: a NUL or bytes that are not UTF-8 (which would be typed as other
    // characters, or as none) refuse their line, comments too.
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos)
      return fail("a NUL character at column " + std::to_string(nul + 1));
    if (const std::size_t bad = FirstNonUtf8Byte(line); bad != std::string::npos)
      return fail("bytes that are not UTF-8 at column " + std::to_string(bad + 1) + " (scripts are UTF-8 text)");
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    std::size_t end = line.find_first_of(" \t", at);
    const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Moves to the first argument. Both ways of having none end at line.size(), because substr
    // below would raise for npos, while at the line's end it gives an empty text.
    at = end == std::string::npos ? line.size() : line.find_first_not_of(" \t", end);
    if (at == std::string::npos) at = line.size();
    // The rest as words (texts are read separately).
    auto words = [&]() {
      // A "#" begins a comment only at the start of a word, so "Ctrl+#" is a key while a lone "#"
      // ends the line. Blanks separate words, so a file name cannot contain any.
      std::vector<std::string> w;
      std::istringstream rest(line.substr(at));
      for (std::string x; rest >> x;) {
        if (x[0] == '#') break;
        w.push_back(x);
      }
      return w;
    };
    auto restIsEmpty = [&](std::size_t from) {
      const std::size_t next = line.find_first_not_of(" \t", from);
      return next == std::string::npos || line[next] == '#';
    };
    TateReplayStep step;
    step.Line = number;
    std::string why;
    if (word == "key" || word == "down" || word == "up") {
      const std::vector<std::string> w = words();
      step.kind = word == "key"    ? TateReplayStep::Kind::Key
                  : word == "down" ? TateReplayStep::Kind::Down
                                   : TateReplayStep::Kind::Up;
      if (w.empty() || w.size() > (word == "key" ? 2u : 1u))
        return fail(word + " takes SPEC" + (word == "key" ? " [xN]" : ""));
      if (!KeySpec(w[0], step.Keys, why)) return fail(why);
      if (w.size() == 2) {
        std::int64_t n = 0;
        if (w[1].size() < 2 || w[1][0] != 'x' || !Number(std::string_view(w[1]).substr(1), 1, 1000, n))
          return fail("the repeat count is xN with N from 1 to 1000");
        step.Count = static_cast<std::int32_t>(n);
      }
      // Counts one event per key and repeat: "key Ctrl+C x3" costs 3 times 2, so 6.
      events += step.Count * static_cast<std::int64_t>(step.Keys.size());
    } else if (word == "type" || word == "ime" || word == "clip") {
      step.kind = word == "type"  ? TateReplayStep::Kind::Type
                  : word == "ime" ? TateReplayStep::Kind::Ime
                                  : TateReplayStep::Kind::Clip;
      // Read from the raw line instead of through words(), since a quoted text may contain blanks
      // and "#".
      if (!Quoted(line, at, step.Text, why)) return fail(why);
      if (!restIsEmpty(at)) return fail("unexpected text after the closing quote");
      events += static_cast<std::int64_t>(step.Text.size());
    } else if (word == "run") {
      const std::vector<std::string> w = words();
      // Replay::RunCommand compares the same names; a family added here has to get a branch there,
      // or its steps would do nothing.
      static const char* const families[] = {"move", "select", "block-select", "delete", "line", "edit", "insert-mode"};
      if (w.size() != 2 || std::find(std::begin(families), std::end(families), w[0]) == std::end(families))
        return fail("run takes FAMILY CMD (move, select, block-select, delete, line, edit, insert-mode)");
      std::int64_t n = 0;
      if (!Number(w[1], 0, 255, n)) return fail("the command is a number from 0 to 255");
      step.kind = TateReplayStep::Kind::Run;
      step.Family = w[0];
      step.Count = static_cast<std::int32_t>(n);
      ++events;
    } else if (word == "wait") {
      const std::vector<std::string> w = words();
      std::int64_t n = 0;
      // The limit is one hour. Waiting costs no events, as it only moves the manual clock.
      if (w.size() != 1 || !Number(w[0], 0, 3600000, n)) return fail("wait takes milliseconds from 0 to 3600000");
      step.kind = TateReplayStep::Kind::Wait;
      step.Count = static_cast<std::int32_t>(n);
    } else if (word == "shot") {
      const std::vector<std::string> w = words();
      if (w.empty() || w.size() > 2 || (w.size() == 2 && w[1] != "--screen"))
        return fail("shot takes a PNG file name [--screen]");
      step.kind = TateReplayStep::Kind::Shot;
      step.File = w[0];
      step.Screen = w.size() == 2;
    } else if (word == "move" || word == "press" || word == "release" || word == "click" || word == "dblclick" ||
               word == "drag" || word == "wheel") {
      std::vector<std::string> w = words();
      step.kind = word == "move"       ? TateReplayStep::Kind::Move
                  : word == "press"    ? TateReplayStep::Kind::Press
                  : word == "release"  ? TateReplayStep::Kind::Release
                  : word == "click"    ? TateReplayStep::Kind::Click
                  : word == "dblclick" ? TateReplayStep::Kind::DblClick
                  : word == "drag"     ? TateReplayStep::Kind::Drag
                                       : TateReplayStep::Kind::Wheel;
      std::size_t i = 0;
      if (word == "wheel") {
        std::int64_t delta = 0;
        // The sign is handled apart from the digits, so -32768 is accepted and 32768 is not; that
        // range is the 16-bit number the step is cast to when it runs. words() returns no empty
        // words, so w[0][0] exists.
        if (w.empty() || w.size() > 2 || !Number(w[0][0] == '-' ? w[0].substr(1) : w[0], 0, 32768, delta) ||
            (w[0][0] != '-' && delta > 32767))
          return fail("wheel takes DELTA (-32768 to 32767) [P]");
        step.Count = static_cast<std::int32_t>(w[0][0] == '-' ? -delta : delta);
        i = 1;
      }
      // A drag needs two points, a wheel may have one, and the other mouse steps need one. From
      // here i walks through the words, and anything it has not consumed by the end is refused.
      const std::size_t points = word == "drag" ? 2 : word == "wheel" ? (w.size() > 1 ? 1 : 0) : 1;
      for (std::size_t n = 0; n < points; ++n, ++i) {
        TateReplayPoint point;
        if (i >= w.size() || !ReplayPoint(w[i], point)) return fail(word + " takes a point X,Y or @COLUMN,LINE");
        step.Points.push_back(point);
      }
      // A move, a double click and a wheel turn take no button name, so "move 5,5 left" is
      // reported as having an unexpected "left".
      const bool buttons = word != "dblclick" && word != "wheel" && word != "move";
      if (buttons && i < w.size() && (w[i] == "left" || w[i] == "right" || w[i] == "middle")) {
        step.Button = w[i] == "left" ? 0 : w[i] == "right" ? 1 : 2;
        ++i;
      }
      if (word == "drag") {
        // A drag moves in 4 steps unless the script says otherwise. N is at least 1, and Run
        // divides by it.
        step.Count = 4;
        if (i < w.size() && w[i] == "steps") {
          std::int64_t n = 0;
          if (i + 1 >= w.size() || !Number(w[i + 1], 1, 1000, n)) return fail("steps takes N from 1 to 1000");
          step.Count = static_cast<std::int32_t>(n);
          i += 2;
        }
      }
      if (i != w.size()) return fail("unexpected " + w[i] + " after " + word);
      // A drag is its moves plus the press and the release, so "steps 10" counts 12. The other
      // mouse steps count a flat 2, even those that do less.
      events += word == "drag" ? step.Count + 2 : 2;
    } else if (word == "hyper") {
      for (const std::string& x : words()) step.Words.push_back(Utf8ToWide(x));
      if (step.Words.empty()) return fail("hyper takes words");
      step.kind = TateReplayStep::Kind::Hyper;
    } else if (word == "fold") {
      const std::vector<std::string> w = words();
      std::int64_t from = 0, to = 0;
      if (w.size() != 2 || !Number(w[0], 0, MaxInt, from) || !Number(w[1], 0, MaxInt, to))
        return fail("fold takes FROM TO (lines from 0)");
      step.kind = TateReplayStep::Kind::Fold;
      // The two lines travel as the X and Y of a point; Run passes them to AddCollapseBlock in
      // that order.
      step.Points.push_back({false, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to)});
    } else if (word == "focus" || word == "blur" || word == "state") {
      if (!words().empty()) return fail(word + " takes nothing");
      step.kind = word == "focus"  ? TateReplayStep::Kind::Focus
                  : word == "blur" ? TateReplayStep::Kind::Blur
                                   : TateReplayStep::Kind::State;
    } else {
      return fail("unknown step " + word);
    }
    // Checked before the step is stored, so one oversized step is enough to refuse the script. The
    // sum is 64 bits wide and is tested on each step, so it cannot overflow before the test.
    if (events > maxEvents) return fail("more than " + std::to_string(maxEvents) + " events");
    steps.push_back(std::move(step));
  }
  return true;
}

// Returns 0 when all steps ran, 1 when the file could not be loaded as text, and 2 when a step
// failed. Exceptions of a step are caught and become result.Error, while those from opening the
// view or saving pass on to the caller.
int ReplayEditorFile(const WideString& file, const TateRenderSettings& view, const TateReplayOptions& options,
                     const std::vector<TateReplayStep>& steps, TateReplayResult& result) {
  SetKeyboardLayout(options.Layout);
  // The screen's cursor starts as a host's does (a gesture of an earlier editor in this process
  // may have left it set), so the reported cursor is this replay's.
  forms::Screen().SetCursor(0);
  // The keyboard layout belongs to the whole process, so the destructor sets it back on every way
  // out, including the early return and an exception.
  struct LayoutBack {
    ~LayoutBack() { SetKeyboardLayout("us"); }
  } layoutBack;
  TateViewHost host(view);
  // The framed editor sits in a form of its own beside the host; its inner editor is the one the
  // script drives.
  std::unique_ptr<forms::TForm> frameForm;
  // Declared after the host, so the editor is destroyed before the window that holds it.
  std::unique_ptr<TcvEditor> plain;
  TInnerEdit* inner = nullptr;
  if (view.Framed) {
    frameForm = std::make_unique<forms::TForm>(nullptr);
    frameForm->SetBounds(0, 0, view.Width + 80, view.Height + 80);
    auto* framed = new TcxFramedEditor(frameForm.get());
    framed->SetParent(frameForm.get());
    framed->SetBounds(0, 0, view.Width + 8, view.Height + 8);
    inner = &framed->Editor();
  } else {
    plain = std::make_unique<TcvEditor>(nullptr);
  }
  TcvEditor& editor = inner ? static_cast<TcvEditor&>(*inner) : *plain;
  if (!OpenEditorView(editor, inner ? frameForm->Handle() : host.Handle, file, view)) return 1;
  if (inner) {
    auto* framed = inner->Container;
    // As in RenderFramed, the container is fitted around the size OpenEditorView settled on, and
    // the editor moves to 2,2 without changing that size.
    framed->SetBounds(0, 0, inner->Width() + 4, inner->Height() + 4);
    inner->SetBounds(2, 2, framed->Width() - 4, framed->Height() - 4);
    frameForm->Show();
    inner->UpdateScrollBars();
    inner->PlaceScrollBars();
  }
  // Puts CRLF between the lines and none after the last: "a" and "b" give "a\r\nb". The texts
  // before and after the undo pass are built in this same way, so they can be compared directly.
  auto text = [&editor] {
    WideString all;
    for (std::int32_t i = 0; i < editor.GetStrings().GetCount(); ++i)
      all += (i ? u"\r\n" : u"") + editor.GetStrings().Get(i);
    return all;
  };
  if (options.UndoAll) result.Loaded = text();
  // OpenEditorView puts the caret below the text when the view asks for none; a script needs it
  // inside the text, so it starts at the first character.
  if (view.Caret.Y < 0 && view.CaretLine < 0) editor.SetCaret({0, 0});
  if (options.DefaultKeys) editor.SetKeysProcessor(new TateKeysDefaultProcessor);
  if (options.WordSelect) editor.EditorProperties().SetWordSelection(true);
  if (options.RightClickMoves) editor.SetOptions(static_cast<std::uint8_t>(editor.Options() | 16));
  editor.WantTabs = options.WantTabs;
  editor.WantReturns = options.WantReturns;
  static const bool registered = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = OtherProcedure;
    wc.lpszClassName = u"PwReplayOther";
    RegisterClassW(wc);
    return true;
  }();
  (void)registered;
  // Placed below the editor's area in the host, so it can take the focus without covering any of
  // the editor.
  HWND other = CreateWindowExW(0, u"PwReplayOther", u"", WS_CHILD | WS_VISIBLE, 0, view.Height + 4, 16, 16, host.Handle,
                               nullptr);
  struct OtherGone {
    HWND w;
    ~OtherGone() { DestroyWindow(w); }
  } otherGone{other};
  // The keys held at the start are none.
  for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_RMENU}) KeyInput(k, false);
  SetFocus(editor.Handle());
  Replay replay(editor, other, options, result);
  // Handles the messages of the focus change before the first step, so they do not mix with its
  // effects.
  replay.Pump();
  int code = 0;
  for (const TateReplayStep& step : steps) {
    try {
      // A step that succeeds goes on to the next; a false answer or an exception falls through to
      // code 2 and ends the run. What follows the loop still happens, so the report shows the
      // state at the failure and the text is still saved if asked.
      if (replay.Run(step)) continue;
    } catch (const std::exception& e) {
      result.Error = "line " + std::to_string(step.Line) + ": " + ExceptionText(e);
    }
    code = 2;
    break;
  }
  replay.State();
  // Key state outlives this editor, so a key the script left held would otherwise act as a
  // modifier for the next one in the process.
  for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_RMENU}) KeyInput(k, false);
  // Buttons left held go up where the pointer is.
  POINT at;
  GetCursorPos(&at);
  // The codes 1, 2 and 4 are the virtual keys of the left, right and middle buttons; a negative
  // key state means the button is still held.
  for (auto [key, up] : {std::pair{0x01, MouseAction::LeftUp}, std::pair{0x02, MouseAction::RightUp},
                         std::pair{0x04, MouseAction::MiddleUp}})
    if (GetKeyState(key) < 0) MouseInput(up, at);
  replay.Pump();
  if (options.UndoAll) {
    result.Edited = text();
    // A pass replays at least one group of its list; one that replays none (a read-only text)
    // ends the loop.
    auto& undo = editor.GetSource().UndoManager();
    // The list is taken by reference, so its size is read again after each command: three groups
    // go 3, 2, 1, 0, and then the manager has nothing more to offer. Undo and redo run as editor
    // commands, the way a user's would.
    auto replayAll = [&](const TateUndo_Group& list, bool (TateUndoManager::*can)() const, TateCommand command) {
      for (std::size_t before = list.Groups.size(); (undo.*can)(); before = list.Groups.size()) {
        editor.ExecuteCommand(command);
        replay.Pump();
        if (list.Groups.size() >= before) break;
      }
    };
    // Everything is undone and then redone, so the listing, picture and saved file below show the
    // text after the redo pass.
    replayAll(undo.UndoList(), &TateUndoManager::CanUndo, TateCommand::Undo);
    result.Undone = text();
    replayAll(undo.RedoList(), &TateUndoManager::CanRedo, TateCommand::Redo);
    result.Redone = text();
  }
  if (options.Print)
    for (std::int32_t i = 0; i < editor.GetStrings().GetCount(); ++i)
      result.Report.push_back("line\t" + std::to_string(i) + "\t\"" + Escaped(editor.GetStrings().Get(i)) + "\"");
  if (options.Picture) result.FinalPicture = CaptureWindow(editor.Handle(), true);
  if (!options.SaveTo.empty()) {
    // The encoding is a property of the strings that SaveToFile uses, so it has to be set first.
    editor.GetStrings().SaveEncoding = static_cast<TateTextEncoding>(options.SaveEncoding);
    editor.GetStrings().SaveToFile(options.SaveTo);
  }
  // Takes the focus away while the windows still exist; they are destroyed as this function's
  // objects go out of scope.
  SetFocus(0);
  return code;
}

}  // namespace pw::editor
