#include "checkpoints/ui/sample/forms_sample.h"

#include <fstream>

#include "checkpoints/ui/ui_schemes.h"
#include "checkpoints/ui/ui_settings_manager.h"
#include "graphics/png.h"
#include "host/test_host.h"
#include "host/messenger_answers.h"
#include "host/ui/ui_runner.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/forms/vendor_kinds.h"
#include "platform/kernel/atomic_file.h"

namespace pw::uihost {

using namespace forms;

namespace {

// A small picture: a diagonal blend with a frame.
std::shared_ptr<graphics::Bitmap> SamplePicture() {
  auto picture = std::make_shared<graphics::Bitmap>(40, 40, graphics::PixelFormat::Rgb32());
  for (std::int32_t y = 0; y < 40; ++y)
    for (std::int32_t x = 0; x < 40; ++x) {
      const bool frame = x == 0 || y == 0 || x == 39 || y == 39;
      const auto r = static_cast<std::uint32_t>(x * 6), b = static_cast<std::uint32_t>(y * 6);
      picture->SetPixel(x, y, frame ? 0xFF000000u : 0xFF000000u | r << 16 | 0x8000u | b);
    }
  return picture;
}

// The sample form lays itself out from its controls' sizes each time a scheme (or the host's
// font) has been applied. The design gives each control its place and its least size; a control
// grows to what its content needs (its caption, its items, its text, its font's line), and the
// form follows: the rows of the left group keep their gaps and stand as high as their tallest
// control (a label beside a taller field moves down by half the growth); the fields start after
// the widest label and their column is as wide as the combo box's longest item and the edits'
// texts need; the group is as wide as its widest row, and the check list below it as wide as its
// longest item; the lists grow until they show all their rows and their longest items; the right
// column (the docked list below its caption, the pages below their tabs with the list, the label
// below the list and the grid) is as wide as its widest part; the buttons keep to the right, as
// wide and high as their captions need, after the status text; the menu bar is as high as its
// items' line, and the form is wide enough for its items. The form is sized first and its
// controls placed after, so each has its room. At the design font every control keeps its place.
class TFormsSampleForm final : public TForm {
 public:
  using TForm::TForm;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    TForm::WndProc(message, wParam, lParam, result);
    if (message == checkpoints::kSchemeAppliedMessage) Arrange();
  }

 private:
  template <class T>
  T* Find(const char16_t* name) {
    return static_cast<T*>(FindChildControl(this, name));
  }

  // A control's size: the design's, grown to what its content needs.
  static SIZE Grown(TControl& c, std::int32_t width, std::int32_t height) {
    const SIZE content = c.ContentSize();
    return {std::max(width, content.cx), std::max(height, content.cy)};
  }

  // The height a list needs to show all its rows (at least `least`).
  static std::int32_t WholeRows(TListBox& list, std::int32_t least) {
    const std::int32_t border = list.Height() - list.ClientRect().Height();
    return std::max(least, list.ItemHeight() * static_cast<std::int32_t>(list.Items().size()) + border);
  }

  // Where each control goes, worked out before anything moves.
  struct TPlace {
    TControl* control;
    RECT bounds;
  };

