#include "project/container/child_items.h"

#include "platform/automation/variant.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "project/container/item_helpers.h"

namespace pw::project {

namespace {

// The creation parameters of a new child of the type, named Name when it is not empty.
void NameConfig(IpwProjectNodeConfigInfo* config, WideStringView name) {
  if (config && !name.empty()) {
    std::int32_t count = 0;
    SafeCallCheck(config->GetCount(&count));
    for (std::int32_t i = 0; i < count; ++i) {
      BString caption;
      SafeCallCheck(config->GetName(i, caption.Put()));
      WideString plain;
      for (char16_t c : caption.View())
        if (c != u'&') plain += c;
      if (SameTextIgnoringCase(plain, u"Name")) SafeCallCheck(config->SetValue(i, OleVariant(name).Get()));
    }
  }
}

}  // namespace

WideString NewChildItemFileName(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                WideStringView name) {
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) return {};
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
  NameConfig(config.Get(), name);
  auto file = QueryAs<IpwFileProjectNodeConfigInfo>(config.Get());
  if (!file) return {};
  BString fileName;
  SafeCallCheck(file->GetFullFileName(fileName.Put()));
  return fileName.Str();
}

ComPtr<IpwProjectNode> FindOrMakeChildItem(IcvBaseManager* manager, IpwProjectNode* parent, const GUID& typeKey,
                                           WideStringView name, std::vector<WideString>& reasons) {
  if (name.empty())
    if (auto existing = FindChildItemByType(parent, typeKey)) return existing;
  ComPtr<IpwProjectItemTypeProvider> factory;
  ComPtr<IpwProjectNodeInfo> info;
  if (!FindNodeType(manager, typeKey, factory, info)) {
    reasons.push_back(u"The host knows no item type " + GuidToWideString(typeKey) + u".");
    return nullptr;
  }
  ComPtr<IpwProjectNodeConfigInfo> config;
  SafeCallCheck(info->CreateConfigInfo(parent, config.Put()));
  NameConfig(config.Get(), name);
  if (config) {
    std::int32_t bad = -1;
    VARIANT_BOOL ok = VARIANT_FALSE;
    SafeCallCheck(config->Validate(&bad, &ok));
    if (!ok) {
      reasons.push_back(u"The name \"" + WideString(name) + u"\" was refused.");
      return nullptr;
    }
  }
  GUID key{};
  OleCheck(CreateGuid(key));
  ComPtr<IpwProjectNode> node;
  SafeCallCheck(factory->CreateItem(typeKey, key, config.Get(), manager, parent, node.Put()));
  if (!node) {
    reasons.push_back(u"The item was not made.");
    return nullptr;
  }
  if (!AddNodeToParent(parent, node.Get())) {
    reasons.push_back(u"The item was not added.");
    return nullptr;
  }
  return node;
}

}  // namespace pw::project
