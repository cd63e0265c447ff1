/*
 * Parses named window messages and puts a file into a live editor control, either to photograph it
 * or to question it. ParseEditorMessage turns text such as "EM_LINESCROLL:0:3" into a
 * TateQueryMessage, and QueryEditorFile later sends a list of these to the control and writes down
 * the answers. Rendering and querying both go through OpenEditorView, which loads the file,
 * applies the view's settings and grows the window until its client area has the asked size. The
 * host window has to outlive the editor placed in it. Posted messages are handled between steps,
 * so what is read or captured reflects the steps before it.
 */
#include "editor/control/editor_query.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "editor/control/editor.h"
#include "editor/control/framed_editor.h"
#include "editor/highlight/schemes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

namespace {

// How a message takes its arguments.
enum class Args { None, W, WL, L, Code, Size, Char, Delta, Range, Pos, Text };

// A message's number with the form its arguments take in the query text; ParseEditorMessage
// chooses its checks by that form.
struct Known {
  unsigned message;
  Args args;
};

// A name not listed here makes ParseEditorMessage fail. A new entry needs the Args form that puts
// the numbers where the control reads them, in wParam, in lParam or in a range passed by address.
const std::map<std::string, Known, std::less<>>& KnownMessages() {
  static const std::map<std::string, Known, std::less<>> table = {
      {"EM_GETSEL", {0x00B0, Args::None}},
      {"EM_SETSEL", {0x00B1, Args::WL}},
      {"EM_LINESCROLL", {0x00B6, Args::WL}},
      {"EM_GETMODIFY", {0x00B8, Args::None}},
      {"EM_GETLINECOUNT", {0x00BA, Args::None}},
      {"EM_LINEINDEX", {0x00BB, Args::W}},
      {"EM_CANUNDO", {0x00C6, Args::None}},
      {"EM_UNDO", {0x00C7, Args::None}},
      {"EM_LINEFROMCHAR", {0x00C9, Args::W}},
      {"EM_EMPTYUNDOBUFFER", {0x00CD, Args::None}},
      {"EM_GETFIRSTVISIBLELINE", {0x00CE, Args::None}},
      {"EM_CHARFROMPOS", {0x00D7, Args::Pos}},
      {"EM_CANPASTE", {0x0432, Args::W}},
      {"EM_EXGETSEL", {0x0434, Args::Range}},
      {"EM_EXLINEFROMCHAR", {0x0436, Args::L}},
      {"EM_EXSETSEL", {0x0437, Args::Range}},
      {"EM_HIDESELECTION", {0x043F, Args::W}},
      {"WM_GETTEXT", {WM_GETTEXT, Args::Text}},
      {"WM_GETTEXTLENGTH", {WM_GETTEXTLENGTH, Args::None}},
      {"WM_UNDO", {0x0304, Args::None}},
      {"WM_VSCROLL", {WM_VSCROLL, Args::Code}},
      {"WM_HSCROLL", {WM_HSCROLL, Args::Code}},
      {"WM_MOUSEWHEEL", {WM_MOUSEWHEEL_, Args::Delta}},
      {"WM_SIZE", {WM_SIZE, Args::Size}},
      {"WM_SYSCHAR", {0x0106, Args::Char}},
      {"WM_CANCELMODE", {0x001F, Args::None}},
      {"WM_COPY", {0x0301, Args::None}},
      {"WM_CUT", {0x0300, Args::None}},
      {"WM_PASTE", {0x0302, Args::None}},
      {"WM_CLEAR", {0x0303, Args::None}},
  };
  return table;
}

// The horizontal and vertical names share values in Win32 (SB_LINEUP and SB_LINELEFT are both 0),
// so either spelling works with either scroll message.
const std::map<std::string, int, std::less<>>& KnownScrollCodes() {
  static const std::map<std::string, int, std::less<>> codes = {
      {"SB_LINEUP", SB_LINEUP},
      {"SB_LINELEFT", SB_LINELEFT},
      {"SB_LINEDOWN", SB_LINEDOWN},
      {"SB_LINERIGHT", SB_LINERIGHT},
      {"SB_PAGEUP", SB_PAGEUP},
      {"SB_PAGELEFT", SB_PAGELEFT},
      {"SB_PAGEDOWN", SB_PAGEDOWN},
      {"SB_PAGERIGHT", SB_PAGERIGHT},
      {"SB_THUMBPOSITION", SB_THUMBPOSITION},
      {"SB_THUMBTRACK", SB_THUMBTRACK},
      {"SB_TOP", SB_TOP},
      {"SB_LEFT", SB_LEFT},
      {"SB_BOTTOM", SB_BOTTOM},
      {"SB_RIGHT", SB_RIGHT},
      {"SB_ENDSCROLL", SB_ENDSCROLL},
  };
  return codes;
}

// Accepts -2147483648 to 4294967295, so a 32-bit argument can be written signed or unsigned; the
// longest of these has 11 characters. The whole text must be the number: "12a", "+5" and " 5"
// fail. The value may have been written even when the answer is false.
bool QueryNumber(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 11) return false;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end && value >= INT32_MIN && value <= UINT32_MAX;
}

