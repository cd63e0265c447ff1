// TNodeObjectContext: the object context the test host gives its browser, page and element nodes
// (IpwObjectContext2, held under the context-item key, beside IpwNativeContext of the node): it
// is always valid (Renew gives nothing new), its object is what a function answers at each ask
// (an element: the element; a page: its current document), its identifier the element's
// engine-side identifier (empty for others), and its object type a text with a value (a browser:
// "browser" and an array whose element 0 is its process name); its details name the
// capabilities the web builders look for (a page: XPath, CSS selectors, navigation) and its kind.
#pragma once

#include <functional>
#include <vector>

#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

class TNodeObjectContext final : public Implements<ComObject, IpwObjectContext2, IpwObjectContextDetails> {
 public:
  using ObjectFunction = std::function<ComPtr<IDispatch>()>;
  TNodeObjectContext(ObjectFunction object, WideString identifier, WideString typeText, OleVariant typeValue);

  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT Renew(IUnknown** lock, GUID* key, IpwObjectContext2** context, VARIANT_BOOL* renewed) override;
  // The function's answer; nil without one. Its exception is the call's failure.
  HRESULT GetObject(IDispatch** object) override;
  PW_OBJECT_CONTEXT2_RESERVED
  HRESULT GetIdentifier(BSTR* identifier) override;
  // Found is False when the type text is empty.
  HRESULT GetObjectType(BSTR* typeText, VARIANT* value, VARIANT_BOOL* found) override;
  // IpwObjectContextDetails: the capabilities the context holds (each True; others not found)
  // and its kind (key and tag; GUID_NULL and 0 unless set), set before the node joins the tree.
  // The kind object is made once per kind and handed out to every ask.
  void SetCapabilities(std::vector<GUID> capabilities) { capabilities_ = std::move(capabilities); }
  void SetKind(const GUID& key, std::int32_t tag);
  HRESULT GetKindObject(IUnknown** kind) override;
  HRESULT GetCapability(BSTR name, VARIANT* value, VARIANT_BOOL* found) override;

 private:
  ObjectFunction object_;
  WideString identifier_;
  WideString typeText_;
  OleVariant typeValue_;
  std::vector<GUID> capabilities_;
  ComPtr<IUnknown> kind_;
};

// A one-element array of Variants holding Text (the value of a browser's object type).
OleVariant OneTextArray(WideStringView text);

}  // namespace pw::host
