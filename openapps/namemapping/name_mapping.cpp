/*
 * Turns a picked node into name-mapping items in two steps. BuildNodeMapChain walks from the node
 * upwards and gathers for each level a name, identifying properties and whether the item is
 * searched for from a higher node, until it meets a mapped level or the top. MapNodeChain then
 * writes those levels into the repository from the top down, with aliases beside them. Both rest
 * on the late-bound property readers, and the search for collisions also on ValuesEqual and a
 * visitor that adds properties until the node stands out. A cancel travels as ECancelMapProgress
 * and ends in an empty chain.
 */
#include "openapps/namemapping/name_mapping.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/host/helper_interfaces.h"
#include "core/host/host_services.h"
#include "core/host/host_settings.h"
#include "core/host/module_proxy.h"
#include "openapps/namemapping/type_walker.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/com/comobject.h"
#include "platform/com/safecall.h"
#include "project/nodes/project_helpers.h"

namespace pw {

// ---- Names ------------------------------------------------------------------------------------

WideString MakeUniqueName(const WideString& base, const std::function<bool(const WideString&)>& taken) {
  // The bare base is tried first and numbers start at 2: with "Button" and "Button2" taken the
  // answer is "Button3". The loop ends only when taken answers false, so it must do so for some
  // number.
  WideString name = base;
  for (long long counter = 2; taken(name); ++counter) name = base + IntToWide(counter);
  return name;
}

void MakeUniqueItemName(IpwSysNode* node, const std::function<bool(const WideString&)>* taken, WideString& name) {
  WideString text;
  if (auto ex = QueryAs<IpwSysNodeEx>(node)) {
    OleVariant value;
    SafeCallCheck(ex->GetPropertyValue(keys::kNodeNameText, value.Put()));
    if (!value.IsEmpty() && !value.IsNull()) text = value.AsString();
  }
  if (text.empty()) text = kDefaultItemName;
  name = TcvUniqueIdentGenerator::MakeIdentifier(text, kDefaultItemName);
  // Without a predicate the name is a proposal. BuildMapLevel calls it that way because the parent
  // item is not known yet; MapNodeChain makes the name unique once it is.
  if (taken) name = MakeUniqueName(name, *taken);
}

// ---- Late-bound property reading ----------------------------------------------------------------

namespace {

// Follows one reference to a VARIANT. One with a null pointer comes back as it is and later counts
// as ValueKind::Other.
const VARIANT& Deref(const VARIANT& v) { return (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) ? *v.pvarVal : v; }

ComPtr<IDispatch> DispatchOf(const OleVariant& value) {
  const VARIANT& v = Deref(value.Get());
  if (v.vt == VT_DISPATCH) return ComPtr<IDispatch>(v.pdispVal);
  return nullptr;
}

// Ignores VT_BYREF, unlike DispatchOf, which answers null for an object held by reference.
// ReadPropertyValue uses the difference: such a value is an object it cannot follow, so the read
// fails instead of passing the pointer on as a plain value.
bool IsDispatchValue(const OleVariant& value) {
  VARTYPE vt = Deref(value.Get()).vt & static_cast<VARTYPE>(~VT_BYREF);
  return vt == VT_DISPATCH;
}

// The path split at its first ".": (head, rest); rest empty when there is no ".".
std::pair<WideStringView, WideStringView> SplitPath(WideStringView path, bool& dotted) {
  // "A.B.C" gives "A" and "B.C". The flag is needed beside the rest, because "A." and "A" both
  // leave an empty rest but only the first is dotted.
  auto dot = path.find(u'.');
  dotted = dot != WideStringView::npos;
  if (!dotted) return {path, {}};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

}  // namespace

OleVariant GetDispValue(IUnknown* object) {
  if (!object) return OleVariant::Null();
  OleVariant value;
  GetPropertyByDispID(object, DISPID_VALUE, value);
  return value;
}

OleVariant ResolveDefaultValue(const OleVariant& value) {
  // A value that is no object, or holds a null object pointer, comes back unchanged; an object
  // gives way to its default property.
  if (auto d = DispatchOf(value)) return GetDispValue(d.Get());
  return value;
}

bool GetDispIDOfName(IUnknown* object, WideStringView name, DISPID& dispId) {
  dispId = DISPID_UNKNOWN;
  if (!object) return false;
  const WideString text(name);
  const char16_t* names[] = {text.c_str()};
  // When the object has native calls their answer is final, with no second try through IDispatch.
  // GetPropertyByDispID chooses in the same order, so an id found here is used on the same
  // interface that issued it.
  if (auto invoke = QueryAs<IpwSysNodeInvoke>(object))
    return Succeeded(invoke->GetNativeIDsOfNames(GUID_NULL, names, 1, 0, &dispId));
  auto dispatch = QueryAs<IDispatch>(object);
  return dispatch && Succeeded(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispId));
}

bool GetPropertyByDispID(IUnknown* object, DISPID dispId, OleVariant& value) {
  value.Clear();
  if (!object) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (auto invoke = QueryAs<IpwSysNodeInvoke>(object))
    return Succeeded(
        invoke->InvokeNative(dispId, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value.Put(), nullptr, nullptr));
  auto dispatch = QueryAs<IDispatch>(object);
  return dispatch &&
         Succeeded(dispatch->Invoke(dispId, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, value.Put(), nullptr, nullptr));
}

bool GetPropertyByName(IUnknown* object, WideStringView name, OleVariant& value) {
  DISPID id = DISPID_UNKNOWN;
  return GetDispIDOfName(object, name, id) && GetPropertyByDispID(object, id, value);
}

bool HasPropertyByPath(IUnknown* object, WideStringView path) {
  bool dotted = false;
  auto [head, rest] = SplitPath(path, dotted);
  // The last part of a path is only looked up by name and its value is not read. The parts before
  // it have to be read, as each must yield the object on which the next is looked up.
  if (!dotted) {
    DISPID id = DISPID_UNKNOWN;
    return GetDispIDOfName(object, head, id);
  }
  OleVariant inner;
  if (!GetPropertyByName(object, head, inner)) return false;
  auto d = DispatchOf(inner);
  return d && HasPropertyByPath(d.Get(), rest);
}

bool GetPropertyByPath(IUnknown* object, WideStringView path, OleVariant& value) {
  bool dotted = false;
  auto [head, rest] = SplitPath(path, dotted);
  if (!dotted) return GetPropertyByName(object, head, value);
  OleVariant inner;
  if (!GetPropertyByName(object, head, inner)) return false;
  auto d = DispatchOf(inner);
  if (!d) return false;
  return GetPropertyByPath(d.Get(), rest, value);
}

bool MatchIdentificationRegExpr(IUnknown* object, const TNamesArray& paths, const TNamesArray& expressions,
                                const TNamesArray& requiredNames) {
  // Checked before a pattern is compiled, so an object that lacks a required name is refused
  // without the regular expression module.
  for (const auto& name : requiredNames)
    if (!HasPropertyByPath(object, name)) return false;
  std::vector<ComPtr<IcvRegExpr>> compiled;
  if (!paths.empty()) {
    ComPtr<IcvRegExprModule> module;
    GetRegExprModule(module);
    // Compiles the whole list before the first value is read. An invalid pattern therefore raises
    // whatever the object's properties are, and does not stay hidden behind an earlier path that
    // fails to match.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ComPtr<IcvRegExpr> expression;
      const WideString pattern = i < expressions.size() ? expressions[i] : WideString();
      if (Failed(module->CreateRegExpr(expression.Put())) || !expression ||
          Failed(expression->SetPattern(pattern.c_str())))
        throw Exception(u"Invalid regular expression.");
      compiled.push_back(expression);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    OleVariant value;
    if (!GetPropertyByPath(object, paths[i], value)) return false;
    value = ResolveDefaultValue(value);
    VARTYPE vt = value.Type() & static_cast<VARTYPE>(~VT_BYREF);
    // Error values and bare IUnknown pointers count as no match. A value whose conversion to text
    // fails ends as an empty text, and an empty text is refused below before its expression is
    // tried.
    if (vt == VT_ERROR || vt == VT_UNKNOWN) return false;
    WideString text;
    try {
      text = value.AsString();
    } catch (const std::exception&) {
      text.clear();
    }
    if (text.empty()) return false;
    WordBool matched = 0;
    SafeCallCheck(compiled[i]->Test(text.c_str(), &matched));
    if (!matched) return false;
  }
  return true;
}

// ---- Identification: nodes, projects, values -----------------------------------------------------

GUID GetNodeKey(IUnknown* node) {
  // A node without IcvKeyItem leaves the key zero-initialised and does not raise, so callers that
  // compare keys depend on their nodes having one.
  GUID key{};
  if (auto item = QueryAs<IcvKeyItem>(node)) SafeCallCheck(item->GetKey(&key));
  return key;
}

ComPtr<IpwSysNode> GetParentNode(IpwSysNode* node) {
  if (!node) return nullptr;
  ComPtr<IpwSysNode> parent;
  SafeCallCheck(node->GetParent(parent.Put()));
  return parent;
}

ComPtr<IpwProjectNode> GetMappingProject(IcvBaseManager* manager) {
  if (!manager) return nullptr;
  // The running test's item, through the node registry (which finds nodes by key).
  if (auto run = GetHostService<IpwRunControl>(manager, services::kRunControl)) {
    ComPtr<IcvKeyItem> item;
    if (Succeeded(run->GetCurrentItem(item.Put())) && item) {
      GUID key{};
      SafeCallCheck(item->GetKey(&key));
      if (auto registry = GetHostService<IpwProjectNodeRegistry>(manager, services::kNodeRegistry)) {
        ComPtr<IpwProjectNode> node;
        if (Succeeded(registry->GetNodeByKey(key, node.Put())) && node) {
          if (auto found = project::FindParentProject(node.Get())) return found;
        }
      }
    }
  }
  // Reached when no test is running, when the registry does not know the running item, or when no
  // project lies above it.
  return project::GetCurrentProject(manager);
}

ComPtr<IUnknown> GetRuntimeObject(IcvBaseManager* manager, WideStringView name, const GUID& projectKey) {
  auto service = GetHostService<IpwRuntimeObjectService>(manager, services::kRuntimeObjects);
  if (!service) return nullptr;
  ComPtr<IUnknown> object;
  BString text(name);
  if (Failed(service->GetRuntimeObject(text.Get(), projectKey, object.Put()))) return nullptr;
  return object;
}

void FindNodeMapping(IcvBaseManager* manager, IpwSysNode* node, ComPtr<IpwNameMappingRepositoryItem>& item,
                     ComPtr<IpwLogicalNameMappingItem>& alias) {
  // Cleared first, so each early return reads as not mapped: BuildMapLevel then goes on to build
  // the level, and FindSearchRoot climbs further.
  item = nullptr;
  alias = nullptr;
  if (!node) return;
  auto project = GetMappingProject(manager);
  if (!project) return;
  auto object = GetRuntimeObject(manager, kNameMappingObjectName, project::GetProjectKey(project.Get()));
  auto repository = QueryAs<IpwNameMappingRepositoryItem>(object.Get());
  if (!repository) return;
  ComPtr<IpwNameMappingIndex> index;
  SafeCallCheck(repository->GetMappingIndex(index.Put()));
  if (index) SafeCallCheck(index->FindNode(node, item.Put(), alias.Put()));
}

bool ReadProperty(IUnknown* object, WideStringView name, OleVariant& value) {
  value.Clear();
  if (!object) return false;
  OleVariant raw;
  bool read = false;
  if (auto reader = QueryAs<IpwNodePropertyReader>(object)) {
    auto timeout = QueryAs<IpwWaitTimeoutValue>(object);
    std::int32_t saved = 0;
    // The object's wait value is set to 0 for this one read and put back by the guard, also when
    // the read raises. The guard ignores the result of SetValue because it runs in a destructor,
    // and does nothing for an object without such a value.
    if (timeout) {
      SafeCallCheck(timeout->GetValue(&saved));
      SafeCallCheck(timeout->SetValue(0));
    }
    struct Restore {
      IpwWaitTimeoutValue* t;
      std::int32_t v;
      ~Restore() {
        if (t) t->SetValue(v);
      }
    } restore{timeout.Get(), saved};
    BString text(name);
    VARIANT_BOOL answered = VARIANT_FALSE;
    SafeCallCheck(reader->ReadNodeProperty(text.Get(), raw.Put(), &answered));
    read = answered != VARIANT_FALSE;
  } else if (auto dispatch = QueryAs<IDispatch>(object)) {
    // A property that cannot be read is no value (not a text telling why). A short name is
    // ended in a buffer on the stack: a visit reads a few properties of every node.
    char16_t buffer[64];
    WideString text;
    const char16_t* names[] = {buffer};
    // The buffer must also hold the terminator: a name of 63 characters still fits, one of 64 goes
    // to the string.
    if (name.size() < std::size(buffer)) {
      std::copy(name.begin(), name.end(), buffer);
      buffer[name.size()] = 0;
    } else {
      text.assign(name);
      names[0] = text.c_str();
    }
    DISPID id = DISPID_UNKNOWN;
    if (Succeeded(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) {
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      read = Succeeded(dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, raw.Put(), nullptr, nullptr));
    }
  }
  if (!read) return false;
  // A value by reference is copied from where it points; any other is taken as it came.
  if (raw.Get().vt == (VT_BYREF | VT_VARIANT) && raw.Get().pvarVal) value = OleVariant(*raw.Get().pvarVal);
  else value = std::move(raw);
  return true;
}

bool ReadPropertyValue(IUnknown* object, WideStringView path, OleVariant& value) {
  bool dotted = false;
  auto [head, rest] = SplitPath(path, dotted);
  if (!ReadProperty(object, head, value)) return false;
  // Follows the path one object at a time: for "A.B" the value of A must be an object, on which B
  // is read. An object at the end of the path is replaced by its default property.
  if (IsDispatchValue(value)) {
    // This reference keeps the object alive: the recursive call receives the same value variable,
    // and ReadProperty clears it before reading.
    auto d = DispatchOf(value);
    if (!d) return false;
    if (dotted) return ReadPropertyValue(d.Get(), rest, value);
    value = GetDispValue(d.Get());
    return true;
  }
  // A plain value with path left over is a failure: "Width.X" fails when Width is 100. The 100 is
  // still in value then, so callers that keep the variable clear it after a False.
  return !dotted;
}

TValuesArray ReadPropertyValues(IUnknown* object, const TNamesArray& paths) {
  // One entry per path, in the same order; a path that cannot be read leaves an Empty. The
  // collision visitor pairs paths and values by index and relies on this.
  TValuesArray values(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!ReadPropertyValue(object, paths[i], values[i])) values[i].Clear();
  return values;
}

namespace {

enum class ValueKind { Empty, Null, Bool, Number, Text, Other };

// Matches the exact type, so a scalar held by reference, such as VT_BYREF with VT_I4, falls to
// Other, and ValuesEqual never finds an Other equal to anything.
ValueKind KindOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return ValueKind::Empty;
    case VT_NULL: return ValueKind::Null;
    case VT_BOOL: return ValueKind::Bool;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return ValueKind::Number;
    case VT_BSTR: return ValueKind::Text;
    default: return ValueKind::Other;
  }
}

}  // namespace

