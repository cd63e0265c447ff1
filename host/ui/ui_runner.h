// The host's UI runner: drives a form of the control base with UI actions (ui_actions.h) as a
// person would, through the window layer's input (the mouse at a control's centre, keys through
// the keyboard layout), pumping the thread's messages after each action (and after each typed
// character; in `key` after each key goes down or up, so a control that reads the modifiers at
// its WM_KEYDOWN sees them held). A typed character costs the same at any length of the text.
//
// Controls are addressed by Name (ignoring case), else by caption without its "&" marks
// ("Caption#2": the second control of that caption, depth first; "Name#2" likewise the second
// of controls named alike, before captions are looked at); a control that is disabled or hidden refuses
// click, dblclick, type, key, check, uncheck, select, cell and tab with a message saying so.
// `select` focuses a combo box or list and sends it the user's pick (CM_USERSELECT); `cell`
// clicks the grid's cell, types the value (an empty one: Backspace over the old text) and
// presses Enter; `tab` clicks the tab of that caption. `expect` compares a
// published property's value as text (Booleans True / False ignoring case; enumerations and
// sets by their names; colours by name or number). `wait` moves the runner's manual clock (the
// layer's timers fire), `answer` queues an answer for the messenger's next question: through the
// answer sink when one is set (host/messenger_answers.h: the host's messenger), else in the runner
// (NextAnswer). `pick` presses on the form's control named FinderButton, moves the pointer out of
// its rectangle enlarged by 5 pixels and hands the pick that starts a move to the target and a
// release there (SetPickTarget says where an expression's object lies); it fails when the drag
// started no pick.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "host/ui/ui_actions.h"
#include "platform/kernel/clock.h"
#include "platform/ui/forms/controls.h"

namespace pw::uihost {

class UiRunner {
 public:
  UiRunner(forms::TCustomForm& form, ManualClock& clock) : form_(form), clock_(clock) {}

  // Runs the actions in order until one fails: 0 when all ran; 1 when an expect failed or a
  // control refused an action (Failure() says which, with its line; its lines broken with LF, as
  // the commands print it).
  int Run(const std::vector<UiAction>& actions);
  const std::string& Failure() const { return failure_; }
  // Where `answer` actions go (none: the runner's own queue).
  using AnswerSink = std::function<void(bool yes)>;
  void SetAnswerSink(AnswerSink sink) { answerSink_ = std::move(sink); }
  // Where `pick` drags the finder to: the screen point of the object an expression names, nil
  // with the reason when there is none. Without it `pick` fails.
  using PickTarget = std::function<std::optional<POINT>(const std::string& expression, std::string& error)>;
  void SetPickTarget(PickTarget target) { pickTarget_ = std::move(target); }
  // The host's shortcuts, asked before a `key` stroke reaches the focused control (the virtual
  // key and the modifiers held): true when the host took the stroke, which then goes no further.
  using ShortcutSink = std::function<bool(int virtualKey, bool ctrl, bool alt, bool shift)>;
  void SetShortcutSink(ShortcutSink sink) { shortcutSink_ = std::move(sink); }
  // The control that `pick` drags: the form's finder tool.
  static constexpr const char* kFinderName = "FinderButton";
  // The answer for the next question (nil when none is queued), without an answer sink.
  std::optional<bool> NextAnswer();
  // NAME<TAB>CLASS<TAB>L,T,W,H<TAB>flags per control (depth first; flags: visible, enabled,
  // read-only, checked, focused, tag=N when the tag is not 0; "-" for none), then
  // text<TAB>NAME<TAB>TEXT per text control.
  std::string Tree();
  // What the form shows, frame included.
  graphics::Bitmap Picture();
  // Empties the thread's queue (paint and due timers included).
  static void Pump();

 private:
  bool RunOne(const UiAction& a);
  forms::TControl* Find(const UiAction& a);
  bool Usable(forms::TControl* c, const UiAction& a);
  void ClickAt(forms::TControl* c, bool twice);
  void ClickClient(forms::TWinControl* c, std::int32_t x, std::int32_t y);
  bool SelectItem(forms::TControl* c, const UiAction& a);
  bool EditCell(forms::TControl* c, const UiAction& a);
  bool ClickTab(forms::TControl* c, const UiAction& a);
  void TypeText(const std::u16string& text);
  bool TypeKeys(const std::u16string& keys, const UiAction& a);
  bool Expect(forms::TControl* c, const UiAction& a);
  bool DragFinder(const UiAction& a);
  void Fail(const UiAction& a, const std::string& message);

  forms::TCustomForm& form_;
  ManualClock& clock_;
  std::string failure_;
  std::deque<bool> answers_;
  AnswerSink answerSink_;
  PickTarget pickTarget_;
  ShortcutSink shortcutSink_;
};

// One line of `--trace`: hwnd<TAB>MSG<TAB>wParam<TAB>lParam, a pointer-valued lParam written as
// "ptr" (LParamIsPointer), so traces of two runs compare.
std::string TraceLine(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);

// What `pwhost ui sample` runs: the sample form of Width x Height (kSampleMinWidth x
// kSampleMinHeight to 4000 x 4000), the actions on it, its tree printed, its picture written to
// Png (when given); with Trace every message delivered printed (TraceLine).
struct UiSampleOptions {
  std::int32_t width = 360, height = 200;
  std::vector<UiAction> actions;
  std::string png;
  bool trace = false;
};
// The exit code: 0, 1 a failed action or a picture not written.
int RunUiSample(const UiSampleOptions& options, std::FILE* out, std::FILE* err);

}  // namespace pw::uihost
