/*
 * Gives scripts late-bound access to one form control. MemberId turns a name into a numeric id and
 * Invoke then acts on that id: the low ids are the built-in members, and ids from 100 up index the
 * property list taken at construction. Work that can raise runs inside SafeCall, so a C++
 * exception becomes a result code before it reaches the script engine. A child control comes back
 * wrapped in another object of the same kind, so calls can be chained.
 */
#include "host/ui/form_automation.h"

#include <fstream>

#include "graphics/png.h"
#include "host/ui/ui_runner.h"
#include "platform/automation/bstr.h"
#include "platform/automation/dispatch_call.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/automation/variant.h"
#include "platform/com/errorinfo.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_component.h"
#include "platform/rtl/strings.h"
#include "platform/kernel/atomic_file.h"

namespace pw::uihost {

namespace {

using namespace forms;

// Property p of the list has the id 100 + p, so a new built-in member must take an id below 100.
constexpr DISPID kControl = 1, kClick = 2, kSavePicture = 3, kFirstProperty = 100;

class TControlAutomation final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  // The list is read once and not changed afterwards, which keeps each id handed out by MemberId
  // on the same entry.
  explicit TControlAutomation(TControl& control) : control_(control) { control_.PublishedProperties(props_); }

  DISPID MemberId(WideStringView name) override {
    // The built-in names are tested first, so they hide a published property of the same name.
    if (SameTextIgnoringCase(name, u"Control")) return kControl;
    if (SameTextIgnoringCase(name, u"Click")) return kClick;
    if (SameTextIgnoringCase(name, u"SavePicture")) return kSavePicture;
    DISPID id = DISPID_UNKNOWN;  // the last property of the name, as the list is read
    for (std::size_t p = 0; p < props_.Items().size(); ++p)
      if (SameTextIgnoringCase(Utf8ToWide(props_.Items()[p].Name), name)) id = kFirstProperty + static_cast<DISPID>(p);
    return id;
  }

  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    const std::uint32_t argc = params ? params->cArgs : 0;
    // Automation passes arguments last first: of three arguments, argument 0 is rgvarg[2].
    auto arg = [&](std::uint32_t i) -> const VARIANT& { return params->rgvarg[argc - 1 - i]; };
    // Converts into a local variant, so the caller's argument stays as it was; a null BSTR counts
    // as an empty text.
    auto text = [&](std::uint32_t i) {
      OleVariant v;
      if (Failed(VariantChangeType(v.Ptr(), &arg(i), 0, VT_BSTR)))
        throw EOleSysError(u"The value does not convert to the property's kind.", DISP_E_TYPEMISMATCH);
      return WideString(v.Ptr()->bstrVal ? v.Ptr()->bstrVal : u"");
    };
    // Methods read as properties answer as methods (a script engine then calls them): Control and
    // SavePicture need their argument, Click runs only when called.
    if ((id == kControl || id == kSavePicture) && argc != 1) return DISP_E_BADPARAMCOUNT;
    if (id == kClick && !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    // From here on failures are raised as exceptions and end in FailedCall; the two checks above
    // return their plain codes without touching excepInfo.
    const HRESULT hr = SafeCall([&] {
      // A control freed meanwhile (its form closed) is compared, never used.
      if (!IsLiveComponent(&control_)) throw Exception(u"The control is gone: its form was closed.");
      switch (id) {
        case kControl: {
          if (argc != 1) throw EOleSysError(u"The member takes one argument.", DISP_E_BADPARAMCOUNT);
          const WideString name = text(0);
          auto* parent = dynamic_cast<TWinControl*>(&control_);
          TControl* found = FindChildControl(parent, name);
          if (!found) throw Exception(u"There is no control named \"" + name + u"\".");
          ComPtr<IDispatch> child = MakeControlAutomation(*found);
          // Detach hands the reference to the variant, so whoever clears the variant releases the
          // child object. Without a result pointer the ComPtr drops it again.
          if (result) {
            VariantClear(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = child.Detach();
          }
          return;
        }
        case kClick: {
          if (!control_.Showing()) throw Exception(u"The control \"" + control_.Name() + u"\" is hidden.");
          if (!control_.InputEnabled()) throw Exception(u"The control \"" + control_.Name() + u"\" is disabled.");
          const RECT r = control_.ScreenRect();
          // Press and release share one point: with left 100 and a width of 80 the click lands at
          // x = 140.
          const POINT centre{r.left + r.Width() / 2, r.top + r.Height() / 2};
          MouseInput(MouseAction::LeftDown, centre);
          MouseInput(MouseAction::LeftUp, centre);
          UiRunner::Pump();
          return;
        }
        case kSavePicture: {
          if (argc != 1) throw EOleSysError(u"The member takes one argument.", DISP_E_BADPARAMCOUNT);
          const std::string file = WideToUtf8(text(0));
          auto* w = dynamic_cast<TWinControl*>(&control_);
          // A control that is not a TWinControl is captured through its parent's window, or with
          // handle 0 when it has no parent.
          HWND h = w ? w->Handle() : (control_.Parent() ? control_.Parent()->Handle() : 0);
          UiRunner::Pump();
          graphics::Bitmap shot = CaptureWindow(h, w && !dynamic_cast<TCustomForm*>(w));
          if (shot.empty()) throw Exception(u"The control \"" + control_.Name() + u"\" shows nothing.");
          const auto bytes = graphics::WritePng(shot, 9);
          // Through the atomic writer, which never opens the target (a FIFO there is refused).
          if (const std::string problem = WriteFileAtomicallyOrReason(file, bytes); !problem.empty())
            throw Exception(u"The picture cannot be written to " + Utf8ToWide(file) + u": " + Utf8ToWide(problem));
          return;
        }
        default: break;
      }
      // With five properties the valid ids are 100 to 104. The lower bound is tested first, so the
      // cast is not reached with a negative difference.
      if (id < kFirstProperty || static_cast<std::size_t>(id - kFirstProperty) >= props_.Items().size())
        throw EOleSysError(u"There is no such member.", DISP_E_MEMBERNOTFOUND);
      const TPropInfo& p = props_.Items()[static_cast<std::size_t>(id - kFirstProperty)];
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (argc != 1) throw EOleSysError(u"The member takes one argument.", DISP_E_BADPARAMCOUNT);
        OleVariant v;
        // A kind without a case of its own is written as a 32-bit integer through SetOrd, and the
        // read below mirrors this with GetOrd.
        switch (p.Kind) {
          case TPropKind::WideString: p.SetString(text(0)); return;
          case TPropKind::Boolean:
            if (Failed(VariantChangeType(v.Ptr(), &arg(0), 0, VT_BOOL)))
              throw EOleSysError(u"The value does not convert to the property's kind.", DISP_E_TYPEMISMATCH);
            p.SetOrd(v.Ptr()->boolVal ? 1 : 0);
            return;
          case TPropKind::Object:
          case TPropKind::Collection: throw Exception(u"The property " + Utf8ToWide(p.Name) + u" is read-only.");
          default:
            if (Failed(VariantChangeType(v.Ptr(), &arg(0), 0, VT_I4)))
              throw EOleSysError(u"The value does not convert to the property's kind.", DISP_E_TYPEMISMATCH);
            p.SetOrd(v.Ptr()->lVal);
            return;
        }
      }
      if (!result) return;
      // Clearing first releases whatever the caller's variant held before its type and value are
      // overwritten.
      VariantClear(result);
      switch (p.Kind) {
        case TPropKind::WideString:
          result->vt = VT_BSTR;
          result->bstrVal = SysAllocString(WideStringView(p.GetString()));
          return;
        case TPropKind::Boolean:
          result->vt = VT_BOOL;
          result->boolVal = p.GetOrd() ? VARIANT_TRUE : VARIANT_FALSE;
          return;
        // An object or collection property still answers a read, but only with Null; writing one
        // is refused above.
        case TPropKind::Object:
        case TPropKind::Collection: result->vt = VT_NULL; return;
        default:
          result->vt = VT_I4;
          result->lVal = p.GetOrd();
          return;
      }
    });
    return Failed(hr) ? FailedCall(hr, excepInfo) : hr;
  }

 private:
  TControl& control_;
  TPropList props_;
};

}  // namespace

ComPtr<IDispatch> MakeControlAutomation(TControl& control) {
  ComPtr<TControlAutomation> object = MakeObject<TControlAutomation>(control);
  return ComPtr<IDispatch>(static_cast<IDispatch*>(object.Get()));
}

}  // namespace pw::uihost
