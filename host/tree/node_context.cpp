/*
 * Answers questions about a node's context from values fixed when the context is made, except the
 * object, which a function supplies at each ask. The kind is a small object of its own, built by
 * SetKind and handed out by GetKindObject. The context takes no lock, so its capabilities and kind
 * have to be set before other threads can reach it.
 */
#include "host/tree/node_context.h"

#include "host/common/com_texts.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"

namespace pw::host {

HRESULT TNodeObjectContext::IsValid(VARIANT_BOOL* valid) {
  return SafeCall([&] { SetOutBool(valid, true); });
}

HRESULT TNodeObjectContext::Renew(IUnknown** lock, GUID* key, IpwObjectContext2** context, VARIANT_BOOL* renewed) {
  return SafeCall([&] {
    // The out values are cleared, so a caller sees "not renewed" and no stale pointers.
    SetOut(lock, ComPtr<IUnknown>());
    SetOutValue(key, GUID_NULL);
    SetOut(context, ComPtr<IpwObjectContext2>());
    SetOutBool(renewed, false);
  });
}

HRESULT TNodeObjectContext::GetObject(IDispatch** object) {
  return SafeCall([&] { SetOut(object, object_ ? object_() : ComPtr<IDispatch>()); });
}

HRESULT TNodeObjectContext::GetIdentifier(BSTR* identifier) {
  return SafeCall([&] { SetOut(identifier, identifier_); });
}

HRESULT TNodeObjectContext::GetObjectType(BSTR* typeText, VARIANT* value, VARIANT_BOOL* found) {
  return SafeCall([&] {
    SetOut(typeText, typeText_);
    SetOut(value, typeValue_);
    SetOutBool(found, !typeText_.empty());
  });
}

namespace {

// Holds one key and tag that never change, so one instance can serve many callers.
class TObjectKind final : public Implements<ComObject, IpwObjectKindInfo> {
 public:
  TObjectKind(const GUID& key, std::int32_t tag) : key_(key), tag_(tag) {}
  HRESULT GetKindKey(GUID* key) override {
    return SafeCall([&] { SetOutValue(key, key_); });
  }
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) HRESULT GetKindTag(std::int32_t* tag) override {
    return SafeCall([&] { SetOutValue(tag, tag_); });
  }

 private:
  GUID key_;
  std::int32_t tag_;
};

}  // namespace

TNodeObjectContext::TNodeObjectContext(ObjectFunction object, WideString identifier, WideString typeText,
                                       OleVariant typeValue)
    : object_(std::move(object)), identifier_(std::move(identifier)), typeText_(std::move(typeText)),
      typeValue_(std::move(typeValue)) {
  // A default kind is made here, so GetKindObject has an object to give even when SetKind is not
  // called.
  SetKind(GUID_NULL, 0);
}

void TNodeObjectContext::SetKind(const GUID& key, std::int32_t tag) {
  // A new object replaces the old one; holders of the old kind keep reading its key and tag.
  kind_ = ComPtr<IUnknown>(static_cast<IpwObjectKindInfo*>(MakeObject<TObjectKind>(key, tag).Get()));
}

HRESULT TNodeObjectContext::GetKindObject(IUnknown** kind) {
  return SafeCall([&] { SetOut(kind, kind_); });
}

HRESULT TNodeObjectContext::GetCapability(BSTR name, VARIANT* value, VARIANT_BOOL* found) {
  return SafeCall([&] {
    const WideStringView text = BstrView(name);
    bool held = false;
    // Capabilities are compared as GUID text, so the name must have the form GuidToWideString
    // writes, in upper or lower case.
    for (const auto& c : capabilities_)
      if (SameTextIgnoringCase(GuidToWideString(c), text)) held = true;
    SetOut(value, held ? OleVariant(true) : OleVariant());
    SetOutBool(found, held);
  });
}

OleVariant OneTextArray(WideStringView text) { return MakeNamesVariant({WideString(text)}); }

}  // namespace pw::host
