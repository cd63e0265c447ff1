/*
 * Maps class names to class references in one mutex-guarded registry, and looks up published
 * properties by having the instance fill a fresh property list. The property functions build on
 * each other: the lookup by name feeds the one filtered by kind, which feeds the two for object
 * properties. They don't touch the registry; only the class functions lock it.
 */
#include "platform/rtl/classes.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace pw {

namespace {

struct Registry {
  std::mutex mutex;
  // The transparent std::less<> lets find take a string_view without building a string.
  std::map<std::u16string, TClass, std::less<>> classes;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterClass(TClass cls) {
  if (!cls) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so after a clash the first class stays registered and
  // the second caller gets the error.
  auto [it, added] = r.classes.emplace(std::u16string(cls->Name), cls);
  if (!added && it->second != cls)
    throw EFilerError(u"A class named " + std::u16string(cls->Name) + u" already exists");
}

void UnRegisterClass(TClass cls) {
  if (!cls) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(cls->Name);
  // The entry goes only if it holds this very class; another class registered under the same name
  // stays.
  if (it != r.classes.end() && it->second == cls) r.classes.erase(it);
}

TClass GetClass(std::u16string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

TClass FindClass(std::u16string_view name) {
  if (TClass cls = GetClass(name)) return cls;
  throw EClassNotFound(u"Class " + std::u16string(name) + u" not found");
}

bool ClassMatchesName(TClass cls, std::u16string_view name) {
  if (!cls) return false;
  if (cls->Name == name) return true;
  TClass registered = GetClass(name);
  return registered && cls->InheritsFrom(registered);
}

std::optional<TPropInfo> GetPropInfo(TPersistent* instance, std::string_view name) {
  if (!instance) return std::nullopt;
  TPropList list;
  instance->PublishedProperties(list);
  const TPropInfo* info = list.Find(name);
  if (!info) return std::nullopt;
  // Returned by value because the list that owns the entry dies with this call.
  return *info;
}

std::optional<TPropInfo> GetPropInfo(TPersistent* instance, std::string_view name,
                                     std::initializer_list<TPropKind> kinds) {
  auto info = GetPropInfo(instance, name);
  if (info && std::find(kinds.begin(), kinds.end(), info->Kind) == kinds.end()) return std::nullopt;
  return info;
}

TClass GetObjectPropClass(TPersistent* instance, std::string_view name) {
  auto info = GetPropInfo(instance, name, {TPropKind::Object});
  return info ? info->ObjectClass : nullptr;
}

TPersistent* GetObjectProp(TPersistent* instance, std::string_view name, TClass minClass) {
  auto info = GetPropInfo(instance, name, {TPropKind::Object});
  if (!info || !info->GetObject) return nullptr;
  TPersistent* object = info->GetObject();
  // The test uses the object's actual class, not the property's declared one.
  if (object && minClass && !object->ClassType()->InheritsFrom(minClass)) return nullptr;
  return object;
}

}  // namespace pw