  void Arrange() {
    std::vector<TPlace> places;
    auto place = [&](TControl* c, std::int32_t left, std::int32_t top, SIZE size) {
      places.push_back({c, {left, top, left + size.cx, top + size.cy}});
    };
    auto* bar = Find<TdxBarDockControl>(u"Bar1");

    // The left group: labels at 10, the fields after the widest label (at 90 in the design, 120
    // wide, 21 high), the finder 4 after the fields, rows from 4 below the group's top edge; the
    // group's edge 5 after its widest row and 7 below its rows.
    constexpr std::int32_t kLabelLeft = 10, kField = 21;
    const char16_t* labels[] = {u"DateLabel", u"ReadOnlyLabel", u"BrowserLabel", u"VendorLabel"};
    std::int32_t fieldLeft = 90;
    for (const char16_t* name : labels) fieldLeft = std::max(fieldLeft, kLabelLeft + Find<TLabel>(name)->Width() + 4);
    auto* combo = Find<TComboBox>(u"BrowserCombo");
    std::int32_t fieldWidth = std::max(120, combo->ItemsWidth());
    for (const char16_t* name : {u"DateEdit", u"ReadOnlyEdit"})
      fieldWidth = std::max(fieldWidth, Find<TEdit>(name)->TextFitWidth());
    for (const char16_t* name : {u"VendorEdit", u"FixedLookEdit"})
      fieldWidth = std::max(fieldWidth, Find<TcxTextEdit>(name)->TextFitWidth());
    auto* group = Find<TControl>(u"Bevel1");
    const std::int32_t groupTop = bar->Height() + 4;
    std::int32_t top = groupTop + 4, right = fieldLeft + fieldWidth + 4 + 23;
    auto row = [&](const char16_t* label, TControl* c, std::int32_t gap) {
      // A field takes the column; a check box keeps its place and its design width.
      const bool field = c->Left() >= 90;
      const SIZE size = Grown(*c, field ? fieldWidth : 150, field ? kField : 17);
      const std::int32_t left = field ? fieldLeft : c->Left();
      place(c, left, top, size);
      right = std::max(right, left + size.cx);
      if (label) {
        auto* l = Find<TLabel>(label);
        place(l, kLabelLeft, top + 4 + (size.cy - kField) / 2, {l->Width(), l->Height()});
      }
      const std::int32_t rowTop = top;
      top += size.cy + gap;
      return std::pair{rowTop, size.cy};
    };
    row(u"DateLabel", Find<TControl>(u"DateEdit"), 5);
    row(u"ReadOnlyLabel", Find<TControl>(u"ReadOnlyEdit"), 5);
    const auto [browserTop, browserHeight] = row(u"BrowserLabel", combo, 7);
    auto* finder = Find<TControl>(u"FinderButton");
    place(finder, fieldLeft + fieldWidth + 4, browserTop - 1 + (browserHeight - kField) / 2,
          {finder->Width(), finder->Height()});
    row(nullptr, Find<TControl>(u"StoreCheck"), 3);
    row(nullptr, Find<TControl>(u"ImagesCheck"), 5);
    row(u"VendorLabel", Find<TControl>(u"VendorEdit"), 5);
    row(nullptr, Find<TControl>(u"FixedLookEdit"), 7);

    // Below the group the check list in its container (8 in, to the group's right edge), as wide
    // as its longest item needs: the group widens with it.
    auto* checks = Find<TListBox>(u"ChecksList");
    std::int32_t groupWidth = right + 5 - group->Left();
    const std::int32_t containerWidth = std::max(groupWidth - 4, checks->ItemsWidth() + 4);
    groupWidth = containerWidth + 4;
    place(group, group->Left(), groupTop, {groupWidth, top - groupTop});
    const std::int32_t containerTop = top + 6;
    const std::int32_t containerHeight = WholeRows(*checks, 88) + 4;

    // The right column, 8 after the group: the docked panel with its list below the caption, the
    // pages 6 below it; as wide as the widest of them.
    const std::int32_t columnLeft = group->Left() + groupWidth + 8;
    auto* panel = Find<TcvDockPanel>(u"DockPanel1");
    auto* objects = Find<TListBox>(u"ObjectsList");
    const std::int32_t objectsTop = panel->CaptionHeight() + 4;
    const SIZE objectsSize{std::max(254, objects->ItemsWidth()), WholeRows(*objects, 58)};
    const std::int32_t panelHeight = objectsTop + objectsSize.cy + 4;
    auto* pages = Find<TPageControl>(u"Pages");
    auto* list = Find<TListBox>(u"PageList");
    const SIZE listSize{std::max(190, list->ItemsWidth()), WholeRows(*list, 80)};
    auto* label = Find<TLabel>(u"PageLabel");
    const std::int32_t labelTop = 8 + listSize.cy + 12;
    auto* grid = Find<TStringGrid>(u"Grid1");
    const SIZE cells = grid->CellsSize();
    const SIZE gridSize{std::max(250, cells.cx), std::max(130, cells.cy)};
    // A sheet: the design's 258 x 164 at least, 12 after the list, 8 after the label, 4 after
    // the grid.
    const SIZE sheet{std::max({258, 56 + listSize.cx + 12, 8 + label->Width() + 8, 4 + gridSize.cx + 4}),
                     std::max({164, labelTop + label->Height() + 8, 4 + gridSize.cy + 4})};
    const std::int32_t columnWidth = std::max({262, objectsSize.cx + 8, sheet.cx + 4, pages->TabsWidth()});
    const std::int32_t pagesTop = groupTop + panelHeight + 6;
    const std::int32_t pagesHeight = sheet.cy + 4 + pages->TabHeight();
    const std::int32_t bottom = std::max(containerTop + containerHeight, pagesTop + pagesHeight);
    place(Find<TControl>(u"Container1"), 8, containerTop, {containerWidth, bottom - containerTop});
    place(panel, columnLeft, groupTop, {columnWidth, panelHeight});
    place(objects, 4, objectsTop, {columnWidth - 8, objectsSize.cy});
    place(pages, columnLeft, pagesTop, {columnWidth, bottom - pagesTop});
    place(list, 56, 8, listSize);
    place(label, 8, labelTop, {label->Width(), label->Height()});
    place(grid, 4, 4, gridSize);

    // The buttons keep to the right (9 before the edge, 7 apart), 10 below the panel's top, after
    // the status text (10 in, 10 before the first button); the panel 9 below them, the form's
    // bottom 26 below the blocks.
    const char16_t* names[] = {u"OkButton", u"CancelButton", u"VendorButton"};
    SIZE buttons[3];
    std::int32_t buttonsWidth = 0, buttonHeight = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      buttons[i] = Grown(*Find<TControl>(names[i]), 75, 25);
      buttonsWidth += buttons[i].cx + (i ? 7 : 0);
      buttonHeight = std::max(buttonHeight, buttons[i].cy);
    }
    auto* status = Find<TLabel>(u"StatusLabel");
    const std::int32_t width =
        std::max({columnLeft + columnWidth + 6, 10 + status->Width() + 10 + buttonsWidth + 9, bar->ItemsWidth()});
    const std::int32_t panelBottom = buttonHeight + 19;
    std::int32_t x = width - 9;
    for (std::size_t i = 3; i-- > 0;) {
      x -= buttons[i].cx;
      place(Find<TControl>(names[i]), x, 10, buttons[i]);
      x -= 7;
    }
    place(status, 10, 14 + (buttonHeight - 25) / 2, {status->Width(), status->Height()});