bool ValuesEqual(const OleVariant& a, const OleVariant& b) {
  try {
    const VARIANT& x = Deref(a.Get());
    const VARIANT& y = Deref(b.Get());
    const ValueKind kx = KindOf(x), ky = KindOf(y);
    if (kx == ValueKind::Other || ky == ValueKind::Other) return false;
    // Empty equals only Empty and Null only Null; neither equals the other, an empty text or zero.
    if (kx == ValueKind::Empty || kx == ValueKind::Null || ky == ValueKind::Empty || ky == ValueKind::Null)
      return kx == ky;
    if (kx == ValueKind::Bool && ky == ValueKind::Bool) return (x.boolVal != 0) == (y.boolVal != 0);
    // Two 32-bit integers (as identifiers are) equal as numbers without converting either.
    if (x.vt == VT_I4 && y.vt == VT_I4) return x.lVal == y.lVal;
    if (kx == ValueKind::Text && ky == ValueKind::Text)
      return SameTextIgnoringCase(BstrView(x.bstrVal), BstrView(y.bstrVal));
    if (kx == ValueKind::Text || ky == ValueKind::Text) {
      // A text against a number or a Boolean: the other value as text.
      const WideString tx = OleVariant(x).AsString(), ty = OleVariant(y).AsString();
      return SameTextIgnoringCase(tx, ty);
    }
    // What is left is numbers of different types, or a Boolean against a number. As doubles, a
    // VT_I2 of 5 equals a VT_R8 of 5.0.
    return OleVariant(x).AsDouble() == OleVariant(y).AsDouble();
  } catch (...) {
    return false;
  }
}

