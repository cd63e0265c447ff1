/*
 * Edits a web comparison element: its fields are loaded from the item into the controls, and a
 * change in a control writes all of them back at once. While the code itself fills the controls,
 * loading_ is raised so that their events do not save. The page's line breaks are kept in breaks_
 * beside the editor's lines, so the text goes in and comes out through both together. Setup must
 * run before the form is used, as it makes the editor and the browser. The HTML tab shows the
 * current text through a temporary file.
 */
#include "checkpoints/compare/ui/cmp_editor_form.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "checkpoints/compare/page_html.h"
#include "checkpoints/common/run_page.h"
#include "checkpoints/ui/item_change.h"
#include "checkpoints/ui/label_fit.h"
#include "core/host/host_services.h"
#include "editor/control/key_map.h"
#include "editor/source/editor_source.h"
#include "openapps/namemapping/pick.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/kernel/kernel.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"
#include "web/navigation/canonical_url.h"

namespace pw::checkpoints {

using namespace forms;

// The two whole-page modes ignore the boxes. With index 2, links and inputs ticked give 4 | 16 =
// 20, and no box ticked gives 0.
std::int32_t CmpModeOf(std::int32_t index, bool links, bool images, bool inputs) {
  if (index == 0) return 1;
  if (index == 1) return 2;
  return (links ? 4 : 0) | (images ? 8 : 0) | (inputs ? 16 : 0);
}

// The lowest bit decides, so 5 shows as the entire page although the links bit is set. Mode 0
// falls to index 2, with no box ticked.
std::int32_t CmpModeIndex(std::int32_t mode) {
  if (mode & 1) return 0;
  if (mode & 2) return 1;
  return 2;
}

namespace {

// Raises a flag for a scope and puts back the value it found, not false, so scopes can nest and an
// exception cannot leave the flag raised.
class TFlag {
 public:
  explicit TFlag(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~TFlag() { flag_ = was_; }

 private:
  bool& flag_;
  bool was_;
};

// The next temporary page file: "wcmp" + thread id + counter + ".html" in the temporary folder.
std::string NextTempFile() {
  static std::atomic<std::uint32_t> counter{0};
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  for (;;) {
    // Thread id and counter keep the names of one process apart; the loop steps over a file that
    // already has the name.
    auto name = "wcmp" + std::to_string(GetCurrentThreadId()) + "_" + std::to_string(++counter) + ".html";
    auto path = folder / name;
    if (!std::filesystem::exists(path, ec)) return path.string();
  }
}

// The canonical file URL of an absolute path.
WideString FileUrl(const std::string& path) {
  WideString url = u"file://";
  // The bytes are taken as unsigned: a negative char would be out of range for isalnum and would
  // index before the hex table. A space, 0x20, becomes %20, and each byte of a multi-byte UTF-8
  // character is escaped by itself.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url.push_back(static_cast<char16_t>(c));
    } else {
      static const char* hex = "0123456789ABCDEF";
      url.push_back(u'%');
      url.push_back(static_cast<char16_t>(hex[c >> 4]));
      url.push_back(static_cast<char16_t>(hex[c & 15]));
    }
  }
  return web::CanonicalizeUrl(url);
}

}  // namespace