// Empty pieces are kept, and the result has at least one part: "" gives one empty part and "A:"
// gives "A" and "". ParseEditorMessage relies on this when it reads parts[0] unchecked.
std::vector<std::string> SplitQueryText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Keeps the low 16 bits of both numbers, so negative coordinates survive as two's complement
// words: low -1 and high 2 give 0x0002FFFF.
LRESULT PackWords(std::int64_t low, std::int64_t high) {
  return static_cast<LRESULT>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                              static_cast<std::uint32_t>(low & 0xFFFF));
}

LRESULT QueryHostProcedure(HWND w, unsigned m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Messages posted by a handler during the loop are taken too, as the queue is asked again after
// each dispatch. There is no TranslateMessage here, so key messages would not produce characters.
void RunQueueDry() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Puts a tab before each value, so the result can be appended straight to a name: {5, -1} gives
// "\t5\t-1".
std::string Tabbed(std::initializer_list<std::int64_t> values) {
  std::string s;
  for (std::int64_t v : values) s += "\t" + std::to_string(v);
  return s;
}

}  // namespace

// On false the message may already be reset and carry its name and number without arguments, so a
// caller must not send it.
bool ParseEditorMessage(const std::string& text, TateQueryMessage& message) {
  const std::vector<std::string> parts = SplitQueryText(text, ':');
  const auto found = KnownMessages().find(parts[0]);
  if (found == KnownMessages().end()) return false;
  message = TateQueryMessage{};
  message.Name = parts[0];
  message.Message = found->second.message;
  const std::size_t given = parts.size() - 1;
  // An argument that is left out stays 0, which the optional ones count on: EM_EXGETSEL without
  // numbers starts from the range 0, 0.
  std::int64_t a = 0, b = 0;
  // Checks the count before touching the parts, since parts[1] and parts[2] exist only when that
  // many arguments were given; parts[0] is the name.
  auto numbers = [&](std::size_t min, std::size_t max) {
    if (given < min || given > max) return false;
    if (given >= 1 && !QueryNumber(parts[1], a)) return false;
    if (given >= 2 && !QueryNumber(parts[2], b)) return false;
    return true;
  };
  switch (found->second.args) {
    case Args::None: return given == 0;
    case Args::W:
      if (!numbers(1, 1)) return false;
      message.WParam = a;
      return true;
    case Args::L:
      if (!numbers(1, 1)) return false;
      message.LParam = a;
      return true;
    case Args::WL:
    case Args::Range:
      // A range may leave out its numbers, because EM_EXGETSEL has the control fill it in; the
      // plain wParam and lParam form needs both.
      if (!numbers(found->second.args == Args::Range ? 0 : 2, 2)) return false;
      message.WParam = a;
      message.LParam = b;
      return true;
    case Args::Pos:
      if (!numbers(2, 2)) return false;
      // X goes to the low word and Y to the high word: EM_CHARFROMPOS:10:20 gives 0x0014000A.
      message.LParam = PackWords(a, b);
      return true;
    case Args::Text:
      // The bound of 1048576 units limits the buffer QueryEditorFile allocates from this number.
      if (!numbers(1, 1) || a < 0 || a > 1 << 20) return false;
      message.WParam = a;
      return true;
    case Args::Delta:
      if (!numbers(1, 1)) return false;
      // The wheel delta belongs in the high word, with the key flags in the low word left 0. Going
      // through 16 unsigned bits keeps the sign pattern: -120 becomes 0xFF88 and then 0xFF880000.
      message.WParam = static_cast<std::int64_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(a)) << 16);
      return true;
    case Args::Char:
      if (given != 1 || parts[1].size() != 1) return false;
      // The cast to unsigned char keeps a byte of 0x80 or more from turning into a negative
      // wParam.
      message.WParam = static_cast<unsigned char>(parts[1][0]);
      return true;
    case Args::Code: {
      if (given < 1 || given > 2) return false;
      const auto code = KnownScrollCodes().find(parts[1]);
      if (code == KnownScrollCodes().end()) return false;
      // The position has to fit the high word beside the code. SB_THUMBPOSITION is 4, so with
      // position 10 wParam becomes 0x000A0004; without a position b is still 0.
      if (given == 2 && (!QueryNumber(parts[2], b) || b < 0 || b > 0xFFFF)) return false;
      message.WParam = code->second | (b << 16);
      return true;
    }
    case Args::Size: {
      if (given != 1) return false;
      const std::vector<std::string> size = SplitQueryText(parts[1], 'x');
      if (size.size() != 2 || !QueryNumber(size[0], a) || !QueryNumber(size[1], b) || a < 1 || b < 1 || a > 100000 ||
          b > 100000)
        return false;
      // A size is kept in its own fields because QueryEditorFile resizes the window with it rather
      // than sending WM_SIZE itself.
      message.Width = static_cast<std::int32_t>(a);
      message.Height = static_cast<std::int32_t>(b);
      return true;
    }
  }
  return false;
}

