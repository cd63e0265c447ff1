// User-interface schemes: the scheme table, eligibility by tags (also on the second
// application), fonts by published property, the docking style by class name, look-and-feel
// kinds a designer set, message 1040 and the active control, and what a scheme changes in the
// picture.
#include <gtest/gtest.h>

#include <memory>

#include "checkpoints/ui/ui_schemes.h"
#include "core/com/window_updates.h"
#include "platform/com/registry.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"

namespace pw::checkpoints {
namespace {

using namespace forms;

// A component that publishes "Font" and the thirteen further font properties.
class TManyFonts : public TPublishedComponent {
 public:
  using TPublishedComponent::TPublishedComponent;
  static const TClassInfo Class;
  TClass ClassType() const override { return &Class; }
  // The base class lists its own properties first, then "Font" and the thirteen names follow. Each
  // entry is a getter for one element of fonts, shifted by one from the name's position:
  // kNames[0], "HeaderFont", leads to fonts[1], and kNames[12], "TriangleTabFont", to fonts[13].
  // The getters capture this, so a filled list is usable only while the component lives.
  void PublishedProperties(TPropList& list) override {
    TPublishedComponent::PublishedProperties(list);
    list.AddObject(
        "Font", [this] { return static_cast<TPersistent*>(&fonts[0]); }, &TFont::Class);
    for (std::size_t i = 0; i < kNames.size(); ++i)
      list.AddObject(
          std::string(kNames[i]), [this, i] { return static_cast<TPersistent*>(&fonts[i + 1]); }, &TFont::Class);
  }
  static constexpr std::array<std::string_view, 13> kNames = {
      "HeaderFont",    "PreviewFont",         "BandFont",          "GroupFont", "ItemFont",
      "GutterFont",    "CaptionFont",         "ActiveCaptionFont", "TabFont",   "ActiveTabFont",
      "HiddenTabFont", "ActiveHiddenTabFont", "TriangleTabFont"};
  // Slot 0 is "Font"; slots 1 to 13 follow the order of kNames. A name added there needs one more
  // slot here and a higher bound in the loop of FontsByPublishedProperty.
  TFont fonts[14];
};
const TClassInfo TManyFonts::Class{u"TManyFonts", &TPublishedComponent::Class};

// A frame that counts the scheme messages it gets.
class TCountingFrame : public TFrame {
 public:
  using TFrame::TFrame;
  // Counts before it forwards, and forwards every message, so the frame still behaves as a plain
  // TFrame. The index travels in wParam, and the cast to signed 32 bits turns it back into the
  // number the scheme was given, negative ones included.
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == kSchemeAppliedMessage) ++schemeMessages, lastIndex = static_cast<std::int32_t>(wParam);
    TFrame::WndProc(message, wParam, lParam, result);
  }
  int schemeMessages = 0;
  std::int32_t lastIndex = -2;
};

// Each test gets a fresh form without an owner, held by form_. Add makes that form the owner of
// the new control but takes the parent separately, so a control nested in a panel is still owned
// by the form and tests keep plain pointers.
class UiSchemesTest : public ::testing::Test {
 protected:
  void SetUp() override { form_ = std::make_unique<TForm>(nullptr); }
  template <class T>
  T* Add(TWinControl* parent, std::intptr_t tag = 0) {
    auto* c = new T(form_.get());
    c->SetParent(parent);
    c->SetTag(tag);
    return c;
  }
  std::unique_ptr<TForm> form_;
};