// Builds the fixed controls only. The editor, the finder tool and the browser need the host's site
// and come with Setup, which is why other methods test edHTML and browser_ before using them.
TWebCmpEditorForm::TWebCmpEditorForm(TComponent* owner) : TForm(owner) {
  SetName(u"WebCmpEditorForm");
  SetCaption(u"WebCmpEditorForm");
  SetBounds(0, 0, 623, 403);
  Font().SetName(u"MS Sans Serif");

  Panel3 = PlaceControl<TPanel>(this, this, u"Panel3", 0, 0, 623, 29, 0);
  Panel3->SetAlign(TAlign::alTop);
  Panel3->SetBevelOuter(TBevelCut::bvNone);
  Label1 = PlaceControl<TLabel>(Panel3, Panel3, u"Label1", 8, 8, 62, 13);
  Label1->SetCaption(u"S&ource page:");
  edURL = PlaceControl<TMaskEdit>(Panel3, Panel3, u"edURL", 75, 4, 510, 21, 0);
  edURL->SetReadOnly(true);
  pnlPickup = PlaceControl<TPanel>(Panel3, Panel3, u"pnlPickup", 591, 2, 25, 25, 1);
  pnlPickup->SetBevelOuter(TBevelCut::bvLowered);

  Panel1 = PlaceControl<TPanel>(this, this, u"Panel1", 425, 29, 198, 374, 2);
  Panel1->SetAlign(TAlign::alRight);
  Panel1->SetBevelOuter(TBevelCut::bvNone);
  Label2 = PlaceControl<TLabel>(Panel1, Panel1, u"Label2", 8, 8, 30, 13);
  Label2->SetCaption(u"&Mode:");
  cbMode = PlaceControl<TComboBox>(Panel1, Panel1, u"cbMode", 8, 24, 182, 21, 0);
  cbMode->SetStyle(TComboBoxStyle::csDropDownList);
  cbMode->SetItems({u"Compare entire page", u"Compare only tag structure", u"Compare only specified tags"});
  cbMode->SetItemIndex(0);
  cbMode->OnChange = [this](TObject*) { Guarded([this] { cbModePropertiesChange(); }); };
  cbCmpLinks = PlaceControl<TCheckBox>(Panel1, Panel1, u"cbCmpLinks", 24, 52, 160, 17, 1);
  cbCmpLinks->SetCaption(u"Lin&ks");
  cbCmpImages = PlaceControl<TCheckBox>(Panel1, Panel1, u"cbCmpImages", 24, 72, 160, 17, 2);
  cbCmpImages->SetCaption(u"&Images");
  cbCmpInputs = PlaceControl<TCheckBox>(Panel1, Panel1, u"cbCmpInputs", 24, 92, 160, 17, 3);
  cbCmpInputs->SetCaption(u"In&put elements");
  cbRawRetrieval = PlaceControl<TCheckBox>(Panel1, Panel1, u"cbRawRetrieval", 8, 120, 182, 17, 4);
  cbRawRetrieval->SetCaption(u"Re&ad content from a server");
  // The raw box shares the handler of the tag boxes: a click on any of the four saves the whole
  // element.
  for (TCheckBox* box : {cbCmpLinks, cbCmpImages, cbCmpInputs, cbRawRetrieval}) {
    box->SetTabStop(true);
    box->OnClick = [this](TObject*) { Guarded([this] { cbCmpHTMLClick(); }); };
  }
  btnUpdate = PlaceControl<TButton>(Panel1, Panel1, u"btnUpdate", 8, 148, 75, 25, 5);
  btnUpdate->SetCaption(u"&Update");
  btnUpdate->OnClick = [this](TObject*) { Guarded([this] { btnUpdateClick(); }); };

  cxPageControl = PlaceControl<TPageControl>(this, this, u"cxPageControl", 0, 29, 425, 374, 1);
  cxPageControl->SetAlign(TAlign::alClient);
  cxPageControl->SetTabPosition(TTabPosition::tpBottom);
  tsSource = new TTabSheet(cxPageControl);
  tsSource->SetName(u"tsSource");
  tsSource->SetCaption(u"Sou&rce");
  tsSource->SetPageControl(cxPageControl);
  tsHTML = new TTabSheet(cxPageControl);
  tsHTML->SetName(u"tsHTML");
  tsHTML->SetCaption(u"HTM&L");
  tsHTML->SetPageControl(cxPageControl);
  cxPageControl->SetActivePageIndex(0);
  cxPageControl->OnChange = [this](TObject*) { Guarded([this] { cxPageControlChange(); }); };
  OnShow = [this](TObject*) { FormShow(); };
  UpdateControls();
}

// The browser goes first: it was built on tsHTML and may still be showing the temporary file that
// is deleted below.
TWebCmpEditorForm::~TWebCmpEditorForm() {
  browser_.reset();
  delete finder_.button;
  delete finder_.container;
  DeleteTempFile();
  // The form's components go with it; the interfaces are released here.
  item_ = nullptr;
  site_ = nullptr;
}

// Can be called again for another item: the finder, editor and browser are made once and kept. The
// site is stored before SetupEditor, which asks it for a service, and the editor must exist before
// Load, which otherwise skips the page text.
void TWebCmpEditorForm::Setup(IcvBaseManager* site, IUnknown* item) {
  site_ = site;
  if (!finder_.button)
    finder_ =
        BuildFinderTool(*pnlPickup, [this](bool cancelled) { Guarded([this, cancelled] { FinderPick(cancelled); }); });
  SetupEditor();
  item_ = item;
  loading_ = false;
  readOnly_ = false;
  Load();
  if (!browser_) browser_ = std::make_unique<TcvAssistantBrowser>(tsHTML);
}

