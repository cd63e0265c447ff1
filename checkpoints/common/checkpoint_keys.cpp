/*
 * Finds a check's row in kAccessibilityChecks from its key or from a typed word, by scanning the
 * table in order.
 */
#include "checkpoints/common/checkpoint_keys.h"

namespace pw::checkpoints {

std::optional<std::size_t> AccessibilityCheckIndex(const GUID& key) {
  for (std::size_t i = 0; i < kAccessibilityChecks.size(); ++i)
    if (kAccessibilityChecks[i].key == key) return i;
  return std::nullopt;
}

std::optional<std::size_t> AccessibilityCheckByWord(WideStringView word) {
  // The table has ten rows, so a single digit is always a valid index: "7" gives row 7, while "10"
  // is compared as a name.
  if (word.size() == 1 && word[0] >= u'0' && word[0] <= u'9') return static_cast<std::size_t>(word[0] - u'0');
  for (std::size_t i = 0; i < kAccessibilityChecks.size(); ++i)
    if (word == kAccessibilityChecks[i].name) return i;
  return std::nullopt;
}

}  // namespace pw::checkpoints