TEST_F(UiSchemesTest, TheSchemeTable) {
  // One row holds what a scheme's parts must report right after construction. The bar style alone
  // does not identify a scheme: 4 and 6 both use 4, and only vs2005 tells them apart. Likewise 3
  // and 6 share a native standard look and differ by style class.
  struct Row {
    std::int32_t index;
    const char16_t* name;
    std::uint8_t barStyle;
    bool vs2005;
    const char16_t* styleClass;
    std::int32_t accel;
    bool native;
    std::int32_t kind;
  } rows[] = {
      {0, u"Standard", 0, false, u"TcvStandardUIStyle", 2, false, lfStandard},
      {1, u"Enhanced", 1, false, u"TcvEnhancedUIStyle", 2, false, lfFlat},
      {2, u"Flat", 2, false, u"TcvFlatUIStyle", 2, false, lfUltraFlat},
      {3, u"Themed", 3, false, u"TcvThemedUIStyle", 2, true, lfStandard},
      {4, u"Office 2003", 4, false, u"TcvOfficeXPUIStyle", 0, false, lfOffice11},
      {6, u"MS Visual Studio 2005", 4, true, u"TVS2005DockingStyle", 2, true, lfStandard},
      // 5 and out of range: the construction state.
      {5, u"", 1, false, u"TcvDefaultUIStyle", 0, false, lfStandard},
      {-1, u"", 1, false, u"TcvDefaultUIStyle", 0, false, lfStandard},
      {7, u"", 1, false, u"TcvDefaultUIStyle", 0, false, lfStandard},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    TcvCustomUIScheme scheme(r.index);
    // An index without a scheme is kept as given, 7 stays 7, while name and settings fall back.
    // Callers must ask Defined and not compare the index with a range, because 5 lies inside 0 to
    // 6 and is undefined.
    EXPECT_EQ(scheme.Index(), r.index);
    EXPECT_EQ(scheme.Name(), r.name);
    EXPECT_EQ(scheme.Defined(), r.index >= 0 && r.index <= 6 && r.index != 5);
    EXPECT_EQ(scheme.BarManager().BarStyle, r.barStyle);
    EXPECT_EQ(scheme.BarManager().VS2005, r.vs2005);
    EXPECT_TRUE(scheme.BarManager().UseSystemFont);
    EXPECT_EQ(scheme.Docking().StyleClassName(), r.styleClass);
    EXPECT_EQ(scheme.Docking().Style().ShowAccelChar(), r.accel);
    EXPECT_EQ(scheme.Docking().DockingStyleClassName(), u"VS2005");  // kind 1 as created
    TcxLookAndFeel& lf = scheme.Edits().Controller().Style().LookAndFeel();
    EXPECT_EQ(lf.NativeStyle(), r.native);
    EXPECT_EQ(lf.Kind(), r.kind);
    const bool bold = r.index >= 0 && r.index <= 2;
    EXPECT_EQ((scheme.Docking().Style().Font2().Style() & fsBold) != 0, bold);
  }
  TcvCustomUIScheme flat(2);
  EXPECT_EQ(flat.Docking().Style().GradientStart(), 0xFF000002u);
  EXPECT_EQ(flat.Docking().Style().Font1().Color(), 0xFF000009u);
  TcvCustomUIScheme office(4);
  auto* xp = dynamic_cast<TcvOfficeXPUIStyle*>(&office.Docking().Style());
  ASSERT_NE(xp, nullptr);
  EXPECT_EQ(xp->Scheme(), 0);
  EXPECT_EQ(xp->SchemeTint(), 0);
}

