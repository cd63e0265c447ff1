#include "browser/page_side/member_road.h"

#include "browser/page_side/answers.h"
#include "browser/page_side/apart_node.h"
#include "browser/page_side/live_collection.h"
#include "browser/page_side/page_side_scripts.h"
#include "browser/page_side/page_world.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

MemberRoad::MemberRoad(std::shared_ptr<Page> page, std::shared_ptr<DomNames> names, Way& way)
    : page_(std::move(page)), names_(std::move(names)), way_(way) {}

MemberRoad::~MemberRoad() = default;

PageWorld* MemberRoad::World() {
  if (PageWorld* made = madeWorld_.load(std::memory_order_acquire)) return made;
  std::lock_guard lock(worldMutex_);
  if (!worldAsked_) {
    world_ = way_.MakeWorld();
    worldAsked_ = true;
    madeWorld_.store(world_.get(), std::memory_order_release);
  }
  return world_.get();
}

std::optional<std::string> MemberRoad::MemberName(const std::string& name) {
  const std::string key = way_.NamesKey();
  if (IsLiveCollectionClass(key) && IndexName(name)) return name;  // an item: no look-up
  std::optional<std::string> resolved = names_->Resolved(key, name);
  if (!resolved) {
    resolved = way_.EngineName(name);
    names_->SetResolved(key, name, *resolved);
  }
  if (!resolved->empty()) return resolved;
  // Not the engine's: a member the page's scripts defined on the same node or window, if any, under
  // the name as asked (which of the page's names it is, its road decides at each call).
  PageWorld* world = World();
  if (!world || !world->FindMember(name)) return std::nullopt;
  return name;
}

HRESULT MemberRoad::IdOfName(const std::string& name, DISPID& id) {
  std::optional<std::string> found;
  try {
    found = MemberName(name);
  } catch (const std::exception&) {
    // The page could not answer the look-up (its document went, a dialog is open, the call was
    // given up): the call looks the name up again and says what happened.
    {
      std::lock_guard lock(mutex_);
      unsettled_.insert(name);
    }
    id = names_->IdOf(name);
    return S_OK;
  }
  if (!found) {
    id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  id = names_->IdOf(*found);
  return S_OK;
}

PageWorld* MemberRoad::ToPageWorld(const std::string& name) {
  PageWorld* world = madeWorld_.load(std::memory_order_acquire);
  if (world && world->Knows(name)) return world;
  return way_.RunsInPageWorld(name) ? World() : nullptr;
}

HRESULT MemberRoad::Invoke(std::string name, const MemberCall& call, OleVariant& value) {
  if (call.PutWithoutValue()) return DISP_E_BADPARAMCOUNT;
  bool unsettled = false;
  {
    std::lock_guard lock(mutex_);
    unsettled = !unsettled_.empty() && unsettled_.contains(name);
  }
  if (unsettled) {  // its look-up failed: made now, failing as the page does
    const auto found = MemberName(name);
    if (!found) throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
    std::lock_guard lock(mutex_);
    unsettled_.erase(name);  // as asked: later calls of it need no look-up
    name = *found;
  }
  const bool read = call.args.empty() && (call.kind == calls::kGet || call.kind == calls::kGetOrCall);
  bool method = false;
  if (PageWorld* world = ToPageWorld(name)) {
    value = world->Invoke(name, call.kind, call.args, method);
    return method ? DISP_E_MEMBERNOTFOUND : S_OK;
  }
  if (read && !name.empty()) {
    if (call.kind == calls::kGet) {
      std::lock_guard lock(mutex_);
      if (auto kept = kept_.find(name); kept != kept_.end()) {
        value = kept->second;
        return S_OK;
      }
    }
    if (auto kept = way_.Kept(name, call.kind)) {
      value = std::move(*kept);
      return S_OK;
    }
  }
  const PageArguments passed =
      ToPageArguments(call.args, [this](IUnknown* object) { return ApartArgument(object, *names_); });
  PageRead pageRead;
  RemoteValue answer = way_.Send(call.kind, name, passed, pageRead);
  if (way_.TagsAnswers() && answer.Type() == "string") {
    std::string_view text;
    return Tagged(TagOf(TextOf(answer), text), text, name, call, pageRead, value);
  }
  if (call.kind == calls::kGet && call.args.empty() && answer.IsObject() &&
      IsLiveCollectionClass(answer.object.value("className", std::string()))) {
    // The same collection at each read: kept, with what it prefetches.
    value = way_.Variant(answer);
    std::lock_guard lock(mutex_);
    kept_[name] = value;
    return S_OK;
  }
  // A method read as a property: the member is a method, as a late-bound caller learns from
  // DISP_E_MEMBERNOTFOUND (a script bridge then calls it with its arguments); no object is made
  // for the function.
  if (call.kind == calls::kGet && call.args.empty() && answer.Type() == "function") {
    if (answer.IsObject()) page_->Release(answer.ObjectId());
    return DISP_E_MEMBERNOTFOUND;
  }
  value = way_.Variant(answer);
  return S_OK;
}

HRESULT MemberRoad::Tagged(char tag, std::string_view text, const std::string& name, const MemberCall& call,
                           const PageRead& read, OleVariant& value) {
  switch (tag) {
    case calls::kTagGone: throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    case calls::kTagUnknown:
      // The page's own world may have it (its look-up failed before, or the page made it since).
      if (PageWorld* world = World()) {
        if (world->FindMember(name)) {
          bool method = false;
          value = world->Invoke(name, call.kind, call.args, method);
          return method ? DISP_E_MEMBERNOTFOUND : S_OK;
        }
      }
      throw EOleSysError(UnknownMemberMessage(name), DISP_E_UNKNOWNNAME);
    case calls::kTagMethod: return DISP_E_MEMBERNOTFOUND;
    case calls::kTagText: value = OleVariant(Utf8ToWide(text)); return S_OK;
    case calls::kTagFound: {
      auto found = ParseFoundElements(text);
      if (found && found->elements.size() == 1) {
        if (auto node = names_->FoundTestObject(page_.get(), found->elements[0].second, read)) {
          value = OleVariant(node.Get());
          return S_OK;
        }
      }
      throw EOleSysError(u"The element's test object cannot be found", E_FAIL);
    }
    default: throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
  }
}

}  // namespace pw::browser::page_side
