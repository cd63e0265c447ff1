// The further control kinds: input through the window layer as a table (read-only and disabled
// refuse, events once per change), published properties by name, and their pictures (faces,
// borders, glyphs inside a label only, a checked against an unchecked box).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "host/ui/ui_runner.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"
#include "tests/support/golden.h"

namespace pw::forms {
namespace {

class FormKindsTest : public ::testing::Test {
 public:
  void SetUp() override {
    SetInputSource(nullptr);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBorderStyle(TFormBorderStyle::bsNone);
    form_->SetBounds(0, 0, 400, 300);
  }
  void TearDown() override {
    form_.reset();
    SetInputSource(nullptr);
    uihost::UiRunner::Pump();
  }
  template <class T>
  T* Add(std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
    auto* c = new T(form_.get());
    c->SetBounds(l, t, w, h);
    c->SetParent(form_.get());
    return c;
  }
  // A left click at a point of a control's client area.
  static void ClickAt(TWinControl* c, std::int32_t x, std::int32_t y) {
    POINT p{x, y};
    ClientToScreen(c->Handle(), p);
    MouseInput(MouseAction::Move, p);
    MouseInput(MouseAction::LeftDown, p);
    MouseInput(MouseAction::LeftUp, p);
    uihost::UiRunner::Pump();
  }
  static void Press(int vk) {
    KeyInput(vk, true);
    KeyInput(vk, false);
    uihost::UiRunner::Pump();
  }
  static void Type(TWinControl* c, const std::u16string& text) {
    c->SetFocus();
    for (char16_t ch : text) {
      PostMessage(c->Handle(), WM_CHAR, ch, 1);
      uihost::UiRunner::Pump();
    }
  }
  graphics::Bitmap Picture() {
    uihost::UiRunner::Pump();
    return CaptureWindow(form_->Handle(), false);
  }
  ManualClock clock_{1000};
  ScopedClock scoped_{clock_};
  std::unique_ptr<TForm> form_;
};

// One kind's input: what the user does, and what the control then holds and reported.
struct InputCase {
  const char* name;
  std::function<void(FormKindsTest&, TForm&, std::string& value, int& events)> run;
  std::string value;
  int events;
};

TEST_F(FormKindsTest, InputAndEventsOfEachKind) {
  const InputCase cases[] = {
      {"mask edit takes digits in their places and puts in literals",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* e = t.Add<TMaskEdit>(8, 8, 120, 21);
         e->SetEditMask(u"00-00");
         e->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         Type(e, u"1x234");
         value = WideToUtf8(e->Text());
       },
       "12-34", 5},
      {"read-only edit refuses typing",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* e = t.Add<TEdit>(8, 8, 120, 21);
         e->SetText(u"keep");
         e->SetReadOnly(true);
         e->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         Type(e, u"ab\b");
         value = WideToUtf8(e->Text());
       },
       "keep", 0},
      {"fixed-list combo moves by keys and first letters, once per change",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* c = t.Add<TComboBox>(8, 8, 120, 21);
         c->SetStyle(TComboBoxStyle::csDropDownList);
         c->SetItems({u"Alpha", u"Beta", u"Gamma"});
         c->SetItemIndex(0);
         c->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         c->SetFocus();
         Press(VK_DOWN);  // Beta
         Press(VK_DOWN);  // Gamma
         Press(VK_DOWN);  // stays
         Type(c, u"zb");  // no item with z; b: Beta
         value = WideToUtf8(c->Text()) + "/" + std::to_string(c->ItemIndex());
       },
       "Beta/1", 3},
      {"disabled combo refuses keys",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* c = t.Add<TComboBox>(8, 8, 120, 21);
         c->SetStyle(TComboBoxStyle::csDropDownList);
         c->SetItems({u"Alpha", u"Beta"});
         c->SetItemIndex(0);
         c->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         c->SetFocus();
         c->SetEnabled(false);
         PostMessage(c->Handle(), WM_KEYDOWN, VK_DOWN, 0);
         uihost::UiRunner::Pump();
         value = WideToUtf8(c->Text());
       },
       "Alpha", 0},
      {"page control switches by a click on a tab and by arrows",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* pc = t.Add<TPageControl>(8, 8, 300, 200);
         pc->SetTabPosition(TTabPosition::tpBottom);
         for (auto caption : {u"One", u"Two", u"Three"}) {
           auto* s = new TTabSheet(t.form_.get());
           s->SetCaption(caption);
           s->SetPageControl(pc);
         }
         pc->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         const RECT tab = pc->TabRect(2);
         ClickAt(pc, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
         ClickAt(pc, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);  // the same tab again
         Press(VK_LEFT);
         value = std::to_string(pc->ActivePageIndex()) + (pc->Pages(1)->Visible() ? "v" : "-") +
                 (pc->Pages(2)->Visible() ? "v" : "-");
       },
       "1v-", 2},
      {"list box selects by click and keys",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* l = t.Add<TListBox>(8, 8, 120, 100);
         l->SetItems({u"a", u"b", u"c"});
         l->OnClick = [&](TObject*) { ++events; };
         t.form_->Show();
         ClickAt(l, 10, l->ItemHeight() + 2);  // b
         ClickAt(l, 10, l->ItemHeight() + 2);  // b again: no change
         Press(VK_DOWN);
         value = std::to_string(l->ItemIndex());
       },
       "2", 2},
      {"check list toggles by its box and Space",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* l = t.Add<TCheckListBox>(8, 8, 120, 100);
         l->SetItems({u"a", u"b", u"c"});
         l->OnClickCheck = [&](TObject*) { ++events; };
         t.form_->Show();
         ClickAt(l, 6, 4);                     // the box of a
         ClickAt(l, 60, l->ItemHeight() + 2);  // the text of b: selects only
         Type(l, u" ");                        // toggles b
         TPropList props;
         l->PublishedProperties(props);
         value = WideToUtf8(props.Find("States")->GetString());
       },
       "110", 2},
      {"grid cell edit ends by Enter and reports once; Escape drops",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* g = t.Add<TStringGrid>(8, 8, 330, 120);
         g->SetEditing(true);
         g->OnSetEditText = [&](TObject*, std::int32_t, std::int32_t, const WideString&) { ++events; };
         t.form_->Show();
         const RECT cell = g->CellRect(2, 1);
         ClickAt(g, cell.left + 3, cell.top + 3);
         Type(g, u"xyz\b");
         Press(VK_RETURN);
         Press(VK_RETURN);  // nothing to end
         const RECT other = g->CellRect(1, 2);
         ClickAt(g, other.left + 3, other.top + 3);
         Type(g, u"gone");
         Press(VK_ESCAPE);
         value = WideToUtf8(g->Cells(2, 1)) + "|" + WideToUtf8(g->Cells(1, 2)) + "|" + std::to_string(g->Col()) + "," +
                 std::to_string(g->Row());
       },
       "xy||1,2", 1},
      {"read-only grid refuses edits",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* g = t.Add<TStringGrid>(8, 8, 330, 120);
         g->SetEditing(true);
         g->SetCells(1, 1, u"k");
         TPropList props;
         g->PublishedProperties(props);
         props.Find("ReadOnly")->SetOrd(1);
         g->OnSetEditText = [&](TObject*, std::int32_t, std::int32_t, const WideString&) { ++events; };
         t.form_->Show();
         Type(g, u"new");
         Press(VK_RETURN);
         value = WideToUtf8(g->Cells(1, 1));
       },
       "k", 0},
      {"flat speed button clicks once",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* b = t.Add<TSpeedButton>(8, 8, 23, 22);
         b->OnClick = [&](TObject*) { ++events; };
         t.form_->Show();
         ClickAt(b, 10, 10);
         value = b->Flat() ? "flat" : "raised";
       },
       "flat", 1},
      {"vendor edit types and refuses when read-only",
       [](FormKindsTest& t, TForm&, std::string& value, int& events) {
         auto* e = t.Add<TcxTextEdit>(8, 8, 120, 21);
         e->OnChange = [&](TObject*) { ++events; };
         t.form_->Show();
         Type(e, u"ab");
         e->SetReadOnly(true);
         Type(e, u"c");
         value = WideToUtf8(e->Text());
       },
       "ab", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::string value;
    int events = 0;
    c.run(*this, *form_, value, events);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(events, c.events);
  }
}

