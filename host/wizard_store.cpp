/*
 * Keeps named integer and text parameters for wizards in the registry. OpenParameterStore gives a
 * node for a top key, a node gives child nodes or a values object, and the values object does the
 * reading and writing. Nodes and values objects hold just a path, not an open key, so each read or
 * write opens the key anew and a node may stand for a key that does not exist yet.
 */
#include "host/wizard_store.h"

#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/registry.h"

namespace pw::host {

namespace {

void CheckStoreName(WideStringView name) {
  // A name becomes one path segment: "{KEY}" passes, while "" and "A\B" throw, so one call goes
  // down exactly one level.
  if (name.empty() || name.find(u'\\') != WideStringView::npos)
    throw EOleSysError(u"A parameter store name is one non-empty key name", E_INVALIDARG);
}

class TParameterValues final : public Implements<ComObject, IcvParameterValues> {
 public:
  explicit TParameterValues(WideString path) : path_(std::move(path)) {}

  HRESULT ReadInteger(BSTR name, std::int32_t defaultValue, std::int32_t* value) override {
    return SafeCall([&] {
      TRegistry reg;
      const WideStringView n = BstrView(name);
      std::int32_t v = defaultValue;
      // The type is tested before the read, so ReadInteger is not called on a value stored as
      // text; v then still holds the default.
      if (reg.OpenKeyReadOnly(path_) && reg.GetDataType(n) == TRegDataType::rdInteger) v = reg.ReadInteger(n);
      SetOutValue(value, v);
    });
  }
  HRESULT ReadString(BSTR name, BSTR defaultValue, BSTR* value) override {
    return SafeCall([&] {
      TRegistry reg;
      const WideStringView n = BstrView(name);
      WideString v(BstrView(defaultValue));
      if (reg.OpenKeyReadOnly(path_) && reg.GetDataType(n) == TRegDataType::rdString) v = reg.ReadString(n);
      SetOut(value, v);
    });
  }
  PW_HOST_RESERVED(5)
  PW_HOST_RESERVED(6) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8) HRESULT
      WriteInteger(BSTR name, std::int32_t value) override {
    return SafeCall([&] {
      TRegistry reg;
      reg.OpenKey(path_, true);
      reg.WriteInteger(BstrView(name), value);
    });
  }
  HRESULT WriteString(BSTR name, BSTR value) override {
    return SafeCall([&] {
      TRegistry reg;
      reg.OpenKey(path_, true);
      reg.WriteString(BstrView(name), BstrView(value));
    });
  }

 private:
  WideString path_;
};

class TParameterNode final : public Implements<ComObject, IcvParameterNode> {
 public:
  explicit TParameterNode(WideString path) : path_(std::move(path)) {}

  PW_HOST_RESERVED(3)
  PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8) PW_HOST_RESERVED(9) HRESULT
      Child(BSTR name, IcvParameterNode** node) override {
    return SafeCall([&] {
      const WideStringView n = BstrView(name);
      CheckStoreName(n);
      // With path_ "Software\Probewright\WizardParameters" and name "{KEY}", the child's path is
      // "Software\Probewright\WizardParameters\{KEY}".
      SetOut(node, ComPtr<IcvParameterNode>(MakeObject<TParameterNode>(path_ + u"\\" + WideString(n)).Get()));
    });
  }
  HRESULT Values(IcvParameterValues** values) override {
    return SafeCall([&] { SetOut(values, ComPtr<IcvParameterValues>(MakeObject<TParameterValues>(path_).Get())); });
  }

 private:
  WideString path_;
};

}  // namespace

WideString ParameterStorePath(WideStringView name) { return u"Software\\Probewright\\" + WideString(name); }

HRESULT TWizardWindowService::OpenParameterStore(BSTR name, IcvParameterNode** node) {
  return SafeCall([&] {
    const WideStringView n = BstrView(name);
    CheckStoreName(n);
    SetOut(node, ComPtr<IcvParameterNode>(MakeObject<TParameterNode>(ParameterStorePath(n)).Get()));
  });
}

}  // namespace pw::host
