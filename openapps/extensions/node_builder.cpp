/*
 * Answers the host's questions about tree nodes by turning property keys into virtual calls, and
 * builds node names as code-model expressions. A name request runs from GetNodeProperty through
 * GetNodeNameSyntax to GetSysNodePosition, which finds the node among its siblings, and then to
 * GetSyntaxObject for the pieces of the expression. The overridable operations run inside
 * SafeCall, so a subclass may raise from them.
 */
#include "openapps/extensions/node_builder.h"

#include "core/host/host_services.h"
#include "core/host/node_names.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"

namespace pw {

TpwSysNodeBuilder::TpwSysNodeBuilder(IcvBaseManager* manager, const GUID& key, const GUID& kind)
    : manager_(manager), key_(key), kind_(kind) {}

namespace {

// Runs in the constructor's initializer list, so a failure raises before the builder exists. A
// null argument gives a null manager instead.
ComPtr<IcvBaseManager> ManagerOf(IpwSysManager* sysManager) {
  ComPtr<IcvBaseManager> manager;
  if (sysManager) SafeCallCheck(sysManager->GetManager(manager.Put()));
  return manager;
}

}  // namespace

TpwSysNodeBuilder::TpwSysNodeBuilder(IpwSysManager* sysManager, const GUID& key, const GUID& kind)
    : manager_(ManagerOf(sysManager)), key_(key), kind_(kind) {}

ComPtr<IpwSysManager> TpwSysNodeBuilder::SysManager() const {
  return GetHostService<IpwSysManager>(manager_.Get(), services::kSysManager);
}

ComPtr<IUnknown> TpwSysNodeBuilder::GetSyntaxObject(const GUID& kind) {
  // Looked up on first need and not in the constructor. A failed look-up leaves syntax_ null, so
  // the next call tries again.
  if (!syntax_) {
    syntax_ = GetHostService<IcvSyntaxManager>(manager_.Get(), services::kSyntax);
    if (!syntax_) throw EOleSysError(u"The host has no syntax manager", E_NOINTERFACE);
  }
  ComPtr<IUnknown> object;
  SafeCallCheck(syntax_->CreateObject(kind, object.Put()));
  return object;
}

HRESULT TpwSysNodeBuilder::GetKey(GUID* key) {
  return SafeCall([&] {
    if (!key) OleError(E_POINTER);
    *key = key_;
  });
}

HRESULT TpwSysNodeBuilder::GetKind(GUID* kind) {
  // The host asks at every node it offers: the answer goes without a SafeCall frame.
  if (!kind) return SafeCall([] { OleError(E_POINTER); });
  *kind = kind_;
  return S_OK;
}

HRESULT TpwSysNodeBuilder::ExtendNode(IpwExtensibleSysNode* node) {
  return SafeCall([&] {
    if (!node) OleError(E_POINTER);
    DoExtendNode(node);
  });
}

HRESULT TpwSysNodeBuilder::BuilderOperation6(IUnknown* first, const VARIANT& second, const VARIANT& third) {
  return SafeCall([&] { DoOperation6(first, second, third); });
}

HRESULT TpwSysNodeBuilder::BuilderOperation7(IUnknown* node, VARIANT_BOOL* result) {
  return SafeCall([&] {
    // The result is written only after DoOperation7 returns; if that raises, the caller's variable
    // keeps its old value.
    if (!result) OleError(E_POINTER);
    *result = DoOperation7(node) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TpwSysNodeBuilder::GetNodeProperty(IpwSysNode* node, const GUID& property, VARIANT* value) {
  if (!value) return E_POINTER;
  // This releases what the variant held, so the caller must pass an initialised one.
  VariantClear(value);
  return SafeCall([&] {
    namespace p = node_properties;
    // The answer is built in a local and detached into the caller's variant as the last step. An
    // unknown key or a failure on the way therefore leaves that variant empty, not half filled.
    OleVariant v;
    if (property == p::kTypeName)
      v = OleVariant(GetNodeTypeName(node));
    else if (property == keys::kNodeName) v = OleVariant(GetNodeNameSyntax(node).Get());
    else if (property == keys::kNodeSecondName) v = OleVariant(GetNodeNameSyntaxAlt(node).Get());
    else if (property == p::kIntegerA)
      v = OleVariant(GetNodeIntPropertyA(node));
    else if (property == p::kIntegerB)
      v = OleVariant(GetNodeIntPropertyB(node));
    else if (property == p::kAlwaysFalse)
      v = OleVariant(false);
    else if (property == p::kBoolean)
      v = OleVariant(GetNodeBoolProperty(node));
    else if (property == p::kNullA || property == p::kNullB)
      v = OleVariant::Null();
    else if (property == keys::kNodeNameText) {
      // Set first, so a node that does not offer IpwSysNodeNameText answers an empty string and
      // not Unassigned.
      v = OleVariant(WideString());
      if (auto text = QueryAs<IpwSysNodeNameText>(node)) {
        BString name;
        SafeCallCheck(text->GetNameText(name.Put()));
        v = OleVariant(WideString(name.View()));
      }
    }
    *value = v.Detach();
  });
}

// Goes from the node to its type key and from there to the registry's name. A missing extended
// interface, a missing registry and an unregistered type each fall back to the default, while a
// failing call raises.
WideString TpwSysNodeBuilder::GetNodeTypeName(IpwSysNode* node) {
  auto ex = CastHostObject<IpwSysNodeEx>(node);
  if (!ex) return u"SysNode";
  GUID type{};
  SafeCallCheck(ex->GetObjectTypeKey(&type));
  // The type registry is the object tree's.
  auto registry = QueryAs<IpwObjectTypeRegistry>(SysManager().Get());
  if (!registry) return u"SysNode";
  BString name;
  VARIANT_BOOL found = VARIANT_FALSE;
  SafeCallCheck(registry->FindTypeName(type, name.Put(), &found));
  return found ? WideString(name.View()) : WideString(u"SysNode");
}

// Walks the parent's children from the first and compares keys, so the cost grows with the number
// of siblings. For children with keys A, B and C, the node with key C is at position 2.
std::int32_t GetSysNodePosition(IpwSysNode* node) {
  if (!node) return -1;
  ComPtr<IpwSysNode> parent;
  SafeCallCheck(node->GetParent(parent.Put()));
  if (!parent) return -1;
  auto keyItem = QueryAs<IcvKeyItem>(node);
  auto parentEx = QueryAs<IpwSysNodeEx>(parent.Get());
  if (!keyItem || !parentEx) return -1;
  GUID key{};
  SafeCallCheck(keyItem->GetKey(&key));
  ComPtr<IpwSysNodeIterator> children;
  SafeCallCheck(parentEx->GetChildren(children.Put()));
  if (!children) return -1;
  std::int32_t index = 0, found = -1;
  ForEachHostItem<IpwSysNode>(children.Get(), [&](IpwSysNode* child) {
    // The callback returns nothing that could end the walk, so once a match is found the remaining
    // children are just passed over. With duplicate keys the first one wins.
    if (found >= 0) return;
    GUID childKey{};
    auto item = QueryAs<IcvKeyItem>(child);
    if (item) SafeCallCheck(item->GetKey(&childKey));
    // A child without a key cannot match but is still counted, so the index stays the true
    // position: in a list of one keyless child and then the node, the node is at 1.
    if (item && childKey == key) found = index;
    ++index;
  });
  return found;
}

// Position 3 gives the expression Child(3). Position -1 gives the bare name Unknown, with neither
// arguments nor an argument list. The position is computed anew at each call, so the name follows
// changes among the siblings.
ComPtr<IUnknown> TpwSysNodeBuilder::GetNodeNameSyntax(IpwSysNode* node) {
  std::int32_t position = GetSysNodePosition(node);
  auto call = CastHostObject<IcvSyntaxCodeInvokeExpression>(GetSyntaxObject(IcvSyntaxCodeInvokeExpression::iid).Get());
  BString name(position < 0 ? u"Unknown" : u"Child");
  SafeCallCheck(call->put_Name(name.Get()));
  if (position >= 0) {
    auto args =
        CastHostObject<IcvSyntaxExpressionCollection>(GetSyntaxObject(IcvSyntaxExpressionCollection::iid).Get());
    auto constant =
        CastHostObject<IcvSyntaxConstantExpression>(GetSyntaxObject(IcvSyntaxConstantExpression::iid).Get());
    OleVariant value(position);
    SafeCallCheck(constant->put_Value(value.Get()));
    SafeCallCheck(args->Add(constant.Get()));
    SafeCallCheck(call->put_Arguments(args.Get()));
    SafeCallCheck(call->put_HasArgumentList(VARIANT_TRUE));
  }
  return ComPtr<IUnknown>(call.Get());
}

}  // namespace pw
