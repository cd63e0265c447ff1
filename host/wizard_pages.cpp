#include "host/wizard_pages.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "host/wizard_store.h"
#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/control_value.h"
#include "platform/ui/forms/form_kinds.h"

namespace pw::host {

using namespace forms;

namespace {

constexpr std::int32_t kMargin = 12, kLabelWidth = 120, kRowGap = 8;

// The layout of a table setting by its columns.
enum class TableLayout { List, CheckList, GroupedList, Tree, Grid };

TableLayout LayoutOf(const std::vector<TSetting::Column>& columns) {
  if (columns.size() == 1 && columns[0].kind == 5) return TableLayout::List;
  if (columns.size() == 2 && columns[0].kind == 1 && columns[1].kind == 5) return TableLayout::CheckList;
  if (columns.size() >= 4 && columns[0].name == u"__Text__") return TableLayout::GroupedList;
  if (columns.size() >= 3 && columns[0].name == u"__Parent_Idx__") return TableLayout::Tree;
  return TableLayout::Grid;
}

WideString CellText(const OleVariant& v) {
  if (v.Get().vt == VT_EMPTY || v.Get().vt == VT_NULL) return u"";
  if (v.Get().vt == VT_BOOL) return v.AsBool() ? u"True" : u"False";
  return v.AsString();
}

std::int32_t CurrentRow(TSetting* s) {
  std::int32_t row = -1;
  SafeCallCheck(s->GetCurrentRow(&row));
  return row;
}

// A cell typed by the user, as the column's kind takes it.
OleVariant TypedCell(std::int32_t kind, const WideString& text) {
  if (kind == 1) return OleVariant(SameTextIgnoringCase(text, u"True") || text == u"1");
  if (kind == 2) {
    const std::string t = WideToUtf8(text);
    try {
      return OleVariant(static_cast<std::int32_t>(std::stol(t)));
    } catch (const std::exception&) {
      return OleVariant(text);
    }
  }
  return OleVariant(text);
}

// An edit of a number setting: the value goes to the setting when Enter is pressed or the edit
// loses the focus (a number half typed would otherwise reach the setting digit by digit).
class TNumberEdit final : public TEdit {
 public:
  using TEdit::TEdit;
  std::function<void()> Commit;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    if (message == 0x0087 /* WM_GETDLGCODE */ && wParam == VK_RETURN) {
      result = DLGC_WANTALLKEYS;  // Enter gives the value; it does not press the default button
      return;
    }
    TEdit::WndProc(message, wParam, lParam, result);
    if ((message == WM_KEYDOWN && wParam == VK_RETURN) || message == WM_KILLFOCUS)
      if (Commit) Commit();
  }
};

// A grouped list: each row with its icon (the table's bitmap handle, drawn at 32 x 32 at the
// row's left; a row without one keeps the place empty) and its "text - notes" line.
class TGroupedListBox final : public TListBox {
 public:
  explicit TGroupedListBox(TComponent* owner) : TListBox(owner) { itemHeight_ = minItemHeight_ = kIconSize + 4; }
  static constexpr std::int32_t kIconSize = 32;
  std::vector<HBITMAP> icons;  // per row; 0: none (the table keeps the bitmaps)

 protected:
  std::int32_t TextLeft() const override { return kIconSize + 6; }
  void PaintItemExtra(TCanvas& canvas, std::int32_t index, const RECT& row) override {
    const HBITMAP icon = static_cast<std::size_t>(index) < icons.size() ? icons[static_cast<std::size_t>(index)] : 0;
    const auto pixels = icon ? BitmapPixels(icon) : nullptr;
    if (!pixels) return;
    // Pixel by pixel: the context is the list's window, which takes no copy of a bitmap.
    const std::int32_t w = std::min(pixels->width(), kIconSize), h = std::min(pixels->height(), kIconSize);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x)
        SetPixel(canvas.Handle(), 2 + x, row.top + 2 + y, ArgbToColorRef(pixels->GetPixel(x, y)));
  }
};

