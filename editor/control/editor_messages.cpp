// The editor control's window messages and keys: WndProc hands each message to the unit of its
// role (the view's scrolls and wheel, the typing's characters and input-method results, the
// mouse's pointer and cancel, the clipboard), and EditMessage answers the edit-control and
// rich-edit messages from the units.
#include <algorithm>

#include "editor/control/editor.h"
#include "editor/utils/ate_utils.h"
#include "platform/ui/message_layer.h"

namespace pw::editor {

// Helpers of this file (named: the unity build joins files).
namespace message_steps {

// Edit-control and rich-edit messages the control answers.
constexpr unsigned EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_LINESCROLL = 0x00B6, EM_GETMODIFY = 0x00B8,
                   EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB, EM_LINEFROMCHAR = 0x00C9, EM_CANUNDO = 0x00C6,
                   EM_UNDO = 0x00C7, EM_EMPTYUNDOBUFFER = 0x00CD, EM_GETFIRSTVISIBLELINE = 0x00CE,
                   EM_CHARFROMPOS = 0x00D7, EM_EXGETSEL = 0x0434, EM_EXSETSEL = 0x0437, EM_EXLINEFROMCHAR = 0x0436,
                   EM_CANPASTE = 0x0432, EM_HIDESELECTION = 0x043F;
constexpr unsigned WM_UNDO_ = 0x0304, WM_SYSCHAR_ = 0x0106, WM_CANCELMODE_ = 0x001F, WM_COPY_ = 0x0301,
                   WM_CUT_ = 0x0300;

struct CharRange {
  std::int32_t cpMin = 0, cpMax = 0;
};

LRESULT MakeLong(std::int64_t low, std::int64_t high) {
  return static_cast<LRESULT>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                              static_cast<std::uint32_t>(low & 0xFFFF));
}

}  // namespace message_steps

using namespace message_steps;

// ---- Keys ---------------------------------------------------------------------------------------

std::uint8_t TcvEditor::KeyShiftState() {
  std::uint8_t shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= kShift;
  if (GetKeyState(VK_MENU) < 0) shift |= kAlt;
  if (GetKeyState(VK_CONTROL) < 0) shift |= kCtrl;
  return shift;
}

LRESULT TcvEditor::DialogCode() const {
  constexpr LRESULT kArrows = 0x01, kTab = 0x02, kAllKeys = 0x04, kChars = 0x80;
  LRESULT code = kArrows | kChars | kAllKeys;
  if (WantTabs) code |= kTab;
  if (!WantReturns) code &= ~kAllKeys;
  return code;
}

void TcvEditor::KeyDown(std::uint16_t& key, std::uint8_t shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  KeyHandled = false;
  if ((key == VK_RETURN && !WantReturns) || (key == VK_TAB && !WantTabs)) {
    // The dialog's key, unless Ctrl makes it the editor's plain Enter or Tab.
    if (!(shift & kCtrl)) return;
    shift = 0;
  }
  if (key == 0 || Designing()) return;
  const bool ran = keys_ && keys_->ProcessKey(key, shift);
  if (ran || (key == VK_SPACE && shift == kCtrl)) {
    KeyHandled = true;
    key = 0;
  }
}