// Runs an event handler and shows a std::exception it raises as a message. The message of the
// program's own Exception type is preferred to the converted text.
void TWebCmpEditorForm::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // An event of a control has nobody above it to take the error: the user is told.
    WideString text = Utf8ToWide(ExceptionText(e));
    if (const auto* own = dynamic_cast<const Exception*>(&e)) text = own->Message();
    ComPtr<IcvMessenger> messenger;
    // Looking up the messenger may itself raise; without this inner try that error would leave the
    // handler from within the catch. The first error then goes unshown.
    try {
      messenger = GetHostService<IcvMessenger>(site_.Get(), services::kMessenger);
    } catch (const std::exception&) {
      // no messenger to tell
    }
    if (messenger) messenger->ShowMessage(BString(text).Get(), 0);
  }
}

void TWebCmpEditorForm::SetupEditor() {
  if (edHTML) return;
  edHTML = new editor::TcxFramedEditor(tsSource);
  edHTML->SetName(u"edHTML");
  edHTML->SetParent(tsSource);
  edHTML->SetAlign(TAlign::alClient);
  auto& inner = edHTML->Editor();
  inner.SetKeysProcessor(new editor::TateKeysDefaultProcessor);
  inner.VisualProperties().Gutter().SetVisible(true);
  inner.VisualProperties().RightMargin().SetWordWrap(true);
  inner.VisualPropertiesChanged();
  // The host's editor set-up for ".html": asked when the host has it (no built-in definition
  // colours HTML, so the text stays plain otherwise).
  if (site_) {
    ComPtr<IUnknown> setup;
    (void)site_->GetService(kEditorSetupService, setup.Put());
  }
  // Text the form loads itself also arrives here; edHTMLPropertiesChange drops it while loading_
  // is raised.
  inner.OnChange = [this](editor::TcvEditor*, std::uint16_t flags) {
    Guarded([this, flags] { edHTMLPropertiesChange(flags); });
  };
}

void TWebCmpEditorForm::SetEditorText(WideString text) {
  // The text must be in breaks_ before LoadKeptText, which cuts the editor's lines from there and
  // not from an argument.
  breaks_.Reset(std::move(text));
  LoadKeptText();
}

void TWebCmpEditorForm::SetEditorText(BString text) {
  breaks_.Reset(std::move(text));
  LoadKeptText();
}

void TWebCmpEditorForm::LoadKeptText() {
  auto& source = CodeEditor().GetSource();
  // The lock is lifted for the replacement and put back after it, so a read-only element can still
  // be shown.
  const bool wasReadOnly = source.GetReadOnly();
  if (wasReadOnly) source.SetReadOnly(false);
  // The kept text is the one copy the form holds; the editor's lines are made from it, cut where
  // the kept lines were found (the page is searched for its breaks once).
  WideString first;
  std::vector<WideString> rest;
  breaks_.CutLines(first, rest);
  CodeEditor().GetStrings().SetLines(std::move(first), std::move(rest));
  // Without this, Undo could bring back the text of the page shown before.
  source.ClearUndo();
  if (wasReadOnly) source.SetReadOnly(true);
}

namespace {

// The function holds a reference to the editor's lines, not a copy, so it must not outlive them,
// and the lines must not change between making a plan and writing it.
TKeptLineBreaks::TLineAt LinesOf(const editor::TateStrings& strings) {
  return [&strings](std::int32_t i) { return WideStringView(strings.Get(i)); };
}

}  // namespace

// Joined through breaks_ and not with one fixed line break, so the breaks kept from the page can
// be put back between the lines.
WideString TWebCmpEditorForm::EditorText() const {
  if (!edHTML) return WideString();
  const auto& strings = CodeEditor().GetStrings();
  return breaks_.Join(strings.GetCount(), LinesOf(strings));
}

