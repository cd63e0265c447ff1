// The framed editor: the container's own scroll bars laid over the editor's system bars, taking
// their range, page and position after every way of scrolling; the switch that leaves the system
// bars; a hidden system bar hiding its vendor bar; the dialog keys; the corner between the bars;
// the focus and the wheel passed to the container before the editor handles them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/control/framed_editor.h"
#include "openapps/module_resources.h"
#include "platform/ui/colors.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/window_system.h"

namespace pw::editor {
namespace {

class FramedEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterModuleResources(&ModuleResourceTable());
    form_ = std::make_unique<forms::TForm>(nullptr);
    form_->SetBounds(50, 50, 500, 400);
    framed_ = new TcxFramedEditor(form_.get());
    framed_->SetParent(form_.get());
    framed_->SetBounds(10, 10, 400, 300);
  }
  void TearDown() override {
    VendorScrollBars() = true;
    SetFocus(0);
    form_.reset();
    Pump();
    RegisterModuleResources(nullptr);
  }
  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // `lines` lines of 200 characters, shown.
  void Open(int lines) {
    std::u16string text;
    for (int i = 0; i < lines; ++i) text += std::u16string(200, u'a' + i % 26) + u"\r\n";
    TInnerEdit& e = framed_->Editor();
    e.GetStrings().SetText(text);
    form_->Show();
    e.WordWrap().RewrapLines(0, MaxInt, 0);
    e.UpdateScrollBars();
    e.SetFocus();
    Pump();
  }
  // The vendor bar mirrors the system bar: its place on the screen, range, page and position.
  void ExpectMirrored(int which) {
    TInnerEdit& e = framed_->Editor();
    TcxScrollBar* bar = which == SB_VERT ? e.VertScrollBar() : e.HorzScrollBar();
    ASSERT_NE(bar, nullptr);
    SCROLLBARINFO info;
    ASSERT_TRUE(GetScrollBarInfo(e.Handle(), which == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &info));
    ASSERT_TRUE(bar->Visible());
    EXPECT_EQ(bar->ScreenRect(), info.rcScrollBar);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(e.Handle(), which, &si);
    EXPECT_EQ(bar->Min(), si.nMin);
    EXPECT_EQ(bar->Max(), si.nMax);
    EXPECT_EQ(bar->PageSize(), static_cast<std::int32_t>(si.nPage));
    EXPECT_EQ(bar->Position(), si.nPos);
  }
  std::unique_ptr<forms::TForm> form_;
  TcxFramedEditor* framed_ = nullptr;
};

TEST_F(FramedEditorTest, TheVendorBarsMirrorTheSystemBarsAfterEveryWayOfScrolling) {
  Open(300);
  TInnerEdit& e = framed_->Editor();
  EXPECT_EQ(e.Name(), u"cvEditor");
  EXPECT_FALSE(e.TabStop());
  EXPECT_EQ(e.BoundsRect(), (RECT{2, 2, 398, 298}));  // inside the container's border of 2
  ExpectMirrored(SB_VERT);
  ExpectMirrored(SB_HORZ);
  struct Step {
    const char* name;
    std::function<void()> run;
  } steps[] = {
      {"a system message",
       [&] {
         e.Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
         e.Perform(WM_HSCROLL, SB_PAGERIGHT, 0);
         Pump();
       }},
      {"keys",
       [&] {
         KeyInput(VK_CONTROL, true);
         KeyInput(VK_END, true);
         KeyInput(VK_END, false);
         KeyInput(VK_CONTROL, false);
         Pump();
       }},
      {"the wheel",
       [&] {
         e.Perform(WM_MOUSEWHEEL_, static_cast<WPARAM>(static_cast<std::uint16_t>(-240)) << 16, 0);
         Pump();
       }},
      {"a click on the vendor bar's track",
       [&] {
         TcxScrollBar& bar = *e.VertScrollBar();
         std::int32_t top = 0, bottom = 0;
         bar.ThumbBounds(top, bottom);
         const RECT r = bar.ScreenRect();
         const POINT p{(r.left + r.right) / 2, r.top + bottom + 2};  // below the thumb
         MouseInput(MouseAction::LeftDown, p);
         MouseInput(MouseAction::LeftUp, p);
         Pump();
       }},
      {"the vendor thumb dragged",
       [&] {
         TcxScrollBar& bar = *e.VertScrollBar();
         std::int32_t top = 0, bottom = 0;
         bar.ThumbBounds(top, bottom);
         const RECT r = bar.ScreenRect();
         const POINT p{(r.left + r.right) / 2, r.top + (top + bottom) / 2};
         MouseInput(MouseAction::Move, {p.x, p.y + 300});  // apart from the last click
         MouseInput(MouseAction::LeftDown, p);
         MouseInput(MouseAction::Move, {p.x, p.y + 40});
         MouseInput(MouseAction::LeftUp, {p.x, p.y + 40});
         Pump();
       }},
  };
  std::int32_t last = e.TopLine();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    EXPECT_NE(e.TopLine(), last);  // the step scrolled
    last = e.TopLine();
    ExpectMirrored(SB_VERT);
    ExpectMirrored(SB_HORZ);
  }
}

