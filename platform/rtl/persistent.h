// The runtime's TPersistent: objects that can copy their state from another (Assign). A class
// that cannot take a source hands the copy to the source (AssignTo); when neither knows the
// other, EConvertError "Cannot assign a SOURCE to a DEST" names both classes (nil: "nil").
//
// A persistent object also describes what the component stream (filer.h) keeps of it: its
// published properties (PublishedProperties, base class first) and the properties it streams
// itself (DefineProperties).
//
// A class reference (TClass) names a class and its parent, so InheritsFrom and the class registry
// (classes.h) work by name. A class declares its reference by overriding ClassType; one that
// does not answers its nearest declaring ancestor's, and its ClassName stays its own.
#pragma once

#include <string_view>

#include "platform/com/types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl.h"

namespace pw {

class TFiler;
class TPropList;

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

struct TClassInfo {
  std::u16string_view Name;
  const TClassInfo* Parent = nullptr;  // nil: the root
  // True when this class is `ancestor` or derives from it (nil: false).
  bool InheritsFrom(const TClassInfo* ancestor) const;
};
using TClass = const TClassInfo*;

class TPersistent : public TObject {
 public:
  static const TClassInfo Class;

  virtual void Assign(TPersistent* source);
  // The class reference (see above).
  virtual TClass ClassType() const { return &Class; }
  // The class name used in the assignment error and in the component stream (by default the
  // class reference's name).
  virtual WideString ClassName() const { return WideString(ClassType()->Name); }
  // Appends the published properties in declaration order; derived classes call the base first.
  virtual void PublishedProperties(TPropList& /*list*/) {}
  // Defines the properties the object reads and writes itself (TFiler::DefineProperty).
  virtual void DefineProperties(TFiler& /*filer*/) {}

 protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(TPersistent* source);
};

}  // namespace pw
