/*
 * Runs a small wizard in a test host, driven by queued UI actions, and prints the pages shown,
 * their buttons and the final values. Two step providers serve three pages from records that live
 * as long as the process. The wizard calls PageActivated and CanLeave on them, and these pass
 * control to lambdas in RunWizardSample that print and take pictures. The values are read back
 * through the setting keys in the records, which has to happen while the host lives. A cancelled
 * wizard, a failed action or an unwritten picture makes the exit code 1.
 */
#include "checkpoints/wizard/sample/wizard_sample.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "checkpoints/wizard/tool_window.h"
#include "checkpoints/wizard/wizard_frame.h"
#include "checkpoints/wizard/wizard_step.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "graphics/png.h"
#include "host/test_host.h"
#include "openapps/module_resources.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/made_folders.h"

namespace pw::wizardhost {

using namespace wizard;

namespace {

constexpr GUID kSampleWizardKey = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F801}");
constexpr GUID kProviderA = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F8A0}");
constexpr GUID kProviderB = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F8B0}");
constexpr GUID kCategory = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F8C0}");
constexpr GUID kWhoPage = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F811}");
constexpr GUID kColoursPage = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F812}");
constexpr GUID kRoutePage = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F821}");
constexpr GUID kCoastGroup = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F831}");
constexpr GUID kMotorwayGroup = MakeGuid("{7C1F3A52-2D8E-4B96-A0C4-5E9B31D6F832}");

const TcvRTDDWizardPageDesc kWho{kWhoPage, u"Sample: who", u"Who fills the sample in"};
const TcvRTDDWizardPageDesc kColours{kColoursPage, u"Sample: colours", u"The colours to check"};
const TcvRTDDWizardPageDesc kRoute{kRoutePage, u"Sample: route", u"The way to take"};

TcvRTDDWizardParam Param(const char16_t* name, std::uint8_t kind) {
  TcvRTDDWizardParam p;
  p.Name = name;
  p.Kind = kind;
  p.Flag = true;
  return p;
}

// The records of the pages: the process's data (their keys are written back at the first run).
struct SampleRecords {
  TcvRTDDWizardParam who[3], colours[1], route[1];
  TcvRTDDGroupRow rows[3] = {
      {u"Motorway", u"fast, with tolls", "MSAA_OBJECT", kMotorwayGroup},
      {u"Coast road", u"slow and scenic", nullptr, kCoastGroup},
      {u"Track", u"unpaved", "UIA_OBJECT", GUID_NULL},
  };
  SampleRecords() {
    who[0] = Param(u"Name:", pkString);
    who[1] = Param(u"Subscribe", pkBoolean);
    who[1].BoolValue = true;
    who[2] = Param(u"Size:", pkTable);
    who[2].Table.Mode = lmList;
    who[2].Table.Items = u"Small\r\nMedium\r\nLarge";
    who[2].Table.Selected = u"Medium";
    colours[0] = Param(u"Colours:", pkTable);
    colours[0].Table.Mode = lmCheckList;
    route[0] = Param(u"Route:", pkTable);
    route[0].Table.Mode = lmGroupedList;
    // RowCount has to match the length of the array. Rows points into this same object, so a copy
    // would still refer to the original; Records() therefore gives out a reference.
    route[0].Table.RowCount = 3;
    route[0].Table.Rows = rows;
  }
};

SampleRecords& Records() {
  static SampleRecords records;
  return records;
}

// A step provider of the sample: its pages from a page table, the next page the one after the
// page shown last; told when a page shows and when the user leaves it (Back, Next, Finish).
class TSampleStep final : public TcvRTDDWizardStepProvider {
 public:
  TSampleStep(IcvBaseManager* manager, std::vector<TcvRTDDWizardPageEntry> pages)
      : TcvRTDDWizardStepProvider(manager, nullptr), pages_(std::move(pages)) {
    SetFirstPage(pages_.front().Page->PageID);
  }
  std::function<void()> Activated, Leaving;

