/*
 * Plays parsed UI actions against a form and reports the form as text or a picture. Run takes the
 * actions in order; RunOne serves those without a control itself and otherwise finds the control,
 * checks that it can be used, scrolls it into view and hands it to a helper. The helpers make
 * input or messages and call Pump so that the form handles them before the next step. The first
 * action that fails stores its text through Fail and ends the run. RunUiSample wraps all this for
 * a sample form, with a manual clock and an optional message trace.
 */
#include "host/ui/ui_runner.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "graphics/png.h"
#include "browser/errors.h"
#include "browser/keys.h"
#include "host/ui/sample_form.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/rtl/strings.h"
#include "platform/kernel/atomic_file.h"

namespace pw::uihost {

namespace {

using namespace forms;

// A character of a US keyboard: its key and whether Shift is held.
bool UsKey(char16_t c, int& vk, bool& shift) {
  // The two strings and the key table run in parallel: a character's position in either string is
  // its key's position in the table. "(" is at 9 in the shifted string, so it gives the key '9'
  // with Shift. An entry added to one must be added to all three at the same place.
  static const std::u16string_view plain = u"`1234567890-=[]\\;',./", shifted = u"~!@#$%^&*()_+{}|:\"<>?";
  static const int keys[] = {0xC0, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9', '0',
                             0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF};
  // Shift is cleared for a caller that passes in an old value; vk is written only when the answer
  // is true.
  shift = false;
  if (c >= u'a' && c <= u'z') {
    // A letter's virtual key is the code of its capital, so "c" and "C" give the same key and
    // differ in Shift alone.
    vk = c - u'a' + 'A';
    return true;
  }
  if (c >= u'A' && c <= u'Z') {
    vk = c;
    shift = true;
    return true;
  }
  if (c == u' ') {
    vk = VK_SPACE;
    return true;
  }
  if (auto at = plain.find(c); at != std::u16string_view::npos) {
    vk = keys[at];
    return true;
  }
  if (auto at = shifted.find(c); at != std::u16string_view::npos) {
    vk = keys[at];
    shift = true;
    return true;
  }
  // Line breaks, tabs and accented letters end here; TypeText and TypeKeys then send the character
  // itself as WM_CHAR.
  return false;
}

// Looks up a key by its name, which must match in case; 0 means no named key, and TypeKeys then
// tries the name as a single character.
int NamedKey(const std::string& name) {
  static const std::pair<const char*, int> kNamed[] = {
      {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE},  {"Tab", VK_TAB},  {"Backspace", VK_BACK}, {"Delete", VK_DELETE},
      {"Insert", VK_INSERT}, {"Home", VK_HOME},      {"End", VK_END},  {"ArrowLeft", VK_LEFT}, {"ArrowRight", VK_RIGHT},
      {"ArrowUp", VK_UP},    {"ArrowDown", VK_DOWN}, {"PageUp", 0x21}, {"PageDown", 0x22}};
  for (const auto& [n, vk] : kNamed)
    if (name == n) return vk;
  // The length test keeps the plain letter "F" out, so that it is typed as a character. "F5" gives
  // VK_F1 + 5 - 1, which is VK_F5.
  if (name.size() >= 2 && name[0] == 'F') return VK_F1 + std::atoi(name.c_str() + 1) - 1;
  return 0;
}

void Press(int vk) {
  KeyInput(vk, true);
  KeyInput(vk, false);
}

// Joins the states that hold with commas, such as "visible,enabled,tag=3". A control with none
// gives "-", so its column in Tree is not empty.
std::string Flags(TControl* c) {
  std::string f;
  auto add = [&](const char* name) { f += f.empty() ? name : std::string(",") + name; };
  if (c->Visible()) add("visible");
  if (c->Enabled()) add("enabled");
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->ReadOnly()) add("read-only");
  if (auto* k = dynamic_cast<TCheckBox*>(c); k && k->Checked()) add("checked");
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->Focused()) add("focused");
  // The low half of the tag (the high half may hold saved look-and-feel bits).
  if (const auto tag = static_cast<std::uint32_t>(c->Tag()) & 0xFFFF; tag != 0)
    add(("tag=" + std::to_string(tag)).c_str());
  return f.empty() ? "-" : f;
}