TEST_F(UiSchemesTest, DockingKindsAndStyleClassNames) {
  // DockingKindName takes the kind by reference and may rewrite it, so a row gives both the name
  // and the kind afterwards. Kind 1 on system 4.0, or with nt false, yields "Native" and comes
  // back as 0; on 10.0 with nt true it stays 1. The kinds 2 and -3 give an empty name and are left
  // alone.
  struct Case {
    std::int32_t kind;
    SystemVersion system;
    bool nt;
    const char16_t* name;
    std::int32_t after;
  } cases[] = {
      {0, {10, 0}, true, u"Native", 0}, {1, {10, 0}, true, u"VS2005", 1},  {2, {10, 0}, true, u"", 2},
      {1, {4, 0}, true, u"Native", 0},  {1, {10, 0}, false, u"Native", 0}, {-3, {10, 0}, true, u"", -3},
  };
  for (const Case& c : cases) {
    std::int32_t kind = c.kind;
    EXPECT_EQ(DockingKindName(kind, c.system, c.nt), c.name);
    EXPECT_EQ(kind, c.after);
  }
  TcvCustomUIScheme scheme;
  TcvDockingSettings& docking = scheme.Docking();
  TcvDockingUIStyle* before = &docking.Style();
  docking.SetStyleClassName(u"TcvDefaultUIStyle");  // the same name keeps the object
  EXPECT_EQ(&docking.Style(), before);
  // Three ways to be refused: no such class, a class name that is no docking style, and a real
  // style name in lower case, which shows that the lookup respects case.
  for (const char16_t* bad : {u"TNoSuchStyle", u"TFont", u"tcvflatuistyle"}) {
    try {
      docking.SetStyleClassName(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid style class name: \"" + WideString(bad) + u"\"");
    }
    EXPECT_EQ(&docking.Style(), before);
  }
  docking.SetStyleClassName(u"TcvFlatUIStyle");
  EXPECT_EQ(docking.StyleClassName(), u"TcvFlatUIStyle");
  // Settings copy only from their own kind.
  try {
    scheme.BarManager().Assign(&scheme.Docking());
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"TcvBarManagerSettings.Assign failed");
  }
  TcvCustomUIScheme other(2);
  scheme.Docking().Assign(&other.Docking());
  EXPECT_EQ(scheme.Docking().Style().GradientStart(), 0xFF000002u);
}

TEST_F(UiSchemesTest, EligibilityByTagsAlsoOnTheSecondApplication) {
  // form
  //   plain edit, edit 9999, edit 7777
  //   panel 8888 > edit (out), label
  //   panel 8887 > edit (no fonts), label (fonts: a label is no windowed control)
  //   panel 7776 > edit
  auto* plain = Add<TcxTextEdit>(form_.get());
  // Tags work in two ways here: 9999, 9998 and 7777 sit on the control itself, while 8888, 8887
  // and 7776 sit on a container and act on what is inside. For 9998 only the font is withheld: its
  // look-and-feel kind below still follows the scheme.
  auto* self = Add<TcxTextEdit>(form_.get(), 9999);
  auto* both = Add<TcxTextEdit>(form_.get(), 7777);
  auto* noScheme = Add<TcxContainer>(form_.get(), 8888);
  auto* inNoScheme = Add<TcxTextEdit>(noScheme);
  auto* noFont = Add<TPanel>(form_.get(), 8887);
  auto* inNoFont = Add<TcxTextEdit>(noFont);
  auto* labelInNoFont = Add<TLabel>(noFont);
  auto* noFontAtAll = Add<TPanel>(form_.get(), 7776);
  auto* inNoFontAtAll = Add<TcxTextEdit>(noFontAtAll);
  auto* fontSelf = Add<TcxTextEdit>(form_.get(), 9998);
  for (TControl* c : std::initializer_list<TControl*>{plain, self, both, noScheme, inNoScheme, noFont, inNoFont,
                                                      labelInNoFont, noFontAtAll, inNoFontAtAll, fontSelf})
    c->Font().SetName(u"Courier New");

  TRegistry hklm(RootKey::LocalMachine);
  hklm.DeleteKey(u"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes");
  TcvCustomUISettingsManager manager;
  // Three rounds with schemes 4, 2 and 4 again. From the second round on, tags carry saved state
  // in their high half, so eligibility has to be judged by the low half; compared whole, 8888
  // would no longer match and the container's contents would be styled.
  for (int application = 1; application <= 3; ++application) {
    SCOPED_TRACE(application);
    manager.SetSchemeIndex(application == 2 ? 2 : 4);
    // Set after the index, since a new scheme comes with a font of its own.
    manager.Scheme()->Font().SetName(u"Verdana");
    const std::int32_t kind = application == 2 ? lfUltraFlat : lfOffice11;
    manager.ApplyToControl(form_.get());
    EXPECT_EQ(plain->EditStyle().LookAndFeel().Kind(), kind);
    EXPECT_EQ(self->EditStyle().LookAndFeel().Kind(), lfStandard);
    EXPECT_EQ(both->EditStyle().LookAndFeel().Kind(), lfStandard);
    EXPECT_EQ(noScheme->Style().LookAndFeel().Kind(), kind);              // 8888 styles itself ...
    EXPECT_EQ(inNoScheme->EditStyle().LookAndFeel().Kind(), lfStandard);  // ... not its contents
    EXPECT_EQ(inNoFont->EditStyle().LookAndFeel().Kind(), kind);
    EXPECT_EQ(inNoFontAtAll->EditStyle().LookAndFeel().Kind(), kind);
    EXPECT_EQ(fontSelf->EditStyle().LookAndFeel().Kind(), kind);
    // Fonts: the scheme's face, but not for font opt-outs.
    EXPECT_EQ(plain->Font().Name(), u"Verdana");
    EXPECT_EQ(inNoFont->Font().Name(), u"Courier New") << WideToUtf8(inNoFont->Font().Name());
    EXPECT_EQ(labelInNoFont->Font().Name(), u"Verdana");
    EXPECT_EQ(inNoFontAtAll->Font().Name(), u"Courier New");
    EXPECT_EQ(fontSelf->Font().Name(), u"Courier New");
    EXPECT_EQ(self->Font().Name(), u"Courier New");  // out of the scheme: its fonts too
    // The low half of each tag is untouched; the styled containers saved their state.
    EXPECT_EQ(ComponentTag(noScheme) & 0xFFFF, 8888);
    EXPECT_NE(ComponentTag(noScheme) & 0x80000000, 0);
    EXPECT_EQ(ComponentTag(noFont) & 0xFFFF, 8887);
  }
}