namespace {
// The host window of the views, a popup of the layer.
HWND MakeViewHost(const TateRenderSettings& view) {
  // The static initialiser runs once per process, so opening several views does not register the
  // class name again.
  static const bool registered = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = QueryHostProcedure;
    wc.lpszClassName = u"PwEditorViewHost";
    RegisterClassW(wc);
    return true;
  }();
  (void)registered;
  // Leaves room for the editor's border and one scroll bar in both directions, since
  // OpenEditorView grows the editor beyond the view's size. The value matches kEdge there.
  constexpr std::int32_t kEdge = 4;
  HWND host = CreateWindowExW(0, u"PwEditorViewHost", u"", WS_POPUP, 0, 0, view.Width + kEdge + kScrollBarSize,
                              view.Height + kEdge + kScrollBarSize, 0, nullptr);
  if (!host)
    throw Exception(u"A view of " + IntToWide(view.Width) + u" x " + IntToWide(view.Height) +
                    u" pixels cannot be made (past the pictures' size limit).");
  return host;
}
}  // namespace

// If making the window raises, the constructor does not finish and the destructor does not run, so
// a living host has a window to destroy.
TateViewHost::TateViewHost(const TateRenderSettings& view) : Handle(MakeViewHost(view)) {}
TateViewHost::~TateViewHost() { DestroyWindow(Handle); }

// The order matters: font and margins come before the sizing because they decide which scroll bars
// are needed, and scroll position, caret and selection follow once the size has settled. On false
// the editor already has its parent, parsers and tab stops, but its view has not been set up.
bool OpenEditorView(TcvEditor& editor, HWND host, const WideString& file, const TateRenderSettings& view) {
  editor.ParentWindow = host;
  TateHighLighter* highlighter = editor.Highlighter();
  highlighter->CreateBuiltInParsers(static_cast<std::uint8_t>(view.SchemeKind), TateBuiltInStyleNames{});
  ColourStylesByRole(*highlighter);
  auto& source = editor.GetSource();
  source.SourceProperties().SetTabStopColumns(view.TabStops);
  if (!editor.GetStrings().LoadFromFile(file)) return false;
  editor.SetHighlighter(highlighter);
  source.UndoManager().Clear();
  auto& visual = editor.VisualProperties();
  visual.Gutter().SetVisible(view.Gutter);
  visual.Gutter().LineNumbers().SetVisible(view.LineNumbers);
  visual.Preferences().SetPaintFormattingMarks(view.Marks);
  // A negative margin leaves the control's own right margin alone, while 0 is a real position.
  // Word wrap is set in either case.
  if (view.Margin >= 0) {
    visual.RightMargin().SetVisible(true);
    visual.RightMargin().SetPosition(view.Margin);
  }
  visual.RightMargin().SetWordWrap(view.Wrap);
  editor.Font().SetName(view.FontName);
  editor.Font().SetSize(view.FontSize);
  editor.FontChanged();
  constexpr std::int32_t kEdge = 4;
  editor.SetBounds(0, 0, view.Width + kEdge, view.Height + kEdge);
  if (!editor.Handle()) throw Exception(u"The editor's window cannot be made.");
  ShowWindow(host, SW_SHOWNOACTIVATE);
  ShowWindow(editor.Handle(), SW_SHOWNOACTIVATE);
  // The window grows by whichever bars show, until the client area is the asked size.
  for (int round = 0; round < 4; ++round) {
    // For a view 640 wide the window starts at 644. If a 17-pixel vertical bar then appears, the
    // client area is 623, dw is 17 and the window becomes 661. A new size can show or hide the
    // other bar, hence the repeat; the limit of four rounds ends it should the bars keep changing.
    editor.UpdateScrollBars();
    RunQueueDry();
    RECT c;
    GetClientRect(editor.Handle(), c);
    const std::int32_t dw = view.Width - c.Width(), dh = view.Height - c.Height();
    if (dw == 0 && dh == 0) break;
    editor.SetBounds(0, 0, editor.Width() + dw, editor.Height() + dh);
  }
  editor.SetTopLine(view.TopLine);
  editor.SetLeftChar(view.LeftColumn);
  // Without a caret the caret stands below the text, so no row is the caret's.
  if (view.Caret.Y >= 0) editor.SetCaretPos(view.Caret);
  else editor.SetCaret({0, view.CaretLine >= 0 ? view.CaretLine : editor.GetStrings().GetCount()});
  if (view.SelectionMode) editor.SetSelection(view.SelectionMode, view.Selection);
  if (view.ReadOnly) editor.SetReadOnly(true);
  if (view.Disabled) editor.SetEnabled(false);
  RunQueueDry();
  // The scroll codes run last, starting from the position set above, and the queue is emptied
  // after each so the next one starts from a settled view. No position is sent, so a thumb code
  // means position 0.
  for (const auto& [vertical, code] : view.Scrolls) {
    SendMessage(editor.Handle(), vertical ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code), 0);
    RunQueueDry();
  }
  return true;
}

