// TWebCmpEditorForm: the panel of a WebComparison element's docked editor (623 x 403): the page
// the HTML was taken from (`edURL`, read-only, in the top panel `Panel3` beside `Label1` and the
// picker panel `pnlPickup`), the mode list `cbMode` with the three element boxes `cbCmpLinks`,
// `cbCmpImages`, `cbCmpInputs`, the server box `cbRawRetrieval` and `btnUpdate` (right panel
// `Panel1`), and the page control `cxPageControl` (tabs at the bottom) with the stored HTML as
// source text in the framed code editor `edHTML` ("Sou&rce", `tsSource`, active at first) and
// rendered by the hosted panel ("HTM&L", `tsHTML`).
//
// Setup(site, item, owner) keeps the host's manager and the element, sets the code editor up
// once (default key bindings, gutter visible, word wrap on; the host's editor set-up service
// {EBCD6A0A-...} is asked for ".html" when it is there), loads the controls and makes the panel.
// Load (only for an element that answers IpwWebCmpItemData) fills the controls with the loading
// flag set, so nothing is written, and clears the code editor's undo history.
//
// The mode table: list index 0 stores 1, index 1 stores 2, index 2 the boxes' bits (4 links, 8
// images, 16 inputs; 0 with no box); reading back, bit 1 gives index 0, else bit 2 index 1, else
// index 2 with the boxes from bits 4, 8 and 16.
//
// Save (a box, the mode or an edit of the text, never while loading): the host's provider
// registry is asked whether the element may change (17); when it may, Mode, HTML, SourcePage and
// RawRetrieval are written, the editor's modified mark is reset and 18 closes the change (also
// after a failure); when it may not, the form turns read-only and OnReadOnly tells the owner.
// Read-only is left only by SetReadOnly(false).
//
// The HTML written is the editor's lines joined with the breaks the text had when it went into
// the editor (`compare/kept_line_breaks.h`): the element's page, a page read by Update or a pick,
// then the text last written. So opening and closing the editor, a mode change or an Update from
// an unchanged page write back the very bytes the element holds (LF breaks stay LF), and an edit
// changes the edited lines only.
//
// The finder tool in pnlPickup (checkpoints/ui/finder_tool.h): a pick takes the page of the
// picked object (the object and its parents searched for a web page; none: the messenger's "The
// selected object is not a web page or a web page element." message), shows its mapped name
// (else its full name) in edURL, reads its HTML (from the server when cbRawRetrieval is checked,
// else its document; a failed read: its reason through the messenger, nothing written) into the
// code editor with a cleared undo history and writes the element. The cursor comes back on
// every path. Nothing while read-only.
//
// Enabling: the element boxes with mode index 2 and not read-only; the code editor read-only
// exactly when the form is; cbMode and cbRawRetrieval when not read-only; btnUpdate when not
// read-only and edURL is not empty.
//
// Update (btnUpdate, disabled while it runs): asks "Do you want to update the checkpoint from "
// CR LF + the source page + "?"; on yes finds the project above the element and the host's run
// control (else nothing happens), shows "Searching for PAGE..." as the status text and the wait
// cursor, resolves the source page to a live page; a page: its HTML (from the server when
// cbRawRetrieval is checked, else its document) into the code editor with a cleared undo
// history, the HTML tab rendered again when it shows, the element written, "The checkpoint has
// been updated successfully."; no page: the three-part "The following page has not been
// opened:" message and the element unchanged; a read that fails: its reason through the
// messenger and the element unchanged. The status text and the cursor come back on every path.
//
// The HTML tab (shown, and after an update while it shows): an empty text shows "about:blank";
// else the previous temporary file is deleted, a new one "wcmp" + thread id + counter + ".html"
// in the temporary folder receives the text as UTF-8 with a mark, and the panel shows its file
// URL. The last file is deleted with the form.
//
// ShowDamage(text, fields) (the editor of a damaged element, which has no item): the fields the
// element's file still tells (mode, source page, raw flag; `ReadComparisonFieldsOfFile`) fill
// their controls with the loading flag set and the code editor stays empty; the form turns
// read-only for good (SetReadOnly(false) keeps it so) and the text goes to the user through the
// messenger as a message; Damage() answers it. Nothing is written.
//
// An error raised inside a control's event goes to the messenger as a message (the form's
// methods called directly raise it).
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "checkpoints/compare/kept_line_breaks.h"
#include "checkpoints/compare/stored_page.h"
#include "checkpoints/ui/assistant_browser.h"
#include "checkpoints/ui/finder_tool.h"
#include "editor/control/framed_editor.h"
#include "interfaces/ProbewrightHost.h"
#include "interfaces/pwWebTesting.h"
#include "platform/com/comptr.h"
#include "platform/ui/forms/form_kinds.h"

namespace pw::checkpoints {

// The host's service that sets an editor up for a file type (highlighting and settings).
inline constexpr GUID kEditorSetupService = {
    0xEBCD6A0A, 0xCFD7, 0x4D2D, {0x8C, 0xBF, 0xBF, 0x7A, 0x94, 0xD5, 0x9C, 0xDC}};

inline constexpr const char16_t* kCmpUpdateQuestion = u"Do you want to update the checkpoint from \r\n%s?";
inline constexpr const char16_t* kCmpSearchingStatus = u"Searching for %s...";
inline constexpr const char16_t* kCmpUpdatedText = u"The checkpoint has been updated successfully.";
inline constexpr const char16_t* kCmpPageNotOpenText =
    u"The following page has not been opened:\r\n\r\n%s\r\n\r\nPlease open it or choose another page.";

class TWebCmpEditorForm : public forms::TForm {
 public:
  explicit TWebCmpEditorForm(TComponent* owner);
  ~TWebCmpEditorForm() override;

