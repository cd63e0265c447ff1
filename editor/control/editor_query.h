// Queries an editor control over a file: the file is loaded into a TcvEditor (its undo history
// empty) shown in a window with the view's settings (the size is the client area; the window
// grows by its border and by whichever scroll bars show), then each message is sent to the
// control's window in turn, the window's queue run dry between two. The report holds one line
// per message, "NAME<TAB>RESULT" (WM_GETTEXT adds the text in double quotes, EM_EXGETSEL the
// range), then the view: "client W H", "top N", "left N", "lines N", "display-rows N",
// "vscroll POS MAX PAGE SHOWN", "hscroll POS MAX PAGE SHOWN", "selection MODE X1 Y1 X2 Y2".
//
// Messages by name, with up to two arguments after colons (signed whole numbers; WM_SIZE takes
// WxH; WM_VSCROLL and WM_HSCROLL take a scroll code by name, SB_LINEUP .. SB_ENDSCROLL, and a
// position; EM_CHARFROMPOS:X:Y packs the position into lParam).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/control/paint_driver.h"

namespace pw::editor {

struct TateQueryMessage {
  std::string Name;
  unsigned Message = 0;
  std::int64_t WParam = 0, LParam = 0;
  std::int32_t Width = 0, Height = 0;  // WM_SIZE
};

class TcvEditor;

// The popup window that holds a view (destroyed with it); raises for a size past the pictures'
// limit.
struct TateViewHost {
  explicit TateViewHost(const TateRenderSettings& view);
  ~TateViewHost();
  TateViewHost(const TateViewHost&) = delete;
  TateViewHost& operator=(const TateViewHost&) = delete;
  HWND Handle;
};

// Loads the file into the control and shows it in `host` with the view's settings, its client
// area the view's size (the caret below the text unless the view places it). False when the
// content is no text.
bool OpenEditorView(TcvEditor& editor, HWND host, const WideString& file, const TateRenderSettings& view);

// False for an unknown name or arguments that do not fit it.
bool ParseEditorMessage(const std::string& text, TateQueryMessage& message);

// Paints a text file as the editor control shows it (the view's settings as for a query) and
// answers the control's client area, its gutter's width and the lines of the first and last
// rows painted. The painter's glyphs come from the registered module resources. False when the
// file's content is no text in a known encoding. Raises for a file that cannot be read
// (EFileError), missing fonts (ui::FontError), rejected tab stops and missing glyph resources.
bool RenderEditorFile(const WideString& file, const TateRenderSettings& settings, TateRenderResult& result);

// False when the file's content is no text in a known encoding; raises as RenderEditorFile.
bool QueryEditorFile(const WideString& file, const TateRenderSettings& view,
                     const std::vector<TateQueryMessage>& messages, std::vector<std::string>& report);

}  // namespace pw::editor