// Lists the controls below parent depth first, each before its own children; parent itself is not
// added. Find counts "#2" in this order and Tree prints in it, so changing it changes which
// control such a name means.
void Walk(TWinControl* parent, std::vector<TControl*>& out) {
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i) {
    out.push_back(parent->Controls(i));
    if (auto* w = dynamic_cast<TWinControl*>(parent->Controls(i))) Walk(w, out);
  }
}

// The text form of a property's value, which Expect compares with the value of the action.
std::string PropertyText(const TPropInfo& p) {
  switch (p.Kind) {
    case TPropKind::Boolean: return p.GetOrd() ? "True" : "False";
    case TPropKind::Integer: return std::to_string(p.GetOrd());
    case TPropKind::Colour: {
      const auto v = static_cast<std::uint32_t>(p.GetOrd());
      // A colour with a name gives the name; another gives its number as a signed 32-bit decimal,
      // so one with the top bit set reads as negative.
      if (auto name = ColorToIdent(v)) return std::string(*name);
      return std::to_string(static_cast<std::int32_t>(v));
    }
    case TPropKind::Enumeration: {
      const auto v = p.GetOrd();
      // A value outside the list of names is written as its number instead of indexing past the
      // list.
      return v >= 0 && static_cast<std::size_t>(v) < p.Names.size() ? std::string(p.Names[static_cast<std::size_t>(v)])
                                                                    : std::to_string(v);
    }
    case TPropKind::Set: {
      std::string out = "[";
      const auto v = p.GetOrd();
      // Bit i stands for name i. With the names A, B, C the value 5 (bits 0 and 2) gives "[A,C]";
      // no bits give "[]". A length above 1 means a name already follows the bracket, so a comma
      // is due.
      for (std::size_t i = 0; i < p.Names.size(); ++i)
        if (v & (1 << i)) out += (out.size() > 1 ? "," : "") + std::string(p.Names[i]);
      return out + "]";
    }
    case TPropKind::WideString: return WideToUtf8(p.GetString());
    default: return "(object)";
  }
}

}  // namespace

// Handles the queued messages until none is left, without waiting for new ones.
void UiRunner::Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // PeekMessage has taken WM_QUIT off the queue, so it is posted again for the loop outside
      // that must end on it. Messages still queued stay for that loop.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    // As a modal loop does: the form's dialog keys (Tab, Enter for the default button, Escape
    // for the cancel button) go to the control first.
    if (forms::IsKeyMessage(m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Hands out the answers queued by `answer` actions, oldest first, and nullopt when none is left.
// An `answer` must therefore come before the action that raises its question.
std::optional<bool> UiRunner::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  const bool a = answers_.front();
  answers_.pop_front();
  return a;
}

void UiRunner::Fail(const UiAction& a, const std::string& message) {
  // Printed by the commands: a text it quotes (a control's) breaks its lines with LF.
  failure_ = WithLineFeeds(UiActionPlace(a) + ": " + FormatUiAction(a) + ": " + message);
}

// Tries the form's own name, then a child's name, then "Name#N", then the caption, so a name wins
// over an equal caption. Names are compared without regard to case, captions exactly. When nothing
// matches, the failure is already recorded and the caller just returns.
TControl* UiRunner::Find(const UiAction& a) {
  const WideString name = Utf8ToWide(a.name);
  if (SameTextIgnoringCase(form_.Name(), name)) return &form_;
  if (TControl* c = FindChildControl(&form_, name)) return c;
  // Else by caption, without its "&" marks; "Caption#2" is the second control of that caption
  // (and "Name#2" the second of that name, for controls named alike).
  WideString caption = ShownCaption(name);
  std::size_t nth = 1;
  std::vector<TControl*> all;
  Walk(&form_, all);
  if (auto hash = name.rfind(u'#'); hash != WideString::npos && hash + 1 < name.size()) {
    const std::string digits = WideToUtf8(WideStringView(name).substr(hash + 1));
    // At most five digits are taken as a number, which keeps std::stoi in range; a longer or mixed
    // ending stays part of the name.
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
      const WideStringView base = WideStringView(name).substr(0, hash);
      std::size_t named = static_cast<std::size_t>(std::stoi(digits));
      // Counts down over the controls with that name: for "Edit#2" the first match brings the
      // count to 1 and the second to 0, which is the one returned.
      for (TControl* c : all)
        if (!base.empty() && SameTextIgnoringCase(c->Name(), base) && --named == 0) return c;
    }
  }
  if (auto hash = caption.rfind(u'#'); hash != WideString::npos && hash + 1 < caption.size()) {
    const std::string digits = WideToUtf8(WideStringView(caption).substr(hash + 1));
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 6) {
      // The "#N" is cut from the caption before comparing: "OK#2" looks for "OK" with nth at 2.
      // Without such an ending nth stays 1 and the first match is taken.
      nth = static_cast<std::size_t>(std::stoi(digits));
      caption.resize(hash);
    }
  }
  for (TControl* c : all) {
    // Both sides go through ShownCaption, so "&Save" on the form matches "Save" in the action. An
    // empty caption is skipped, or it would match the controls that have none.
    if (ShownCaption(c->Caption()) != caption || caption.empty()) continue;
    if (--nth == 0) return c;
  }
  Fail(a, "no control named \"" + a.name + "\"");
  return nullptr;
}