TEST_F(UiSchemesTest, FontsByPublishedProperty) {
  auto* label = Add<TLabel>(form_.get());
  label->Font().SetSize(14);
  auto* edit = Add<TEdit>(form_.get());
  edit->Font().SetSize(14);
  edit->Font().SetColor(0x0000FF);
  edit->Font().SetStyle(fsItalic);
  auto* bar = Add<TdxBarDockControl>(form_.get());
  bar->Font().SetName(u"Courier New");
  bar->ItemFont().SetName(u"Courier New");
  // Gets no parent, unlike the controls above: the walk has to find it as a component the form
  // owns.
  auto* many = new TManyFonts(form_.get());
  for (TFont& f : many->fonts) f.SetName(u"Courier New");
  TcvCustomUISettingsManager manager;
  manager.SetSchemeIndex(0);
  manager.Scheme()->Font().SetName(u"Verdana");
  manager.Scheme()->Font().SetSize(10);
  manager.Scheme()->Font().SetCharset(238);
  manager.ApplyToControl(form_.get());
  EXPECT_EQ(label->Font().Name(), u"Verdana");
  EXPECT_EQ(label->Font().Size(), 14);  // a label keeps its size
  EXPECT_EQ(label->Font().Charset(), 238);
  EXPECT_EQ(edit->Font().Name(), u"Verdana");
  EXPECT_EQ(edit->Font().Size(), 10);
  EXPECT_EQ(edit->Font().Color(), 0x0000FFu);  // colour and style stay the control's
  EXPECT_EQ(edit->Font().Style(), fsItalic);
  EXPECT_EQ(bar->Font().Name(), u"Courier New");  // "TdxBar" keeps "Font" ...
  EXPECT_EQ(bar->ItemFont().Name(), u"Verdana");  // ... but gets the others
  EXPECT_EQ(many->fonts[0].Name(), u"Verdana");
  for (std::size_t i = 1; i < 14; ++i) {
    SCOPED_TRACE(TManyFonts::kNames[i - 1]);
    EXPECT_EQ(many->fonts[i].Name(), u"Verdana");
  }
}

