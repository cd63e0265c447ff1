#include "checkpoints/common/damaged_elements.h"

#include <filesystem>

#include "checkpoints/common/checkpoint_keys.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "project/container/item_helpers.h"
#include "project/container/node_container.h"
#include "project/nodes/project_helpers.h"

namespace pw::checkpoints {

namespace {

// The stand-in's error text is "Initialization error. [REASON]": the reason alone.
WideString ProblemOf(WideString text) {
  constexpr WideStringView kPrefix = u"Initialization error. [";
  // An empty reason still matches and gives an empty string, for which DamageOf puts in its
  // default sentence.
  if (text.size() > kPrefix.size() && WideStringView(text).substr(0, kPrefix.size()) == kPrefix && text.back() == u']')
    return text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
  return text;
}

// The type a stand-in keeps the place of; nullopt for any other node.
std::optional<GUID> RepresentedType(IpwProjectNode* node) {
  if (!node || project::NodeTypeKey(node) != project::kUnavailableNodeType) return std::nullopt;
  auto standIn = QueryAs<IpwFakeProjectNode>(node);
  GUID type{};
  if (!standIn || Failed(standIn->GetRepresentedTypeKey(&type))) return std::nullopt;
  return type;
}

// What the stand-in tells of the damaged node it keeps the place of.
TDamagedElement DamageOf(IpwProjectNode* node, WideStringView typeName, WideStringView kind) {
  auto standIn = QueryAs<IpwFakeProjectNode>(node);
  TDamagedElement damaged;
  damaged.name = project::NodeName(node);
  damaged.typeName = WideString(typeName);
  damaged.kind = WideString(kind);
  BString file;
  if (Succeeded(standIn->GetFileName(file.Put()))) damaged.file = WideString(file.View());
  // The file is named relative to the project's folder: the project file's folder at the top.
  ComPtr<IpwProjectNode> top(node);
  // Climbs until GetParent fails or gives nil, leaving the topmost node reached in top. Clearing
  // parent after each step gives Put an empty pointer to fill.
  for (ComPtr<IpwProjectNode> parent; Succeeded(top->GetParent(parent.Put())) && parent; parent = nullptr) top = parent;
  OleVariant projectFile;
  if (!damaged.file.empty() && top.Get() != node && Succeeded(top->GetAttribute(0, projectFile.Put())) &&
      projectFile.Type() == VT_BSTR && !projectFile.AsString().empty()) {
    const std::filesystem::path folder = std::filesystem::path(WideToUtf8(projectFile.AsString())).parent_path();
    // Normalising removes steps such as "..": folder P with S/../Cmp1 gives Cmp1 directly in P. An
    // absolute file name replaces the folder when joined.
    damaged.file = Utf8ToWide((folder / WideToUtf8(damaged.file)).lexically_normal().string());
  }
  if (auto owner = QueryAs<IpwPropertyObjectOwner>(node)) {
    OleVariant text;
    // The result is not checked; a value that is not a string leaves problem empty, and the
    // default text below takes over.
    owner->GetPropertyValue(1, text.Put());
    if (text.Type() == VT_BSTR) damaged.problem = ProblemOf(text.AsString());
  }
  if (damaged.problem.empty()) damaged.problem = u"its file could not be loaded.";
  return damaged;
}

// The damaged child of Parent that stands in for a node of the type.
std::optional<TDamagedElement> DamagedChildOf(IpwProjectNode* parent, const GUID& type, WideStringView typeName,
                                              WideStringView kind) {
  std::optional<TDamagedElement> damaged;
  project::ForEachChild(parent, [&](IpwProjectNode* child) {
    // An ordinary child has no represented type, and an empty optional never equals a GUID, so it
    // is passed over.
    if (RepresentedType(child) == type) damaged = DamageOf(child, typeName, kind);
    return !damaged;
  });
  return damaged;
}

}  // namespace

WideString TDamagedElement::Text() const {
  return u"The " + typeName + u" " + kind + u" \"" + name + u"\" (file \"" + file + u"\") is damaged: " + problem;
}

std::optional<TDamagedElement> DamagedElementOf(IpwProjectNode* node) {
  const auto type = RepresentedType(node);
  if (type != kWebComparisonType && type != kWebAccessibilityType) return std::nullopt;
  return DamageOf(node, type == kWebComparisonType ? u"WebComparison" : u"WebAccessibility", u"element");
}

std::optional<TDamagedElement> DamagedStoresOf(IpwProjectNode* project) {
  // The Stores item comes first because its collection can be searched only when the item itself
  // is loaded. A project with no Stores item at all counts as undamaged.
  if (auto damaged = DamagedChildOf(project, keys::kStoresItemType, u"Stores", u"item")) return damaged;
  auto stores = project::FindChildItemByType(project, keys::kStoresItemType);
  return stores ? DamagedChildOf(stores.Get(), kWebTestingCollectionType, u"WebTesting", u"collection") : std::nullopt;
}

}  // namespace pw::checkpoints