// The panel of a page window: scrolls when the page's parameters do not fit (never under the
// frame's buttons), shows whole rows only (a row the bottom edge would cut waits for the page to
// scroll) and tells when its size changes (its frame was resized).
class TPagePanel final : public TScrollBox {
 public:
  explicit TPagePanel(TComponent* owner) : TScrollBox(owner) { SetWholeRows(true); }
  std::function<void()> Resized;
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override {
    const bool changed = width != Width() || height != Height();
    TScrollBox::SetBounds(left, top, width, height);
    if (changed) UpdateScrollRange();
    if (changed && Resized) Resized();
  }
};

template <class T>
T* Make(TWinControl* parent, const WideString& name, std::int32_t l, std::int32_t t, std::int32_t w, std::int32_t h) {
  auto* c = new T(parent);
  c->SetName(name);
  c->SetBounds(l, t, w, h);
  c->SetParent(parent);
  return c;
}

// The control the user changed last on a page (nil: none yet): what the page keeps in view when
// a message beside a parameter moves the rows below it.
using TInUse = std::shared_ptr<TControl*>;

// Notes a control as in use when the user changed it (it has the focus; a program's change of a
// control elsewhere is no use of it).
void NoteUse(const TInUse& inUse, TWinControl* control) {
  if (control->Focused()) *inUse = control;
}

TWinControl* RenderTable(TWinControl* parent, const ComPtr<TSetting>& s, std::int32_t left, std::int32_t top,
                         std::int32_t width, std::int32_t& height, const TInUse& inUse) {
  const auto columns = s->Columns();
  const auto rows = s->Rows();
  auto cell = [&](std::size_t row, std::size_t col) {
    return row < rows.size() && col < rows[row].size() ? rows[row][col] : OleVariant();
  };
  const std::int32_t shown = std::clamp(static_cast<std::int32_t>(rows.size()), 3, 6);
  height = shown * (LayoutOf(columns) == TableLayout::GroupedList ? TGroupedListBox::kIconSize + 4 : 16) + 4;
  TSetting* setting = s.Get();
  switch (LayoutOf(columns)) {
    case TableLayout::CheckList: {
      // One check box per row, its caption whole: a panel named by the setting's caption holding
      // check boxes named by their captions; a click sets the row's check.
      constexpr std::int32_t kBoxHeight = 17, kBoxGap = 2;
      const auto count = static_cast<std::int32_t>(rows.size());
      height = std::max(count, 1) * (kBoxHeight + kBoxGap);
      auto* panel = Make<TPanel>(parent, s->Caption(), left, top, width, height);
      panel->SetBevelOuter(TBevelCut::bvNone);
      for (std::int32_t r = 0; r < count; ++r) {
        const WideString caption = CellText(cell(static_cast<std::size_t>(r), 1));
        auto* box = Make<TCheckBox>(panel, caption, 0, r * (kBoxHeight + kBoxGap), width, kBoxHeight);
        box->SetAnchors(akLeft | akTop | akRight);
        box->SetCaption(caption);
        const OleVariant v = cell(static_cast<std::size_t>(r), 0);
        box->SetChecked(v.Get().vt != VT_EMPTY && v.AsBool());
        box->OnClick = [box, s, r, inUse](TObject*) {
          NoteUse(inUse, box);
          OleVariant now;
          SafeCallCheck(s->GetCell(0, r, now.Ptr()));
          const bool checked = now.Get().vt != VT_EMPTY && now.AsBool();
          if (checked != box->Checked()) SafeCallCheck(s->SetCell(0, r, OleVariant(box->Checked()).Get()));
        };
      }
      return panel;
    }
    case TableLayout::List:
    case TableLayout::GroupedList:
    case TableLayout::Tree: {
      const TableLayout layout = LayoutOf(columns);
      std::vector<WideString> items;
      std::vector<HBITMAP> icons;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        WideString line = CellText(cell(r, 0));
        if (layout == TableLayout::GroupedList) {
          const WideString notes = CellText(cell(r, 1));
          if (!notes.empty()) line += u" - " + notes;
          const OleVariant icon = cell(r, 2);
          icons.push_back(icon.Get().vt == VT_EMPTY ? 0 : static_cast<HBITMAP>(icon.AsInt()));
        } else if (layout == TableLayout::Tree) {
          // Depth by the parent indexes (a parent index that does not lead up ends the walk).
          std::int32_t depth = 0;
          OleVariant parentCell = cell(r, 0);
          for (std::size_t guard = 0; guard < rows.size() && parentCell.Get().vt != VT_EMPTY; ++guard) {
            const std::int32_t p = parentCell.AsInt();
            if (p < 0 || static_cast<std::size_t>(p) >= rows.size()) break;
            ++depth;
            parentCell = cell(static_cast<std::size_t>(p), 0);
          }
          line = WideString(static_cast<std::size_t>(depth) * 2, u' ') + CellText(cell(r, 3));
        }
        items.push_back(line);
      }
      TListBox* list;
      if (layout == TableLayout::GroupedList) {
        auto* grouped = Make<TGroupedListBox>(parent, s->Caption(), left, top, width, height);
        grouped->icons = std::move(icons);
        list = grouped;
      } else {
        list = Make<TListBox>(parent, s->Caption(), left, top, width, height);
      }
      list->SetItems(std::move(items));
      list->SetItemIndex(CurrentRow(setting));
      list->OnClick = [list, s, inUse](TObject*) {
        NoteUse(inUse, list);
        s->ChooseRow(list->ItemIndex());
      };
      return list;
    }
    case TableLayout::Grid: {
      auto* grid = Make<TStringGrid>(parent, s->Caption(), left, top, width, height);
      height = std::clamp(static_cast<std::int32_t>(rows.size()), 1, 6) * grid->DefaultRowHeight() + 4;
      grid->SetBounds(left, top, width, height);
      grid->SetFixedCols(0);
      grid->SetFixedRows(0);
      grid->SetColCount(std::max<std::int32_t>(1, static_cast<std::int32_t>(columns.size())));
      grid->SetRowCount(std::max<std::int32_t>(1, static_cast<std::int32_t>(rows.size())));
      grid->SetEditing(true);
      for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c)
          grid->SetCells(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), CellText(cell(r, c)));
      grid->OnSetEditText = [grid, s, columns, inUse](TObject*, std::int32_t col, std::int32_t row,
                                                      const WideString& value) {
        NoteUse(inUse, grid);
        if (col < 0 || static_cast<std::size_t>(col) >= columns.size()) return;
        std::int32_t count = 0;
        SafeCallCheck(s->GetRowCount(&count));
        if (row < 0 || row >= count) return;
        SafeCallCheck(s->SetCell(col, row, TypedCell(columns[static_cast<std::size_t>(col)].kind, value).Get()));
      };
      return grid;
    }
  }
  return nullptr;
}

}  // namespace

