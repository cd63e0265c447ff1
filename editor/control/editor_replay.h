// Replays a script of input events on an editor control over a file: the file opens in the
// control (as for a query, the caret at (0, 0) unless the view places it) inside a small host
// with one other control beside it, the editor focused; the script's events go through the
// window layer (keys down and up with the thread's keyboard state, the characters its keyboard
// layout makes, Tab moving the focus like a dialog unless the focused control claims it with
// WM_GETDLGCODE and Ctrl or Alt is not held); the state is reported at each `state` line and at
// the end.
//
// Script lines (`#` starts a comment; text in double quotes with \n \r \t \\ \" \uXXXX):
//   key SPEC [xN]    press and release N times (1..1000); SPEC is modifiers and a key joined by
//                    "+": Ctrl, Shift, Alt, then a key name (Left Right Up Down Home End PageUp
//                    PageDown Tab Enter Space Backspace Delete Insert Escape F1..F12, a letter, a
//                    digit) or a character of the layout
//   down SPEC, up SPEC   hold and release its keys
//   type "TEXT"      each character by the key that makes it on the layout, else as a Unicode
//                    packet (VK_PACKET)
//   ime "TEXT"       an input-method result for the focused window
//   run FAMILY CMD   an executor as a menu calls it (move select block-select delete line edit
//                    insert-mode; CMD 0..255)
//   clip "TEXT"      the clipboard's text (CF_UNICODETEXT, and CF_TEXT in the system code page)
//   focus, blur      the focus to the editor, to the other control
//   wait MS          the layer's clock moves on (0..3600000); due timers run
//   state            the state lines
//   shot PNG         the client area into a PNG file
// Mouse lines: a point P is a client point X,Y or a text position @COLUMN,LINE (the client point
// where it is drawn); BUTTON is left, right or middle (left unless given); modifiers are held
// with down and up. Two presses of a button within 500 ms on the layer's clock and 4 pixels are
// a double click: `wait` between clicks keeps them apart.
//   move P; press P [BUTTON]; release P [BUTTON]; click P [BUTTON]; dblclick P
//   drag P1 P2 [BUTTON] [steps N]   press at P1, N moves (1..1000, 4 unless given) ending at P2,
//                    release at P2
//   wheel DELTA [P]  the wheel (-32768..32767; 120 a notch), the pointer moved to P first
//   hyper WORD...    the control's hyper strings are these words
//   fold FROM TO     a collapsible block over those lines
//   shot PNG --screen   the screen around the editor, with the margin hint over it
// State lines (TAB separated, positions from 0): caret X Y; selection MODE X1 Y1 X2 Y2; mode
// insert|overwrite; chord N; modified 0|1; undo CAN_UNDO CAN_REDO; lines N; top N; brackets X1
// Y1 X2 Y2 (-1 for none); focus editor|other; clipboard "TEXT" (when it holds text; tab, CR, LF,
// backslash and quote escaped as in the script); cursor IBeam|Arrow|Hand|DragMove|DragCopy|
// NoDrop|HSplit; mouse MODE; margin PX; hint "TEXT" or none; hyper X1 Y1 X2 Y2; folded LINE...
// (the first lines of collapsed blocks); textleft PX; lineheight PX; with the view's Framed (the
// framed editor, its inner editor driven) vendor-vscroll and vendor-hscroll POS MAX PAGE SHOWN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/control/paint_driver.h"

namespace pw::editor {

// A point of a mouse line: a client point, or a text position (column, line).
struct TateReplayPoint {
  bool Text = false;
  std::int32_t X = 0, Y = 0;
};

struct TateReplayStep {
  enum class Kind {
    Key,
    Down,
    Up,
    Type,
    Ime,
    Run,
    Clip,
    Focus,
    Blur,
    Wait,
    State,
    Shot,
    Move,
    Press,
    Release,
    Click,
    DblClick,
    Drag,
    Wheel,
    Hyper,
    Fold
  } kind = Kind::State;
  std::int32_t Line = 0;          // 1-based line of the script
  std::vector<std::string> Keys;  // Key, Down, Up: the modifiers, then the key
  std::int32_t Count = 1;         // Key: presses; Run: the command; Wait: milliseconds
  std::string Family;             // Run
  WideString Text;                // Type, Ime, Clip
  std::string File;               // Shot
  // Mouse lines: the points (Drag: two; Wheel: none or one), the button (0 left, 1 right, 2
  // middle); Drag: the moves in Count; Wheel: the delta in Count. Fold: the lines in Points[0]
  // as (from, to). Hyper: the words. Shot: Screen for the screen around the editor.
  std::vector<TateReplayPoint> Points;
  std::int32_t Button = 0;
  std::vector<WideString> Words;
  bool Screen = false;
};

// False with "line N: WHAT" in `error` for a line that cannot be read (among them a line with a
// NUL or bytes that are not UTF-8: "line N: a NUL character at column C", "line N: bytes that
// are not UTF-8 at column C (scripts are UTF-8 text)"); at most `maxEvents` key presses,
// characters and units in all (beyond: an error).
bool ParseReplayScript(const std::string& script, std::vector<TateReplayStep>& steps, std::string& error,
                       std::int32_t maxEvents = 100000);

struct TateReplayOptions {
  bool DefaultKeys = true;  // the default bindings; false: the control's own (common) ones
  std::string Layout = "us";
  bool WantTabs = false, WantReturns = true;
  bool Print = false;             // the lines after the last state, as `line N "TEXT"`
  WideString SaveTo;              // empty: not saved
  std::int32_t SaveEncoding = 3;  // TateTextEncoding
  bool Picture = false;           // the final client area into `FinalPicture`
  bool WordSelect = false;        // EditorProperties.WordSelection on
  bool RightClickMoves = false;   // Options bit 4: a right press places the caret
  bool UndoAll = false;           // after the script every step undone, then every one redone
};

struct TateReplayResult {
  std::vector<std::string> Report;
  std::string Error;  // "line N: ..." when a step could not run
  graphics::Bitmap FinalPicture;
  // With UndoAll: the text as loaded, after the script, after undoing every step and after
  // redoing them all (lines joined by CR LF).
  WideString Loaded, Edited, Undone, Redone;
};

// 1: the file's content is no text; 2: a step could not run (Error; the report holds the state
// so far); 0 done. Raises as RenderEditorFile, and ui::KeyboardError for an unknown layout.
int ReplayEditorFile(const WideString& file, const TateRenderSettings& view, const TateReplayOptions& options,
                     const std::vector<TateReplayStep>& steps, TateReplayResult& result);

}  // namespace pw::editor
