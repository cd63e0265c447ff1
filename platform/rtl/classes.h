// The class registry and published properties by name, over the component stream's table
// (filer.h: each class's PublishedProperties); there is no second table.
//
// - RegisterClass puts a class reference under its name (registering the same class again does
//   nothing; another class of a name already taken raises EFilerError "A class named NAME
//   already exists"); GetClass answers it (nil: none), FindClass raises EClassNotFound "Class
//   NAME not found". Names compare exactly. The registry is the process's, safe across threads.
// - ClassMatchesName: the class's name equals the name (exact), or a class of that name is
//   registered and the class inherits from it.
// - GetPropInfo finds a published property by name (ignoring ASCII case), optionally only of
//   the given kinds; the answer is a copy of the table's entry, bound to the instance.
//   GetObjectPropClass answers an object property's declared class (nil: none, or no such
//   property); GetObjectProp the sub-object (nil when absent, not an object property, or not of
//   `minClass` when one is given).
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "platform/rtl/filer.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/rtl_stream.h"

namespace pw {

class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EClassNotFound : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

void RegisterClass(TClass cls);
void UnRegisterClass(TClass cls);
TClass GetClass(std::u16string_view name);
TClass FindClass(std::u16string_view name);
bool ClassMatchesName(TClass cls, std::u16string_view name);

std::optional<TPropInfo> GetPropInfo(TPersistent* instance, std::string_view name);
std::optional<TPropInfo> GetPropInfo(TPersistent* instance, std::string_view name,
                                     std::initializer_list<TPropKind> kinds);
TClass GetObjectPropClass(TPersistent* instance, std::string_view name);
TPersistent* GetObjectProp(TPersistent* instance, std::string_view name, TClass minClass = nullptr);

}  // namespace pw