TWinControl* RenderSettings(TWinControl* parent, const std::vector<ComPtr<TSetting>>& settings, bool showHidden) {
  TWinControl* first = nullptr;
  const TInUse inUse = std::make_shared<TControl*>(nullptr);
  std::int32_t top = kMargin;
  const std::int32_t width = std::max(parent->ClientRect().right, 200);
  const std::int32_t fieldLeft = kMargin + kLabelWidth, fieldWidth = std::max(width - fieldLeft - kMargin, 60);
  std::int32_t index = 0;
  for (const auto& s : settings) {
    if (!s->Visible() && !showHidden) continue;
    ++index;
    TWinControl* control = nullptr;
    std::int32_t height = 21;
    const OleVariant value = s->CurrentValue();
    // Shows (or, empty, hides) the parameter's error text; set below.
    auto errorShow = std::make_shared<std::function<void(const WideString&)>>();
    if (s->Kind() == 1) {
      // A radio button when the setting is one of an exclusive group.
      auto* box = s->Radio() ? Make<TRadioButton>(parent, s->Caption(), kMargin, top, width - 2 * kMargin, 17)
                             : Make<TCheckBox>(parent, s->Caption(), kMargin, top, width - 2 * kMargin, 17);
      box->SetCaption(s->Caption());
      box->SetChecked(value.Get().vt != VT_EMPTY && value.AsBool());
      box->OnClick = [box, s, inUse](TObject*) {
        NoteUse(inUse, box);
        SafeCallCheck(s->put_Value(OleVariant(box->Checked()).Get()));
      };
      control = box;
      height = 17;
    } else {
      auto* label = Make<TLabel>(parent, u"lab_Setting" + Utf8ToWide(std::to_string(index)), kMargin, top + 3,
                                 kLabelWidth - 4, 16);
      label->SetCaption(s->Caption());
      if (s->Kind() == 6) {
        control = RenderTable(parent, s, fieldLeft, top, fieldWidth, height, inUse);
      } else if (s->Kind() == 5) {
        auto* edit = Make<TEdit>(parent, s->Caption(), fieldLeft, top, fieldWidth, 21);
        edit->SetText(CellText(value));
        // A text the program fills (read-only flag) is shown, never typed into.
        edit->SetReadOnly(s->ReadOnly());
        edit->OnChange = [edit, s, inUse](TObject*) {
          NoteUse(inUse, edit);
          if (!edit->ReadOnly()) SafeCallCheck(s->put_Value(OleVariant(edit->Text()).Get()));
        };
        control = edit;
      } else if (auto held = s->Kind() == kSettingInteger ? ControlOfValue(value.Get()) : nullptr) {
        // A control of the setting's owner: shown itself in the field's place, borrowed while the
        // page shows (ReturnBorrowedControls gives it back).
        TWinControl* c = held->Control();
        c->SetParent(nullptr);
        c->SetBounds(fieldLeft, top, fieldWidth, c->Height());
        c->SetParent(parent);
        height = c->Height();
        control = c;
      } else if (s->Kind() >= 2 && s->Kind() <= 4) {
        auto* edit = Make<TNumberEdit>(parent, s->Caption(), fieldLeft, top, fieldWidth, 21);
        edit->SetText(CellText(value));
        const std::int32_t kind = s->Kind();
        edit->Commit = [edit, s, kind, errorShow, inUse] {
          *inUse = edit;  // committed by the user's Enter or leaving it
          // Input the setting cannot take (no number, or outside its limits) is refused beside the
          // parameter and the edit shows the setting's value again; taken input hides that text.
          auto show = [&](const WideString& why) {
            if (*errorShow) (*errorShow)(why);
          };
          const WideString text = edit->Text();
          OleVariant typed;
          try {
            const std::string t = WideToUtf8(text);
            std::size_t used = 0;
            if (kind == 4) typed = OleVariant(std::stod(t, &used));
            else if (kind == 3) typed = OleVariant::Of(VT_I8, std::stoll(t, &used));
            else typed = OleVariant(static_cast<std::int32_t>(std::stoi(t, &used)));
            if (used != t.size()) throw std::invalid_argument("trailing text");
          } catch (const std::exception&) {
            show(u"Not a number: " + text);
            edit->SetText(CellText(s->CurrentValue()));
            return;
          }
          try {
            if (s->CurrentValue().AsString() != typed.AsString()) SafeCallCheck(s->put_Value(typed.Get()));
            show(u"");
          } catch (const Exception& e) {
            show(e.Message());
            edit->SetText(CellText(s->CurrentValue()));
          }
        };
        control = edit;
      }
    }
    if (control) {
      // The field keeps its right margin when the page's width changes (the frame resized, the
      // "Customize Wizard" panel opened beside the page, a scroll bar come).
      control->SetAnchors(akLeft | akTop | akRight);
      // The control follows the setting: its enabled state, and the value a program sets while
      // the page shows (a check box's state, an edit's text, a list's selection).
      control->SetEnabled(s->Enabled());
      const std::int32_t kind = s->Kind();
      TSetting* setting = s.Get();
      s->SetStateDisplay(parent, [control, setting, kind] {
        control->SetEnabled(setting->Enabled());
        const OleVariant now = setting->CurrentValue();
        if (kind == 1) {
          if (auto* box = dynamic_cast<TCheckBox*>(control)) {
            const bool checked = now.Get().vt != VT_EMPTY && now.AsBool();
            if (box->Checked() != checked) box->SetChecked(checked);
          }
        } else if (kind >= 2 && kind <= 5) {
          // A text, or a number the setting took otherwise than typed (clamped, refused).
          if (auto* edit = dynamic_cast<TEdit*>(control); edit && edit->Text() != CellText(now))
            edit->SetText(CellText(now));
        } else if (kind == 6) {
          if (auto* list = dynamic_cast<TListBox*>(control); list && list->ItemIndex() != CurrentRow(setting))
            list->SetItemIndex(CurrentRow(setting));
          // A check list's boxes follow the rows' checks.
          if (auto* panel = dynamic_cast<TPanel*>(control);
              panel && LayoutOf(setting->Columns()) == TableLayout::CheckList) {
            const auto rows = setting->Rows();
            for (std::int32_t i = 0; i < panel->ControlCount(); ++i)
              if (auto* box = dynamic_cast<TCheckBox*>(panel->Controls(i));
                  box && static_cast<std::size_t>(i) < rows.size() && !rows[static_cast<std::size_t>(i)].empty()) {
                const OleVariant& v = rows[static_cast<std::size_t>(i)][0];
                const bool checked = v.Get().vt != VT_EMPTY && v.AsBool();
                if (box->Checked() != checked) box->SetChecked(checked);
              }
          }
        }
      });
    }
    if (control && !first) first = control;
    // What is wrong with the parameter shows beside it, in the caption column below the caption,
    // wrapped; a text longer than the row moves the rows below down by what it needs more.
    const bool box = s->Kind() == 1;
    const std::int32_t errorTop = box ? top : top + 19, errorLeft = box ? width - kMargin - kLabelWidth : kMargin;
    const std::int32_t rowHeight = std::max(height, box ? height : 34);
    auto* error = Make<TLabel>(parent, u"err_Setting" + Utf8ToWide(std::to_string(index)), errorLeft, errorTop,
                               kLabelWidth - 4, 14);
    error->Font().SetColor(0x0000C0);
    error->SetWordWrap(true);
    error->SetVisible(false);
    if (box) error->SetAnchors(akTop | akRight);  // beside the box, at the page's right
    auto show = [error, parent, inUse, below = top + rowHeight + kRowGap - errorTop,
                 moved = std::make_shared<std::int32_t>(0)](const WideString& text) {
      error->SetCaption(text);
      error->SetHint(text);
      error->SetVisible(!text.empty());
      const std::int32_t needed = text.empty() ? 14 : std::max(error->TextHeightFor(error->Width()), 14);
      error->SetBounds(error->Left(), error->Top(), error->Width(), needed);
      // The rows below this one: moved by what the text needs beyond the row.
      const std::int32_t excess = std::max(error->Top() + needed + kRowGap - (error->Top() + below), 0);
      const std::int32_t delta = excess - *moved;
      if (delta == 0) return;
      const std::int32_t rowEnd = error->Top() + below + *moved;
      for (std::int32_t i = 0; i < parent->ControlCount(); ++i)
        if (TControl* c = parent->Controls(i); c != error && c->Top() >= rowEnd)
          c->SetBounds(c->Left(), c->Top() + delta, c->Width(), c->Height());
      *moved = excess;
      if (auto* scrolling = dynamic_cast<TScrollBox*>(parent)) scrolling->UpdateScrollRange();
      // The control the user was at stays in view (a box ticked below the message moved with it).
      if (*inUse) ScrollControlIntoView(*inUse);
    };
    *errorShow = show;
    s->SetErrorDisplay(parent, show);
    top += rowHeight + kRowGap;
  }
  return first;
}