TEST_F(UiSchemesTest, ManagersOfTheFormGetTheirSettings) {
  auto* bars = new TdxBarManager(form_.get());
  auto* docking = new TcvDockingManager(form_.get());
  // Starts with a docking style that the scheme will replace, and with values put on that object.
  // Scheme 6 swaps Native for VS2005, so finding Cursor at 7 afterwards shows that the values were
  // copied to the new object.
  docking->SetDockingStyleClassName(u"Native");
  docking->DockingStyle()->Cursor = 7;
  docking->DockingStyle()->Option = false;
  auto* outBars = new TdxBarManager(form_.get());
  outBars->SetTag(9999);
  TcvCustomUISettingsManager manager;
  manager.SetSchemeIndex(6);
  manager.ApplyToControl(form_.get());
  EXPECT_EQ(bars->Style(), 4);
  EXPECT_EQ(bars->Refreshes(), std::vector<std::int32_t>{0});  // VS 2005: with colour scheme 0
  EXPECT_EQ(bars->LockCount(), 0);
  EXPECT_EQ(outBars->Style(), 0);
  ASSERT_NE(docking->Style(), nullptr);
  EXPECT_EQ(docking->Style()->ClassName(), u"TVS2005DockingStyle");
  EXPECT_EQ(docking->StyleCount(), 1);
  EXPECT_EQ(docking->DockingStyleClassName(), u"VS2005");
  ASSERT_NE(docking->DockingStyle(), nullptr);
  EXPECT_EQ(docking->DockingStyle()->Cursor, 7);  // carried over to the new docking style
  EXPECT_FALSE(docking->DockingStyle()->Option);
  EXPECT_EQ(docking->CaptionButtons() & (1 << 5), 0);
  EXPECT_EQ(docking->DisableCount(), 0);
  EXPECT_EQ(docking->Updates(), (std::vector<std::pair<bool, bool>>{{false, true}}));
  manager.SetSchemeIndex(4);
  manager.ApplyToControl(form_.get());
  EXPECT_EQ(bars->Refreshes(), (std::vector<std::int32_t>{0, -1}));  // without arguments
  EXPECT_NE(docking->CaptionButtons() & (1 << 5), 0);
}

TEST_F(UiSchemesTest, DesignerLookAndFeelSurvivesEveryScheme) {
  auto* designed = Add<TcxTextEdit>(form_.get());
  designed->EditStyle().LookAndFeel().SetKind(lfFlat);  // set by its designer
  designed->EditStyle().SetBorderStyle(ebsSingle);
  auto* free = Add<TcxTextEdit>(form_.get());
  auto* button = Add<TcxButton>(form_.get());
  // Only the native flag is set by hand here, so only that flag is kept; the kind of the same
  // look-and-feel still follows each scheme. The paint style has no such protection: 2 becomes 0
  // on the first application.
  button->LookAndFeel().SetNativeStyle(true);
  button->SetPaintStyle(2);
  TcvCustomUISettingsManager manager;
  // Visits 0 to 4 and ends where it began. If the walk took a kind written by the first scheme for
  // a designer's choice, the free edit would stay at that kind in the second round.
  for (std::int32_t index : {4, 2, 0, 3, 1, 4}) {
    SCOPED_TRACE(index);
    manager.SetSchemeIndex(index);
    manager.ApplyToControl(form_.get());
    TcxLookAndFeel& schemeLf = manager.Scheme()->Edits().Controller().Style().LookAndFeel();
    EXPECT_EQ(designed->EditStyle().LookAndFeel().Kind(), lfFlat);
    EXPECT_EQ(designed->EditStyle().BorderStyle(), ebsSingle);
    EXPECT_EQ(free->EditStyle().LookAndFeel().Kind(), schemeLf.Kind());
    EXPECT_EQ(free->EditStyle().LookAndFeel().NativeStyle(), schemeLf.NativeStyle());
    EXPECT_TRUE(button->LookAndFeel().NativeStyle());
    EXPECT_EQ(button->LookAndFeel().Kind(), schemeLf.Kind());
    EXPECT_EQ(button->PaintStyle(), 0);
  }
  // The high half records what the designer set: bits 15 and 0, plus the kind from bit 4 up. The
  // cast to unsigned comes before the shift, which keeps a set top bit from being extended into
  // the result.
  EXPECT_EQ(static_cast<std::uint32_t>(ComponentTag(designed)) >> 16, 0x8001u | (lfFlat << 4));
}

