/*
 * Makes late-bound IDispatch calls in two manners. The property reads and DispCallMethod end in
 * DispCallMethodByID, which answers a default on failure, while DispInvoke ends in DispInvokeId,
 * which raises. Both pack their arguments with PackedArguments, whose status must be checked
 * before the call. The matching functions read through the first group and leave the comparison to
 * VariantsMatch. The log lookup and the file-version functions stand apart from these calls.
 */
#include "core/automation/dispatch_helpers.h"

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/automation/text_search.h"
#include "platform/automation/dispatch.h"
#include "platform/kernel/processes.h"
#include "platform/rtl/exceptions.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// Callers must go by found, not by the returned id. Only S_OK counts as resolved; a nil object or
// name is not asked at all.
DISPID IdOfName(IDispatch* object, const char16_t* name, bool& found) {
  DISPID id = DISPID_UNKNOWN;
  const char16_t* names[1] = {name};
  found = object && name && object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id) == S_OK;
  return id;
}

// The arguments of one Invoke: the callee reads the last slot as the first argument. Integers go
// by value, or by reference to integers kept here (the slots do not own them). Status is the
// first failed copy.
class PackedArguments {
 public:
  // Both vectors get their full size here, because slots keep addresses of elements in ints_;
  // growing it later would leave them dangling. Copying is deleted for the same reason.
  PackedArguments(std::span<const OleVariant> args, bool integersByReference)
      : slots_(args.size()), ints_(args.size()) {
    // Each slot is made valid first, so the destructor can clear them all even when a copy below
    // fails halfway.
    for (auto& s : slots_) VariantInit(&s);
    for (std::size_t i = 0; i < args.size() && Succeeded(status); ++i) {
      // Reverses the order: of three arguments, args[0] goes to slot 2 and args[2] to slot 0.
      VARIANT& slot = slots_[args.size() - 1 - i];
      // Only VT_I4 goes by reference; other types, smaller integers included, are copied.
      if (integersByReference && args[i].Get().vt == VT_I4) {
        ints_[i] = args[i].Get().lVal;
        slot.vt = VT_BYREF | VT_I4;
        slot.byref = &ints_[i];
      } else {
        status = VariantCopy(&slot, &args[i].Get());
      }
    }
  }
  ~PackedArguments() {
    for (auto& s : slots_)
      if (s.vt != (VT_BYREF | VT_I4)) VariantClear(&s);
  }
  PackedArguments(const PackedArguments&) = delete;
  PackedArguments& operator=(const PackedArguments&) = delete;

  // The result points into this object, so it is valid only while the object lives. Arguments are
  // positional; none is named.
  DISPPARAMS* Params() {
    params_ = {slots_.empty() ? nullptr : slots_.data(), nullptr, static_cast<std::uint32_t>(slots_.size()), 0};
    return &params_;
  }

  HRESULT status = S_OK;

 private:
  std::vector<VARIANT> slots_;
  std::vector<std::int32_t> ints_;
  DISPPARAMS params_{};
};

}  // namespace

ComPtr<IDispatch> VarToDispatch(const VARIANT& v) {
  if (v.vt == VT_DISPATCH) return ComPtr<IDispatch>(v.pdispVal);
  if (!(v.vt & VT_BYREF)) return nullptr;
  const VARIANT* p = &VariantDeref(v);
  if (p != &v && p->vt == VT_DISPATCH) return ComPtr<IDispatch>(p->pdispVal);
  return nullptr;
}

bool DispHasMember(IDispatch* object, const char16_t* name) {
  bool found;
  IdOfName(object, name, found);
  return found;
}

OleVariant DispGetProperty(IDispatch* object, const char16_t* name, const OleVariant& defaultValue) {
  bool found;
  DISPID id = IdOfName(object, name, found);
  if (!found) return defaultValue;
  return DispGetPropertyByID(object, id, defaultValue);
}

OleVariant DispGetPropertyByID(IDispatch* object, DISPID id, const OleVariant& defaultValue) {
  // With no arguments, the combined method and property-get flags let one call serve a property
  // and a parameterless method alike.
  return DispCallMethodByID(object, id, {}, defaultValue);
}

OleVariant DispCallMethod(IDispatch* object, const char16_t* name, std::span<const OleVariant> args,
                          const OleVariant& defaultValue) {
  bool found;
  DISPID id = IdOfName(object, name, found);
  if (!found) return defaultValue;
  return DispCallMethodByID(object, id, args, defaultValue);
}

OleVariant DispCallMethodByID(IDispatch* object, DISPID id, std::span<const OleVariant> args,
                              const OleVariant& defaultValue) {
  if (!object) return defaultValue;
  // Covers the packing as well as the call, so an exception from either becomes the default.
  try {
    PackedArguments packed(args, false);
    if (Failed(packed.status)) return defaultValue;
    OleVariant result = OleVariant::Null();
    // No EXCEPINFO is asked for, since a failure's details would be dropped with the default
    // answer.
    HRESULT hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, packed.Params(), result.Put(),
                                nullptr, nullptr);
    if (Failed(hr)) return defaultValue;
    return result;
  } catch (...) {
    return defaultValue;
  }
}