  GUID GetNextPage() override {
    // Stopping one short of the end makes the last page answer GUID_NULL. With the pages who and
    // colours, who leads to colours and colours to nothing; a list of one page never enters the
    // loop.
    for (std::size_t i = 0; i + 1 < pages_.size(); ++i)
      if (pages_[i].Page->PageID == CurrentPage()) return pages_[i + 1].Page->PageID;
    return GUID_NULL;
  }
  HRESULT DeclareSettings(IUnknown* owner) override {
    return SafeCallBoundary([&] {
      RegisterWizardPages(*this, owner, pages_);
      // The check list's rows are the caller's: three colours, none checked.
      for (const auto& entry : pages_)
        if (entry.Page->PageID == kColoursPage) {
          // The setting is there to fetch only once the pages are registered, so this follows
          // RegisterWizardPages. Column 0 takes the check mark and column 1 the text, as ValueLine
          // reads them.
          auto table = CastHostObject<IpwTableSetting>(GetSetting(Manager(), entry.Items[0].Key).Get());
          SafeCallCheck(table->SetRowCount(3));
          const char16_t* names[] = {u"Red", u"Green", u"Blue"};
          for (std::int32_t r = 0; r < 3; ++r) {
            SafeCallCheck(table->SetCell(0, r, OleVariant(false).Get()));
            SafeCallCheck(table->SetCell(1, r, OleVariant(names[r]).Get()));
          }
        }
    });
  }
  // The provider of the last page lets the wizard finish there.
  bool Finishes = false;
  // The test reads as "Finishes, and no next page". The route provider has one page and so may
  // finish as soon as that shows; the first provider leaves Finishes false and refuses even on its
  // last page.
  HRESULT CanFinish(VARIANT_BOOL* result) override {
    return SafeCallBoundary([&] {
      CheckOut(result);
      *result = Finishes && GetNextPage() == GUID_NULL ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
  HRESULT PageActivated() override {
    if (Activated) Activated();
    return S_OK;
  }
  HRESULT CanLeave(std::int32_t reason, VARIANT_BOOL* result) override {
    // The callback runs before the base class decides, so a page is pictured even when leaving it
    // is then refused, and once more at the next try.
    if (Leaving) Leaving();
    return TcvRTDDWizardStepProvider::CanLeave(reason, result);
  }

 private:
  std::vector<TcvRTDDWizardPageEntry> pages_;
};

std::string Utf8(WideStringView s) { return WideToUtf8(s); }

// The line starts with a space because it is printed straight after the page title, as in " Back
// Next Cancel (default Next)". The default button is named even if it is hidden or disabled.
std::string ShownButtons(TcvRTDDWizardForm& f) {
  std::string line;
  const std::pair<forms::TButton*, const char*> buttons[] = {{f.btn_Back, "Back"},
                                                             {f.btn_Next, "Next"},
                                                             {f.btn_Finish, "Finish"},
                                                             {f.btn_Cancel, "Cancel"},
                                                             {f.btn_Help, "Help"}};
  for (auto [b, name] : buttons)
    if (b->Visible() && b->Enabled()) line += std::string(" ") + name;
  for (auto [b, name] : buttons)
    if (b->Default()) line += std::string(" (default ") + name + ")";
  return line;
}

std::string CellText(const OleVariant& v) {
  if (v.Get().vt == VT_EMPTY) return "";
  // ValueLine compares the check column with "True", so the spelling must stay the same in both
  // places.
  if (v.Get().vt == VT_BOOL) return v.AsBool() ? "True" : "False";
  return Utf8(v.AsString());
}

// The final value of a parameter as one line.
std::string ValueLine(IcvBaseManager* manager, const TcvRTDDWizardParam& p) {
  auto setting = GetSetting(manager, p.Key);
  std::string line = "value \"" + Utf8(p.Name) + "\" ";
  if (!setting) return line + "(none)";
  if (p.Kind != pkTable) {
    OleVariant v;
    SafeCallCheck(setting->get_Value(v.Ptr()));
    return line + (p.Kind == pkString ? "\"" + CellText(v) + "\"" : CellText(v));
  }
  auto table = CastHostObject<IpwTableSetting>(setting.Get());
  std::int32_t rows = 0, current = -1;
  SafeCallCheck(table->GetRowCount(&rows));
  SafeCallCheck(table->GetCurrentRow(&current));
  auto cell = [&](std::int32_t c, std::int32_t r) {
    OleVariant v;
    SafeCallCheck(table->GetCell(c, r, v.Ptr()));
    return CellText(v);
  };
  if (p.Table.Mode == lmCheckList) {
    std::string items;
    // Gives, for instance, "[x] Red, [ ] Green, [ ] Blue".
    for (std::int32_t r = 0; r < rows; ++r)
      items += (r ? ", " : "") + std::string(cell(0, r) == "True" ? "[x] " : "[ ] ") + cell(1, r);
    return line + items;
  }
  // Rows count from 0. Without a current row, or with one past the end, there is no cell to read.
  // The text comes from column 0 here, not from column 1 as in the check list.
  if (current < 0 || current >= rows) return line + "(no row)";
  return line + "row " + std::to_string(current) + " \"" + cell(0, current) + "\"";
}

bool WritePicture(const std::string& dir, std::int32_t n, const WideString& title, forms::TCustomForm& form,
                  std::FILE* err) {
  // RDW_UPDATENOW paints before the call returns; otherwise the capture could show the window as
  // it was before the last action.
  RedrawWindow(form.Handle(), nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const auto picture = CaptureWindow(form.Handle(), false);
  const auto bytes = graphics::WritePng(picture, 9);
  const auto path = std::filesystem::path(dir) / (std::to_string(n) + "-" + FileNameWord(Utf8(title)) + ".png");
  const std::string problem = WriteFileAtomicallyOrReason(path.string(), bytes);
  if (problem.empty()) return true;
  std::fprintf(err, "pwhost wizard: cannot write %s: %s\n", path.string().c_str(), problem.c_str());
  return false;
}

}  // namespace

int RunWizardSample(const WizardSampleOptions& options, std::FILE* out, std::FILE* err) {
  // The folder of the pictures: one this run made goes again, while empty, unless the run did its
  // work.
  TMadeFolders folders;
  if (!options.pngDir.empty()) {
    std::error_code error;
    if (!folders.Make(options.pngDir, error)) {
      std::fprintf(err, "pwhost wizard: cannot make the folder %s: %s\n", options.pngDir.c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  // The module's resources, as the module registers them at its start (the row icons are there).
  RegisterModuleResources(&ModuleResourceTable());
  // Declared ahead of the host's block, so the resources are withdrawn after the host is gone,
  // also when an exception leaves the function.
  struct Unregister {
    ~Unregister() { RegisterModuleResources(nullptr); }
  } unregister;
  ManualClock clock(1000);
  host::TestHostOptions hostOptions;
  hostOptions.interactive = true;  // with dialogs: manager operation 7 answers 0
  hostOptions.clock = &clock;
  int code = 0;
  std::string failure;
  {
    host::TestHost host(hostOptions);
    host.SetPrinter([out](const WideString& line) { std::fprintf(out, "%s\n", Utf8(line).c_str()); });
    SampleRecords& records = Records();
    IcvBaseManager* manager = host.Manager();
    auto a = MakeObject<TSampleStep>(
        manager, std::vector<TcvRTDDWizardPageEntry>{{&kWho, 3, records.who}, {&kColours, 1, records.colours}});
    auto b = MakeObject<TSampleStep>(manager, std::vector<TcvRTDDWizardPageEntry>{{&kRoute, 1, records.route}});
    b->Finishes = true;
    a->Register(kProviderA, kCategory);
    b->Register(kProviderB, kCategory);

    auto made = CreateRTDDWizard(manager, u"Sample wizard", kSampleWizardKey);
    if (!made) throw Exception(u"The host made no wizard");
    // Form and CustomizeRequested are reached through the concrete class, so the cast requires
    // that the wizard made here be a TcvRTDDWizard. frame owns nothing; made keeps the wizard
    // alive.
    auto* frame = static_cast<TcvRTDDWizard*>(static_cast<IcvRTDDWizardEx*>(made.As<IcvRTDDWizardEx>().Get()));
    SafeCallCheck(made->AddStep(static_cast<IcvRTDDWizardStep*>(a.Get())));
    SafeCallCheck(made->AddStep(static_cast<IcvRTDDWizardStep*>(b.Get())));

    std::int32_t left = 0;
    bool pictures = true, customized = false, cancelWatched = false;
    // The picture of the page shown, as the user leaves it: with what was typed and checked.
    auto leaving = [&] {
      TcvRTDDWizardForm* form = frame->Form();
      if (options.pngDir.empty() || !form || !form->Page()) return;
      // The picture is written before the old flag is looked at: with the operands the other way
      // round, one failure would stop all later pictures.
      pictures = WritePicture(options.pngDir, ++left, form->lab_HeaderTitle->Caption(), *form, err) && pictures;
    };
    auto activated = [&] {
      TcvRTDDWizardForm* form = frame->Form();
      if (!form || !form->Page()) return;
      if (options.customize && !customized) {
        customized = true;
        SafeCallCheck(frame->CustomizeRequested(VARIANT_TRUE));
      }
      // Cancel (or Escape) leaves the page too.
      if (!cancelWatched) {
        cancelWatched = true;
        // The button is reached through the form, hence the hook at the first page shown. It is
        // set once: wrapping it again at each page would take three pictures for a cancel on the
        // third. The earlier handler is kept and runs after the picture. leaving refers to locals
        // of this block, so the handler must not run once the block has ended.
        form->btn_Cancel->OnClick = [leaving, cancel = form->btn_Cancel->OnClick](TObject* sender) {
          leaving();
          if (cancel) cancel(sender);
        };
      }
      std::fprintf(out, "page %s \"%s\"%s\n", Utf8(GuidToWideString(form->Page()->PageID())).c_str(),
                   Utf8(form->lab_HeaderTitle->Caption()).c_str(), ShownButtons(*form).c_str());
    };
    a->Activated = activated;
    b->Activated = activated;
    a->Leaving = leaving;
    b->Leaving = leaving;

    // Execute returns only when the wizard has closed, so the actions must be waiting before it
    // starts.
    host.Ui().Queue(options.actions);
    VARIANT_BOOL finished = VARIANT_FALSE;
    SafeCallCheck(made->Execute(&finished));
    // The values are printed for a cancelled run too, and ahead of Dispose and the host's end, as
    // they are read from the host's settings.
    for (const auto& p : records.who) std::fprintf(out, "%s\n", ValueLine(manager, p).c_str());
    for (const auto& p : records.colours) std::fprintf(out, "%s\n", ValueLine(manager, p).c_str());
    for (const auto& p : records.route) std::fprintf(out, "%s\n", ValueLine(manager, p).c_str());
    std::fprintf(out, "%s\n", finished ? "finished" : "cancelled");
    // A cancelled dialog did not do its work: exit 1, as every command's cancelled dialog.
    if (!finished) code = 1;
    if (!host.Ui().Failures().empty()) {
      failure = host.Ui().Failures().front();
      code = 1;
    } else if (host.Ui().RanOut()) {
      failure = "the scripted UI ran out before the wizard closed";
      code = 1;
    }
    if (!pictures) code = 1;
    SafeCallCheck(made->Dispose());
  }
  // Comes after the host's block, so the wizard, its steps and the host are released first.
  StopToolWindowModule();
  if (!failure.empty()) std::fprintf(err, "pwhost wizard: %s\n", failure.c_str());
  // With code 1 the folder is not kept on purpose, yet one that already holds pictures stays, as
  // only an empty one is removed.
  if (code == 0) folders.Keep();
  return code;
}

}  // namespace pw::wizardhost