void ReturnBorrowedControls(TWinControl* parent) {
  if (!parent) return;
  std::vector<TControl*> borrowed;
  for (std::int32_t i = 0; i < parent->ControlCount(); ++i)
    if (TControl* c = parent->Controls(i); c->Owner() != parent) borrowed.push_back(c);
  for (TControl* c : borrowed) {
    if (TCustomForm* f = c->Form()) f->ControlGone(c);
    c->SetParent(nullptr);
  }
}

// ---- Page windows ---------------------------------------------------------------------------------

class TWizardPageWindow final : public Implements<ComObject, IcvRTDDWindowProvider> {
 public:
  TWizardPageWindow(TWizardWindowService* service, TWinControl* host, std::int32_t number)
      : service_(service), host_(host), number_(number) {}
  ~TWizardPageWindow() override {
    Drop();
    if (service_) service_->PageGone(this);
  }

  TCustomForm* Form() const { return panel_ ? panel_->Form() : nullptr; }

  HRESULT SetEvents(IcvRTDDWindowProviderEvents* events) override {
    events_ = events;
    Record(events ? "SetEvents" : "SetEvents nil");
    return S_OK;
  }
  HRESULT SetHelpContext(std::int32_t context) override {
    Record("SetHelpContext " + std::to_string(context));
    return S_OK;
  }
  HRESULT Load(VARIANT* value, IUnknown*, IUnknown* items) override {
    return SafeCall([&] {
      const OleVariant v = value ? OleVariant(*value) : OleVariant();
      Record("Load " + WideToUtf8(v.AsString()));
      if (!host_ || !service_) return;
      const auto page = GuidFromString(std::u16string_view(v.AsString()));
      if (!page) throw EOleSysError(u"A page value is the group's key", E_INVALIDARG);
      (void)items;
      Drop();
      auto* panel = new TPagePanel(nullptr);  // the page window's own: freed by Unload or with the window
      panel_ = panel;
      panel_->SetName(u"PageWindow");
      panel_->SetBevelOuter(TBevelCut::bvNone);
      panel_->SetBounds(0, 0, host_->ClientRect().right, host_->ClientRect().bottom);
      panel_->SetAlign(TAlign::alClient);
      panel_->SetParent(host_);
      std::vector<ComPtr<TSetting>> settings;
      if (service_->Settings()) settings = service_->Settings()->PageSettings(*page);
      // A wizard page shows every parameter of its page: the parameter records register their
      // settings with the visibility argument False (the records' flag), which holds for the
      // options pages, not for a wizard's own page.
      focus_ = RenderSettings(panel_, settings, true);
      panel->UpdateScrollRange();
      shown_ = settings;
      // A page whose frame changed size asks the frame to store its parameters.
      panel->Resized = [this] {
        if (events_) (void)events_->SaveRequested(0, 0);
      };
    });
  }
  HRESULT IsModified(VARIANT_BOOL* modified) override {
    Record("IsModified");
    return SafeCall([&] { SetOutBool(modified, false); });
  }
  HRESULT Apply(std::int32_t flags) override {
    Record("Apply " + std::to_string(flags));
    return S_OK;
  }
  HRESULT Unload() override {
    Record("Unload");
    Drop();
    return S_OK;
  }
  HRESULT FocusWindow(std::int32_t* window) override {
    Record("FocusWindow");
    return SafeCall([&] {
      // A borrowed control may have been freed by its owner meanwhile: only a control still on
      // the page is answered.
      const bool onPage = focus_ && panel_ && [&] {
        for (std::int32_t i = 0; i < panel_->ControlCount(); ++i)
          if (panel_->Controls(i) == focus_) return true;
        return false;
      }();
      SetOutValue(window, onPage ? static_cast<std::int32_t>(focus_->Handle()) : 0);
    });
  }
  HRESULT CanLeave(VARIANT_BOOL* result) override {
    Record("CanLeave");
    return SafeCall([&] { SetOutBool(result, service_ && service_->CanLeaveAnswer()); });
  }
  HRESULT SetAutoSize(std::int32_t value) override {
    Record("SetAutoSize " + std::to_string(value));
    return S_OK;
  }
  // clang-format off
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(8) PW_HOST_RESERVED(9)
  PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(14) PW_HOST_RESERVED(17)
  PW_HOST_RESERVED(18) PW_HOST_RESERVED(19) PW_HOST_RESERVED(21) PW_HOST_RESERVED(22)
      // clang-format on

