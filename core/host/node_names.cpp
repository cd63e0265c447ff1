/*
 * Turns a node of the host's tree into its qualified name as source text, and works out which
 * language that text should be in. The name is built as a chain of syntax elements by climbing
 * from the node to its ancestors, and the syntax manager then renders the chain. The language
 * comes from the project being run or selected, with the current-language setting as the fallback.
 * Two smaller helpers search a node's extensions and reset highlights. Missing services give empty
 * results; failing calls raise.
 */
#include "core/host/node_names.h"

#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "platform/automation/bstr.h"
#include "platform/rtl/strings.h"

namespace pw {

GUID GetCurrentLanguageKey(IcvBaseManager* manager) {
  OleVariant value = GetSettingOleValue(manager, kCurrentLanguageSettingKey);
  WideString name;
  // An empty or null setting leaves the name empty, and the lookup is still made with it.
  if (!value.IsEmpty() && !value.IsNull()) name = value.AsString();
  return FindLanguageKeyByName(manager, name);
}

// The first language whose name matches, ignoring case, wins; GUID_NULL means no match or no
// syntax manager.
GUID FindLanguageKeyByName(IcvBaseManager* manager, WideStringView name) {
  auto syntax = GetHostService<IcvSyntaxManager>(manager, services::kSyntax);
  if (!syntax) return GUID_NULL;
  std::int32_t count = 0;
  SafeCallCheck(syntax->GetLanguageCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    GUID key{};
    SafeCallCheck(syntax->GetLanguageKey(i, &key));
    BString languageName;
    SafeCallCheck(syntax->GetLanguageName(key, languageName.Put()));
    if (SameTextIgnoringCase(languageName.View(), name)) return key;
  }
  return GUID_NULL;
}

GUID GetProjectLanguageKey(IcvBaseManager* manager) {
  auto registry = GetHostService<IpwProjectNodeRegistry>(manager, services::kNodeRegistry);
  // Stays false without a registry, so the registry can be used unchecked inside the branch below.
  VARIANT_BOOL open = VARIANT_FALSE;
  if (registry) SafeCallCheck(registry->IsSuiteOpen(&open));
  if (open) {
    ComPtr<IpwProjectNode> node;
    ComPtr<IcvKeyItem> item;
    if (auto run = GetHostService<IpwRunControl>(manager, services::kRunControl))
      SafeCallCheck(run->GetCurrentItem(item.Put()));
    // The run control's current item takes precedence over the registry's current node. If its key
    // leads to no node, the climb below is skipped and the current-language setting decides.
    if (item) {
      GUID key{};
      SafeCallCheck(item->GetKey(&key));
      SafeCallCheck(registry->GetNodeByKey(key, node.Put()));
    } else {
      SafeCallCheck(registry->GetCurrentNode(node.Put()));
    }
    // Climbs from the node towards the root until a project node is met; a node outside any
    // project runs out of parents and falls through to the setting.
    while (node) {
      GUID type{};
      SafeCallCheck(node->GetTypeKey(&type));
      if (type == keys::kProjectNodeType) {
        GUID language{};
        SafeCallCheck(CastHostObject<IpwProject>(node.Get())->GetLanguageKey(&language));
        return language;
      }
      ComPtr<IpwProjectNode> parent;
      SafeCallCheck(node->GetParent(parent.Put()));
      node = parent;
    }
  }
  return GetCurrentLanguageKey(manager);
}

// Builds the chain from the inside out. For a node C under B under A, the element for C is
// returned, with B as its qualifier and A as the qualifier of B. With preferMapped, a level that
// has a mapped name ends the climb once it is linked in, so its ancestors add nothing.
ComPtr<IcvSyntaxCodeInvokeExpression> CreateNodeNameSyntax(IpwSysNode* node, bool useSecondName, bool preferMapped) {
  const GUID& nameKey = useSecondName ? keys::kNodeSecondName : keys::kNodeName;
  ComPtr<IcvSyntaxCodeInvokeExpression> element, previous;
  ComPtr<IpwSysNode> current(node);
  bool stop = false;
  while (!stop && current) {
    auto ex = CastHostObject<IpwSysNodeEx>(current.Get());
    ComPtr<IcvSyntaxCodeInvokeExpression> level;
    if (preferMapped) {
      SafeCallCheck(ex->GetMappedNameElement(level.Put()));
      if (level) stop = true;
    }
    if (!level) {
      OleVariant value;
      SafeCallCheck(ex->GetPropertyValue(nameKey, value.Put()));
      // The value may be held by reference, hence the dereference before its type is tested.
      // Reading punkVal serves VT_DISPATCH too, since IDispatch derives from IUnknown and shares
      // the same storage. Null and empty mean no name; other types raise.
      const VARIANT& v = VariantDeref(value.Get());
      if (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH)
        level = CastHostObject<IcvSyntaxCodeInvokeExpression>(v.punkVal);
      else if (v.vt != VT_NULL && v.vt != VT_EMPTY)
        RaiseInterfaceCastError();
    }
    // A level without a name is passed over: it neither names itself nor qualifies the one below.
    if (level) {
      // The first named level is what the caller gets; later ones are reachable only through its
      // qualifiers.
      if (!element) element = level;
      if (previous) SafeCallCheck(previous->put_Qualifier(level.Get()));
      previous = level;
    }
    ComPtr<IpwSysNode> parent;
    SafeCallCheck(current->GetParent(parent.Put()));
    current = parent;
  }
  return element;
}

WideString GenerateSysNodeFullName(IcvBaseManager* manager, IpwSysNode* node, bool preferMapped) {
  if (!node || !manager) return {};
  auto invoke = CreateNodeNameSyntax(node, false, preferMapped);
  auto element = QueryAs<IcvSyntaxElement>(invoke.Get());
  if (!element) return {};
  auto syntax = GetHostService<IcvSyntaxManager>(manager, services::kSyntax);
  if (!syntax) return {};
  GUID language = GetProjectLanguageKey(manager);
  BString text;
  SafeCallCheck(syntax->RenderElement(element.Get(), language, text.Put()));
  return text.Str();
}

// Extensions without IpwSysNodeEx have no key to compare and are skipped; the first match is
// returned.
ComPtr<IpwSysNode> FindNodeExtension(IpwSysNode* node, const GUID& key) {
  if (!node) return nullptr;
  std::int32_t count = 0;
  SafeCallCheck(node->GetExtensionCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwSysNode> extension;
    SafeCallCheck(node->GetExtension(i, extension.Put()));
    auto ex = QueryAs<IpwSysNodeEx>(extension.Get());
    if (!ex) continue;
    GUID k{};
    SafeCallCheck(ex->GetNodeKey(&k));
    if (k == key) return extension;
  }
  return nullptr;
}

ComPtr<IpwSysNode> FindNodeExtensionByGuid(IpwSysNode* node) { return FindNodeExtension(node, kinds::kSysNodeBuilder); }

void ResetSysNodeHighlights(IcvBaseManager* manager) {
  auto sys = GetHostService<IpwSysManager>(manager, services::kSysManager);
  if (!sys) return;
  ComPtr<IpwSysNode> root;
  SafeCallCheck(sys->GetRoot(root.Put()));
  auto rootEx = QueryAs<IpwSysNodeEx>(root.Get());
  if (!rootEx) return;
  ComPtr<IpwSysNodeIterator> children;
  SafeCallCheck(rootEx->GetChildren(children.Put()));
  if (!children) return;
  // Covers the children the root lists, without descending further here; those with no highlight
  // interface are passed over.
  ForEachHostItem<IpwSysNode>(children.Get(), [](IpwSysNode* child) {
    if (auto highlight = QueryAs<IpwSysNodeHighlight>(child)) SafeCallCheck(highlight->ResetHighlight());
  });
}

}  // namespace pw