// Allocates the string once at the planned length and writes the text straight into it. The plan
// must come from the same count and lines, because the buffer is sized by the plan alone.
BString TWebCmpEditorForm::BstrOf(const TKeptLineBreaks::TPlan& plan, std::int32_t count,
                                  const TKeptLineBreaks::TLineAt& lines) const {
  if (plan.length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw Exception(u"The text is too long");
  BString text = BString::Attach(SysAllocStringLen(nullptr, static_cast<std::uint32_t>(plan.length)));
  // SysAllocStringLen reports a lack of memory by returning null.
  if (!text.Get()) throw EOutOfMemory();
  breaks_.Write(plan, count, lines, text.Get());
  return text;
}

BString TWebCmpEditorForm::EditorTextBstr() const {
  if (!edHTML) return BString(WideStringView());
  const auto& strings = CodeEditor().GetStrings();
  const auto lines = LinesOf(strings);
  return BstrOf(breaks_.Plan(strings.GetCount(), lines), strings.GetCount(), lines);
}

// An item without the comparison interface leaves the form as it is. The controls' state is
// updated last because it depends on the mode and the source page just loaded.
void TWebCmpEditorForm::Load() {
  auto data = QueryAs<IpwWebCmpItemData>(item_.Get());
  if (!data) return;
  {
    TFlag loading(loading_);
    cbRawRetrieval->SetChecked(data->GetRawRetrieval() != VARIANT_FALSE);
    ShowMode(data->GetMode());
    BString html;
    data->GetHTML(html.Put());
    if (edHTML) SetEditorText(std::move(html));
    BString page;
    data->GetSourcePage(page.Put());
    edURL->SetText(WideString(page.View()));
  }
  UpdateControls();
}

// Modes 1 and 2 leave the tag boxes as they were, which does no harm because CmpModeOf ignores
// them there. Mode 12 selects index 2, ticks links and images and clears inputs.
void TWebCmpEditorForm::ShowMode(std::int32_t mode) {
  const std::int32_t index = CmpModeIndex(mode);
  cbMode->SetItemIndex(index);
  if (index == 2) {
    cbCmpLinks->SetChecked((mode & 4) != 0);
    cbCmpImages->SetChecked((mode & 8) != 0);
    cbCmpInputs->SetChecked((mode & 16) != 0);
  }
}

std::int32_t TWebCmpEditorForm::ModeOfControls() const {
  return CmpModeOf(cbMode->ItemIndex(), cbCmpLinks->Checked(), cbCmpImages->Checked(), cbCmpInputs->Checked());
}

// Writes every field, whichever control changed, inside WriteItemChange, which tells whether the
// host let the change happen.
void TWebCmpEditorForm::Save() {
  auto data = QueryAs<IpwWebCmpItemData>(item_.Get());
  if (!data) return;
  const bool written = WriteItemChange(site_.Get(), item_.Get(), OnSaving, [&] {
    data->SetMode(ModeOfControls());
    // The text taken once, into the BSTR itself; its lines then give the breaks kept from now on.
    if (edHTML) {
      const auto& strings = CodeEditor().GetStrings();
      const auto lines = LinesOf(strings);
      // One plan serves both the string given to the item and the breaks kept afterwards, so the
      // two agree. The string is moved into breaks_ only after SetHTML has been called with it.
      const auto plan = breaks_.Plan(strings.GetCount(), lines);
      BString html = BstrOf(plan, strings.GetCount(), lines);
      data->SetHTML(html.Get());
      breaks_.Adopt(plan, strings.GetCount(), lines, std::move(html));
    }
    data->SetSourcePage(BString(edURL->Text()).Get());
    data->SetRawRetrieval(cbRawRetrieval->Checked() ? VARIANT_TRUE : VARIANT_FALSE);
    if (edHTML) CodeEditor().GetSource().ResetModified();
  });
  if (!written) {
    // The host kept the element as it was: the form shows it again, read-only.
    readOnly_ = true;
    Load();
    if (OnReadOnly) OnReadOnly();
  }
}

// Once a damage text is set, a request to make the form editable is overridden, so the damaged
// element is not saved over from the controls.
void TWebCmpEditorForm::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly || !damage_.empty();
  UpdateControls();
}

// The fields go in under loading_, so showing them does not save. The page text is left alone, and
// the message comes last, when the form is already locked.
void TWebCmpEditorForm::ShowDamage(const WideString& text, const std::optional<TWebCmpData>& fields) {
  damage_ = text;
  if (fields) {
    TFlag loading(loading_);
    cbRawRetrieval->SetChecked(fields->rawRetrieval);
    ShowMode(fields->mode);
    edURL->SetText(fields->sourcePage);
  }
  SetReadOnly(true);
  Guarded([&] {
    if (auto messenger = GetHostService<IcvMessenger>(site_.Get(), services::kMessenger))
      SafeCallCheck(messenger->ShowMessage(BString(text).Get(), 0));
  });
}