bool AddUniqueName(const WideString& name, TNamesArray& names) {
  for (const auto& n : names)
    if (SameTextIgnoringCase(n, name)) return false;
  names.push_back(name);
  return true;
}

void AppendVariantNames(const OleVariant& value, TNamesArray& names) {
  const VARIANT& v = Deref(value.Get());
  if (v.vt == VT_BSTR) {
    names.emplace_back(BstrView(v.bstrVal));
    return;
  }
  // A single text gives one name and an array of variants one per readable element; other types
  // add nothing. The names are appended, so the caller's list is not cleared.
  if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return;
  // The bounds come from the array, as automation arrays need not start at 0: bounds 1 and 3 visit
  // 1, 2 and 3.
  std::int32_t low = 0, high = -1;
  if (Failed(SafeArrayGetLBound(v.parray, 1, &low)) || Failed(SafeArrayGetUBound(v.parray, 1, &high))) return;
  for (std::int32_t i = low; i <= high; ++i) {
    OleVariant element;
    if (Failed(SafeArrayGetElement(v.parray, &i, element.Put()))) continue;
    names.push_back(element.AsString());
  }
}

// ---- Tree helpers ---------------------------------------------------------------------------------

std::int32_t GetNodeDepth(IpwSysNode* root, IpwSysNode* node) {
  // BuildMapLevel passes null until a level has been searched, which leaves the first search
  // practically without a depth limit.
  if (!node) return INT32_MAX;
  const GUID rootKey = GetNodeKey(root);
  std::int32_t steps = 0;
  for (auto at = GetParentNode(node); at; at = GetParentNode(at.Get())) {
    ++steps;
    if (GetNodeKey(at.Get()) == rootKey) return steps;
  }
  // Root was not met on the way up. For a node two steps below root the loop has already answered
  // 2; a node with three ancestors, none of them root, gives 5.
  return steps + 2;
}