  void Setup(IcvBaseManager* site, IUnknown* item);
  // The object picked on screen; nil when the pick was cancelled.
  using TNodePicker = std::function<ComPtr<IpwSysNode>(IcvBaseManager*)>;
  void SetPicker(TNodePicker picker) { picker_ = std::move(picker); }
  // The finder tool's pick event (Cancelled: nothing happens).
  void FinderPick(bool cancelled);
  forms::TSpeedButton* FinderButton() const { return finder_.button; }
  void Load();
  void Save();
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }
  void ShowDamage(const WideString& text, const std::optional<TWebCmpData>& fields);
  const WideString& Damage() const { return damage_; }
  bool Loading() const { return loading_; }

  // The host's edit commands on the code editor's text.
  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  bool HasSelection() const;
  void SelectAll();
  bool CanSelectAll() const;
  void ClearSelection();
  // The selected text: edURL's when it has the focus, else the code editor's.
  WideString SelectedText();
  void ReplaceSelection(const WideString& text);
  // Whether the code editor accepts input: its window exists and it is not read-only.
  bool EditorAcceptsInput() const;
  // The editor's text with the kept line breaks (what Save writes).
  WideString EditorText() const;
  // The same text made straight into a BSTR (what the element's setter takes).
  BString EditorTextBstr() const;

  // The events of the form's controls.
  void cbCmpHTMLClick();
  void cbModePropertiesChange();
  void btnUpdateClick();
  void cxPageControlChange();
  void edHTMLPropertiesChange(std::uint16_t flags);

  // The temporary file of the page the HTML tab shows (empty: none).
  const std::string& TempFile() const { return tempFile_; }
  TcvAssistantBrowser* Browser() const { return browser_.get(); }
  editor::TcxFramedEditor* FramedEditor() const { return edHTML; }
  editor::TcvEditor& CodeEditor() const { return edHTML->Editor(); }

  // Told when a refused change turns the form read-only.
  std::function<void()> OnReadOnly;
  // Called around each write (the editor keeps its change refresh away while it writes).
  std::function<void(bool saving)> OnSaving;

  forms::TPanel* Panel3 = nullptr;
  forms::TLabel* Label1 = nullptr;
  forms::TMaskEdit* edURL = nullptr;
  forms::TPanel* pnlPickup = nullptr;
  forms::TPanel* Panel1 = nullptr;
  forms::TLabel* Label2 = nullptr;
  forms::TComboBox* cbMode = nullptr;
  forms::TCheckBox* cbCmpLinks = nullptr;
  forms::TCheckBox* cbCmpImages = nullptr;
  forms::TCheckBox* cbCmpInputs = nullptr;
  forms::TCheckBox* cbRawRetrieval = nullptr;
  forms::TButton* btnUpdate = nullptr;
  forms::TPageControl* cxPageControl = nullptr;
  forms::TTabSheet* tsSource = nullptr;
  forms::TTabSheet* tsHTML = nullptr;
  editor::TcxFramedEditor* edHTML = nullptr;

 private:
  // Runs an event's handler; an error it raises goes to the messenger.
  void Guarded(const std::function<void()>& handler);
  void SetupEditor();
  void UpdateControls();
  std::int32_t ModeOfControls() const;
  void ShowMode(std::int32_t mode);
  // Puts a text into the editor, kept for its line breaks (a BSTR as it came, without a copy).
  void SetEditorText(WideString text);
  void SetEditorText(BString text);
  void LoadKeptText();
  // The editor's lines joined under the plan, made straight into a BSTR.
  BString BstrOf(const TKeptLineBreaks::TPlan& plan, std::int32_t count, const TKeptLineBreaks::TLineAt& lines) const;
  void RenderHtml();
  void DeleteTempFile();
  void FormShow();

  ComPtr<IcvBaseManager> site_;
  ComPtr<IUnknown> item_;
  bool loading_ = false;
  bool readOnly_ = false;
  WideString damage_;  // what is wrong with a damaged element (empty: nothing)
  std::string tempFile_;
  std::unique_ptr<TcvAssistantBrowser> browser_;
  WideString pendingPage_;
  // The breaks of the text last put into the editor or written.
  TKeptLineBreaks breaks_;
  TFinderTool finder_;
  TNodePicker picker_;
};

// The width the mode list needs to show its longest item whole in its font
// (TComboBox::ItemsWidth); 0 while `window` has no window. FormShow widens the right panel, the
// list and the server box by what is missing.
std::int32_t CmpModeListWidth(forms::TComboBox& list, forms::TWinControl& window);

// The value Mode stores for a list index and the three boxes (links, images, inputs).
std::int32_t CmpModeOf(std::int32_t index, bool links, bool images, bool inputs);
// The list index a stored Mode shows.
std::int32_t CmpModeIndex(std::int32_t mode);

}  // namespace pw::checkpoints