TEST_F(UiSchemesTest, MessagesActiveControlAndTheUpdateLock) {
  auto* frame = Add<TCountingFrame>(form_.get());
  auto* inner = Add<TCountingFrame>(frame);
  auto* edit = Add<TEdit>(form_.get());
  auto* second = Add<TEdit>(form_.get());
  form_->Show();
  second->SetFocus();
  ASSERT_EQ(form_->ActiveControl(), second);
  TcvCustomUISettingsManager manager;
  manager.SetSchemeIndex(3);
  form_->SetActiveControl(edit);  // what the walk may disturb is put back
  manager.ApplyToControl(form_.get());
  EXPECT_EQ(frame->schemeMessages, 1);
  EXPECT_EQ(inner->schemeMessages, 1);
  EXPECT_EQ(frame->lastIndex, 3);
  EXPECT_EQ(form_->ActiveControl(), edit);
  EXPECT_EQ(WindowUpdateLockCount(), 0);
  // The count goes from 1 to 3 for the frame itself but only from 1 to 2 for inner: the second
  // message goes to the target, not to its contents.
  manager.ApplyToControl(frame);  // a frame target: twice
  EXPECT_EQ(frame->schemeMessages, 3);
  EXPECT_EQ(inner->schemeMessages, 2);
  // A freed target is no valid object: nothing happens.
  TWinControl* gone = inner;
  delete inner;
  manager.ApplyToControl(gone);
  EXPECT_EQ(frame->schemeMessages, 3);
}

// An edit whose font change moves the form's active control (as a handler might).
class TRestlessEdit : public TEdit {
 public:
  using TEdit::TEdit;
  // Moves the active control before the edit handles the change, in the middle of the walk.
  // Without moveTo it is a plain edit, and the test of Form() covers a font message that comes
  // while the edit is on no form.
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == CM_FONTCHANGED && moveTo && Form()) Form()->SetActiveControl(moveTo);
    TEdit::WndProc(message, wParam, lParam, result);
  }
  TWinControl* moveTo = nullptr;
};

// Global because the hook is a plain function without a context argument. It outlives a test,
// hence the clear before use.
std::vector<HWND> gLocks;
bool RecordLock(HWND window) {
  gLocks.push_back(window);
  return true;
}

TEST_F(UiSchemesTest, TheActiveControlComesBackAndOnlyAVisibleTargetLocks) {
  auto* restless = Add<TRestlessEdit>(form_.get());
  auto* other = Add<TEdit>(form_.get());
  auto* active = Add<TEdit>(form_.get());
  restless->moveTo = other;
  gLocks.clear();
  // Must be undone at the end of the test, or later tests would go on recording into gLocks.
  SetLockWindowUpdateProc(RecordLock);
  TcvCustomUISettingsManager manager;
  // Not visible: no lock, and what the walk did to the active control stays.
  form_->SetActiveControl(active);
  manager.SetSchemeIndex(0);
  manager.Scheme()->Font().SetName(u"Verdana");
  manager.ApplyToControl(form_.get());
  EXPECT_TRUE(gLocks.empty());
  EXPECT_EQ(form_->ActiveControl(), other);
  // Visible: one lock of its window and the unlock; the active control comes back.
  form_->Show();
  form_->SetActiveControl(active);
  manager.SetSchemeIndex(1);
  // Another face than in the first pass. With Verdana again the edit's font would stay equal, and
  // the active control might be right simply because nothing had moved it.
  manager.Scheme()->Font().SetName(u"Arial");
  manager.ApplyToControl(form_.get());
  EXPECT_EQ(gLocks, (std::vector<HWND>{form_->Handle(), 0}));
  EXPECT_EQ(form_->ActiveControl(), active);
  EXPECT_EQ(WindowUpdateLockCount(), 0);
  SetLockWindowUpdateProc(nullptr);
}