      void Detach() {
    service_ = nullptr;
    Drop();
  }

 private:
  void Record(const std::string& what) {
    if (service_) service_->Record("page " + std::to_string(number_) + ": " + what);
  }
  void Drop() {
    for (const auto& s : shown_) {
      s->ClearErrorDisplay(panel_);
      s->ClearStateDisplay(panel_);
    }
    shown_.clear();
    ReturnBorrowedControls(panel_);
    delete panel_;
    panel_ = nullptr;
    focus_ = nullptr;
  }
  TWizardWindowService* service_;
  TWinControl* host_;
  std::int32_t number_;
  TPanel* panel_ = nullptr;
  TWinControl* focus_ = nullptr;
  std::vector<ComPtr<TSetting>> shown_;  // the settings whose errors the page shows
  ComPtr<IcvRTDDWindowProviderEvents> events_;
};

TWizardWindowService::~TWizardWindowService() { Shutdown(); }

void TWizardWindowService::Shutdown() {
  auto pages = std::move(pages_);
  pages_.clear();
  for (auto* p : pages) p->Detach();
  for (auto& panel : panels_) {
    for (const auto& s : panel.settings) {
      s->ClearErrorDisplay(panel.body);
      s->ClearStateDisplay(panel.body);
    }
    ReturnBorrowedControls(panel.body);
    delete panel.control;
  }
  panels_.clear();
  settings_ = nullptr;
}