TEST_F(FramedEditorTest, TheSwitchOffShowsTheSystemBarsAndAHiddenSystemBarHidesItsVendorBar) {
  VendorScrollBars() = false;
  Open(300);
  TInnerEdit& e = framed_->Editor();
  EXPECT_FALSE(e.VertScrollBar()->Visible());
  EXPECT_FALSE(e.HorzScrollBar()->Visible());
  SCROLLBARINFO info;
  ASSERT_TRUE(GetScrollBarInfo(e.Handle(), OBJID_VSCROLL, &info));
  EXPECT_EQ(info.rgstate[0], 0u);  // the system bar shows
  VendorScrollBars() = true;
  // Three short lines: no bar is needed, the system bars hide and so do the vendor bars.
  e.GetStrings().SetText(u"a\r\nb\r\nc");
  e.WordWrap().RewrapLines(0, MaxInt, 0);
  e.SetLeftChar(0);
  e.UpdateScrollBars();
  Pump();
  ASSERT_TRUE(GetScrollBarInfo(e.Handle(), OBJID_VSCROLL, &info));
  EXPECT_NE(info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN), 0u);
  EXPECT_FALSE(e.VertScrollBar()->Visible());
}

TEST_F(FramedEditorTest, TabIsTakenCtrlTabIsNot) {
  Open(3);
  TInnerEdit& e = framed_->Editor();
  EXPECT_NE(SendMessage(e.Handle(), WM_GETDLGCODE_, 0, 0) & 0x82, 0);
  EXPECT_EQ(SendMessage(e.Handle(), WM_GETDLGCODE_, 0, 0) & 0x82, 0x82);
  KeyInput(VK_CONTROL, true);
  EXPECT_EQ(SendMessage(e.Handle(), WM_GETDLGCODE_, 0, 0) & 0x82, 0x80);
  KeyInput(VK_CONTROL, false);
  Pump();
}

// The inner control's text queries answer its own class name, not the base class's.
TEST_F(FramedEditorTest, TheInnerControlsTextIsItsOwnClassName) {
  Open(3);
  TInnerEdit& e = framed_->Editor();
  char16_t buffer[16] = {};
  EXPECT_EQ(SendMessage(e.Handle(), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buffer)), 10);
  EXPECT_EQ(std::u16string(buffer), u"TInnerEdit");
  EXPECT_EQ(SendMessage(e.Handle(), WM_GETTEXT, 6, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_EQ(std::u16string(buffer), u"TInne");
  EXPECT_EQ(SendMessage(e.Handle(), WM_GETTEXTLENGTH, 0, 0), 10);
}

TEST_F(FramedEditorTest, AnEnabledChangeOfTheEditorRepaintsTheContainer) {
  Open(3);
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    RECT r{};
    ASSERT_FALSE(GetUpdateRect(framed_->Handle(), &r, false));
    framed_->Editor().SetEnabled(enabled);
    EXPECT_TRUE(GetUpdateRect(framed_->Handle(), &r, false));
    Pump();
  }
}

TEST_F(FramedEditorTest, TheCornerBetweenTheBarsIsButtonFace) {
  Open(300);
  TInnerEdit& e = framed_->Editor();
  ASSERT_TRUE(e.VertScrollBar()->Visible());
  ASSERT_TRUE(e.HorzScrollBar()->Visible());
  RedrawWindow(e.Handle(), nullptr, 0, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
  const graphics::Bitmap picture = CaptureWindow(e.Handle(), false);
  const std::uint32_t face = ui::ColorToRGB(forms::clBtnFace);
  const std::uint32_t pixel = picture.GetPixel(picture.width() - 3, picture.height() - 3);
  EXPECT_EQ(pixel & 0xFFFFFF, ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF))
      << std::hex << pixel << " " << face;
}