// The one place that derives what is enabled from readOnly_, the mode and the source page. The tag
// boxes need the third mode, and Update needs the name of a page to look for.
void TWebCmpEditorForm::UpdateControls() {
  const bool tags = cbMode->ItemIndex() == 2 && !readOnly_;
  for (TCheckBox* box : {cbCmpLinks, cbCmpImages, cbCmpInputs}) box->SetEnabled(tags);
  if (edHTML) CodeEditor().SetReadOnly(readOnly_);
  cbMode->SetEnabled(!readOnly_);
  cbRawRetrieval->SetEnabled(!readOnly_);
  btnUpdate->SetEnabled(!readOnly_ && !edURL->Text().empty());
}

void TWebCmpEditorForm::cbCmpHTMLClick() {
  if (loading_) return;
  Save();
}

void TWebCmpEditorForm::cbModePropertiesChange() {
  if (loading_) return;
  UpdateControls();
  Save();
}

void TWebCmpEditorForm::edHTMLPropertiesChange(std::uint16_t flags) {
  if (loading_) return;
  // The flags carry one bit per kind of change, at the position the constant names. A change with
  // neither of these bits left the text alone and needs no save.
  constexpr std::uint16_t kTextChanged = (1u << editor::ckLines) | (1u << editor::ckLineCount);
  if (!(flags & kTextChanged)) return;
  Save();
}

// The page is rendered when its tab is opened, so typing in the source tab does not start the
// browser at each change.
void TWebCmpEditorForm::cxPageControlChange() {
  if (cxPageControl->ActivePage() == tsHTML) RenderHtml();
}