ComPtr<IpwSysNode> FindCommonAncestor(IpwSysNode* a, IpwSysNode* b) {
  if (!a || !b) return nullptr;
  // Keys above a are collected, then the climb from b stops at the first one known, which is the
  // nearest. Both climbs start at the parents, so a node is not its own ancestor: if a is the
  // parent of b, the answer is the parent of a.
  std::unordered_set<GUID> above;
  for (auto at = GetParentNode(a); at; at = GetParentNode(at.Get())) above.insert(GetNodeKey(at.Get()));
  for (auto at = GetParentNode(b); at; at = GetParentNode(at.Get()))
    if (above.contains(GetNodeKey(at.Get()))) return at;
  return nullptr;
}

ComPtr<IpwSysNode> GetChildTowards(IpwSysNode* ancestor, IpwSysNode* node) {
  if (!ancestor || !node) return nullptr;
  // With A above B above C, asking from A towards C gives B, and asking from B gives C itself.
  // Null means that ancestor is not above node, which includes the case where both are the same.
  const GUID key = GetNodeKey(ancestor);
  ComPtr<IpwSysNode> at(node);
  while (at) {
    auto parent = GetParentNode(at.Get());
    if (!parent) return nullptr;
    if (GetNodeKey(parent.Get()) == key) return at;
    at = parent;
  }
  return nullptr;
}

