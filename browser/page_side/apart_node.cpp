/*
 * Ties a page object to an engine handle that is looked up at first use and then kept, and sends
 * member calls and name look-ups through it. Handle() is the centre: ClassName, EngineName,
 * CallMember and ApartArgument reach the page by way of it, while KnownId, ResultId,
 * IsLiveCollection and RunsInPageWorld answer from the fields alone. mutex_ guards the fields a
 * look-up rewrites and stays held during the look-up, so a second caller waits and then finds the
 * handle the first one stored.
 */
#include "browser/page_side/apart_node.h"

#include "browser/json_text.h"
#include "browser/page_side/answers.h"
#include "browser/page_side/helper_texts.h"
#include "browser/page_side/live_collection.h"
#include "platform/rtl/exceptions.h"

namespace pw::browser::page_side {

// `page` is moved from first, so document_ must be read through page_, which is declared, and so
// initialised, before it.
ApartNode::ApartNode(std::shared_ptr<Page> page, const RemoteValue& value, std::string known)
    : page_(std::move(page)), handle_(value.ObjectId()), className_(value.object.value("className", value.Type())),
      knownId_(std::move(known)), document_(page_->Document()), node_(value.Subtype() == "node") {}

ApartNode::ApartNode(std::shared_ptr<Page> page, std::string id, std::uint64_t document, std::string className,
                     std::string known)
    : page_(std::move(page)), className_(std::move(className)), elementId_(std::move(id)), knownId_(std::move(known)),
      document_(document), node_(true) {}

ApartNode::~ApartNode() {
  // Once the document has changed, or the page has closed, no release is sent for the handle.
  if (!handle_.empty() && !page_->Closed() && page_->Document() == document_) page_->Release(handle_);
}

void ApartNode::ItemOf(ApartNode& collection, std::int64_t index) {
  collection_ = &collection;
  index_ = index;
}

void ApartNode::CheckAlive() const {
  if (page_->Closed() || page_->Document() != document_) RaiseCallError(browser::kStaleObjectMessage);
}

std::string ApartNode::Handle() {
  std::lock_guard lock(mutex_);
  if (handle_.empty()) {
    CheckAlive();
    RemoteValue r = page_->EvaluateApart(ElementByIdExpression(elementId_));
    // Only an item of a collection has a second way. An item read at index 3 whose element went
    // takes whatever element stands at index 3 now; a missing entry or a non-element gives null
    // and ends in the error below. The collection's own lock is taken while this one is held, so
    // locking must always go from item to collection.
    if (!r.IsObject() && collection_) {
      r = page_->CallOn(collection_->Handle(),
                        "function(i) { const e = this[i]; return e && e.nodeType === 1 ? e : null; }",
                        Json::array({{{"value", index_}}}));
      if (r.IsObject()) {  // another element: what was known of the one that went is not its
        elementId_.clear();
        knownId_.clear();
      }
    }
    if (!r.IsObject()) RaiseCallError(browser::kStaleObjectMessage);
    // The page may have navigated while the calls above ran. Such a handle does not belong to
    // document_, so it is given back here and never stored.
    if (page_->Document() != document_) {
      page_->Release(r.ObjectId());
      RaiseCallError(browser::kStaleObjectMessage);
    }
    handle_ = r.ObjectId();
    className_ = r.object.value("className", r.Type());
  }
  return handle_;
}

std::string ApartNode::ClassName() {
  {
    std::lock_guard lock(mutex_);
    if (!className_.empty()) return className_;  // known without a call (a prefetched item's)
  }
  // The lock had to be let go first: Handle() takes the same non-recursive mutex. It fills
  // className_ only when it makes the look-up.
  Handle();
  std::lock_guard lock(mutex_);
  return className_;
}

std::string ApartNode::KnownId() {
  std::lock_guard lock(mutex_);
  return !knownId_.empty() ? knownId_ : elementId_;
}

std::string ApartNode::ResultId() {
  std::lock_guard lock(mutex_);
  return knownId_;
}

bool ApartNode::IsLiveCollection() {
  // An element whose class did not come with it is judged by an empty name until its first
  // look-up.
  std::lock_guard lock(mutex_);
  return IsLiveCollectionClass(className_);
}

bool ApartNode::RunsInPageWorld(const std::string& name) {
  std::lock_guard lock(mutex_);
  return page_side::RunsInPageWorld(className_, name);  // no copy of the class's name on a read's way
}

std::string ApartNode::EngineName(const std::string& name) {
  // Handle() returns a kept handle without looking at the document, so the check is made here.
  CheckAlive();
  return page_->CallOn(Handle(), kResolveNameFunction, Json::array({{{"value", name}}}))
      .object.value("value", std::string());
}

RemoteValue ApartNode::CallMember(DomNames& names, const std::string& written, bool userGesture) {
  const std::string objectId = Handle();
  const std::string where(browser::HandleWorld(objectId));  // where its helpers are kept
  const std::string& key = InvokeHelperKey();
  if (names.HelperKept(page_.get(), document_, where, key)) {
    RemoteValue answer = page_->CallOn(objectId, KeptMemberCall(), written, userGesture);
    // This answer means the window does not hold the helper after all. The note is withdrawn and
    // the same arguments go out again with the call that makes the helper.
    if (answer.Type() != "string" || TextOf(answer) != kNoHelperAnswer) return answer;
    names.NoteHelperKept(page_.get(), document_, where, key, false);  // named no more in that window
  }
  RemoteValue answer = page_->CallOn(objectId, MemberMakingCall(), written, userGesture);
  // Reached only when the call did not throw, so a failed making call leaves no note that the
  // helper is kept.
  names.NoteHelperKept(page_.get(), document_, where, key, true);
  return answer;
}

ApartNode* ApartNodeOf(IUnknown* object) {
  if (!object) return nullptr;
  void* node = nullptr;
  // No Release follows because the pointer comes without a reference; a caller must keep `object`
  // alive while it uses the result.
  if (object->QueryInterface(kApartNodeIid, &node) != S_OK) return nullptr;
  return static_cast<ApartNode*>(node);
}

std::string ApartHandleOf(IDispatch* object) {
  ApartNode* node = ApartNodeOf(object);
  if (!node) return {};
  try {
    return node->Handle();
  } catch (const std::exception&) {
    return {};  // an element that is gone
  }
}

ObjectArgument ApartArgument(IUnknown* object, const DomNames& names) {
  if (ApartNode* node = ApartNodeOf(object))
    return {{}, node->Handle(), false};                        // "The object no longer exists" once gone
  const std::string id = names.ElementIdOfTestObject(object);  // a test object: its element, found by the helper
  // An empty identifier must not get past this point, or the argument would name neither an
  // element nor a handle.
  if (id.empty()) CannotPassToThePage();
  return {id, {}, false};
}

}  // namespace pw::browser::page_side