// A failed removal is ignored and the name is forgotten either way, so the same file is not tried
// again.
void TWebCmpEditorForm::DeleteTempFile() {
  if (tempFile_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(tempFile_, ec);
  tempFile_.clear();
}

void TWebCmpEditorForm::RenderHtml() {
  if (!browser_) return;
  const WideString text = EditorText();
  if (text.empty()) {
    browser_->Navigate(u"about:blank");
    return;
  }
  // At most one temporary file is remembered at a time. The next one gets a new name, so the
  // browser is sent to a new address and not to the one it already shows.
  DeleteTempFile();
  const std::string path = NextTempFile();
  {
    // The block closes the file before the browser is sent to it, so the whole text is on disk by
    // then. The UTF-8 mark in front makes a browser read the bytes as UTF-8 even when the page's
    // own meta tag names another charset.
    std::ofstream file(path, std::ios::binary);
    const std::string bytes = "\xEF\xBB\xBF" + WideToUtf8(text);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw Exception(u"Cannot write the temporary file " + Utf8ToWide(path) + u".");
  }
  tempFile_ = path;
  browser_->Navigate(FileUrl(path));
}

void TWebCmpEditorForm::FinderPick(bool cancelled) {
  if (cancelled || readOnly_) return;
  ComPtr<IpwSysNode> picked;
  {
    const std::int32_t cursor = Screen().Cursor();
    // Restores the cursor when the block ends, also when the pick raises.
    struct Back {
      std::int32_t cursor;
      ~Back() { Screen().SetCursor(cursor); }
    } back{cursor};
    if (picker_) picked = picker_(site_.Get());
    else PickSysNodeOnScreen(site_.Get(), picked);
  }
  if (!picked) return;
  ComPtr<IpwSysNode> page;
  // The user may point at something inside a page; what is compared is the page found from that
  // node.
  SafeCallCheck(FindWebPageAbove(picked.Get(), page));
  auto messenger = GetHostService<IcvMessenger>(site_.Get(), services::kMessenger);
  if (!page) {
    if (messenger) messenger->ShowMessage(BString(kNotAWebPageText).Get(), 0);
    return;
  }
  BString name;
  SafeCallCheck(page->GetMappedName(name.Put()));
  // The mapped name is preferred and the full name stands in when it is empty. This name is what
  // btnUpdateClick later searches for.
  if (name.View().empty()) {
    name = BString();
    SafeCallCheck(page->GetFullName(name.Put()));
  }
  // Read before any control changes, so a failure leaves the old source page and text in place.
  const TPageText text = GetPageHtml(page.Get(), cbRawRetrieval->Checked(), THttpGetOptions{});
  if (!text.ok) {
    if (messenger) messenger->ShowMessage(BString(u"Unable to read the HTML of the page: " + text.reason).Get(), 0);
    return;
  }
  edURL->SetText(WideString(name.View()));
  {
    // Keeps the new text from being saved by the editor's own event; the Save at the end writes
    // text and source page together.
    TFlag loading(loading_);
    SetEditorText(text.html);
  }
  if (cxPageControl->ActivePage() == tsHTML) RenderHtml();
  UpdateControls();
  Save();
}

void TWebCmpEditorForm::btnUpdateClick() {
  // Off for the whole run, so a second click cannot start another update. The guard below sets the
  // button again on every way out, through UpdateControls, so it stays off if the form has become
  // read-only.
  btnUpdate->SetEnabled(false);
  struct Enable {
    TWebCmpEditorForm* form;
    ~Enable() { form->UpdateControls(); }
  } enable{this};
  auto messenger = GetHostService<IcvMessenger>(site_.Get(), services::kMessenger);
  if (!messenger) return;
  const WideString source = edURL->Text();
  VARIANT_BOOL yes = VARIANT_FALSE;
  // A failed call counts as a No, so the stored page is replaced only after a clear Yes.
  if (Failed(messenger->Confirm(BString(WideFormat(kCmpUpdateQuestion, {source})).Get(), 0, 0, 0, &yes)) || !yes)
    return;
  auto data = QueryAs<IpwWebCmpItemData>(item_.Get());
  auto editItem = QueryAs<IpwEditItem>(item_.Get());
  ComPtr<IUnknown> nodeUnknown;
  if (editItem) SafeCallCheck(editItem->GetProjectNode(nodeUnknown.Put()));
  auto node = QueryAs<IpwProjectNode>(nodeUnknown.Get());
  if (!node) node = QueryAs<IpwProjectNode>(item_.Get());
  // The project above the element and the host's run control: without either nothing happens.
  ComPtr<IpwProject> project;
  // Climbs from the element's node through its parents to the first that is a project; a missing
  // parent ends the walk with project empty.
  for (ComPtr<IpwProjectNode> at = node; at && !project;) {
    project = QueryAs<IpwProject>(at.Get());
    if (project) break;
    ComPtr<IpwProjectNode> parent;
    SafeCallCheck(at->GetParent(parent.Put()));
    at = parent;
  }
  if (!data || !project || !GetHostService<IpwRunControl>(site_.Get(), services::kRunControl)) return;

  TPageText text;
  bool found = false;
  {
    SafeCallCheck(messenger->SetStatusText(BString(WideFormat(kCmpSearchingStatus, {source})).Get()));
    const std::int32_t cursor = Screen().Cursor();
    Screen().SetCursor(crHourGlass);
    // Its scope ends before the messages below, so they appear with the normal cursor and the
    // searching status already cleared.
    struct Back {
      IcvMessenger* messenger;
      std::int32_t cursor;
      ~Back() {
        Screen().SetCursor(cursor);
        messenger->ClearStatusText();
      }
    } back{messenger.Get(), cursor};
    auto page = FindPageByMoniker(site_.Get(), node.Get(), source);
    // An object found under the name but not a web page is reported as a page that is not open.
    if (page && IsWebPageObject(page.Get())) {
      found = true;
      text = GetPageHtml(page.Get(), cbRawRetrieval->Checked(), THttpGetOptions{});
    }
  }
  if (!found) {
    messenger->ShowMessage(BString(WideFormat(kCmpPageNotOpenText, {source})).Get(), 0);
    return;
  }
  if (!text.ok) {
    messenger->ShowMessage(BString(u"Unable to read the HTML of the page: " + text.reason).Get(), 0);
    return;
  }
  {
    TFlag loading(loading_);  // the text is written below, once
    SetEditorText(text.html);
  }
  if (cxPageControl->ActivePage() == tsHTML) RenderHtml();
  Save();
  // Save sets readOnly_ when the host refuses the change, so success is not announced for an
  // update that was not written.
  if (!readOnly_) messenger->ShowMessage(BString(kCmpUpdatedText).Get(), 0);
}

bool TWebCmpEditorForm::CanUndo() const { return edHTML && !readOnly_ && CodeEditor().GetSource().CanUndo(); }
bool TWebCmpEditorForm::CanRedo() const { return edHTML && !readOnly_ && CodeEditor().GetSource().CanRedo(); }
void TWebCmpEditorForm::Undo() {
  if (edHTML) CodeEditor().ExecuteCommand(editor::TateCommand::Undo);
}
void TWebCmpEditorForm::Redo() {
  if (edHTML) CodeEditor().ExecuteCommand(editor::TateCommand::Redo);
}
bool TWebCmpEditorForm::HasSelection() const { return edHTML && CodeEditor().SelAvail(); }
bool TWebCmpEditorForm::CanSelectAll() const {
  if (!edHTML) return false;
  const auto& strings = CodeEditor().GetStrings();  // any text at all, without taking it
  // An editor with a single empty line counts as having no text.
  return strings.GetCount() > 1 || (strings.GetCount() == 1 && !strings.Get(0).empty());
}
void TWebCmpEditorForm::SelectAll() {
  if (edHTML) CodeEditor().SelectAll();
}
void TWebCmpEditorForm::ClearSelection() {
  if (edHTML && !readOnly_) CodeEditor().ClearSelection();
}

// The address box comes first when it has the focus, otherwise the editor's selection is taken.
// With "Page12", start 3 and length 100 the result is "e12", as substr stops at the end of the
// text. A start past the end must return early because substr would throw.
WideString TWebCmpEditorForm::SelectedText() {
  if (edURL->HandleAllocated() && edURL->Focused()) {
    const WideString& t = edURL->Text();
    const auto start = static_cast<std::size_t>(std::max(edURL->SelStart(), 0));
    if (start >= t.size()) return {};
    return t.substr(start, static_cast<std::size_t>(std::max(edURL->SelLength(), 0)));
  }
  return HasSelection() ? CodeEditor().GetSelText() : WideString();
}

void TWebCmpEditorForm::ReplaceSelection(const WideString& text) {
  if (edHTML && !readOnly_) CodeEditor().SetSelText(text);
}

// Asks the source itself and not readOnly_, so a lock placed directly on the editor's text counts
// too.
bool TWebCmpEditorForm::EditorAcceptsInput() const {
  return edHTML && edHTML->Editor().HandleAllocated() && !CodeEditor().GetSource().GetReadOnly();
}

// The width a mode list needs to show its longest item whole (the list measures it).
std::int32_t CmpModeListWidth(TComboBox& list, TWinControl& window) { return window.Handle() ? list.ItemsWidth() : 0; }

void TWebCmpEditorForm::FormShow() {
  cxPageControl->SetTag(9999);
  FitLabelToCaption(*Label1, *this);
  // The right panel grows (to the left) until the mode list shows "Compare only specified tags"
  // whole in the form's font.
  if (const std::int32_t need = CmpModeListWidth(*cbMode, *this); need > cbMode->Width()) {
    const std::int32_t more = need - cbMode->Width();
    Panel1->SetBounds(Panel1->Left() - more, Panel1->Top(), Panel1->Width() + more, Panel1->Height());
    cbMode->SetBounds(cbMode->Left(), cbMode->Top(), need, cbMode->Height());
    cbRawRetrieval->SetBounds(cbRawRetrieval->Left(), cbRawRetrieval->Top(), cbRawRetrieval->Width() + more,
                              cbRawRetrieval->Height());
  }
  // In a form 623 wide, with the label at 8 and 62 wide, the box starts at 75 and is 508 wide,
  // ending at 583; the finder panel starts at 585. The anchors are set after the bounds, so later
  // resizing keeps these gaps.
  edURL->SetBounds(Label1->Left() + Label1->Width() + 5, edURL->Top(), Width() - Label1->Left() - Label1->Width() - 45,
                   edURL->Height());
  edURL->SetAnchors(akLeft | akTop | akRight);
  pnlPickup->SetBounds(Width() - 38, pnlPickup->Top(), pnlPickup->Width(), pnlPickup->Height());
  pnlPickup->SetAnchors(akTop | akRight);
  // A page held back until the form is shown is placed once and then cleared, so showing the form
  // again does not overwrite later edits. Setup must have made the editor by now.
  if (!pendingPage_.empty()) {
    SetEditorText(pendingPage_);
    pendingPage_.clear();
  }
}

}  // namespace pw::checkpoints