namespace {

// Whether Ancestor lies strictly above Node.
bool IsStrictlyAbove(IpwSysNode* ancestor, IpwSysNode* node) {
  const GUID key = GetNodeKey(ancestor);
  for (auto at = GetParentNode(node); at; at = GetParentNode(at.Get()))
    if (GetNodeKey(at.Get()) == key) return true;
  return false;
}

bool AskCancel(IpwMapProgressHandler* progress) {
  if (!progress) return false;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  SafeCallCheck(progress->CheckCancel(&cancel));
  return cancel != VARIANT_FALSE;
}

// Looks for a node that the working identification cannot tell from the one being mapped. A
// visited node either differs already, is told apart by moving one extra property into the working
// set, or becomes Found and stops the visit. The raw pointer must be the caller's
// TNodeVisitorData, whose Work lists change during the visit.
class TpwFindCollisionVisitor final : public Implements<ComObject, IpwSysNodeVisitor> {
 public:
  explicit TpwFindCollisionVisitor(IpwMapProgressHandler* progress) : progress_(progress) {}

  HRESULT Visit(IpwSysNode* item, std::uint8_t* raw, VARIANT_BOOL* stop) override {
    return SafeCall([&] {
      auto& data = *reinterpret_cast<TNodeVisitorData*>(raw);
      if (!item) return;
      if (AskCancel(progress_.Get())) {
        data.Cancelled = true;
        if (stop) *stop = VARIANT_TRUE;
        return;
      }
      // The node being mapped lies below the search root as well and would match its own values.
      if (GetNodeKey(item) == data.Key) return;
      for (std::size_t i = 0; i < data.WorkPaths.size(); ++i) {
        OleVariant value;
        // A property that the other node cannot read counts as a difference, just as an unequal
        // value does, and one difference is enough to be done with this node.
        if (!ReadPropertyValue(item, data.WorkPaths[i], value)) return;
        if (i >= data.WorkValues.size() || !ValuesEqual(data.WorkValues[i], value)) return;
      }
      for (std::size_t j = 0; j < data.WorkExtraPaths.size(); ++j) {
        OleVariant own, theirs;
        // An extra property that the mapped node itself cannot read is no use for identifying it,
        // so the next one is tried.
        if (!ReadPropertyValue(data.Node.Get(), data.WorkExtraPaths[j], own)) continue;
        // Say Text is "OK" on the mapped node and "Cancel" or unreadable here: Text then moves
        // from the extras to the working paths. Nodes visited earlier stay told apart, since the
        // working paths only grow during a visit.
        if (ReadPropertyValue(item, data.WorkExtraPaths[j], theirs) && ValuesEqual(own, theirs)) continue;
        // This property tells them apart: the identification takes it.
        bool added = AddUniqueName(data.WorkExtraPaths[j], data.WorkPaths);
        if (j < data.WorkExtraNames.size()) AddUniqueName(data.WorkExtraNames[j], data.WorkNames);
        // The value is added only along with a new path, which keeps WorkValues and WorkPaths in
        // step for the comparison by index.
        if (added) data.WorkValues.push_back(own);
        data.WorkExtraPaths.erase(data.WorkExtraPaths.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < data.WorkExtraNames.size())
          data.WorkExtraNames.erase(data.WorkExtraNames.begin() + static_cast<std::ptrdiff_t>(j));
        return;
      }
      data.Found = ComPtr<IpwSysNode>(item);
      if (stop) *stop = VARIANT_TRUE;
    });
  }

 private:
  ComPtr<IpwMapProgressHandler> progress_;
};

ComPtr<IpwIdentificationProvider> ProviderOf(IpwSysNode* node) {
  auto services = QueryAs<IpwSysNodeServices>(node);
  if (!services) return nullptr;
  ComPtr<IUnknown> object;
  if (Failed(services->GetNodeService(IpwIdentificationProvider::iid, object.Put())) || !object) return nullptr;
  return QueryAs<IpwIdentificationProvider>(object.Get());
}

TNamesArray NamesOf(HRESULT (IpwNameMappingTemplateNodeType::*get)(VARIANT*), IpwNameMappingTemplateNodeType* t) {
  OleVariant value;
  SafeCallCheck((t->*get)(value.Put()));
  TNamesArray names;
  AppendVariantNames(value, names);
  return names;
}

}  // namespace

ComPtr<IpwSysNodeVisitor> MakeFindCollisionVisitor(IpwMapProgressHandler* progress) {
  return MakeObject<TpwFindCollisionVisitor>(progress);
}

// ---- The chain build -------------------------------------------------------------------------------

TpwMapChainBuild::TpwMapChainBuild(IcvBaseManager* manager, IpwMapProgressHandler* progress)
    : manager_(manager), progress_(progress) {
  sysManager_ = GetHostService<IpwSysManager>(manager, services::kSysManager);
  visitor_ = MakeFindCollisionVisitor(progress);
  OleVariant setting = GetSettingOleValue(manager, kIdentificationProviderSetting);
  // Only a real Boolean True turns the providers on; a missing setting or one of another type
  // leaves them off.
  useProviders_ = setting.Type() == VT_BOOL && setting.Get().boolVal != VARIANT_FALSE;
}