// Tells whether input may go to the control, recording the failure if not. RunOne asks this before
// acting but not before Expect, so a hidden or disabled control can still be inspected.
bool UiRunner::Usable(TControl* c, const UiAction& a) {
  if (!c->Showing()) {
    Fail(a, "the control \"" + a.name + "\" is hidden");
    return false;
  }
  if (!c->InputEnabled()) {
    Fail(a, "the control \"" + a.name + "\" is disabled");
    return false;
  }
  return true;
}

void UiRunner::ClickAt(TControl* c, bool twice) {
  const RECT r = c->ScreenRect();
  // The middle of the control on screen: a left edge of 10 and a width of 80 give x = 50. It is
  // worked out once, so both presses of a double click fall on the same point.
  const POINT centre{r.left + r.Width() / 2, r.top + r.Height() / 2};
  MouseInput(MouseAction::Move, centre);
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    MouseInput(MouseAction::LeftDown, centre);
    MouseInput(MouseAction::LeftUp, centre);
  }
  Pump();
}

// Clicks a point given in the control's client coordinates, for parts such as a grid cell or a
// tab; ClientToScreen changes p in place to the screen position that MouseInput takes.
void UiRunner::ClickClient(TWinControl* c, std::int32_t x, std::int32_t y) {
  POINT p{x, y};
  ClientToScreen(c->Handle(), p);
  MouseInput(MouseAction::Move, p);
  MouseInput(MouseAction::LeftDown, p);
  MouseInput(MouseAction::LeftUp, p);
  Pump();
}

bool UiRunner::SelectItem(TControl* c, const UiAction& a) {
  const std::vector<WideString>* items = nullptr;
  if (auto* combo = dynamic_cast<TComboBox*>(c)) items = &combo->Items();
  else if (auto* list = dynamic_cast<TListBox*>(c)) items = &list->Items();
  if (!items) {
    Fail(a, "the control \"" + a.name + "\" has no items");
    return false;
  }
  const WideString wanted = Utf8ToWide(a.text);
  std::int64_t index = -1;
  // Text of digits alone, up to nine of them, is an index and is not compared with the items:
  // "2024" means item 2024, not an item reading "2024". An index past the end becomes -1 and fails
  // below.
  if (a.text.find_first_not_of("0123456789") == std::string::npos && a.text.size() < 10) {
    index = std::stoll(a.text);
    if (index >= static_cast<std::int64_t>(items->size())) index = -1;
  } else {
    for (std::size_t i = 0; i < items->size(); ++i)
      if ((*items)[i] == wanted) index = static_cast<std::int64_t>(i);
  }
  if (index < 0) {
    Fail(a, "the control \"" + a.name + "\" has no item \"" + a.text + "\"");
    return false;
  }
  // The user opens the control and picks the item: the pick reaches it as one message.
  auto* w = static_cast<TWinControl*>(c);
  // The focus change is handled first, so the control has dealt with it by the time the pick
  // arrives.
  w->SetFocus();
  Pump();
  SendMessage(w->Handle(), CM_USERSELECT, static_cast<WPARAM>(index), 0);
  Pump();
  return true;
}