TEST_F(UiSchemesTest, TheDefaultFontReadsTheSubstitutes) {
  TRegistry hklm(RootKey::LocalMachine);
  const WideString key = u"\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes";
  hklm.DeleteKey(key);
  EXPECT_EQ(CreateDefaultUIFont()->Name(), u"Tahoma");
  ASSERT_TRUE(hklm.OpenKey(key, true));
  hklm.WriteString(u"MS Shell Dlg 2", u"Verdana");
  EXPECT_EQ(CreateDefaultUIFont()->Name(), u"Verdana");
  // An empty value differs from a missing key: without the key the face is Tahoma, here it is
  // whatever the GUI font has, so the test only rules out an empty name and the previous entry.
  hklm.WriteString(u"MS Shell Dlg 2", u"");
  const WideString gui = CreateDefaultUIFont()->Name();
  EXPECT_NE(gui, u"");  // an empty entry leaves the GUI font's face
  EXPECT_NE(gui, u"Verdana");
  hklm.DeleteKey(key);
}

TEST_F(UiSchemesTest, ASchemeChangesThePicture) {
  // Without a border the client area starts at the window's corner, so a control's bounds are also
  // its pixels in the capture: the edit placed at (10, 10) has its corner at pixel (10, 10).
  form_->SetBorderStyle(TFormBorderStyle::bsNone);
  form_->SetBounds(0, 0, 300, 200);
  auto* edit = Add<TcxTextEdit>(form_.get());
  edit->SetBounds(10, 10, 100, 21);
  auto* button = Add<TcxButton>(form_.get());
  button->SetBounds(10, 40, 75, 25);
  auto* docking = new TcvDockingManager(form_.get());
  auto* panel = Add<TcvDockPanel>(form_.get());
  panel->SetBounds(120, 10, 160, 80);
  panel->SetCaption(u"Panel");
  panel->SetManager(docking);
  auto* bars = new TdxBarManager(form_.get());
  auto* bar = Add<TdxBarDockControl>(form_.get());
  bar->SetBounds(0, 170, 300, 26);
  bar->SetBarManager(bars);
  form_->Show();
  TcvCustomUISettingsManager manager;
  // Empties the message queue before the capture, since painting happens when messages are
  // dispatched; a picture taken earlier could still show the previous scheme.
  auto shoot = [&](std::int32_t index) {
    manager.SetSchemeIndex(index);
    manager.ApplyToControl(form_.get());
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    return CaptureWindow(form_->Handle(), false);
  };
  const auto standard = shoot(0), office = shoot(4);
  struct Probe {
    const char* what;
    std::int32_t x, y;
  } probes[] = {
      {"edit border", 10, 10},   {"button face", 47, 44}, {"button border", 10, 40},
      {"dock caption", 200, 14}, {"dock frame", 120, 50}, {"bar face", 150, 180},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_NE(standard.GetPixel(p.x, p.y), office.GetPixel(p.x, p.y));
  }
  // The standard edit has the sunken 3D edge; the office one its blue line.
  EXPECT_EQ(office.GetPixel(10, 15) & 0xFFFFFF, 0x002D96u);
}

}  // namespace
}  // namespace pw::checkpoints