void TpwMapChainBuild::CheckMapCancel() {
  if (AskCancel(progress_.Get())) throw ECancelMapProgress();
}

std::vector<ComPtr<IpwNameMappingTemplateNodeType>> TpwMapChainBuild::FindMatchingTemplates(IpwSysNode* current) {
  std::vector<ComPtr<IpwNameMappingTemplateNodeType>> matching;
  ComPtr<IUnknown> answer;
  if (Failed(manager_->GetService(services::kNameMappingTemplates, answer.Put())) || !answer) return matching;
  auto templates = QueryAs<IpwNameMappingTemplates>(answer.Get());
  if (!templates) return matching;
  std::int32_t count = 0;
  SafeCallCheck(templates->GetCount(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IpwNameMappingTemplateNodeType> t;
    SafeCallCheck(templates->GetTemplate(i, t.Put()));
    if (!t) continue;
    // The template's identification names go in as the required names, so a template is chosen
    // only for a node that has each property it would be identified by.
    if (MatchIdentificationRegExpr(current, NamesOf(&IpwNameMappingTemplateNodeType::GetConditionPaths, t.Get()),
                                   NamesOf(&IpwNameMappingTemplateNodeType::GetConditionExpressions, t.Get()),
                                   NamesOf(&IpwNameMappingTemplateNodeType::GetIdentificationNames, t.Get())))
      matching.push_back(t);
  }
  return matching;
}

bool TpwMapChainBuild::GatherIdentification(IpwSysNode* current, TNodeVisitorData& data) {
  data.Key = GetNodeKey(current);
  data.Node = ComPtr<IpwSysNode>(current);
  // Only a provider can turn the search on. Levels identified by a template or by the node's own
  // list alone become plain children of their parent.
  bool search = false;
  try {
    auto templates = FindMatchingTemplates(current);
    auto templateNames = [&] {
      return NamesOf(&IpwNameMappingTemplateNodeType::GetIdentificationNames, templates.front().Get());
    };
    ComPtr<IpwIdentificationProvider> provider = useProviders_ ? ProviderOf(current) : nullptr;
    bool done = false;
    if (provider) {
      data.PropertyNames.clear();
      data.PropertyPaths.clear();
      data.ExtraNames.clear();
      data.ExtraPaths.clear();
      OleVariant names;
      SafeCallCheck(provider->GetIdentificationNames(names.Put()));
      AppendVariantNames(names, data.PropertyPaths);
      data.PropertyNames = data.PropertyPaths;
      // A provider that names no properties counts as no provider: done stays false, and the
      // templates or the node's own list decide.
      if (!data.PropertyNames.empty()) {
        // With both at hand the first template identifies and the provider's names step back to
        // the extras. Provider {Id}, template {Class} and provider extras {Text} give the paths
        // {Class} and the extras {Id, Text}.
        if (!templates.empty()) {
          data.ExtraPaths = data.PropertyPaths;
          data.ExtraNames = data.PropertyPaths;
          data.PropertyPaths = templateNames();
          data.PropertyNames = data.PropertyPaths;
        }
        VARIANT_BOOL collisions = VARIANT_FALSE;
        SafeCallCheck(provider->GetSearchCollisions(&collisions));
        search = collisions != VARIANT_FALSE;
        OleVariant extra;
        SafeCallCheck(provider->GetExtraNames(extra.Put()));
        TNamesArray extraNames;
        AppendVariantNames(extra, extraNames);
        data.ExtraPaths.insert(data.ExtraPaths.end(), extraNames.begin(), extraNames.end());
        data.ExtraNames.insert(data.ExtraNames.end(), extraNames.begin(), extraNames.end());
        done = true;
      }
    }
    if (!done && !templates.empty()) {
      data.PropertyPaths = templateNames();
      data.PropertyNames = data.PropertyPaths;
    } else if (!done) {
      if (auto own = QueryAs<IpwNodeIdentification>(current)) {
        std::int32_t count = 0;
        SafeCallCheck(own->GetPropertyCount(&count));
        for (std::int32_t i = 0; i < count; ++i) {
          BString name, path;
          SafeCallCheck(own->GetPropertyName(i, name.Put()));
          SafeCallCheck(own->GetPropertyPath(i, path.Put()));
          data.PropertyNames.emplace_back(name.View());
          data.PropertyPaths.emplace_back(path.View());
        }
      }
    }
  } catch (...) {
    if (search) data.Values = ReadPropertyValues(current, data.PropertyPaths);
    throw;
  }
  if (search) data.Values = ReadPropertyValues(current, data.PropertyPaths);
  return search;
}

ComPtr<IpwSysNode> TpwMapChainBuild::FindSearchRoot(IpwSysNode* current) {
  // Takes the nearest ancestor that its provider declares a search root or that is mapped already.
  // The climb starts at the parent, so the node never becomes its own root.
  for (auto at = GetParentNode(current); at; at = GetParentNode(at.Get())) {
    if (useProviders_) {
      if (auto provider = ProviderOf(at.Get())) {
        VARIANT_BOOL root = VARIANT_FALSE;
        SafeCallCheck(provider->GetIsSearchRoot(&root));
        if (root) return at;
      }
    }
    ComPtr<IpwNameMappingRepositoryItem> item;
    ComPtr<IpwLogicalNameMappingItem> alias;
    FindNodeMapping(manager_.Get(), at.Get(), item, alias);
    if (item) return at;
  }
  return nullptr;
}

bool TpwMapChainBuild::BuildMapLevel(IpwSysNode* current, TpwNodeMapInfo& info, ComPtr<IpwSysNode>& next) {
  info = TpwNodeMapInfo{};
  next = nullptr;
  if (!current) return false;
  CheckMapCancel();
  info.Node = ComPtr<IpwSysNode>(current);
  FindNodeMapping(manager_.Get(), current, info.Item, info.Alias);
  info.Mapped = static_cast<bool>(info.Item);
  // Leaves next null, as a mapped level ends the chain.
  if (info.Mapped) return true;

  auto parent = GetParentNode(current);
  TNodeVisitorData data;
  info.UnderSearchRoot = GatherIdentification(current, data);
  // The default step is to the direct parent; a successful search replaces it further down.
  next = parent;
  info.PropertyNames = data.PropertyNames;
  info.PropertyPaths = data.PropertyPaths;
  MakeUniqueItemName(current, nullptr, info.Name);
  if (!info.UnderSearchRoot) return true;

  auto root = FindSearchRoot(current);
  if (!root || !sysManager_) {
    info.UnderSearchRoot = false;
    return true;
  }
  data.Cancelled = false;
  const GUID parentKey = GetNodeKey(parent.Get());
  // Each round searches the whole area below root for a node that still matches. A hit moves root
  // strictly downwards on the way to the parent, so the rounds come to an end.
  for (;;) {
    data.Found = nullptr;
    // Every round starts again from the gathered lists: below a lower root fewer nodes compete,
    // and an extra property taken in the wider search may no longer be needed.
    data.WorkNames = data.PropertyNames;
    data.WorkPaths = data.PropertyPaths;
    data.WorkExtraNames = data.ExtraNames;
    data.WorkExtraPaths = data.ExtraPaths;
    data.WorkValues = data.Values;
    const std::int32_t depth = GetNodeDepth(root.Get(), previousSearched_.Get());
    SafeCallCheck(
        sysManager_->VisitNodes(root.Get(), visitor_.Get(), reinterpret_cast<std::uint8_t*>(&data), 0, depth, 0));
    if (data.Cancelled) throw ECancelMapProgress();
    if (!data.Found) break;
    auto common = FindCommonAncestor(current, data.Found.Get());
    // The match sits under the same parent, or shares no ancestor, so no lower root could shut it
    // out. The item then goes directly below its parent.
    if (!common || GetNodeKey(common.Get()) == parentKey) {
      info.UnderSearchRoot = false;
      break;
    }
    // For the path R, A, B, current and a match directly below A, the common ancestor is A and the
    // next search starts at B, which leaves the match outside.
    auto below = GetChildTowards(common.Get(), parent.Get());
    // The next root must lie strictly below this one; otherwise the search would repeat itself.
    if (!below || !IsStrictlyAbove(root.Get(), below.Get())) {
      ++stuckRoots_;
      info.UnderSearchRoot = false;
      break;
    }
    root = below;
    CheckMapCancel();
  }
  // Taken from the last round whether or not the search succeeded, so properties that were moved
  // over to tell nodes apart are kept.
  info.PropertyPaths = data.WorkPaths;
  info.PropertyNames = data.WorkNames;
  if (info.UnderSearchRoot) {
    // The levels between are skipped: for R, A, B, current with R as the root, the chain continues
    // at R, and A and B get no item.
    next = root;
  }
  // Its depth below the next level's root becomes the depth handed to VisitNodes there.
  previousSearched_ = ComPtr<IpwSysNode>(current);
  return true;
}

// ---- The two operations of the picking -------------------------------------------------------------

bool BuildNodeMapChain(IcvBaseManager* manager, IpwSysNode* node, TpwNodeMapInfoArray& chain,
                       IpwMapProgressHandler* progress) {
  chain.clear();
  bool result = true;
  try {
    TpwMapChainBuild build(manager, progress);
    ComPtr<IpwSysNode> current(node);
    int count = 0;
    for (;;) {
      TpwNodeMapInfo info;
      ComPtr<IpwSysNode> next;
      if (!build.BuildMapLevel(current.Get(), info, next)) break;
      // The picked node itself is mapped, so there is nothing to add. The caller sees the same
      // answer as after a cancel: false and an empty chain.
      if (info.Mapped && count == 0) {
        chain.clear();
        return false;
      }
      // Read before the move, after which info must not be relied on. The mapped level is still
      // stored as the last entry, because MapNodeChain needs its item and alias as the parents of
      // the new ones.
      const bool mapped = info.Mapped;
      chain.push_back(std::move(info));
      if (mapped) break;
      ++count;
      current = next;
    }
  } catch (const ECancelMapProgress&) {
    chain.clear();
    result = false;
  } catch (...) {
    // The result is ignored here so that the first exception is the one that goes out; on the
    // normal and the cancelled road below it is checked.
    if (progress) progress->EndProgress();
    throw;
  }
  if (progress) SafeCallCheck(progress->EndProgress());
  return result;
}

namespace {

bool ChildNameTaken(IpwNameMappingRepositoryItem* parent, const WideString& name) {
  std::int32_t index = -1;
  BString text(name);
  SafeCallCheck(parent->FindChildIndex(text.Get(), &index));
  return index != -1;
}

bool AliasNameTaken(IpwLogicalNameMappingItem* parent, const WideString& name) {
  std::int32_t index = -1;
  BString text(name);
  SafeCallCheck(parent->FindChildIndex(text.Get(), &index));
  return index != -1;
}

}  // namespace

bool MapNodeChain(IcvBaseManager* /*manager*/, IpwNameMappingRepositoryItem* repository,
                  IpwLogicalNameMappingItem* aliases, TpwNodeMapInfoArray& chain) {
  if (!repository) return false;
  ComPtr<IpwNameMappingRepositoryItem> root;
  SafeCallCheck(repository->GetRoot(root.Put()));
  if (!root) return false;
  VARIANT_BOOL begun = VARIANT_FALSE;
  SafeCallCheck(root->BeginUpdate(&begun));
  if (!begun) return false;
  // Closes the update on every way out after BeginUpdate has agreed, including a raise from a
  // checked call in the loop.
  struct EndUpdate {
    IpwNameMappingRepositoryItem* root;
    ~EndUpdate() { root->EndUpdate(); }
  } endUpdate{root.Get()};

  ComPtr<IpwNameMappingRepositoryItem> parentItem;
  ComPtr<IpwLogicalNameMappingItem> aliasParent;
  // The chain starts with the picked node and ends at the top, so going backwards creates each
  // parent before its children.
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    if (level->Mapped) {
      parentItem = level->Item;
      aliasParent = level->Alias;
      // A mapped level without an alias leaves the new levels below it without aliases too, unless
      // its node is the top of the tree: then their aliases hang directly below the given alias
      // root.
      if (!level->Alias && !GetParentNode(level->Node.Get())) aliasParent = ComPtr<IpwLogicalNameMappingItem>(aliases);
      continue;
    }
    // Nothing above is mapped, so the first new level goes directly below the repository and the
    // alias root.
    if (!parentItem) {
      parentItem = ComPtr<IpwNameMappingRepositoryItem>(repository);
      aliasParent = ComPtr<IpwLogicalNameMappingItem>(aliases);
    }
    // The gathered name was not checked against others. If the parent already has an "OK", the new
    // item becomes "OK2".
    const WideString name =
        MakeUniqueName(level->Name, [&](const WideString& n) { return ChildNameTaken(parentItem.Get(), n); });
    ComPtr<IpwNameMappingRepositoryItem> item;
    SafeCallCheck(parentItem->AddChild(BString(name).Get(), item.Put()));
    if (!item) return false;
    SafeCallCheck(item->SetUnderSearchRoot(level->UnderSearchRoot ? VARIANT_TRUE : VARIANT_FALSE));
    ComPtr<IpwIdentificationProperties> properties;
    SafeCallCheck(item->GetIdentification(properties.Put()));
    if (!properties) return false;
    for (std::size_t j = 0; j < level->PropertyNames.size(); ++j) {
      OleVariant value;
      // Values are read from the live node now, not taken from the search. A property that cannot
      // be read is still added, with an Empty value, so the item keeps its full list of names.
      if (j < level->PropertyPaths.size() && !ReadPropertyValue(level->Node.Get(), level->PropertyPaths[j], value))
        value.Clear();
      SafeCallCheck(properties->AddProperty(BString(level->PropertyNames[j]).Get(), VARIANT_FALSE, value.Get()));
    }
    // The result is written back into the chain for the caller. The level now counts as mapped, so
    // a second run over the same chain would add nothing for it.
    level->Mapped = true;
    level->Name = name;
    level->Item = item;
    ComPtr<IpwTypeInfoRecorder> recorder;
    SafeCallCheck(item->GetTypeRecorder(recorder.Put()));
    if (recorder && QueryAs<IDispatch>(level->Node.Get())) WalkDispatchTypeInfos(recorder.Get(), level->Node.Get());
    parentItem = item;
    // The top node of the tree gets an item but no alias. aliasParent stays as it was, so the
    // aliases of the next level hang where the top node's alias would have been.
    if (!GetParentNode(level->Node.Get())) continue;
    if (aliasParent) {
      // Starts from the item's final name but is made unique among the alias siblings, so an item
      // "OK2" may end up with the alias "OK22".
      const WideString aliasName =
          MakeUniqueName(name, [&](const WideString& n) { return AliasNameTaken(aliasParent.Get(), n); });
      ComPtr<IpwLogicalNameMappingItem> alias;
      SafeCallCheck(aliasParent->AddAlias(BString(aliasName).Get(), item.Get(), alias.Put()));
      level->Alias = alias;
      aliasParent = alias;
    } else {
      level->Alias = nullptr;
    }
  }
  return true;
}

}  // namespace pw