namespace {

// The framed editor over the file in a form: the inner editor's client area the view's size, the
// container around it; the picture is the container (with `WholeWindow`, the same: the frame and
// the bars are the container's) or the inner editor's client area.
bool RenderFramed(const WideString& file, const TateRenderSettings& settings, TateRenderResult& result) {
  forms::TForm form(nullptr);
  form.SetBounds(0, 0, settings.Width + 80, settings.Height + 80);
  auto* framed = new TcxFramedEditor(&form);
  framed->SetParent(&form);
  framed->SetBounds(0, 0, settings.Width + 8, settings.Height + 8);
  TInnerEdit& editor = framed->Editor();
  if (!OpenEditorView(editor, form.Handle(), file, settings)) return false;
  // The container around the editor as the view sized it.
  framed->SetBounds(0, 0, editor.Width() + 4, editor.Height() + 4);
  // The container is the editor plus 4, so this moves the editor to 2,2 without resizing it: an
  // editor 644 wide gives a container of 648 and gets 644 back. The client area OpenEditorView
  // arranged is kept.
  editor.SetBounds(2, 2, framed->Width() - 4, framed->Height() - 4);
  form.Show();
  editor.UpdateScrollBars();
  editor.PlaceScrollBars();
  SetFocus(editor.Handle());
  // RDW_UPDATENOW paints the container, its frame and its children before the call returns, so the
  // capture below does not meet an unpainted window.
  RedrawWindow(framed->Handle(), nullptr, 0, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RunQueueDry();
  result.Picture = settings.WholeWindow ? CaptureWindow(framed->Handle(), false) : CaptureWindow(editor.Handle(), true);
  // These values come from the paint that has just run; before a first paint the painted lines are
  // -1.
  result.GutterWidth = editor.Painter().GutterWidth();
  result.FirstLine = editor.FirstPaintedLine();
  result.LastLine = editor.LastPaintedLine();
  SetFocus(0);
  return true;
}

}  // namespace

bool RenderEditorFile(const WideString& file, const TateRenderSettings& settings, TateRenderResult& result) {
  if (settings.Framed) return RenderFramed(file, settings, result);
  // Declared before the editor so that it is destroyed after it; the editor's window lives inside
  // this one.
  TateViewHost host(settings);
  TcvEditor editor(nullptr);
  if (!OpenEditorView(editor, host.Handle, file, settings)) return false;
  // The view has the focus: the selection shows in its active colours.
  SetFocus(editor.Handle());
  // Forces the pending paint now, as the capture and the gutter and line values below depend on
  // it.
  UpdateWindow(editor.Handle());
  RunQueueDry();
  result.Picture = CaptureWindow(editor.Handle(), !settings.WholeWindow);
  result.GutterWidth = editor.Painter().GutterWidth();
  result.FirstLine = editor.FirstPaintedLine();
  result.LastLine = editor.LastPaintedLine();
  SetFocus(0);
  editor.DestroyHandle();
  return true;
}

// Lines are appended to the report, which is not cleared first. Unlike RenderEditorFile, this does
// not give the editor the focus.
bool QueryEditorFile(const WideString& file, const TateRenderSettings& view,
                     const std::vector<TateQueryMessage>& messages, std::vector<std::string>& report) {
  TateViewHost host(view);
  TcvEditor editor(nullptr);
  if (!OpenEditorView(editor, host.Handle, file, view)) return false;

  const HWND window = editor.Handle();
  for (const TateQueryMessage& m : messages) {
    std::string line = m.Name;
    if (m.Message == WM_SIZE) {
      // The real window is resized, so the control gets its WM_SIZE from the window layer. The
      // numbers are the outer size; the "client" line at the end shows what is left inside.
      SetWindowPos(window, 0, 0, 0, m.Width, m.Height, SWP_NOMOVE | SWP_NOZORDER);
      line += "\t0";
    } else if (m.Message == WM_GETTEXT) {
      // At least one unit is allocated so that the pointer is valid even for a count of 0. The
      // count includes the closing zero, as WM_GETTEXT defines it, so WM_GETTEXT:5 returns at most
      // 4 characters.
      std::u16string buffer(static_cast<std::size_t>(std::max<std::int64_t>(m.WParam, 1)), u'\0');
      const LRESULT r =
          SendMessage(window, m.Message, static_cast<WPARAM>(m.WParam), reinterpret_cast<LPARAM>(buffer.data()));
      line += Tabbed({r}) + "\t\"" + WideToUtf8(m.WParam > 0 ? WideString(buffer.c_str()) : WideString()) + "\"";
    } else if (m.Message == 0x0434 || m.Message == 0x0437) {  // EM_EXGETSEL, EM_EXSETSEL
      // Laid out like the Win32 CHARRANGE, two 32-bit numbers with the minimum first, because the
      // control reads or writes it through lParam.
      struct {
        std::int32_t cpMin, cpMax;
      } range{static_cast<std::int32_t>(m.WParam), static_cast<std::int32_t>(m.LParam)};
      const LRESULT r = SendMessage(window, m.Message, 0, reinterpret_cast<LPARAM>(&range));
      line += Tabbed({r});
      if (m.Message == 0x0434) line += Tabbed({range.cpMin, range.cpMax});
    } else {
      // Arguments pass through 32 unsigned bits so that a negative one is not sign-extended in a
      // wider wParam: -1 is sent as 0xFFFFFFFF. The result goes back through a signed 32-bit
      // number, so 0xFFFFFFFF is reported as -1.
      const LRESULT r = SendMessage(window, m.Message, static_cast<WPARAM>(static_cast<std::uint32_t>(m.WParam)),
                                    static_cast<LPARAM>(static_cast<std::uint32_t>(m.LParam)));
      line += Tabbed({static_cast<std::int32_t>(r)});
    }
    report.push_back(line);
    RunQueueDry();
  }

  RECT c;
  GetClientRect(window, c);
  report.push_back("client" + Tabbed({c.Width(), c.Height()}));
  report.push_back("top" + Tabbed({editor.TopLine()}));
  report.push_back("left" + Tabbed({editor.LeftChar()}));
  report.push_back("lines" + Tabbed({editor.GetStrings().GetCount()}));
  report.push_back("display-rows" + Tabbed({editor.DisplayRowCount()}));
  // The style bits tell whether a bar is showing; the position and range from GetScrollInfo do not
  // say so by themselves.
  const auto style = GetWindowLongPtrW(window, GWL_STYLE);
  for (auto [name, bar, bit] :
       {std::tuple{"vscroll", SB_VERT, WS_VSCROLL}, std::tuple{"hscroll", SB_HORZ, WS_HSCROLL}}) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &si);
    report.push_back(std::string(name) +
                     Tabbed({si.nPos, si.nMax, static_cast<std::int32_t>(si.nPage), (style & bit) ? 1 : 0}));
  }
  const TRect s = editor.SelectionRect();
  report.push_back("selection" + Tabbed({editor.SelectionMode(), s.Left, s.Top, s.Right, s.Bottom}));
  return true;
}

}  // namespace pw::editor
