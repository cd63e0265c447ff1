/*
 * Copies state by double dispatch: Assign asks the source's AssignTo, and the base AssignTo ends
 * in an exception.
 */
#include "platform/rtl/persistent.h"

namespace pw {

const TClassInfo TPersistent::Class{u"TPersistent", nullptr};

bool TClassInfo::InheritsFrom(const TClassInfo* ancestor) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == ancestor) return true;
  return false;
}

void TPersistent::Assign(TPersistent* source) {
  if (source)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

// Raised on dest, so the message names this object as the source and dest as the target.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  const WideString from = source ? source->ClassName() : WideString(u"nil");
  throw EConvertError(u"Cannot assign a " + from + u" to a " + ClassName());
}

}  // namespace pw