// A dropped combo box claims Enter and Escape (they close its list); closed, it leaves Enter to
// the form's default button.
TEST_F(FormKindsTest, ADroppedComboBoxKeepsEnterAndEscape) {
  auto* combo = Add<TComboBox>(8, 8, 120, 21);
  combo->SetItems({u"Alpha", u"Beta"});
  auto* ok = Add<TButton>(8, 40, 75, 25);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = Add<TButton>(90, 40, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  form_->Show();
  combo->SetFocus();
  uihost::UiRunner::Pump();
  auto press = [](int vk) {
    KeyInput(vk, true);
    KeyInput(vk, false);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (IsKeyMessage(m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  };
  for (int vk : {VK_RETURN, VK_ESCAPE}) {
    SendMessage(combo->Handle(), WM_LBUTTONDOWN, 0, 10 | (10 << 16));
    SendMessage(combo->Handle(), WM_LBUTTONUP, 0, 10 | (10 << 16));
    ASSERT_TRUE(combo->DroppedDown());
    press(vk);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(form_->ModalResult(), mrNone) << vk;
  }
  press(VK_RETURN);
  EXPECT_EQ(form_->ModalResult(), mrOk);
  form_->SetModalResult(mrNone);
  press(VK_ESCAPE);
  EXPECT_EQ(form_->ModalResult(), mrCancel);
}

// Rows that do not fit give a list its bar, which follows the selection and scrolls the rows;
// rows that fit give none.
TEST_F(FormKindsTest, AListGetsAScrollBarWhileItsRowsDoNotFit) {
  form_->Show();
  auto* list = Add<TListBox>(8, 8, 150, 4 + 5 * 16);
  auto hasBar = [&] { return (GetWindowLongPtrW(list->Handle(), GWL_STYLE) & WS_VSCROLL) != 0; };
  list->SetItems({u"a", u"b", u"c"});
  EXPECT_FALSE(hasBar());
  std::vector<WideString> many;
  for (int i = 0; i < 20; ++i) many.push_back(u"row " + Utf8ToWide(std::to_string(i)));
  list->SetItems(many);
  ASSERT_TRUE(hasBar());
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list->Handle(), SB_VERT, &info));
  EXPECT_EQ(info.nMax, 19);
  EXPECT_EQ(info.nPage, 5u);
  list->SetItemIndex(15);
  EXPECT_EQ(GetScrollPos(list->Handle(), SB_VERT), 11);  // the selection's row is the last shown
  SendMessage(list->Handle(), WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(GetScrollPos(list->Handle(), SB_VERT), 6);
  SendMessage(list->Handle(), WM_VSCROLL, SB_THUMBPOSITION | (100 << 16), 0);
  EXPECT_EQ(GetScrollPos(list->Handle(), SB_VERT), 15);  // kept within the rows
  EXPECT_EQ(list->ItemAtPos(2), 15);
  list->SetItems({u"x"});
  EXPECT_FALSE(hasBar());
}

// A scroll box whose children reach below it shows a bar, moves them by its position, narrows
// what crosses the bar, and brings a control into view as a user scrolls to it.
TEST_F(FormKindsTest, AScrollBoxScrollsItsChildrenAndBringsAControlIntoView) {
  form_->Show();
  auto* box = Add<TScrollBox>(0, 0, 200, 100);
  std::vector<TButton*> buttons;
  for (int i = 0; i < 6; ++i) {
    auto* b = new TButton(box);
    b->SetBounds(0, 10 + i * 40, 200, 25);
    b->SetParent(box);
    buttons.push_back(b);
  }
  box->UpdateScrollRange();
  ASSERT_TRUE(GetWindowLongPtrW(box->Handle(), GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(box->ContentHeight(), 10 + 5 * 40 + 25 + 8);
  EXPECT_EQ(buttons[0]->Width(), 200 - kScrollBarSize);  // narrowed for the bar
  ScrollControlIntoView(buttons[5]);
  EXPECT_EQ(buttons[5]->Top() + buttons[5]->Height(), 100);  // its bottom at the box's bottom
  EXPECT_EQ(box->ScrollPos(), 10 + 5 * 40 + 25 - 100);
  ScrollControlIntoView(buttons[1]);
  EXPECT_EQ(buttons[1]->Top(), 0);
  SendMessage(box->Handle(), WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(buttons[0]->Top(), 10);
  SendMessage(box->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(box->ScrollPos(), box->ContentHeight() - 100);
}

// The accelerator of a caption ("&x") is underlined: the pixels below the letter differ from a
// caption without one.
TEST_F(FormKindsTest, AnAcceleratorIsUnderlined) {
  form_->Show();
  for (auto* make :
       {+[](TForm* f) -> TControl* { return new TButton(f); }, +[](TForm* f) -> TControl* { return new TCheckBox(f); },
        +[](TForm* f) -> TControl* { return new TLabel(f); }}) {
    TControl* marked = make(form_.get());
    TControl* plain = make(form_.get());
    marked->SetBounds(8, 8, 120, 25);
    plain->SetBounds(8, 48, 120, 25);
    marked->SetParent(form_.get());
    plain->SetParent(form_.get());
    marked->SetText(u"&Wide");
    plain->SetText(u"Wide");
    const graphics::Bitmap picture = Picture();
    int differing = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 120; ++x) differing += picture.GetPixel(8 + x, 8 + y) != picture.GetPixel(8 + x, 48 + y);
    EXPECT_GT(differing, 4) << WideToUtf8(WideString(marked->ClassType()->Name));
    EXPECT_LT(differing, 30) << WideToUtf8(WideString(marked->ClassType()->Name));  // the line below one letter
    delete marked;
    delete plain;
  }
}

TEST_F(FormKindsTest, EveryKindIsRegisteredAndPublishesItsProperties) {
  struct Case {
    std::u16string_view cls;
    const char* property;  // a published property of the kind
    TClass objectClass;    // its class when it is an object property
  } cases[] = {
      {u"TMaskEdit", "EditMask", nullptr},
      {u"TComboBox", "ItemIndex", nullptr},
      {u"TSpeedButton", "Flat", nullptr},
      {u"TPageControl", "LookAndFeel", &TcxLookAndFeel::Class},
      {u"TTabSheet", "Caption", nullptr},
      {u"TImage", "Stretch", nullptr},
      {u"TListBox", "Items", nullptr},
      {u"TCheckListBox", "States", nullptr},
      {u"TStringGrid", "ColCount", nullptr},
      {u"TBevel", "Shape", nullptr},
      {u"TFrame", "Font", &TFont::Class},
      {u"TdxBarManager", "Font", &TFont::Class},
      {u"TdxBarDockControl", "ItemFont", &TFont::Class},
      {u"TcvDockingManager", "DockingStyleClassName", nullptr},
      {u"TcxEditStyleController", "Style", &TcxCustomEditStyle::Class},
      {u"TcxTextEdit", "Style", &TcxCustomEditStyle::Class},
      {u"TcxContainer", "Style", &TcxContainerStyle::Class},
      {u"TcxCheckListBox", "CheckStyle", &TcxCustomEditStyle::Class},
      {u"TcxButton", "LookAndFeel", &TcxLookAndFeel::Class},
  };
  std::vector<std::unique_ptr<TPersistent>> made;
  made.push_back(std::make_unique<TMaskEdit>(nullptr));
  made.push_back(std::make_unique<TComboBox>(nullptr));
  made.push_back(std::make_unique<TSpeedButton>(nullptr));
  made.push_back(std::make_unique<TPageControl>(nullptr));
  made.push_back(std::make_unique<TTabSheet>(nullptr));
  made.push_back(std::make_unique<TImage>(nullptr));
  made.push_back(std::make_unique<TListBox>(nullptr));
  made.push_back(std::make_unique<TCheckListBox>(nullptr));
  made.push_back(std::make_unique<TStringGrid>(nullptr));
  made.push_back(std::make_unique<TBevel>(nullptr));
  made.push_back(std::make_unique<TFrame>(nullptr));
  made.push_back(std::make_unique<TdxBarManager>(nullptr));
  made.push_back(std::make_unique<TdxBarDockControl>(nullptr));
  made.push_back(std::make_unique<TcvDockingManager>(nullptr));
  made.push_back(std::make_unique<TcxEditStyleController>(nullptr));
  made.push_back(std::make_unique<TcxTextEdit>(nullptr));
  made.push_back(std::make_unique<TcxContainer>(nullptr));
  made.push_back(std::make_unique<TcxCheckListBox>(nullptr));
  made.push_back(std::make_unique<TcxButton>(nullptr));
  ASSERT_EQ(made.size(), std::size(cases));
  for (std::size_t i = 0; i < made.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(WideToUtf8(c.cls));
    TPersistent* object = made[i].get();
    EXPECT_EQ(object->ClassName(), c.cls);
    EXPECT_EQ(GetClass(c.cls), object->ClassType());
    EXPECT_TRUE(ClassMatchesName(object->ClassType(), c.cls));
    ASSERT_TRUE(GetPropInfo(object, c.property).has_value());
    if (c.objectClass) {
      EXPECT_EQ(GetObjectPropClass(object, c.property), c.objectClass);
      EXPECT_NE(GetObjectProp(object, c.property, c.objectClass), nullptr);
    }
  }
  EXPECT_TRUE(ClassMatchesName(&TcxTextEdit::Class, u"TcxContainer"));
}

TEST_F(FormKindsTest, ASpeedButtonsGlyphShowsItsFaceThroughTheTransparentColour) {
  // A 4 x 4 glyph: a black left half and a white (transparent) right half.
  auto glyph = std::make_shared<graphics::Bitmap>(4, 4, graphics::PixelFormat::Rgb32());
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 4; ++x) glyph->SetPixel(x, y, x < 2 ? 0xFF000000 : 0xFFFFFFFF);
  auto* b = Add<TSpeedButton>(8, 8, 24, 24);
  b->SetGlyph(glyph, 0xFFFFFF);
  form_->Show();
  const auto picture = Picture();
  const std::uint32_t face = ColorRefToArgb(ui::ColorToRGB(clBtnFace));
  // Centred: the glyph's pixels at 8 + 10 .. 8 + 13 of the button's client area.
  const std::int32_t left = b->ScreenRect().left - form_->ScreenRect().left + 10;
  const std::int32_t top = b->ScreenRect().top - form_->ScreenRect().top + 10;
  EXPECT_EQ(picture.GetPixel(left, top) & 0xFFFFFF, 0u);
  EXPECT_EQ(picture.GetPixel(left + 1, top + 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(picture.GetPixel(left + 2, top), face);
  EXPECT_EQ(picture.GetPixel(left + 3, top + 3), face);
  b->SetGlyph(nullptr, 0xFFFFFF);  // back to the drawn target
  EXPECT_EQ(b->Glyph(), nullptr);
}

// Every kind of edit, focused, shows the caret where typing goes, after the font changed under it
// too: the caret is as high as the text's line and stands on it (the ink of "Xg", its top and its
// descender, lies within the caret's rows), just after the text; the form's picture shows it (the
// picture with the caret hidden differs exactly in the caret's pixels).
TEST_F(FormKindsTest, EveryFocusedEditKindShowsItsCaretOnTheTextsLine) {
  struct Kind {
    const char* name;
    // The control made with the text, focused, and the rectangle of its client area where its text
    // is drawn.
    std::function<TWinControl*(FormKindsTest&)> make;
    std::function<RECT(TWinControl&)> textArea;
    std::function<TFont&(TWinControl&)> font;
  };
  auto own = [](TWinControl& c) -> TFont& { return c.Font(); };
  auto inside = [](TWinControl& c) {
    const RECT r = c.ClientRect();
    return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  };
  const Kind kinds[] = {
      {"edit",
       [](FormKindsTest& t) {
         auto* e = t.Add<TEdit>(8, 8, 200, 21);
         e->SetText(u"Xg");
         return e;
       },
       inside, own},
      {"read-only edit",
       [](FormKindsTest& t) {
         auto* e = t.Add<TEdit>(8, 8, 200, 21);
         e->SetText(u"Xg");
         e->SetReadOnly(true);
         return e;
       },
       inside, own},
      {"masked edit",
       [](FormKindsTest& t) {
         auto* e = t.Add<TMaskEdit>(8, 8, 200, 21);
         e->SetEditMask(u"LL");
         e->SetText(u"Xg");
         return e;
       },
       inside, own},
      {"vendor edit",
       [](FormKindsTest& t) {
         auto* e = t.Add<TcxTextEdit>(8, 8, 200, 21);
         e->SetText(u"Xg");
         return e;
       },
       inside, [](TWinControl& c) -> TFont& { return static_cast<TcxTextEdit&>(c).EditStyle().Font(); }},
      {"combo box taking text",
       [](FormKindsTest& t) {
         auto* e = t.Add<TComboBox>(8, 8, 200, 21);
         e->SetText(u"Xg");
         return e;
       },
       [](TWinControl& c) {
         const RECT r = c.ClientRect();
         return RECT{r.left + 1, r.top + 1, r.right - 19, r.bottom - 1};
       },
       own},
      {"grid's cell being edited",
       [](FormKindsTest& t) {
         auto* g = t.Add<TStringGrid>(8, 8, 300, 200);
         g->SetEditing(true);
         return g;
       },
       [](TWinControl& c) {
         auto& g = static_cast<TStringGrid&>(c);
         const RECT r = g.CellRect(g.Col(), g.Row());
         return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
       },
       own},
  };
  const std::pair<const char16_t*, std::int32_t> fonts[] = {
      {u"Tahoma", 8}, {u"DejaVu Sans", 14}, {u"DejaVu Serif", 20}, {u"DejaVu Sans", 36}};
  for (const Kind& kind : kinds) {
    for (const auto& [face, points] : fonts) {
      SCOPED_TRACE(std::string(kind.name) + " at " + WideToUtf8(face) + "," + std::to_string(points));
      form_.reset();
      SetUp();
      TWinControl* c = kind.make(*this);
      form_->Show();
      c->SetFocus();
      if (auto* grid = dynamic_cast<TStringGrid*>(c)) {
        PostMessage(grid->Handle(), WM_CHAR, u'X', 1);
        PostMessage(grid->Handle(), WM_CHAR, u'g', 1);
      }
      Picture();
      // The font changes while the control has the focus (as a scheme's font reaches it).
      kind.font(*c).SetName(face);
      kind.font(*c).SetSize(points);
      const auto shown = Picture();
      RECT caret{};
      bool visible = false;
      ASSERT_EQ(CaretWindow(&caret, &visible), c->Handle());
      EXPECT_TRUE(visible);
      const std::int32_t line = MeasureText(kind.font(*c), u"X").cy;
      EXPECT_EQ(caret.Width(), 1);
      EXPECT_EQ(caret.Height(), line);
      HideCaret(c->Handle());
      const auto hidden = Picture();
      ShowCaret(c->Handle());
      // The client area's corner in the picture (the form at the screen's corner, no frame).
      POINT corner{0, 0};
      ClientToScreen(c->Handle(), corner);
      // The picture differs exactly in the caret's pixels.
      std::int32_t differ = 0, outside = 0;
      for (std::int32_t y = 0; y < shown.height(); ++y)
        for (std::int32_t x = 0; x < shown.width(); ++x) {
          if (shown.GetPixel(x, y) == hidden.GetPixel(x, y)) continue;
          ++differ;
          const std::int32_t cx = x - corner.x, cy = y - corner.y;
          outside += !(cx >= caret.left && cx < caret.right && cy >= caret.top && cy < caret.bottom);
        }
      EXPECT_EQ(differ, line);
      EXPECT_EQ(outside, 0);
      // The text's ink (black) in its area: within the caret's rows, the caret just after it.
      const RECT area = kind.textArea(*c);
      RECT ink{area.right, area.bottom, area.left, area.top};
      for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x)
          if ((hidden.GetPixel(corner.x + x, corner.y + y) & 0xFFFFFF) == 0)
            ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                   std::max(ink.bottom, y + 1)};
      ASSERT_LT(ink.left, ink.right) << "no text drawn";
      EXPECT_LE(caret.top, ink.top);
      EXPECT_GE(caret.bottom, ink.bottom);
      EXPECT_GE(caret.left, ink.right - 1);
      EXPECT_LE(caret.left, ink.right + std::max(4, line / 4));
    }
  }
}

// Every kind that shows a caption underlines its accelerator (the letter after a single "&"):
// beside the same caption without the mark, the picture differs in one row only, under the
// letter ("D"), as wide as the letter.
TEST_F(FormKindsTest, EveryCaptionKindUnderlinesItsAccelerator) {
  struct Kind {
    const char* name;
    std::function<TControl*(FormKindsTest&, std::int32_t top)> make;
  } kinds[] = {
      {"button", [](FormKindsTest& t, std::int32_t top) { return t.Add<TButton>(8, top, 90, 25); }},
      {"vendor button", [](FormKindsTest& t, std::int32_t top) { return t.Add<TcxButton>(8, top, 90, 25); }},
      {"speed button", [](FormKindsTest& t, std::int32_t top) { return t.Add<TSpeedButton>(8, top, 90, 25); }},
      {"check box", [](FormKindsTest& t, std::int32_t top) { return t.Add<TCheckBox>(8, top, 90, 17); }},
      {"radio button", [](FormKindsTest& t, std::int32_t top) { return t.Add<TRadioButton>(8, top, 90, 17); }},
      {"label", [](FormKindsTest& t, std::int32_t top) { return t.Add<TLabel>(8, top, 90, 16); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    form_.reset();
    SetUp();
    TControl* marked = kind.make(*this, 8);
    TControl* plain = kind.make(*this, 108);
    marked->SetCaption(u"&Details");
    plain->SetCaption(u"Details");
    for (TControl* c : {marked, plain})  // neither takes the focus (its frame would differ)
      if (auto* w = c->AsWinControl()) w->SetTabStop(false);
    form_->Show();
    const auto picture = Picture();
    std::vector<std::int32_t> rows;  // the rows that differ, with how many pixels each
    std::int32_t row = -1, width = 0;
    for (std::int32_t y = 0; y < marked->Height(); ++y) {
      std::int32_t differ = 0;
      for (std::int32_t x = 0; x < marked->Width(); ++x)
        differ += picture.GetPixel(8 + x, 8 + y) != picture.GetPixel(8 + x, 108 + y);
      if (differ) rows.push_back(y), row = y, width = differ;
    }
    ASSERT_EQ(rows.size(), 1u);
    const std::int32_t letter = MeasureText(marked->Font(), u"D").cx;
    EXPECT_GE(width, letter - 1) << "in row " << row;
    EXPECT_LE(width, letter + 1) << "in row " << row;
  }
}

// A label's glyphs stay inside its rectangle: one line grows the label to its caption (nothing
// of the caption is cut), a wrapped label keeps its size and cuts the lines below it.
TEST_F(FormKindsTest, ALabelsGlyphsStayInsideItsRectangle) {
  const WideString text = u"Wide text that is not clipped";
  auto* line = Add<TLabel>(40, 30, 60, 16);
  line->SetCaption(text);
  auto* wrapped = Add<TLabel>(40, 100, 60, 16);
  wrapped->SetWordWrap(true);
  wrapped->SetCaption(text);
  const SIZE caption = MeasureText(line->Font(), text);
  EXPECT_EQ(line->Width(), caption.cx);
  EXPECT_EQ(line->Height(), std::max(16, caption.cy));
  EXPECT_EQ(wrapped->Width(), 60);
  EXPECT_EQ(wrapped->Height(), 16);
  form_->Show();
  const auto picture = Picture();
  const std::uint32_t face = ColorRefToArgb(ui::ColorToRGB(clBtnFace));
  int inLine = 0, inWrapped = 0, outside = 0;
  for (std::int32_t y = 0; y < picture.height(); ++y)
    for (std::int32_t x = 0; x < picture.width(); ++x) {
      if (picture.GetPixel(x, y) == face) continue;
      auto in = [&](const TLabel* l) {
        const RECT r = l->BoundsRect();
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      };
      (in(line) ? inLine : in(wrapped) ? inWrapped : outside)++;
    }
  EXPECT_GT(inLine, 60);
  EXPECT_GT(inWrapped, 20);
  EXPECT_EQ(outside, 0);
}

TEST_F(FormKindsTest, PicturesShowTheStateOfBoxesListsAndPages) {
  auto* on = Add<TCheckListBox>(8, 8, 100, 40);
  on->SetItems({u"x"});
  on->SetChecked(0, true);
  auto* off = Add<TCheckListBox>(120, 8, 100, 40);
  off->SetItems({u"x"});
  auto* pc = Add<TPageControl>(8, 60, 200, 100);
  auto* sheet = new TTabSheet(form_.get());
  sheet->SetCaption(u"Tab");
  sheet->SetPageControl(pc);
  form_->Show();
  const auto before = Picture();
  // The tick is inside the checked box only.
  int differ = 0;
  for (std::int32_t y = 8; y < 48; ++y)
    for (std::int32_t x = 0; x < 100; ++x)
      if (before.GetPixel(8 + x, y) != before.GetPixel(120 + x, y)) ++differ;
  EXPECT_GT(differ, 5);
  // A look and feel changes the tabs.
  pc->LookAndFeel().SetKind(lfOffice11);
  const auto after = Picture();
  const RECT tab = pc->TabRect(0);
  int changed = 0;
  for (std::int32_t y = tab.top; y < tab.bottom; ++y)
    for (std::int32_t x = tab.left; x < tab.right; ++x)
      if (before.GetPixel(8 + x, 60 + y) != after.GetPixel(8 + x, 60 + y)) ++changed;
  EXPECT_GT(changed, tab.Width() * tab.Height() / 2);
}

TEST_F(FormKindsTest, TheRunnerSelectsEditsCellsAndSwitchesTabs) {
  auto* combo = Add<TComboBox>(8, 8, 120, 21);
  combo->SetName(u"Combo1");
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  combo->SetItems({u"Alpha", u"Beta", u"Gamma"});
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  auto* list = Add<TListBox>(140, 8, 100, 60);
  list->SetName(u"List1");
  list->SetItems({u"a", u"b"});
  auto* grid = Add<TStringGrid>(8, 80, 330, 100);
  grid->SetName(u"Grid1");
  grid->SetEditing(true);
  grid->SetCells(1, 2, u"old");
  auto* pages = Add<TPageControl>(8, 190, 300, 100);
  pages->SetName(u"Pages1");
  for (auto caption : {u"&First", u"&Second"}) {
    auto* s = new TTabSheet(form_.get());
    s->SetCaption(caption);
    s->SetPageControl(pages);
  }
  form_->Show();
  uihost::UiRunner runner(*form_, clock_);
  EXPECT_EQ(runner.Run(uihost::ParseUiActions("select Combo1 Gamma\n"
                                              "expect Combo1 ItemIndex 2\n"
                                              "select Combo1 0\n"
                                              "expect Combo1 Text Alpha\n"
                                              "select List1 1\n"
                                              "expect List1 Text b\n"
                                              "cell Grid1 1 2 'new one'\n"
                                              "cell Grid1 2 1 ''\n"
                                              "tab Pages1 second\n"
                                              "expect Pages1 ActivePageIndex 1\n")),
            0)
      << runner.Failure();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(grid->Cells(2, 1), u"new one");
  EXPECT_EQ(grid->Cells(1, 2), u"");
  struct Bad {
    const char* action;
    const char* says;
  } bad[] = {
      {"select Combo1 7", "no item \"7\""}, {"select Combo1 Delta", "no item"},
      {"select Grid1 1", "has no items"},   {"cell Grid1 0 0 x", "no cell 0,0"},
      {"cell Combo1 1 1 x", "is no grid"},  {"tab Pages1 Third", "no tab \"Third\""},
      {"tab Combo1 First", "has no tabs"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.action);
    EXPECT_EQ(runner.Run(uihost::ParseUiActions(b.action)), 1);
    EXPECT_NE(runner.Failure().find(b.says), std::string::npos) << runner.Failure();
  }
  combo->SetEnabled(false);
  EXPECT_EQ(runner.Run(uihost::ParseUiActions("select Combo1 1")), 1);
  EXPECT_NE(runner.Failure().find("is disabled"), std::string::npos);
  EXPECT_EQ(combo->ItemIndex(), 0);
}

TEST_F(FormKindsTest, ManagersAndInnerControlsThatGoAreForgotten) {
  auto* bars = new TdxBarManager(form_.get());
  auto* bar = Add<TdxBarDockControl>(0, 0, 200, 26);
  bar->SetBarManager(bars);
  TForm elsewhere(nullptr);  // a manager of another owner: linked by free notification
  auto* docking = new TcvDockingManager(&elsewhere);
  auto* panel = Add<TcvDockPanel>(0, 30, 160, 80);
  panel->SetManager(docking);
  auto* container = Add<TcxContainer>(0, 120, 100, 60);
  auto* inner = new TListBox(form_.get());
  container->SetInnerControl(inner);
  form_->Show();
  delete bars;
  delete docking;
  delete inner;
  EXPECT_EQ(bar->BarManager(), nullptr);
  EXPECT_EQ(panel->Manager(), nullptr);
  EXPECT_EQ(container->InnerControl(), nullptr);
  container->SetBounds(0, 120, 120, 70);
  Picture();  // paints without them
  auto* second = new TcvDockingManager(form_.get());
  auto* gone = Add<TcvDockPanel>(0, 200, 100, 50);
  gone->SetManager(second);
  delete gone;
  EXPECT_TRUE(second->Panels.empty());
}

// The pixels a person reads, control by control: the picture of the form holds each as
// described (channel differences beyond the goldens' tolerance of 16).
std::int32_t ChannelDistance(std::uint32_t a, std::uint32_t b) {
  std::int32_t most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<std::int32_t>((a >> shift) & 0xFF) -
                                   static_cast<std::int32_t>((b >> shift) & 0xFF)));
  return most;
}

// The pixels of a picture that differ from a colour, counted inside a rectangle.
std::int32_t InkIn(const graphics::Bitmap& picture, const RECT& r, std::uint32_t background) {
  std::int32_t ink = 0;
  for (std::int32_t y = r.top; y < r.bottom; ++y)
    for (std::int32_t x = r.left; x < r.right; ++x) ink += (picture.GetPixel(x, y) & 0xFFFFFF) != background;
  return ink;
}

// A wrapped label breaks a word wider than its width, also after other words on its line: the
// text's ink is all there (as much as the same text on one wide line), and none of it outside.
TEST_F(FormKindsTest, AWrappedLabelBreaksAWordWiderThanItselfAndCutsNothing) {
  const WideString text = u"the server answered 404 for \"http://127.0.0.1:8765/examples/web/a/long/page.html\"";
  auto* wrapped = Add<TLabel>(10, 10, 116, 16);
  wrapped->SetWordWrap(true);
  wrapped->SetCaption(text);
  wrapped->SetBounds(10, 10, 116, wrapped->TextHeightFor(116));
  auto* line = Add<TLabel>(0, 250, 400, 16);
  line->SetCaption(text);
  form_->Show();
  const auto picture = Picture();
  const std::uint32_t face = ColorRefToArgb(ui::ColorToRGB(clBtnFace)) & 0xFFFFFF;
  EXPECT_GE(wrapped->Height(), 16 * 4);  // the address alone takes lines of its own
  const std::int32_t inside = InkIn(picture, {10, 10, 126, 10 + wrapped->Height()}, face);
  const std::int32_t whole = InkIn(picture, {0, 250, 400, 266}, face);
  EXPECT_GT(inside, whole * 9 / 10) << inside << " of " << whole;
  EXPECT_EQ(InkIn(picture, {126, 10, 400, 10 + wrapped->Height()}, face), 0);
}

// Without the focus a list's chosen row keeps a colour plain to see on the window colour (the
// inactive caption's); with it, the highlight.
TEST_F(FormKindsTest, AListShowsItsChosenRowWithAndWithoutTheFocus) {
  auto* list = Add<TListBox>(8, 8, 150, 4 + 3 * 16);
  list->SetItems({u"Small", u"Medium", u"Large"});
  list->SetItemIndex(1);
  auto* other = Add<TEdit>(8, 100, 100, 21);
  form_->Show();
  other->SetFocus();
  const auto corner = [&](TWinControl* c) {
    POINT p{0, 0};
    ClientToScreen(c->Handle(), p);
    return POINT{p.x - form_->ScreenRect().left, p.y - form_->ScreenRect().top};
  };
  const POINT at = corner(list);
  // Right of the texts: the row's fill alone.
  const auto rowPixel = [&](const graphics::Bitmap& p, std::int32_t row) {
    return p.GetPixel(at.x + 140, at.y + row * list->ItemHeight() + list->ItemHeight() / 2) & 0xFFFFFF;
  };
  auto picture = Picture();
  const std::uint32_t window = rowPixel(picture, 0);
  EXPECT_EQ(window, ColorRefToArgb(ui::ColorToRGB(clWindow)) & 0xFFFFFF);
  EXPECT_EQ(rowPixel(picture, 1), ColorRefToArgb(ui::ColorToRGB(0xFF000003)) & 0xFFFFFF);
  EXPECT_GE(ChannelDistance(rowPixel(picture, 1), window), 48);
  list->SetFocus();
  picture = Picture();
  EXPECT_EQ(rowPixel(picture, 1), ColorRefToArgb(ui::ColorToRGB(0xFF00000D)) & 0xFFFFFF);
}

// A read-only edit shows the face colour behind its text (it is read, not typed into); an edit
// of another colour keeps it.
TEST_F(FormKindsTest, AReadOnlyEditShowsTheFace) {
  struct Case {
    bool readOnly;
    std::uint32_t color, shown;
  } cases[] = {{false, clWindow, clWindow}, {true, clWindow, clBtnFace}, {true, 0x00E0FFFF, 0x00E0FFFF}};
  std::vector<TEdit*> edits;
  for (const Case& c : cases) {
    auto* edit = Add<TEdit>(8, 8 + 30 * static_cast<std::int32_t>(edits.size()), 120, 21);
    edit->SetColor(c.color);
    edit->SetReadOnly(c.readOnly);
    edits.push_back(edit);
  }
  form_->Show();
  const auto picture = Picture();
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    const RECT r = edits[i]->ScreenRect();
    EXPECT_EQ(picture.GetPixel(r.right - form_->ScreenRect().left - 6, r.top - form_->ScreenRect().top + 10) & 0xFFFFFF,
              ColorRefToArgb(ui::ColorToRGB(cases[i].shown)) & 0xFFFFFF);
  }
}

// A docked panel's caption buttons are glyphs: each of the eight kinds draws inside its box,
// and no two alike.
TEST_F(FormKindsTest, ADockedCaptionDrawsItsButtonsAsGlyphs) {
  auto* docking = new TcvDockingManager(form_.get());
  docking->SetCaptionButtons(0xFF);
  auto* panel = Add<TcvDockPanel>(0, 0, 200, 80);
  panel->SetManager(docking);
  form_->Show();
  const auto picture = Picture();
  const std::uint32_t ink = ColorRefToArgb(ui::ColorToRGB(TcvDefaultUIStyle().Font1().Color())) & 0xFFFFFF;
  std::vector<std::string> glyphs;
  for (std::int32_t kind = 0; kind < 8; ++kind) {
    SCOPED_TRACE(kind);
    // From the caption's right: the box of the kind's button, 8 x 8, 5 below the caption's top.
    const std::int32_t left = 200 - 1 - 4 - 10 * (kind + 1), top = 1 + 5;
    std::string glyph;
    std::int32_t inner = 0;
    for (std::int32_t y = 0; y < 8; ++y)
      for (std::int32_t x = 0; x < 8; ++x) {
        const bool drawn = (picture.GetPixel(left + x, top + y) & 0xFFFFFF) == ink;
        glyph += drawn ? '#' : '.';
        inner += drawn && x > 0 && x < 7 && y > 0 && y < 7;
      }
    EXPECT_GT(inner, 0) << glyph;  // more than an empty square
    glyphs.push_back(glyph);
  }
  std::sort(glyphs.begin(), glyphs.end());
  EXPECT_EQ(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
}

// A scroll box of whole rows leaves out the row its bottom edge would cut (the face shows there)
// and shows it whole when scrolled to; its positions cut no row at the top; at the end of the
// range the last row shows whole.
TEST_F(FormKindsTest, AScrollBoxOfWholeRowsShowsNoRowCut) {
  form_->Show();
  auto* box = Add<TScrollBox>(0, 0, 200, 100);
  box->SetWholeRows(true);
  std::vector<TButton*> rows;
  for (int i = 0; i < 6; ++i) {
    auto* b = new TButton(box);
    b->SetBounds(0, i * 30, 200, 25);  // the fourth (90 to 115) crosses the bottom edge
    b->SetParent(box);
    rows.push_back(b);
  }
  box->UpdateScrollRange();
  EXPECT_EQ(box->ClientRect().bottom, 90);
  EXPECT_EQ(box->HiddenStrip(), 10);
  EXPECT_EQ(box->ViewHeight(), 100);
  auto picture = Picture();
  const std::uint32_t face = ColorRefToArgb(ui::ColorToRGB(clBtnFace)) & 0xFFFFFF;
  EXPECT_EQ(InkIn(picture, {0, 90, 200, 100}, face), 0);  // nothing of the cut row, beside the bar too
  EXPECT_GT(InkIn(picture, {0, 60, 200 - kScrollBarSize, 85}, face), 100);  // the third row whole
  // No row crosses the bottom of what shows, nor the top edge.
  auto whole = [&] {
    for (TButton* b : rows)
      for (std::int32_t edge : {box->ClientRect().bottom, 0})
        if (b->Top() < edge && b->Top() + b->Height() > edge) return false;
    return true;
  };
  ScrollControlIntoView(rows[3]);
  EXPECT_LE(rows[3]->Top() + rows[3]->Height(), box->ClientRect().bottom);
  EXPECT_GE(rows[3]->Top(), 0);
  EXPECT_TRUE(whole());
  // A line down from there (16 pixels) goes past the row it would cut at the top.
  SendMessage(box->Handle(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(box->ScrollPos(), 55);
  EXPECT_TRUE(whole());
  SendMessage(box->Handle(), WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(box->ScrollPos(), 30);
  EXPECT_TRUE(whole());
  // The end of the range (83) would cut the third row (60 to 85) at the top: past it.
  SendMessage(box->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(box->ContentHeight() - 100, 83);
  EXPECT_EQ(box->ScrollPos(), 85);
  EXPECT_LE(rows[5]->Top() + rows[5]->Height(), box->ClientRect().bottom);
  EXPECT_TRUE(whole());
  box->SetWholeRows(false);
  EXPECT_EQ(box->HiddenStrip(), 0);
  EXPECT_EQ(box->ClientRect().bottom, 100);
}

// A control of a scroll box that takes the focus (Tab, Shift+Tab, the program) scrolls into view
// whole, as the user who tabs to it sees it; the box keeps showing whole rows.
TEST_F(FormKindsTest, AScrollBoxShowsTheControlTabbedTo) {
  form_->Show();
  auto* box = Add<TScrollBox>(0, 0, 200, 100);
  box->SetWholeRows(true);
  std::vector<TCheckBox*> rows;
  for (int i = 0; i < 10; ++i) {
    auto* c = new TCheckBox(box);
    c->SetBounds(8, 4 + i * 19, 150, 17);
    c->SetParent(box);
    c->SetCaption(u"Option " + Utf8ToWide(std::to_string(i)));
    rows.push_back(c);
  }
  box->UpdateScrollRange();
  auto shows = [&](TControl* c) { return c->Top() >= 0 && c->Top() + c->Height() <= box->ClientRect().bottom; };
  auto whole = [&] {
    for (TCheckBox* c : rows)
      if (!shows(c) && c->Top() + c->Height() > 0 && c->Top() < box->ClientRect().bottom) return false;
    return true;
  };
  rows[0]->SetFocus();
  EXPECT_FALSE(shows(rows[9]));
  for (int i = 1; i < 10; ++i) {
    Press(VK_TAB);
    ASSERT_TRUE(rows[static_cast<std::size_t>(i)]->Focused()) << i;
    EXPECT_TRUE(shows(rows[static_cast<std::size_t>(i)])) << i;
    EXPECT_TRUE(whole()) << i;
  }
  EXPECT_GT(box->ScrollPos(), 0);
  rows[2]->SetFocus();  // the program's focus too
  EXPECT_TRUE(shows(rows[2]));
  EXPECT_TRUE(whole());
  KeyInput(VK_SHIFT, true);
  Press(VK_TAB);
  Press(VK_TAB);
  KeyInput(VK_SHIFT, false);
  uihost::UiRunner::Pump();
  EXPECT_TRUE(rows[0]->Focused());
  EXPECT_TRUE(shows(rows[0]));
  EXPECT_TRUE(whole());
}

// Whatever the box's height and however it is scrolled (lines, pages, the ends, the thumb, a
// control scrolled into view), a box of whole rows laid out as a settings page (radio buttons, a
// label beside its edit 3 pixels lower, a list, a panel of check boxes) shows every row whole or
// not at all: a seeded random session against that rule.
TEST_F(FormKindsTest, AScrollBoxOfWholeRowsCutsNoRowInAnyScrolling) {
  form_->SetBounds(0, 0, 400, 700);
  form_->Show();
  std::srand(1101);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto* box = Add<TScrollBox>(0, 0, 300, 80 + std::rand() % 300);
    box->SetWholeRows(true);
    std::vector<TControl*> rows;
    std::int32_t top = 12;
    const int count = 3 + std::rand() % 8;
    for (int i = 0; i < count; ++i) {
      switch (std::rand() % 4) {
        case 0: {
          auto* radio = new TRadioButton(box);
          radio->SetBounds(12, top, 260, 17);
          radio->SetParent(box);
          rows.push_back(radio);
          top += 17 + 8;
          break;
        }
        case 1: {
          auto* label = new TLabel(box);
          label->SetBounds(12, top + 3, 116, 16);
          label->SetParent(box);
          auto* edit = new TEdit(box);
          edit->SetBounds(132, top, 140, 21);
          edit->SetParent(box);
          rows.insert(rows.end(), {label, edit});
          top += 21 + 8;
          break;
        }
        case 2: {
          auto* list = new TListBox(box);
          list->SetBounds(132, top, 140, 52);
          list->SetParent(box);
          rows.push_back(list);
          top += 52 + 8;
          break;
        }
        default: {
          const int boxes = 1 + std::rand() % 10;
          auto* panel = new TPanel(box);
          panel->SetBevelOuter(TBevelCut::bvNone);
          panel->SetBounds(132, top, 140, boxes * 19);
          panel->SetParent(box);
          for (int b = 0; b < boxes; ++b) {
            auto* check = new TCheckBox(panel);
            check->SetBounds(0, b * 19, 140, 17);
            check->SetParent(panel);
            rows.push_back(check);
          }
          top += boxes * 19 + 8;
          break;
        }
      }
    }
    box->UpdateScrollRange();
    auto topIn = [&](TControl* c) {
      std::int32_t y = 0;
      for (TControl* at = c; at && at != box; at = at->Parent()) y += at->Top();
      return y;
    };
    for (int step = 0; step < 12; ++step) {
      const int op = std::rand() % 8;
      switch (op) {
        case 0: SendMessage(box->Handle(), WM_VSCROLL, SB_LINEDOWN, 0); break;
        case 1: SendMessage(box->Handle(), WM_VSCROLL, SB_LINEUP, 0); break;
        case 2: SendMessage(box->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0); break;
        case 3: SendMessage(box->Handle(), WM_VSCROLL, SB_BOTTOM, 0); break;
        case 4: SendMessage(box->Handle(), WM_VSCROLL, SB_TOP, 0); break;
        case 5: SendMessage(box->Handle(), WM_VSCROLL, SB_THUMBPOSITION | (std::rand() % (top + 1)) << 16, 0); break;
        default: ScrollControlIntoView(rows[static_cast<std::size_t>(std::rand()) % rows.size()]); break;
      }
      const std::int32_t end = box->ClientRect().bottom;
      for (TControl* c : rows) {
        const std::int32_t t = topIn(c), b = t + c->Height();
        EXPECT_TRUE(b <= 0 || t >= end || (t >= 0 && b <= end))
            << "step " << step << " op " << op << ": " << WideToUtf8(c->ClassName()) << " " << t << ".." << b
            << " in 0.." << end;
      }
    }
    delete box;
  }
}

// A list's and a check list's rows follow their font: at 14 points each row is the text's
// height and 3 pixels, the letters that drop below the line stay inside their row (the row
// below starts under them), and a bar shows when the taller rows no longer fit.
TEST_F(FormKindsTest, ListRowsFollowTheFont) {
  form_->Show();
  auto* list = Add<TListBox>(8, 8, 180, 90);
  list->SetItems({u"Quickly typing", u"Jogging gypsy", u"Plain row", u"Last yq"});
  list->SetItemIndex(1);
  auto* checks = Add<TCheckListBox>(200, 8, 180, 90);
  checks->SetItems({u"Images have text", u"Links are valid", u"Frames have titles", u"Tables have headers"});
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  EXPECT_EQ(list->ItemHeight(), 16);  // the default font's rows
  for (TListBox* l : {static_cast<TListBox*>(list), static_cast<TListBox*>(checks)}) {
    l->Font().SetName(u"DejaVu Sans");
    l->Font().SetSize(14);
  }
  HDC dc = CreateCompatibleDC(0);
  TCanvas canvas;
  canvas.SetHandle(dc);
  canvas.Font().Assign(&list->Font());
  const std::int32_t text = canvas.TextHeight(u"X");
  canvas.SetHandle(0);
  DeleteDC(dc);
  EXPECT_GT(text, 16);
  EXPECT_EQ(list->ItemHeight(), text + 3);
  EXPECT_EQ(checks->ItemHeight(), text + 3);
  EXPECT_EQ(list->ItemAtPos(text + 3), 1);
  EXPECT_TRUE(GetWindowLongPtrW(list->Handle(), GWL_STYLE) & WS_VSCROLL);  // 4 rows of 22 and more: a bar
  // The first row's descenders ("y", "g") end above the second row's top.
  const auto picture = Picture();
  RECT client{}, window{};
  GetClientRect(list->Handle(), client);
  POINT corner{0, 0};
  ClientToScreen(list->Handle(), corner);
  GetWindowRect(form_->Handle(), window);
  const std::int32_t x0 = corner.x - window.left, y0 = corner.y - window.top;
  std::int32_t lowestInk = -1;
  for (std::int32_t y = y0; y < y0 + list->ItemHeight(); ++y)
    for (std::int32_t x = x0 + 2; x < x0 + 150; ++x)
      if ((picture.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF) lowestInk = y - y0;
  EXPECT_GT(lowestInk, text / 2);
  EXPECT_LT(lowestInk, list->ItemHeight() - 1);
  ::pw::testing::CheckGolden(picture, "tests/platform/ui/golden", "list_rows_14pt.png");
}

// Edits, combo boxes and check boxes follow their font. The rule: an edit, a masked edit, a
// combo box and a vendor edit are at least their text font's line and 8 pixels high, a check box
// and a radio button their line and 4; a check box or radio button is at least as wide as its
// box, the gap, its caption and the focus line (19 pixels and the caption), as far as its parent
// reaches; otherwise each keeps the size it was asked for (a move to the size it has keeps the one
// asked before), so the design font's return gives the design back. A seeded random session of
// fonts, captions, sizes and moves holds every control to the rule at every step.
TEST_F(FormKindsTest, ControlsFollowTheirFont) {
  form_->Show();
  struct Fitted {
    TWinControl* control;
    TFont* font;  // the text's font
    std::int32_t pad;
    bool widens;
    SIZE asked;
  };
  std::vector<Fitted> made;
  auto add = [&](TWinControl* c, TFont& font, std::int32_t pad, bool widens) {
    made.push_back({c, &font, pad, widens, {c->Width(), c->Height()}});
  };
  auto* edit = Add<TEdit>(8, 8, 140, 21);
  edit->SetText(u"Typing gypsy");
  add(edit, edit->Font(), 8, false);
  auto* mask = Add<TMaskEdit>(8, 40, 120, 21);
  add(mask, mask->Font(), 8, false);
  auto* combo = Add<TComboBox>(8, 72, 140, 21);
  combo->SetItems({u"Chromium", u"Firefox"});
  combo->SetItemIndex(0);
  add(combo, combo->Font(), 8, false);
  auto* vendor = Add<TcxTextEdit>(8, 104, 120, 21);
  vendor->SetText(u"vendor edit");
  add(vendor, vendor->EditStyle().Font(), 8, false);
  auto* check = Add<TCheckBox>(170, 8, 150, 17);
  check->SetCaption(u"&Store the page");
  add(check, check->Font(), 4, true);
  auto* radio = Add<TRadioButton>(170, 40, 150, 17);
  radio->SetCaption(u"Only this page");
  add(radio, radio->Font(), 4, true);
  auto* edge = Add<TCheckBox>(330, 72, 60, 17);  // its caption reaches past the form's edge
  edge->SetCaption(u"A caption longer than the room");
  add(edge, edge->Font(), 4, true);

  auto shownWidth = [](TFont& font, const WideString& caption) {
    WideString shown;
    for (std::size_t i = 0; i < caption.size(); ++i) shown += caption[i] == u'&' ? caption[++i] : caption[i];
    return MeasureText(font, shown).cx;
  };
  auto check_rule = [&](const std::string& step) {
    for (const Fitted& f : made) {
      SCOPED_TRACE(step + ": " + WideToUtf8(f.control->ClassName()) + " " + WideToUtf8(f.control->Caption()));
      const std::int32_t line = MeasureText(*f.font, u"X").cy;
      EXPECT_EQ(f.control->Height(), std::max(f.asked.cy, line + f.pad));
      std::int32_t width = f.asked.cx;
      if (f.widens) {
        const std::int32_t room = form_->ClientRect().Width() - f.control->Left();
        width = std::max(width, std::min(19 + shownWidth(*f.font, f.control->Caption()), room));
      }
      EXPECT_EQ(f.control->Width(), width);
    }
  };
  // The design font keeps every size asked for (the edge box is widened to the form's edge).
  check_rule("design font");
  for (const Fitted& f : made) {
    EXPECT_EQ(f.control->Height(), f.asked.cy);
    if (f.control != edge) EXPECT_EQ(f.control->Width(), f.asked.cx);
  }
  EXPECT_EQ(edge->Left() + edge->Width(), form_->ClientRect().Width());

  // At 14 points everything grows; the design font gives the design back.
  for (const Fitted& f : made) {
    f.font->SetName(u"DejaVu Sans");
    f.font->SetSize(14);
  }
  check_rule("14 points");
  EXPECT_GT(check->Width(), 150);
  EXPECT_GT(edit->Height(), 21);
  edge->SetVisible(false);  // the picture shows whole captions only
  const auto picture = Picture();
  edge->SetVisible(true);
  // The check box's caption ends inside the box: its last column is the face, ink comes just before.
  RECT window{};
  GetWindowRect(form_->Handle(), window);
  POINT corner{0, 0};
  ClientToScreen(check->Handle(), corner);
  const std::int32_t x0 = corner.x - window.left, y0 = corner.y - window.top;
  bool inkAtEdge = false, inkNearEdge = false;
  for (std::int32_t y = y0; y < y0 + check->Height(); ++y) {
    inkAtEdge |= picture.GetPixel(x0 + check->Width() - 1, y) != picture.GetPixel(x0 + check->Width() - 1, y0);
    for (std::int32_t x = x0 + check->Width() - 8; x < x0 + check->Width() - 1; ++x)
      inkNearEdge |= picture.GetPixel(x, y) != picture.GetPixel(x0 + check->Width() - 1, y0);
  }
  EXPECT_FALSE(inkAtEdge);
  EXPECT_TRUE(inkNearEdge);
  ::pw::testing::CheckGolden(picture, "tests/platform/ui/golden", "controls_14pt.png");
  for (const Fitted& f : made) {
    f.font->SetName(u"Tahoma");
    f.font->SetSize(8);
  }
  check_rule("design font again");
  EXPECT_EQ(check->Width(), 150);
  EXPECT_EQ(edit->Height(), 21);

  std::srand(110);
  const char16_t* faces[] = {u"Tahoma", u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"};
  const char16_t* captions[] = {u"", u"&Images", u"Frames have &titles", u"A rather long caption of a box"};
  for (int step = 0; step < 300; ++step) {
    Fitted& f = made[static_cast<std::size_t>(std::rand()) % made.size()];
    std::string what;
    switch (std::rand() % 4) {
      case 0:
        f.font->SetName(faces[std::rand() % 4]);
        f.font->SetSize(6 + std::rand() % 19);
        what = "font " + WideToUtf8(f.font->Name()) + " " + std::to_string(f.font->Size());
        break;
      case 1:
        if (!f.widens) continue;
        f.control->SetCaption(captions[std::rand() % 4]);
        what = "caption";
        break;
      case 2: {
        const std::int32_t w = 20 + std::rand() % 200, h = 10 + std::rand() % 30;
        if (w != f.control->Width() || h != f.control->Height()) f.asked = {w, h};
        f.control->SetBounds(f.control->Left(), f.control->Top(), w, h);
        what = "size " + std::to_string(w) + "x" + std::to_string(h);
        break;
      }
      default:
        f.control->SetBounds(f.control->Left() + std::rand() % 5 - 2, f.control->Top(), f.control->Width(),
                             f.control->Height());
        what = "move";
        break;
    }
    check_rule("step " + std::to_string(step) + " (" + what + ")");
    if (HasFailure()) break;
  }
}

TEST_F(FormKindsTest, LiveComponentsAreKnownAndFreedOnesAreNot) {
  auto* label = Add<TLabel>(0, 0, 10, 10);
  const TComponent* gone = label;
  EXPECT_TRUE(IsLiveComponent(gone));
  delete label;
  EXPECT_FALSE(IsLiveComponent(gone));
  EXPECT_FALSE(IsLiveComponent(nullptr));
  EXPECT_TRUE(IsLiveComponent(form_.get()));
}

}  // namespace
}  // namespace pw::forms