void TcvEditor::KeyUp(std::uint16_t& key, std::uint8_t shift) {
  KeyHandled = false;
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// ---- Messages -----------------------------------------------------------------------------------

LRESULT TcvEditor::EditMessage(unsigned message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  auto& source = GetSource();
  auto& strings = GetStrings();
  const auto wp = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
  const auto lp = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
  switch (message) {
    case EM_GETSEL:
    case EM_EXGETSEL: {
      std::int64_t start = 0, end = 0;
      if (selection_.SelAvail()) selection_.GetSelOffsets(start, end);
      if (message == EM_EXGETSEL) {
        if (auto* range = reinterpret_cast<CharRange*>(lParam)) {
          range->cpMin = static_cast<std::int32_t>(start);
          range->cpMax = static_cast<std::int32_t>(end);
        }
        return 0;
      }
      if (start > 65535 || end > 65535) return 0;
      return MakeLong(start, end);
    }
    case EM_SETSEL: selection_.SelectOffsets(wp, lp); return static_cast<LRESULT>(GetSelText().size());
    case EM_EXSETSEL:
      if (auto* range = reinterpret_cast<CharRange*>(lParam)) selection_.SelectOffsets(range->cpMin, range->cpMax);
      return static_cast<LRESULT>(GetSelText().size());
    case EM_LINESCROLL: view_.ScrollBy(wp, lp); return 1;
    case EM_GETMODIFY: return source.Revision() != source.SavedRevision() ? 1 : 0;
    case EM_GETLINECOUNT: return strings.GetCount();
    case EM_LINEINDEX: {
      const std::int32_t line = wp == -1 ? selection_.Caret().Y : wp;
      if (line < 0 || line >= std::max(strings.GetCount(), 1)) return -1;
      return static_cast<LRESULT>(source.PosToOffset({0, line}));
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
      const std::int32_t index = message == EM_LINEFROMCHAR ? wp : lp;
      if (index < 0) return selection_.Caret().Y;
      return source.OffsetToPos(index).Y;
    }
    case EM_CANUNDO: return source.CanUndo() ? 1 : 0;
    case EM_UNDO:
    case WM_UNDO_: {
      const bool can = source.CanUndo();
      if (can) source.Undo();
      return can ? 1 : 0;
    }
    case EM_EMPTYUNDOBUFFER: source.UndoManager().Clear(); return 0;
    case EM_GETFIRSTVISIBLELINE: return view_.FirstVisibleLine();
    case EM_CANPASTE: return (wParam == 0 || wParam == 1) && clipboard_.CanPaste() ? 1 : 0;
    case EM_HIDESELECTION: SetHideSelection(wParam != 0); return 0;
    case EM_CHARFROMPOS: {
      // The client point where the text position (low word column, high word line) is drawn.
      const POINT at = view_.TextToClient(
          {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)});
      return MakeLong(at.x, at.y);
    }
    default: handled = false; return 0;
  }
}