    // The form first (its bars follow its width), then every control in its room.
    auto* buttonPanel = Find<TControl>(u"ButtonPanel");
    buttonPanel->SetBounds(buttonPanel->Left(), buttonPanel->Top(), buttonPanel->Width(), std::max(44, panelBottom));
    const std::int32_t frameWidth = Width() - ClientRect().Width(), frameHeight = Height() - ClientRect().Height();
    SetBounds(Left(), Top(), width + frameWidth, bottom + 26 + buttonPanel->Height() + frameHeight);
    for (const TPlace& p : places)
      p.control->SetBounds(p.bounds.left, p.bounds.top, p.bounds.Width(), p.bounds.Height());
  }
};

}  // namespace

std::unique_ptr<TForm> MakeFormsSampleForm() {
  std::unique_ptr<TForm> form = std::make_unique<TFormsSampleForm>(nullptr);
  TForm* f = form.get();
  f->SetName(u"FormsSample");
  f->SetCaption(u"Forms");
  f->SetBounds(60, 60, 520, 400);

  auto* bars = new TdxBarManager(f);
  bars->SetName(u"BarManager1");
  auto* docking = new TcvDockingManager(f);
  docking->SetName(u"Docking1");
  auto* styles = new TcxEditStyleController(f);
  styles->SetName(u"EditStyles1");

  auto* bar = PlaceControl<TdxBarDockControl>(f, f, u"Bar1", 0, 0, 518, 26);
  bar->SetAlign(TAlign::alTop);
  bar->Items = {u"&File", u"&Edit", u"&View", u"&Help"};
  bar->SetBarManager(bars);

  auto* frame = PlaceControl<TBevel>(f, f, u"Bevel1", 4, 30, 238, 180);
  frame->SetShape(TBevelShape::bsFrame);

  PlaceControl<TLabel>(f, f, u"DateLabel", 10, 38, 76, 16)->SetCaption(u"&Date:");
  auto* date = PlaceControl<TMaskEdit>(f, f, u"DateEdit", 90, 34, 120, 21);
  date->SetEditMask(u"00-00-0000");
  PlaceControl<TLabel>(f, f, u"ReadOnlyLabel", 10, 64, 76, 16)->SetCaption(u"Read-only:");
  auto* fixed = PlaceControl<TEdit>(f, f, u"ReadOnlyEdit", 90, 60, 120, 21);
  fixed->SetText(u"fixed text");
  fixed->SetReadOnly(true);
  PlaceControl<TLabel>(f, f, u"BrowserLabel", 10, 90, 76, 16)->SetCaption(u"&Browser:");
  auto* combo = PlaceControl<TComboBox>(f, f, u"BrowserCombo", 90, 86, 120, 21);
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  combo->SetItems({u"Chromium", u"Firefox", u"Edge"});
  combo->SetItemIndex(0);
  auto* finder = PlaceControl<TSpeedButton>(f, f, u"FinderButton", 214, 85, 23, 22);
  finder->SetHint(u"Drag the finder over an object");
  auto* store = PlaceControl<TCheckBox>(f, f, u"StoreCheck", 10, 114, 150, 17);
  store->SetCaption(u"&Store the page");
  store->SetChecked(true);
  PlaceControl<TCheckBox>(f, f, u"ImagesCheck", 10, 134, 150, 17)->SetCaption(u"&Images");
  PlaceControl<TLabel>(f, f, u"VendorLabel", 10, 160, 76, 16)->SetCaption(u"Vendor:");
  PlaceControl<TcxTextEdit>(f, f, u"VendorEdit", 90, 156, 120, 21)->SetText(u"vendor edit");
  auto* kept = PlaceControl<TcxTextEdit>(f, f, u"FixedLookEdit", 90, 182, 120, 21);
  kept->SetText(u"kept look");
  kept->SetTag(9999);

  auto* container = PlaceControl<TcxContainer>(f, f, u"Container1", 8, 216, 234, 92);
  auto* checks = new TCheckListBox(f);
  checks->SetName(u"ChecksList");
  checks->SetItems({u"Images have text", u"Links are valid", u"Frames have titles", u"Tables have headers"});
  checks->SetChecked(0, true);
  checks->SetChecked(2, true);
  container->SetInnerControl(checks);

  auto* panel = PlaceControl<TcvDockPanel>(f, f, u"DockPanel1", 250, 30, 262, 84);
  panel->SetCaption(u"&Objects");
  panel->SetManager(docking);
  auto* tree = PlaceControl<TListBox>(f, panel, u"ObjectsList", 4, 22, 254, 58);
  tree->SetItems({u"Sys", u"Browser(\"chrome\")", u"Page(\"http://127.0.0.1/\")"});
  tree->SetItemIndex(1);

  auto* pages = PlaceControl<TPageControl>(f, f, u"Pages", 250, 120, 262, 188);
  pages->SetTabPosition(TTabPosition::tpBottom);
  auto* general = new TTabSheet(f);
  general->SetName(u"GeneralSheet");
  general->SetCaption(u"&General");
  general->SetPageControl(pages);
  auto* cells = new TTabSheet(f);
  cells->SetName(u"CellsSheet");
  cells->SetCaption(u"&Cells");
  cells->SetPageControl(pages);
  auto* picture = PlaceControl<TImage>(f, general, u"Picture1", 8, 8, 40, 40);
  picture->SetPicture(SamplePicture());
  auto* list = PlaceControl<TListBox>(f, general, u"PageList", 56, 8, 190, 80);
  list->SetItems({u"Compare the page", u"Check accessibility", u"Store the HTML"});
  list->SetItemIndex(0);
  PlaceControl<TLabel>(f, general, u"PageLabel", 8, 100, 200, 16)->SetCaption(u"A page of the checkpoint");
  auto* grid = PlaceControl<TStringGrid>(f, cells, u"Grid1", 4, 4, 250, 130);
  grid->SetColCount(3);
  grid->SetRowCount(5);
  grid->SetEditing(true);
  grid->SetCells(1, 0, u"Name");
  grid->SetCells(2, 0, u"Value");
  grid->SetCells(1, 1, u"url");
  grid->SetCells(2, 1, u"http://127.0.0.1/");

  auto* buttons = PlaceControl<TPanel>(f, f, u"ButtonPanel", 0, 0, 518, 44);
  buttons->SetAlign(TAlign::alBottom);
  buttons->SetBevelOuter(TBevelCut::bvLowered);
  auto* ok = PlaceControl<TButton>(f, buttons, u"OkButton", 270, 10, 75, 25);
  ok->SetCaption(u"OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = PlaceControl<TButton>(f, buttons, u"CancelButton", 352, 10, 75, 25);
  cancel->SetCaption(u"Cancel");
  cancel->SetModalResult(mrCancel);
  auto* details = PlaceControl<TcxButton>(f, buttons, u"VendorButton", 434, 10, 75, 25);
  details->SetCaption(u"&Details");
  auto* status = PlaceControl<TLabel>(f, buttons, u"StatusLabel", 10, 14, 250, 16);
  status->SetCaption(u"Ready");
  details->OnClick = [status, combo](TObject*) { status->SetCaption(u"Details of " + combo->Text()); };
  grid->OnSetEditText = [status](TObject*, std::int32_t col, std::int32_t row, const WideString& value) {
    status->SetCaption(u"Cell " + Utf8ToWide(std::to_string(row)) + u"," + Utf8ToWide(std::to_string(col)) + u": " +
                       value);
  };
  return form;
}

int RunFormsSample(const FormsSampleOptions& sample, std::FILE* out, std::FILE* err) {
  const std::int32_t scheme = sample.scheme, thenScheme = sample.thenScheme, fontSize = sample.fontSize;
  const WideString& fontFace = sample.fontFace;
  const std::vector<UiAction>& actions = sample.actions;
  const std::string& png = sample.png;
  ManualClock clock(1000);
  host::TestHostOptions options;
  options.interactive = true;  // with dialogs: messages are printed, questions take the answers
  options.clock = &clock;
  int code = 0;
  std::string failure;
  {
    host::TestHost host(options);
    host.SetPrinter([out](const WideString& line) { std::fprintf(out, "%s\n", WideToUtf8(line).c_str()); });
    host.Ui().SetSchemeIndex(scheme);
    auto form = MakeFormsSampleForm();
    form->Show();
    checkpoints::AcquireUISettingsManager(host.Manager());
    checkpoints::GetUISettingsManager()->RegisterForm(form.get());
    HFONT font = 0;
    if (fontSize > 0) {
      LOGFONTW lf;
      lf.faceName = fontFace;
      lf.points = fontSize;
      font = CreateFontIndirectW(lf);
      host.Ui().NotifySchemeChanged(4, 0, 0, static_cast<std::int32_t>(font));
    }
    // "OK" asks the host's messenger whether to store the checkpoint: the answer queued by
    // `answer`, or the question fails with its text (a host with dialogs asks, never raises).
    auto* status = static_cast<TLabel*>(FindChildControl(form.get(), u"StatusLabel"));
    static_cast<TButton*>(FindChildControl(form.get(), u"OkButton"))->OnClick = [&host, status](TObject*) {
      ComPtr<IUnknown> service;
      ComPtr<IcvMessenger> messenger;
      if (Succeeded(host.Manager()->GetService(services::kMessenger, service.Put())))
        messenger = service.As<IcvMessenger>();
      if (!messenger) return;
      BString text(u"Store the checkpoint?");
      VARIANT_BOOL yes = VARIANT_FALSE;
      const HRESULT hr = messenger->Confirm(text.Get(), 0, 0, 0, &yes);
      status->SetCaption(Failed(hr) ? u"No answer: Store the checkpoint?" : yes ? u"Stored" : u"Not stored");
    };
    UiRunner runner(*form, clock);
    SendAnswersTo(runner, host.Messenger());
    code = runner.Run(actions);
    if (code != 0) failure = runner.Failure();
    if (thenScheme >= 0) host.Ui().NotifySchemeChanged(2, 0, thenScheme, 0);
    std::fputs(runner.Tree().c_str(), out);
    if (!png.empty()) {
      const auto bytes = graphics::WritePng(runner.Picture(), 9);
      if (const std::string problem = WriteFileAtomicallyOrReason(png, bytes); !problem.empty()) {
        std::fprintf(err, "pwhost forms: cannot write %s: %s\n", png.c_str(), problem.c_str());
        code = 1;
      }
    }
    checkpoints::ReleaseUISettingsManager();
    form.reset();
    if (font) DeleteObject(font);
    UiRunner::Pump();
  }
  if (!failure.empty()) std::fprintf(err, "pwhost forms: %s\n", failure.c_str());
  return code;
}

}  // namespace pw::uihost