bool UiRunner::EditCell(TControl* c, const UiAction& a) {
  auto* grid = dynamic_cast<TStringGrid*>(c);
  if (!grid) {
    Fail(a, "the control \"" + a.name + "\" is no grid");
    return false;
  }
  const auto row = static_cast<std::int32_t>(a.row), col = static_cast<std::int32_t>(a.col);
  // Row and column count from 0 and include the fixed ones, which cannot be edited: with one fixed
  // row, row 0 is refused and row 1 is the first allowed.
  if (row >= grid->RowCount() || col >= grid->ColCount() || row < grid->FixedRows() || col < grid->FixedCols()) {
    Fail(a,
         "the grid \"" + a.name + "\" has no cell " + std::to_string(a.row) + "," + std::to_string(a.col) + " to edit");
    return false;
  }
  // The action names the row first, but the grid's methods take the column first.
  const RECT r = grid->CellRect(col, row);
  const RECT client = grid->ClientRect();
  if (r.bottom <= client.bottom && r.right <= client.right) {
    ClickClient(grid, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  } else {
    // A cell below or right of what the grid shows: chosen from the keyboard, as a user reaches it.
    grid->SetFocus();
    grid->SelectCell(col, row);
    Pump();
  }
  if (a.value.empty()) {
    for (std::size_t i = 0; i < grid->Cells(col, row).size(); ++i) {
      PostMessage(grid->Handle(), WM_CHAR, 8, 1);
      Pump();
    }
  } else {
    TypeText(Utf8ToWide(a.value));
  }
  // Return follows the new text in both branches, and its messages are handled before the next
  // action runs.
  KeyInput(VK_RETURN, true);
  KeyInput(VK_RETURN, false);
  Pump();
  return true;
}

bool UiRunner::ClickTab(TControl* c, const UiAction& a) {
  auto* pages = dynamic_cast<TPageControl*>(c);
  if (!pages) {
    Fail(a, "the control \"" + a.name + "\" has no tabs");
    return false;
  }
  const std::int32_t index = pages->IndexOfCaption(Utf8ToWide(a.text));
  if (index < 0) {
    Fail(a, "the control \"" + a.name + "\" has no tab \"" + a.text + "\"");
    return false;
  }
  // The tab's rectangle is in the page control's client coordinates, as ClickClient expects.
  const RECT r = pages->TabRect(index);
  ClickClient(pages, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// Types into whatever has the focus, so the caller must set it first. Messages are handled after
// each UTF-16 unit and the focus is read anew, so the text follows a focus that moves while
// typing.
void UiRunner::TypeText(const std::u16string& text) {
  for (char16_t ch : text) {
    int vk = 0;
    bool shift = false;
    if (UsKey(ch, vk, shift)) {
      if (shift) KeyInput(VK_SHIFT, true);
      Press(vk);
      if (shift) KeyInput(VK_SHIFT, false);
    } else if (HWND focus = GetFocus()) {
      PostMessage(focus, WM_CHAR, ch, 1);  // a character without a key of the layout
    }
    Pump();
  }
}

// Plays a key string such as a chord with modifiers. The whole string is parsed before the first
// key goes out, so a malformed one fails with nothing typed.
bool UiRunner::TypeKeys(const std::u16string& keys, const UiAction& a) {
  std::vector<browser::KeyStroke> strokes;
  try {
    strokes = browser::ParseKeyString(keys, true);  // "+x": x with Shift held
  } catch (const browser::BrowserError& e) {
    Fail(a, e.what());
    return false;
  }
  for (const auto& s : strokes) {
    int vk = NamedKey(s.key);
    bool shift = (s.modifiers & browser::kModifierShift) != 0;
    const std::u16string text = Utf8ToWide(s.key);
    if (!vk && text.size() == 1) {
      bool charShift = false;
      if (!UsKey(text[0], vk, charShift)) vk = 0;
      // Control with a letter takes the letter's key whatever its case.
      shift = shift || (charShift && !(s.modifiers & browser::kModifierControl));
    }
    if (!vk) {
      // A character without a key of the layout, also one outside the basic plane (two units, each
      // a WM_CHAR as `type` sends them); a key name that is no key types nothing.
      const bool character = text.size() == 1 || (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF &&
                                                  text[1] >= 0xDC00 && text[1] <= 0xDFFF);
      if (HWND focus = GetFocus(); focus && character)
        for (const char16_t unit : text) PostMessage(focus, WM_CHAR, unit, 1);
      Pump();
      continue;
    }
    // The sink, when set, sees the stroke first; if it answers true the stroke counts as used and
    // no key input is made.
    if (shortcutSink_ && shortcutSink_(vk, (s.modifiers & browser::kModifierControl) != 0,
                                       (s.modifiers & browser::kModifierAlt) != 0, shift)) {
      Pump();
      continue;
    }
    // Each key's messages are handled before the next key moves: the layer's key state is the
    // keyboard's now, so a control that reads the modifiers at its WM_KEYDOWN (an editor's key
    // map: Ctrl+Z) must see them still held.
    auto input = [](int key, bool down) {
      KeyInput(key, down);
      Pump();
    };
    // Modifiers go down as Control, Alt, Shift and come up in the reverse order around the key.
    if (s.modifiers & browser::kModifierControl) input(VK_CONTROL, true);
    if (s.modifiers & browser::kModifierAlt) input(VK_MENU, true);
    if (shift) input(VK_SHIFT, true);
    input(vk, true);
    input(vk, false);
    if (shift) input(VK_SHIFT, false);
    if (s.modifiers & browser::kModifierAlt) input(VK_MENU, false);
    if (s.modifiers & browser::kModifierControl) input(VK_CONTROL, false);
  }
  return true;
}

bool UiRunner::Expect(TControl* c, const UiAction& a) {
  TPropList list;
  c->PublishedProperties(list);
  // p points into list, so list must stay alive until the comparison is done.
  const TPropInfo* p = list.Find(a.text);
  if (!p) {
    Fail(a, "the control \"" + a.name + "\" has no property \"" + a.text + "\"");
    return false;
  }
  const std::string actual = PropertyText(*p);
  // Values written as names ignore case, so "true" matches "True"; numbers, sets and texts must
  // match exactly.
  const bool same = p->Kind == TPropKind::Boolean || p->Kind == TPropKind::Enumeration || p->Kind == TPropKind::Colour
                        ? SameTextIgnoringCase(std::string_view(actual), std::string_view(a.value))
                        : actual == a.value;
  if (!same) Fail(a, "expected \"" + a.value + "\", found \"" + actual + "\"");
  return same;
}

bool UiRunner::DragFinder(const UiAction& a) {
  // A `pick` action carries an expression and no control name, so a copy is given the finder's
  // name for Find and Usable.
  UiAction finder = a;
  finder.name = kFinderName;
  TControl* c = Find(finder);
  if (!c || !Usable(c, finder)) return false;
  if (!pickTarget_) {
    Fail(a, "there is no object on screen to pick here");
    return false;
  }
  std::string error;
  // The target is found before the button is pressed, so an expression that fails leaves no drag
  // half done.
  const std::optional<POINT> target = pickTarget_(a.text, error);
  if (!target) {
    Fail(a, error);
    return false;
  }
  // The pointer presses on the finder and leaves its rectangle enlarged by 5 pixels; the pick
  // that starts then reads the rest of the drag (over the target, released there) from the input.
  const RECT r = c->ScreenRect();
  const POINT centre{r.left + r.Width() / 2, r.top + r.Height() / 2};
  // With a right edge of 130 this is x = 135, at the height of the centre.
  const POINT out{r.right + 5, centre.y};
  MouseInput(MouseAction::Move, centre);
  MouseInput(MouseAction::LeftDown, centre);
  Pump();  // the finder takes the pointer as it is pressed
  auto feed = std::make_shared<std::vector<InputEvent>>(std::vector<InputEvent>{
      {InputEvent::Kind::Move, target->x, target->y, 0, 0}, {InputEvent::Kind::LeftUp, target->x, target->y, 0, 0}});
  // The count is shared with the input source below, so that after the drag it shows how much of
  // the feed the pick has read.
  auto taken = std::make_shared<std::size_t>(0);
  // Handed over only while a window holds the pointer (the pick's capture): a drag that started
  // no pick clicks nothing at the target.
  SetInputSource([feed, taken](InputEvent& e) {
    if (*taken >= feed->size() || !GetCapture()) return false;
    e = (*feed)[(*taken)++];
    return true;
  });
  struct Unset {
    // Removes the input source on each way out, an exception included, so that later input does
    // not draw on this feed.
    ~Unset() { SetInputSource(nullptr); }
  } unset;
  MouseInput(MouseAction::Move, out);
  Pump();
  // Both events read means that the pick saw the move and the release; 0 or 1 read means that it
  // did not run to its end.
  if (*taken < feed->size()) {
    // The button goes up where the pointer is, so no later action finds it still pressed.
    SetInputSource(nullptr);
    MouseInput(MouseAction::LeftUp, out);
    Pump();
    Fail(a, "dragging the finder started no pick");
    return false;
  }
  return true;
}

bool UiRunner::RunOne(const UiAction& a) {
  switch (a.verb) {
    case UiVerb::Png: {
      // Picture handles waiting messages first, so the image shows the effect of the actions
      // before this one.
      const auto bytes = graphics::WritePng(Picture(), 9);
      if (const std::string problem = WriteFileAtomicallyOrReason(a.text, bytes); !problem.empty()) {
        Fail(a, "cannot write " + a.text + ": " + problem);
        return false;
      }
      return true;
    }
    case UiVerb::Wait:
      // Time passes by moving the runner's clock on, not by sleeping; Pump then handles the
      // messages that have come due.
      clock_.Advance(a.ms);
      Pump();
      return true;
    case UiVerb::Answer:
      // With a sink set the answer goes straight to it; otherwise it waits in the queue for
      // NextAnswer.
      if (answerSink_) answerSink_(a.yes);
      else answers_.push_back(a.yes);
      return true;
    case UiVerb::Pick: return DragFinder(a);
    default: break;
  }
  TControl* c = Find(a);
  if (!c) return false;
  if (a.verb == UiVerb::Expect) return Expect(c, a);
  if (!Usable(c, a)) return false;
  // This must come before the helpers work out their screen points, since scrolling moves the
  // control.
  ScrollControlIntoView(c);  // as a user scrolls to what they use
  switch (a.verb) {
    case UiVerb::Click: ClickAt(c, false); return true;
    case UiVerb::Select: return SelectItem(c, a);
    case UiVerb::Cell: return EditCell(c, a);
    case UiVerb::Tab: return ClickTab(c, a);
    case UiVerb::DblClick: ClickAt(c, true); return true;
    case UiVerb::Check:
    case UiVerb::Uncheck: {
      auto* box = dynamic_cast<TCheckBox*>(c);
      if (!box) {
        Fail(a, "the control \"" + a.name + "\" is no check box");
        return false;
      }
      // Clicks only when the state differs, so `check` on a checked box leaves it as it is.
      if (box->Checked() != (a.verb == UiVerb::Check)) ClickAt(c, false);
      return true;
    }
    case UiVerb::Type:
    case UiVerb::Key: {
      auto* w = dynamic_cast<TWinControl*>(c);
      if (!w || !w->CanFocus()) {
        Fail(a, "the control \"" + a.name + "\" takes no keys");
        return false;
      }
      // TypeText and TypeKeys send to the focus, so it must have arrived before the first key.
      w->SetFocus();
      Pump();
      if (a.verb == UiVerb::Type) {
        TypeText(Utf8ToWide(a.text));
        return true;
      }
      return TypeKeys(Utf8ToWide(a.text), a);
    }
    default: return true;
  }
}

// Returns 0 when all actions succeeded and 1 at the first failure, whose text Failure then gives.
// Actions already done are not undone. The first Pump lets the form settle before any action.
int UiRunner::Run(const std::vector<UiAction>& actions) {
  Pump();
  for (const UiAction& a : actions)
    if (!RunOne(a)) return 1;
  return 0;
}

// Writes two blocks with tab-separated columns: a line of name, class, bounds and flags per
// control, the form first, then a "text" line for each control that publishes Text or, failing
// that, Caption.
std::string UiRunner::Tree() {
  std::vector<TControl*> all{&form_};
  Walk(&form_, all);
  std::ostringstream out;
  for (TControl* c : all)
    out << WideToUtf8(c->Name()) << '\t' << WideToUtf8(c->ClassName()) << '\t' << c->Left() << ',' << c->Top() << ','
        << c->Width() << ',' << c->Height() << '\t' << Flags(c) << '\n';
  for (TControl* c : all) {
    TPropList list;
    c->PublishedProperties(list);
    const TPropInfo* p = list.Find("Text");
    if (!p) p = list.Find("Caption");
    if (p) out << "text\t" << WideToUtf8(c->Name()) << '\t' << WideToUtf8(p->GetString()) << '\n';
  }
  return out.str();
}

graphics::Bitmap UiRunner::Picture() {
  // Messages still queued, paints among them, are handled before the window is captured.
  Pump();
  return CaptureWindow(form_.Handle(), false);
}

namespace {

std::string MessageName(unsigned m) {
  static const std::pair<unsigned, const char*> kNames[] = {{WM_CREATE, "WM_CREATE"},
                                                            {WM_DESTROY, "WM_DESTROY"},
                                                            {WM_MOVE, "WM_MOVE"},
                                                            {WM_SIZE, "WM_SIZE"},
                                                            {WM_SETFOCUS, "WM_SETFOCUS"},
                                                            {WM_KILLFOCUS, "WM_KILLFOCUS"},
                                                            {WM_ENABLE, "WM_ENABLE"},
                                                            {WM_SETTEXT, "WM_SETTEXT"},
                                                            {WM_GETTEXT, "WM_GETTEXT"},
                                                            {WM_PAINT, "WM_PAINT"},
                                                            {WM_CLOSE, "WM_CLOSE"},
                                                            {WM_ERASEBKGND, "WM_ERASEBKGND"},
                                                            {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
                                                            {WM_SETCURSOR, "WM_SETCURSOR"},
                                                            {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
                                                            {WM_NCCREATE, "WM_NCCREATE"},
                                                            {WM_NCDESTROY, "WM_NCDESTROY"},
                                                            {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
                                                            {WM_NCPAINT, "WM_NCPAINT"},
                                                            {WM_KEYDOWN, "WM_KEYDOWN"},
                                                            {WM_KEYUP, "WM_KEYUP"},
                                                            {WM_CHAR, "WM_CHAR"},
                                                            {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
                                                            {WM_SYSKEYUP, "WM_SYSKEYUP"},
                                                            {WM_TIMER, "WM_TIMER"},
                                                            {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
                                                            {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
                                                            {WM_LBUTTONUP, "WM_LBUTTONUP"},
                                                            {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
                                                            {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
                                                            {forms::BM_CLICK, "BM_CLICK"}};
  for (const auto& [n, name] : kNames)
    if (n == m) return name;
  char buffer[16];
  // A message not in the table is written in hex with at least four digits: 1025 gives "0x0401".
  // Eight digits, the most an unsigned of 32 bits needs, still fit the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%04X", m);
  return buffer;
}

}  // namespace

// One line of the trace: the window in hex, the message, wParam, then lParam as a signed number.
std::string TraceLine(HWND window, unsigned message, WPARAM wParam, LPARAM lParam) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%08llX\t%s\t%llu\t", static_cast<unsigned long long>(window),
                MessageName(message).c_str(), static_cast<unsigned long long>(wParam));
  std::string line = buffer;
  // An address would differ from run to run, so "ptr" stands in its place; a null one is written
  // as 0.
  if (LParamIsPointer(message) && lParam != 0) line += "ptr";
  else line += std::to_string(static_cast<long long>(lParam));
  return line + '\n';
}

// Returns 0 on success and 1 when an action fails or the picture cannot be written. The tree, the
// picture and the trace are also made after a failed action, so they show the state it left.
int RunUiSample(const UiSampleOptions& options, std::FILE* out, std::FILE* err) {
  const std::int32_t width = options.width, height = options.height;
  const std::vector<UiAction>& actions = options.actions;
  const std::string& png = options.png;
  const bool trace = options.trace;
  // The clock is declared before the form, so it outlives the form and what the form does while
  // closing.
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  if (trace)
    SetMessageTap(
        [out](HWND w, unsigned m, WPARAM wp, LPARAM lp) { std::fputs(TraceLine(w, m, wp, lp).c_str(), out); });
  auto form = MakeSampleForm(width, height);
  form->Show();
  UiRunner runner(*form, clock);
  const int code = runner.Run(actions);
  // Removed before the tree is written to the same stream, so that no trace lines mix with it or
  // with the picture's messages.
  SetMessageTap(nullptr);
  std::fputs(runner.Tree().c_str(), out);
  if (!png.empty()) {
    const auto bytes = graphics::WritePng(runner.Picture(), 9);
    if (const std::string problem = WriteFileAtomicallyOrReason(png, bytes); !problem.empty()) {
      std::fprintf(err, "pwhost ui: cannot write %s: %s\n", png.c_str(), problem.c_str());
      return 1;
    }
  }
  if (code != 0) std::fprintf(err, "pwhost ui: %s\n", runner.Failure().c_str());
  // The runner refers to the form, so its tree, picture and failure text are taken before this.
  // The last Pump is static, needs no form, and clears the messages left by the closing.
  form.reset();
  UiRunner::Pump();
  return code;
}

}  // namespace pw::uihost
