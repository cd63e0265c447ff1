// The element a check reads through an element node, for the tests and benchmarks without the
// engine: the node's default native object (what SafeUnwrapSysNode answers for the node), which
// behaves as the element object of the host's real element nodes does in what a reader can tell:
// it answers every member name it is asked for, whether or not the element has such a member, and
// a read or a call of a member the element does not have answers DISP_E_MEMBERNOTFOUND. A reader
// that takes a name's look-up for the member's presence is caught out here as on the engine.
//
// The element's members are the node's own (SetMemberValue, SetMember, SetMethod), looked up as
// the node looks them up: an attribute (getAttribute, getAttributeNode) is a member the test sets
// on the node. The element holds the node by its weak reference (the node holds the element): a
// node that left the tree has no members.
#pragma once

#include <mutex>
#include <vector>

#include "host/tree/object_tree.h"
#include "platform/automation/untyped_dispatch.h"
#include "platform/rtl/strings.h"

namespace pw::test {

class TStandInElement final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  explicit TStandInElement(ComPtr<IpwNodeReference> node) : node_(std::move(node)) {}

  HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) override {
    WideString name;
    {
      std::lock_guard guard(lock_);
      if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
      name = names_[static_cast<std::size_t>(id) - 1];
    }
    ComPtr<IUnknown> alive;
    if (!node_ || Failed(node_->Resolve(alive.Put())) || !alive) return DISP_E_MEMBERNOTFOUND;
    auto node = QueryAs<IDispatch>(alive.Get());
    const char16_t* names[1] = {name.c_str()};
    DISPID own = DISPID_UNKNOWN;
    if (!node || Failed(node->GetIDsOfNames(iid, names, 1, lcid, &own))) return DISP_E_MEMBERNOTFOUND;
    return node->Invoke(own, iid, lcid, flags, params, result, excepInfo, argErr);
  }

 protected:
  // Every name: its own DISPID (the same for the same name, ignoring case).
  DISPID MemberId(WideStringView name) override {
    std::lock_guard guard(lock_);
    std::size_t i = 0;
    while (i < names_.size() && !SameTextIgnoringCase(names_[i], name)) ++i;
    if (i == names_.size()) names_.emplace_back(name);
    return static_cast<DISPID>(i + 1);
  }

 private:
  ComPtr<IpwNodeReference> node_;
  std::mutex lock_;
  std::vector<WideString> names_;
};

// Makes the node's default native object such an element.
inline void MakeStandInElement(host::TSysNode& node) {
  ComPtr<IUnknown> reference;
  OleCheck(node.Resolve(reference.Put()));
  auto element = MakeObject<TStandInElement>(QueryAs<IpwNodeReference>(reference.Get()));
  node.SetNativeObject(GUID_NULL, static_cast<IDispatch*>(element.Get()));
}

}  // namespace pw::test
