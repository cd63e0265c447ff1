/*
 * Supplies the fixed descriptions of three project item types as records built once and then
 * handed out by reference. TextsOf owns the static texts, MakeRecord turns one row of them into a
 * record that points into that row, and ItemTypeRecord checks the index and returns the finished
 * record. The records hold addresses, so the texts have to stay in static storage for as long as a
 * record is in use.
 */
#include "checkpoints/item_types.h"

#include "checkpoints/common/checkpoint_keys.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rtl_lists.h"

namespace pw::checkpoints {

namespace {

struct Texts {
  GUID key, parent;
  WideString name, caption, hint, description, fileName, extension;
};

const GUID kStoresParent = keys::kStoresItemType;
const WideString kHelpTopic = u"Topics/Stores_New_WebTesting.htm";
const WideString kCategory = u"Web Checkpoints";

const Texts& TextsOf(std::int32_t index) {
  // Row order is the index order that MakeRecord tests: row 0 must stay the collection, and rows 1
  // and 2 its elements, whose parent is the key of row 0.
  static const Texts texts[kItemTypeCount] = {
      {kWebTestingCollectionType, kStoresParent, u"WebTesting", u"Web Testing",
       u"The WebTesting collection of the Stores project item.",
       u"The WebTesting collection contains elements that are used to compare and verify web pages.", u"WebTesting",
       u".pwWtc"},
      {kWebAccessibilityType, kWebTestingCollectionType, u"WebAccessibility", u"Web Accessibility",
       u"A WebAccessibility element of the WebTesting collection.",
       u"WebAccessibility elements of the WebTesting collection store various settings used to verify web pages "
       u"under test.",
       u"WebAccessibility", u".pwWat"},
      {kWebComparisonType, kWebTestingCollectionType, u"WebComparison", u"Web Comparison",
       u"A WebComparison element of the WebTesting collection.",
       u"WebComparison elements of the WebTesting collection store various settings used to compare web pages.",
       u"WebComparison", u".pwWcm"},
  };
  return texts[index];
}

project::TProjectNodeInfo MakeRecord(std::int32_t index) {
  const Texts& t = TextsOf(index);
  project::TProjectNodeInfo info;
  info.typeKey = &t.key;
  info.typeName = &t.name;
  info.bitmapName = index == 0 ? u"ICON_WEBCONT" : index == 1 ? u"ICON_WEBACC" : u"ICON_WEBCMP";
  info.caption = &t.caption;
  // The names shift by one here: the record's description is the short hint, and its
  // longDescription is the description text.
  info.description = &t.hint;
  info.longDescription = &t.description;
  info.number = kItemTypeFlags;
  info.text = kHelpTopic;
  info.parentTypeKey = &t.parent;
  // Properties 9-12: the collection is single and named by its type; elements are numbered.
  info.singleInstance = index == 0;
  info.flag10 = false;
  info.numberedNames = index != 0;
  info.flag12 = true;
  info.flag13 = false;
  info.configClass = index == 0 ? &project::ConfigInfoClass<project::TpwFileProjectNodeSeparateFolderConfigInfo>
                                : &project::ConfigInfoClass<project::TpwFileProjectNodeConfigInfoValidIdent>;
  info.defaultFileName = &t.fileName;
  info.fileExtension = &t.extension;
  info.pluginName = &kCategory;
  return info;
}

}  // namespace

const project::TProjectNodeInfo& ItemTypeRecord(std::int32_t index) {
  static const project::TProjectNodeInfo records[kItemTypeCount] = {MakeRecord(0), MakeRecord(1), MakeRecord(2)};
  // Both ends are checked before the array is indexed, so -1 and 3 raise EListError.
  if (index < 0 || index >= kItemTypeCount) throw EListError(ListIndexErrorMessage(index));
  return records[index];
}

}  // namespace pw::checkpoints
