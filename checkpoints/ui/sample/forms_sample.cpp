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
// font) has been applied: the rows of the left group keep their gaps and stand as high as their
// tallest control (a label beside a taller field moves down by half the growth), the fields'
// column is as wide as the combo box's longest item needs, the group is as wide as its widest
// row (a check box's caption), the lists grow until they show all their rows, and the right
// column, the buttons and the form follow. At the design font every control keeps its place.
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

  // The height a list needs to show all its rows (at least `least`).
  static std::int32_t WholeRows(TListBox& list, std::int32_t least) {
    const std::int32_t border = list.Height() - list.ClientRect().Height();
    return std::max(least, list.ItemHeight() * static_cast<std::int32_t>(list.Items().size()) + border);
  }

  void Arrange() {
    // The design: rows from 34 down, fields at 90 (120 wide), labels at 10 (4 below a field of
    // 21), the finder 4 after the combo box, the group's edge 5 after it and 7 below its rows.
    constexpr std::int32_t kFieldLeft = 90, kFieldWidth = 120, kField = 21;
    auto* combo = Find<TComboBox>(u"BrowserCombo");
    const std::int32_t fieldWidth = std::max(kFieldWidth, combo->ItemsWidth());
    std::int32_t top = 34, right = kFieldLeft + fieldWidth + 4 + 23;
    auto row = [&](TLabel* label, std::initializer_list<TWinControl*> fields, std::int32_t gap) {
      std::int32_t height = 0;
      for (TWinControl* c : fields) {
        // A field is asked for the column's width and the design height (it grows to its font
        // itself, and goes back to the design with the design font); a check box only moves.
        if (c->Left() >= kFieldLeft) c->SetBounds(c->Left(), top, fieldWidth, kField);
        else c->SetBounds(c->Left(), top, c->Width(), c->Height());
        height = std::max(height, c->Height());
        right = std::max(right, c->Left() + c->Width());
      }
      if (label) label->SetBounds(label->Left(), top + 4 + (height - kField) / 2, label->Width(), label->Height());
      const std::int32_t rowTop = top;
      top += height + gap;
      return std::pair{rowTop, height};
    };
    row(Find<TLabel>(u"DateLabel"), {Find<TWinControl>(u"DateEdit")}, 5);
    row(Find<TLabel>(u"ReadOnlyLabel"), {Find<TWinControl>(u"ReadOnlyEdit")}, 5);
    const auto [browserTop, browserHeight] = row(Find<TLabel>(u"BrowserLabel"), {combo}, 7);
    auto* finder = Find<TWinControl>(u"FinderButton");
    finder->SetBounds(kFieldLeft + fieldWidth + 4, browserTop - 1 + (browserHeight - kField) / 2, finder->Width(),
                      finder->Height());
    row(nullptr, {Find<TWinControl>(u"StoreCheck")}, 3);
    row(nullptr, {Find<TWinControl>(u"ImagesCheck")}, 5);
    row(Find<TLabel>(u"VendorLabel"), {Find<TWinControl>(u"VendorEdit")}, 5);
    row(nullptr, {Find<TWinControl>(u"FixedLookEdit")}, 7);
    auto* group = Find<TControl>(u"Bevel1");
    group->SetBounds(group->Left(), group->Top(), right + 5 - group->Left(), top - group->Top());
    const std::int32_t grown = group->Left() + group->Width() - (4 + 238);  // what the right side moves

    // Below the group the check list in its container; the right column beside the group.
    auto* container = Find<TcxContainer>(u"Container1");
    const std::int32_t containerTop = group->Top() + group->Height() + 6;
    const std::int32_t containerHeight = WholeRows(*Find<TListBox>(u"ChecksList"), 88) + 4;
    auto* panel = Find<TWinControl>(u"DockPanel1");
    auto* objects = Find<TListBox>(u"ObjectsList");
    objects->SetBounds(objects->Left(), objects->Top(), objects->Width(), WholeRows(*objects, 58));
    panel->SetBounds(250 + grown, panel->Top(), panel->Width(), objects->Top() + objects->Height() + 4);
    auto* pages = Find<TWinControl>(u"Pages");
    const std::int32_t pagesTop = panel->Top() + panel->Height() + 6;
    const std::int32_t bottom = std::max(containerTop + containerHeight, pagesTop + 188);
    container->SetBounds(container->Left(), containerTop, group->Width() - 4, bottom - containerTop);
    pages->SetBounds(250 + grown, pagesTop, pages->Width(), bottom - pagesTop);

    // The buttons keep to the right; the form holds it all, the buttons' panel 26 below.
    auto* buttons = Find<TWinControl>(u"ButtonPanel");
    const std::int32_t lefts[] = {270, 352, 434};
    const char16_t* names[] = {u"OkButton", u"CancelButton", u"VendorButton"};
    for (std::size_t i = 0; i < 3; ++i) {
      auto* b = Find<TWinControl>(names[i]);
      b->SetBounds(lefts[i] + grown, b->Top(), b->Width(), b->Height());
    }
    const std::int32_t frameWidth = Width() - ClientRect().Width(), frameHeight = Height() - ClientRect().Height();
    SetBounds(Left(), Top(), 518 + grown + frameWidth, bottom + 26 + buttons->Height() + frameHeight);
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