OleVariant DispInvokeId(IDispatch* object, DISPID id, const char16_t* name, std::span<const OleVariant> args,
                        WORD flags) {
  if (!object) throw EOleSysError(u"No object to call " + WideString(name), E_POINTER);
  // Integers are referenced inside packed, so a callee that writes through the reference changes
  // that copy and not the caller's args.
  PackedArguments packed(args, true);
  OleCheck(packed.status);
  OleVariant result;
  EXCEPINFO info{};
  HRESULT hr = object->Invoke(id, GUID_NULL, 0, flags, packed.Params(), result.Put(), &info, nullptr);
  if (hr == DISP_E_EXCEPTION) {
    // A callee may postpone filling in the texts; this has to run before the description and code
    // are read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    WideString message = info.bstrDescription ? WideString(info.bstrDescription) : WideString();
    // A callee may leave scode at 0, which would make the raised error carry a success code.
    HRESULT code = info.scode ? info.scode : E_FAIL;
    // Message and code are already copied out, so the strings in info can be released before
    // raising.
    ClearExcepInfo(info);
    throw EOleException(message, code, {}, {}, 0);
  }
  if (Failed(hr)) throw EOleSysError(u"The call of " + WideString(name) + u" failed", hr);
  return result;
}

OleVariant DispInvoke(IDispatch* object, const char16_t* name, std::span<const OleVariant> args, WORD flags) {
  if (!object) throw EOleSysError(u"No object to call " + WideString(name), E_POINTER);
  DISPID id = 0;
  const char16_t* names[] = {name};
  // Asks directly instead of through IdOfName, which would drop the failure code that the error
  // carries.
  HRESULT hr = object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (Failed(hr)) throw EOleSysError(u"Unknown name: " + WideString(name), hr);
  return DispInvokeId(object, id, name, args, flags);
}

bool DispPropertyMatchesByID(IDispatch* object, DISPID id, const VARIANT& wanted) {
  OleVariant value = DispGetPropertyByID(object, id, OleVariant());
  // Goes one level deep: if the default member is itself an object, that object is compared as it
  // stands. A default member that cannot be read leaves an Empty value.
  if (value.Type() == VT_DISPATCH && value.Get().pdispVal) {
    ComPtr<IDispatch> inner(value.Get().pdispVal);
    value = DispGetPropertyByID(inner.Get(), DISPID_VALUE, OleVariant());
  }
  return VariantsMatch(wanted, value.Get());
}

bool DispPropertyMatches(IDispatch* object, const char16_t* name, const VARIANT& wanted) {
  bool found;
  DISPID id = IdOfName(object, name, found);
  // Without the found test, an unknown name would go on to be compared as an Empty value.
  return found && DispPropertyMatchesByID(object, id, wanted);
}

bool VariantsMatch(const VARIANT& wanted0, const VARIANT& found0) {
  OleVariant wanted, found;
  // Resolves by-reference values, so the type tests below see the plain types.
  if (Failed(VariantCopyInd(wanted.Put(), &wanted0)) || Failed(VariantCopyInd(found.Put(), &found0))) return false;
  if (wanted.Type() != found.Type()) {
    // A Null or Empty property matches only a wanted value of the same type; nothing is converted
    // to reach it.
    if (found.IsNull() || found.IsEmpty()) return false;
    VARIANT converted;
    VariantInit(&converted);
    // A wanted text "5" against a VT_I4 value 5 becomes the integer 5 and matches. "abc" does not
    // convert, so the types still differ and the next test answers False.
    if (Succeeded(VariantChangeType(&converted, &wanted.Get(), 0, found.Type()))) wanted = OleVariant::Attach(converted);
  }
  if (wanted.Type() != found.Type()) return false;
  if (found.Type() == VT_BSTR) {
    WideStringView w = BstrView(wanted.Get().bstrVal), f = BstrView(found.Get().bstrVal);
    // The wanted text is the mask, so "Note*" accepts "Notepad" but not the other way round. The
    // plain comparison comes first, so equal texts match whatever mask characters they hold.
    return SameTextIgnoringCase(w, f) || WideMatchesMask(w, f);
  }
  return VariantValuesEqual(wanted.Get(), found.Get());
}

ComPtr<IpwTestLog> GetLogObject(IcvBaseManager* manager) {
  if (!manager) return nullptr;
  ComPtr<IUnknown> service;
  SafeCallCheck(manager->GetService(IpwRuntimeObjectService::iid, service.Put()));
  auto runtime = QueryAs<IpwRuntimeObjectService>(service.Get());
  if (!runtime) throw EOleSysError(u"Interface not supported", E_NOINTERFACE);
  ComPtr<IUnknown> object;
  // Relies on "Log" staying the first entry of kRuntimeObjectNames.
  BString name(kRuntimeObjectNames[0]);
  runtime->GetRuntimeObject(name.Get(), GUID_NULL, object.Put());  // the result code is not examined
  return QueryAs<IpwTestLog>(object.Get());
}

// The table lives in the platform library, so the host that fills it and a loaded module that
// reads it share one table.
bool GetFileVersion(const std::string& fileName, FileVersion& version) {
  const auto found = FindModuleFileVersion(fileName);
  if (!found) {
    // Clears numbers the caller may still hold from an earlier file.
    version = FileVersion{};
    return false;
  }
  version = FileVersion{found->major, found->minor, found->release, found->build};
  return true;
}

void SetDescribedFileVersion(const std::string& fileName, const FileVersion& version) {
  // The numbers go by position, so their order must agree with the fields GetFileVersion reads
  // back by name.
  DescribeModuleFileVersion(fileName, {version.major, version.minor, version.release, version.build});
}

void RemoveDescribedFileVersion(const std::string& fileName) { RemoveModuleFileVersion(fileName); }

}  // namespace pw