// The container hears of the focus before the editor: at a gain the editor has made no caret
// yet, at a loss it still has it. A move within the editor's own window (to a child of it and
// back) tells the container nothing; a move to the container itself goes on to the editor and
// keeps the container focused.
TEST_F(FramedEditorTest, TheFocusComesAndGoesThroughTheContainerFirst) {
  auto* other = new forms::TEdit(form_.get());
  other->SetParent(form_.get());
  other->SetBounds(10, 320, 100, 21);
  Open(3);
  TInnerEdit& e = framed_->Editor();
  auto* inside = new forms::TPanel(form_.get());
  inside->SetParent(&e);
  inside->SetBounds(40, 40, 20, 20);
  ASSERT_NE(inside->Handle(), 0u);
  EXPECT_TRUE(framed_->ContainerFocused());
  struct Told {
    bool focused, editorHasCaret;
  };
  std::vector<Told> told;
  framed_->OnFocusChanged = [&](TObject*) {
    told.push_back({framed_->ContainerFocused(), CaretWindow() == e.Handle()});
  };
  ASSERT_EQ(CaretWindow(), e.Handle());

  SetFocus(other->Handle());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].focused);
  EXPECT_TRUE(told[0].editorHasCaret);  // told before the editor let its caret go
  EXPECT_NE(CaretWindow(), e.Handle());

  SetFocus(e.Handle());
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].focused);
  EXPECT_FALSE(told[1].editorHasCaret);  // told before the editor made its caret
  EXPECT_EQ(CaretWindow(), e.Handle());

  // The container passes a focus it takes on to its editor.
  for (HWND to : {inside->Handle(), e.Handle(), framed_->Handle(), e.Handle()}) {
    SetFocus(to);
    EXPECT_EQ(GetFocus(), to == framed_->Handle() ? e.Handle() : to);
    EXPECT_EQ(told.size(), 2u);
    EXPECT_TRUE(framed_->ContainerFocused());
  }
  SetFocus(other->Handle());
  ASSERT_EQ(told.size(), 3u);
  EXPECT_FALSE(framed_->ContainerFocused());
  framed_->OnFocusChanged = nullptr;
}

// The wheel over the editor goes to the container first, with the shift state, the delta and
// the pointer's screen point; a wheel the container takes leaves the editor where it was, one it
// leaves scrolls the editor and its vendor bar.
TEST_F(FramedEditorTest, TheWheelGoesToTheContainerFirst) {
  Open(300);
  TInnerEdit& e = framed_->Editor();
  const POINT pointer{200, 150};
  MouseInput(MouseAction::Move, pointer);
  Pump();
  struct Asked {
    forms::TShiftState shift;
    std::int32_t delta, topLine;
    POINT at;
  };
  std::vector<Asked> asked;
  bool take = false;
  framed_->OnMouseWheel = [&](TObject*, forms::TShiftState shift, std::int32_t delta, POINT at, bool& handled) {
    asked.push_back({shift, delta, e.TopLine(), at});
    handled = take;
  };
  struct Case {
    bool take, ctrl;
    std::int16_t delta;
    bool scrolls;
  } cases[] = {
      {false, false, -240, true}, {true, false, -240, false}, {true, true, 120, false}, {false, false, 120, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "take " << c.take << " ctrl " << c.ctrl << " delta " << c.delta);
    take = c.take;
    const std::int32_t before = e.TopLine();
    asked.clear();
    if (c.ctrl) KeyInput(VK_CONTROL, true);
    ASSERT_TRUE(MouseWheelInput(c.delta));
    Pump();
    if (c.ctrl) KeyInput(VK_CONTROL, false);
    Pump();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].delta, c.delta);
    EXPECT_EQ(asked[0].topLine, before);  // asked before the editor scrolled
    EXPECT_EQ((asked[0].shift & forms::ssCtrl) != 0, c.ctrl);
    EXPECT_EQ(asked[0].at, pointer);
    EXPECT_EQ(e.TopLine() != before, c.scrolls);
    ExpectMirrored(SB_VERT);
  }
  framed_->OnMouseWheel = nullptr;
}

}  // namespace
}  // namespace pw::editor