TCustomForm* TWizardWindowService::PageForm() const {
  for (auto it = pages_.rbegin(); it != pages_.rend(); ++it)
    if (TCustomForm* f = (*it)->Form()) return f;
  return nullptr;
}

void TWizardWindowService::PageGone(TWizardPageWindow* page) { std::erase(pages_, page); }

HRESULT TWizardWindowService::CreateWindow(IcvRTDDHandleProvider* place, IcvRTDDWindowProvider** window) {
  return SafeCall([&] {
    CheckOut(window);
    if (!place) throw EOleSysError(u"Invalid pointer", E_POINTER);
    std::int32_t flag = 0;
    const auto handle = static_cast<HWND>(place->GetHostWindow(&flag));
    TWinControl* host = FindControl(handle);
    if (!host) throw EOleSysError(u"The page's place is no window of the form model", E_INVALIDARG);
    const std::int32_t number = nextPage_++;
    calls_.push_back("CreateWindow " + std::to_string(number) + " flag " + std::to_string(flag));
    auto page = MakeObject<TWizardPageWindow>(this, host, number);
    pages_.push_back(page.Get());
    SetOut(window, ComPtr<IcvRTDDWindowProvider>(page.Get()));
  });
}

HRESULT TWizardWindowService::OpenSettingsPanel(const GUID& panelKey, IUnknown* items, std::int32_t, std::int32_t,
                                                BSTR caption, std::int32_t, std::int32_t, std::int32_t* cookie) {
  return SafeCall([&] {
    CheckOut(cookie);
    Panel panel{nextCookie_++, WideString(BstrView(caption)), {}, nullptr, nullptr, {}};
    std::vector<ComPtr<TSetting>> settings;
    if (auto container = QueryAs<IpwSettingsItemContainer>(items)) {
      std::int32_t count = 0;
      SafeCallCheck(container->GetCount(&count));
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        SafeCallCheck(container->GetItem(i, item.Put()));
        auto setting = QueryAs<IpwSettingsItem>(item.Get());
        GUID key{};
        if (setting) SafeCallCheck(setting->GetKey(&key));
        if (auto s = settings_ ? settings_->FindSetting(key) : nullptr) {
          panel.items.push_back(s->Caption());
          settings.push_back(s);
        }
      }
    }
    calls_.push_back("OpenSettingsPanel " + WideToUtf8(GuidToWideString(panelKey)) + " \"" + WideToUtf8(panel.caption) +
                     "\" " + std::to_string(panel.items.size()) + " items");
    if (TCustomForm* form = PageForm()) {
      auto* p = new TPanel(nullptr);  // the service's own: freed by CloseSettingsPanel or Shutdown
      p->SetName(u"SettingsPanel");
      p->SetBounds(form->ClientRect().right - 220, 0, 220, form->ClientRect().bottom);
      p->SetAlign(TAlign::alRight);
      p->SetParent(form);
      auto* title = new TLabel(p);
      title->SetName(u"lab_PanelCaption");
      title->SetBounds(8, 4, 200, 16);
      title->SetCaption(panel.caption);
      title->SetParent(p);
      auto* body = new TPanel(p);
      body->SetName(u"SettingsPanelItems");
      body->SetBevelOuter(TBevelCut::bvNone);
      body->SetBounds(0, 22, 220, p->ClientRect().bottom - 22);
      body->SetParent(p);
      RenderSettings(body, settings);
      panel.control = p;
      panel.body = body;
      panel.settings = settings;
    }
    *cookie = panel.cookie;
    panels_.push_back(std::move(panel));
  });
}

HRESULT TWizardWindowService::CloseSettingsPanel(std::int32_t cookie) {
  return SafeCall([&] {
    auto at = std::find_if(panels_.begin(), panels_.end(), [&](const Panel& p) { return p.cookie == cookie; });
    if (at == panels_.end()) throw EOleSysError(u"No settings panel has this cookie", E_INVALIDARG);
    calls_.push_back("CloseSettingsPanel " + std::to_string(cookie));
    for (const auto& s : at->settings) {
      s->ClearErrorDisplay(at->body);
      s->ClearStateDisplay(at->body);
    }
    ReturnBorrowedControls(at->body);
    delete at->control;
    panels_.erase(at);
  });
}

}  // namespace pw::host