void TcvEditor::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  bool handled = false;
  result = EditMessage(message, wParam, lParam, handled);
  if (handled) return;
  switch (message) {
    case WM_EDITOR_UPDATE_SCROLLBARS:
      view_.UpdateScrollBars();
      result = 0;
      return;
    case forms::CM_MOUSEENTER:
      mouse_.PointerEntered();
      result = 0;
      return;
    case forms::CM_MOUSELEAVE:
      // The pointer is gone: no hyper string under it, and the cursor chosen again.
      mouse_.PointerLeft();
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (OnMouseLeave) OnMouseLeave(this);
      mouse_.UpdateCursor();
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      auto key = static_cast<std::uint16_t>(wParam);
      KeyDown(key, KeyShiftState());
      if (message == WM_SYSKEYDOWN && key != 0) forms::TCustomControl::WndProc(message, wParam, lParam, result);
      else result = 0;
      return;
    }
    case forms::CN_KEYDOWN:
      // With a chord open the key is the editor's at once, before the dialog could take it.
      if (keys_ && keys_->IsInChord()) {
        auto key = static_cast<std::uint16_t>(wParam);
        KeyDown(key, KeyShiftState());
        if (key == 0) {
          result = 1;
          return;
        }
      }
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case forms::CN_SYSKEYDOWN:
      if (wParam == 0) {
        result = 1;
        return;
      }
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      auto key = static_cast<std::uint16_t>(wParam);
      KeyUp(key, KeyShiftState());
      // A released key changes the cursor (Ctrl: copy or move) while the mouse is on the control.
      if (mouse_.IsMouseDown() || MouseInClient()) mouse_.UpdateCursor();
      result = 0;
      return;
    }
    case WM_CHAR: {
      auto ch = static_cast<char16_t>(wParam);
      if (OnKeyPress) OnKeyPress(this, ch);
      result = 0;
      if (KeyHandled) {
        KeyHandled = false;
        return;
      }
      if (keys_ && !keys_->IsInChord() && IsPrintableWideChar(static_cast<char16_t>(wParam)) && ch != 0)
        typing_.InsertTypedChar(static_cast<char16_t>(wParam));
      return;
    }
    case WM_IME_COMPOSITION:
      if (lParam & GCS_RESULTSTR) {
        const HIMC context = ImmGetContext(handle_);
        const std::int32_t bytes = ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), nullptr, 0);
        WideString text(static_cast<std::size_t>(std::max(bytes, 0) / 2), u'\0');
        if (bytes > 0) ImmGetCompositionStringW(context, static_cast<DWORD>(GCS_RESULTSTR), text.data(), bytes);
        ImmReleaseContext(handle_, context);
        typing_.ImeComposition(text);
      }
      // The default handling posts one WM_IME_CHAR per unit.
      result = DefWindowProcW(handle_, message, wParam, lParam);
      return;
    case WM_IME_CHAR:
      typing_.ImeCharacter(static_cast<char16_t>(wParam));
      result = 0;
      return;
    case WM_GETDLGCODE_: result = DialogCode(); return;
    case WM_KILLFOCUS:
      // Input-method characters that never arrived type nothing later.
      typing_.FocusLost();
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      UpdateCaret(true);
      view_.Repaint();
      return;
    case WM_SETFOCUS:
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (GetSource().Editor() != this) GetSource().SetEditor(this);
      // A source shared with a control of another highlighter takes this one's: its lines are
      // scanned again from this highlighter's root state; otherwise the lines in view are
      // brought up to date.
      if (highlighter_ && GetStrings().StartState() != highlighter_->GetRootState()) RescanWithHighlighter();
      else view_.ScanVisibleLines();
      UpdateCaret(false);
      // The selection's colours follow the focus.
      view_.Repaint();
      return;
    case WM_DESTROY:
      if (flatScrollBars_) UninitializeFlatSB(handle_);
      flatScrollBars_ = false;
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      return;
    case forms::CM_ENABLEDCHANGED:
      forms::TCustomControl::WndProc(message, wParam, lParam, result);
      if (options_ & 4) view_.Repaint();
      return;
    case WM_ERASEBKGND: result = 1; return;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS | SIF_POS;
      const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
      GetScrollInfo(handle_, bar, &info);
      const std::int32_t code = static_cast<std::int32_t>(wParam & 0xFFFF);
      // The position of a thumb message travels in the high word.
      const std::int32_t pos = (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)
                                   ? static_cast<std::int32_t>((wParam >> 16) & 0xFFFF)
                                   : info.nTrackPos;
      view_.Scroll(message == WM_VSCROLL, code, pos);
      result = 1;
      return;
    }
    case WM_MOUSEWHEEL_:
      view_.MouseWheel(static_cast<std::int16_t>((wParam >> 16) & 0xFFFF));
      result = 1;
      return;
    case WM_SIZE:
      PostMessage(handle_, WM_EDITOR_UPDATE_SCROLLBARS, 0, 0);
      result = 0;
      return;
    case WM_SYSCHAR_: result = 0; return;
    case WM_CANCELMODE_:
      mouse_.CancelMode();
      result = 0;
      return;
    case WM_CAPTURECHANGED: result = 0; return;
    case WM_GETTEXT: {
      // The control's own class name ("TInnerEdit" for the framed editor's inner control).
      const WideString name = ClassName();
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) {
        result = 0;
        return;
      }
      const std::size_t n = std::min<std::size_t>(name.size(), wParam - 1);
      std::copy_n(name.data(), n, out);
      out[n] = 0;
      result = static_cast<LRESULT>(n);
      return;
    }
    case WM_GETTEXTLENGTH: result = static_cast<LRESULT>(ClassName().size()); return;
    case WM_COPY_:
      clipboard_.CopyToClipboard();
      result = 0;
      return;
    case WM_CUT_:
      clipboard_.CutToClipboard();
      result = 0;
      return;
    default: forms::TCustomControl::WndProc(message, wParam, lParam, result); return;
  }
}

}  // namespace pw::editor
