/*
 * Packs a list of texts into a one-dimensional, zero-based COM array of variants, keeping the
 * order of the list.
 */
#include "host/common/com_texts.h"

#include <new>

#include "platform/automation/safearray.h"
#include "platform/com/errorinfo.h"

namespace pw::host {

OleVariant MakeNamesVariant(const std::vector<WideString>& names) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<std::uint32_t>(names.size()));
  if (!array) throw std::bad_alloc();
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(names.size()); ++i) {
    OleVariant element(names[static_cast<std::size_t>(i)]);
    // The array takes its own copy, so element may free its text at the end of each pass.
    SafeArrayPutElement(array, &i, element.Ptr());
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = array;
  return OleVariant::Attach(v);
}

}  // namespace pw::host
