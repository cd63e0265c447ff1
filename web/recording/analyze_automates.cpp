/*
 * Turns low-level recorded browser actions into script-level ones by matching patterns in the
 * kind, target and parameters of each action. The base class wraps the shared action list, and
 * every list failure surfaces there as an exception. An Analyse call changes the list and reports
 * through SetState whether it took the action. Patterns that span several actions keep them in
 * members between calls, so the order of calls matters. Page close and address edit finish open
 * work in Reset, and select change does so in its SetState override, so a skipped Reset leaves raw
 * actions unconverted.
 */
#include "web/recording/analyze_automates.h"

#include <algorithm>

#include "interfaces/ProbewrightHost_ids.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/recording/recorded_actions.h"

namespace pw::web {

namespace {

// A missing, empty or null object type matches nothing, so callers can test actions that carry no
// type. The comparison ignores case.
bool ObjectTypeIs(IpwRecordedAction* action, WideStringView type) {
  auto v = GetActionParam(action, keys::kObjectType);
  if (!v || v->IsEmpty() || v->IsNull()) return false;
  return SameTextIgnoringCase(v->AsString(), type);
}

// Gives an empty variant for a missing parameter, so callers can set the item of a new action
// without a check of their own.
OleVariant ParamOrEmpty(IpwRecordedAction* action, const GUID& key) {
  auto v = GetActionParam(action, key);
  return v ? *v : OleVariant();
}

}  // namespace

// ---- The base
// --------------------------------------------------------------------------------

TpwAnalyseAutomate::TpwAnalyseAutomate(IcvBaseManager* manager, IpwRecordedActionList* actions)
    : manager_(manager), actions_(actions) {}

void TpwAnalyseAutomate::Detach(IpwRecordedAction* action) { OleCheck(actions_->DetachAction(action)); }

void TpwAnalyseAutomate::Delete(IpwRecordedAction* action) { OleCheck(actions_->DeleteAction(action)); }

ComPtr<IpwRecordedAction> TpwAnalyseAutomate::Create(IpwRecordedAction* source, const GUID& kind, const GUID& target) {
  ComPtr<IpwRecordedAction> made;
  OleCheck(actions_->CreateAction(source, kind, target, made.Put()));
  return made;
}

ComPtr<IpwRecordedAction> TpwAnalyseAutomate::CreateAt(IpwRecordedAction* source, const GUID& kind,
                                                       const GUID& target) {
  ComPtr<IpwRecordedAction> made;
  OleCheck(actions_->CreateActionAt(source, kind, target, -1, made.Put()));
  return made;
}

ComPtr<IpwRecordedAction> TpwAnalyseAutomate::CreateLike(IpwRecordedAction* source, const GUID& kind,
                                                         const GUID& target) {
  ComPtr<IpwRecordedAction> made;
  OleCheck(actions_->CreateActionLike(source, kind, target, -1, made.Put()));
  return made;
}

void TpwAnalyseAutomate::Link(IpwRecordedAction* newAction, IpwRecordedAction* source) {
  OleCheck(actions_->LinkSource(newAction, source));
}

bool IsInputKind(const GUID& kind, bool inProgress) {
  if (kind == kinds::kClick || kind == kinds::kInput2 || kind == kinds::kInput3 || kind == kinds::kKeyPress)
    return true;
  return inProgress && (kind == kinds::kInProgressInput1 || kind == kinds::kInProgressInput2);
}

std::vector<std::uint8_t> MergeScreenBlock(IpwRecordedAction* earlier, IpwRecordedAction* later) {
  std::vector<std::uint8_t> merged(kScreenBlockSize, 0);
  if (later)
    if (auto block = GetActionData(later, keys::kScreenBlock, kScreenBlockSize)) merged = *block;
  // Clears the head even when the later block was copied in, so its first 16 bytes never survive.
  // With no earlier block and a later block full of 7s, bytes 0 to 15 are 0 and the rest stay 7.
  std::fill(merged.begin(), merged.begin() + 16, std::uint8_t{0});
  if (earlier)
    if (auto block = GetActionData(earlier, keys::kScreenBlock, kScreenBlockSize))
      std::copy(block->begin(), block->begin() + 16, merged.begin());
  return merged;
}

WideString ResolveBrowserType(IpwRecordedAction* action) {
  WideString type;
  // The presence of the given type decides, not its content: an empty or null one yields an empty
  // type and the process is not looked up.
  if (auto given = GetActionParam(action, keys::kBrowserTypeGiven)) {
    type = given->IsEmpty() || given->IsNull() ? WideString() : given->AsString();
  } else {
    // The walk starts at the action's own object and follows related objects until it meets a
    // process node or runs out, in which case the type stays empty.
    auto node = ActionObject(action);
    while (node && ObjectKind(node.Get()) != kinds::kProcessNode) node = ObjectRelated(node.Get());
    if (node) {
      auto name = ObjectProperty(node.Get(), u"ProcessName");
      WideString process = name && !name->IsEmpty() && !name->IsNull() ? name->AsString() : WideString();
      if (SameTextIgnoringCase(process, u"iexplore") || SameTextIgnoringCase(process, u"presentationhost"))
        type = u"btIExplorer";
      else if (SameTextIgnoringCase(process, u"chrome"))
        type = u"btChrome";
      else if (SameTextIgnoringCase(process, u"firefox"))
        type = u"btFirefox";
      else if (SameTextIgnoringCase(process, u"opera"))
        type = u"btOpera";
      else if (SameTextIgnoringCase(process, u"safari"))
        type = u"btSafari";
    }
  }
  SetActionParam(action, keys::kBrowserType, OleVariant(type));
  return type;
}

// ---- Activate
// --------------------------------------------------------------------------------

void TpwActivateAutomate::MarkActivation(IpwRecordedAction* action, WideStringView url) {
  // Resolved before the early returns because the call also stores the browser type on the action,
  // which is wanted even when no activation is waiting.
  WideString type = ResolveBrowserType(action);
  if (!lastActivation_ || ParamIsTrue(lastActivation_.Get(), keys::kActivated)) return;
  // On a mismatch the activation stays remembered, so a later navigation in the matching browser
  // can still claim it.
  if (!SameTextIgnoringCase(ResolveBrowserType(lastActivation_.Get()), type)) return;
  SetActionParam(lastActivation_.Get(), keys::kActivationUrl, OleVariant(url));
  SetActionParam(lastActivation_.Get(), keys::kActivated, OleVariant(true));
  // Forgotten once claimed, so one activation is paired with one navigation. Both actions end up
  // flagged as activated.
  lastActivation_ = nullptr;
  SetActionParam(action, keys::kActivated, OleVariant(true));
}

// Replaces an object reference by the id of the page object it leads to. Each early return leaves
// the reference as it was: no text, text that is not a GUID, an object that is not found, or a
// process node without a related object.
void TpwActivateAutomate::ResolveObjectReference(IpwRecordedAction* action) {
  WideString ref = ParamText(action, keys::kObjectRef);
  if (ref.empty()) return;
  auto id = GuidFromString(std::u16string_view(ref));
  if (!id) return;
  ComPtr<IUnknown> object;
  OleCheck(actions_->FindObject(*id, object.Put()));
  if (!object) return;
  if (ObjectKind(object.Get()) == kinds::kProcessNode) object = ObjectRelated(object.Get());
  if (!object) return;
  SetActionParam(action, keys::kPageObjectId, OleVariant(GuidToWideString(ObjectId(object.Get()))));
  // Emptied only after the page object id is stored, so the reference is not resolved a second
  // time.
  SetActionParam(action, keys::kObjectRef, OleVariant(u""));
}

void TpwActivateAutomate::Analyse(IpwRecordedAction* action) {
  // An action offered before Reset has brought the state back to Idle is ignored.
  if (state_ != AutomateState::Idle) return;
  GUID kind = ActionKind(action);
  if (kind == kinds::kPageClosed || kind == kinds::kClosePageAction) return SetState(AutomateState::Released);
  // The activation is only remembered, and released so that the other automates still see it. A
  // newer one replaces an older one that was never claimed.
  if (ActionTarget(action) == kActivationTarget) {
    lastActivation_ = action;
    return SetState(AutomateState::Released);
  }
  auto browser = ParamInt(action, keys::kBrowserId);
  if (kind == kinds::kNavigateAction) {
    if (browser) {
      WideString url = ParamText(action, keys::kUrl);
      MarkActivation(action, url);
      // Records the new address and drops any opened action still waiting for this browser, since
      // the recording already has its navigation.
      browsers_[*browser] = {url, nullptr};
      ResolveObjectReference(action);
    }
    return SetState(AutomateState::Finished);
  }
  if (kind == kinds::kBrowserOpened) {
    // Only the action is set. An address already known for this browser stays, and is compared
    // with the next address seen.
    if (browser) browsers_[*browser].Action = action;
    return SetState(AutomateState::Finished);
  }
  if (!browser) return SetState(AutomateState::Released);
  WideString url = ParamText(action, keys::kUrl);
  if (!url.empty()) {
    auto found = browsers_.find(*browser);
    // A navigation is missing when the browser is new, or when its address changed while an opened
    // action waits. Example for browser 5: first "a" inserts, "a" again does not, and "b" only
    // updates the entry. If the browser is then opened and "b" is seen, nothing is inserted, but
    // "c" in its place would be.
    bool insert = found == browsers_.end() || (!SameTextIgnoringCase(found->second.Url, url) && found->second.Action);
    if (insert) {
      ComPtr<IpwRecordedAction> navigation;
      if (found != browsers_.end() && found->second.Action) {
        auto opened = found->second.Action;
        GUID openedTarget = ActionTarget(opened.Get());
        // The opened action is the model here, not the current one, and the navigation goes in
        // front of it, because the address change belongs to the opening. Its target is kept as
        // the object reference.
        navigation = CreateLike(opened.Get(), kinds::kNavigateAction, openedTarget);
        OleCheck(actions_->InsertBefore(navigation.Get(), opened.Get()));
        SetActionParam(navigation.Get(), keys::kObjectRef, OleVariant(GuidToWideString(openedTarget)));
      } else {
        navigation = CreateAt(action, kinds::kNavigateAction, ActionTarget(action));
        OleCheck(actions_->InsertBefore(navigation.Get(), action));
      }
      SetActionParam(navigation.Get(), keys::kUrl, OleVariant(url));
      SetActionParam(navigation.Get(), keys::kBrowserId, OleVariant(*browser));
      // Copies only the parameters the action has, so absent ones stay absent on the navigation
      // instead of becoming empty.
      for (const GUID& key : {keys::kPageObjectId, keys::kAltPageObjectId, keys::kActivateObjectId, keys::kOnProcess})
        if (auto v = GetActionParam(action, key)) SetActionParam(navigation.Get(), key, *v);
      MarkActivation(navigation.Get(), url);
    }
    // Runs even when nothing was inserted, so the entry follows the latest address and the opened
    // action is used at most once. It must come after the block above, which still reads the old
    // entry.
    browsers_[*browser] = {url, nullptr};
  }
  // The action is replaced by a browser-opened action on the same target.
  if (ParamIsTrue(action, keys::kOpensBrowser)) {
    Detach(action);
    OleCheck(actions_->AddAction(kinds::kBrowserOpened, ActionTarget(action)));
    return SetState(AutomateState::Finished);
  }
  WideString retarget = ParamText(action, keys::kRetarget);
  if (!retarget.empty()) {
    GUID target = StringToGuid(retarget);
    // The new target is parsed before the text is cleared. The replacement keeps the kind of the
    // action and differs in its target.
    SetActionParam(action, keys::kRetarget, OleVariant(u""));
    Detach(action);
    OleCheck(actions_->AddAction(kind, target));
    return SetState(AutomateState::Finished);
  }
  SetState(AutomateState::Released);
}

// ---- Page close
// ------------------------------------------------------------------------------

void TpwPageCloseAutomate::Analyse(IpwRecordedAction* action) {
  if (state_ == AutomateState::Idle) {
    if (ParamIsTrue(action, keys::kCloseRequested)) {
      request_ = action;
      return SetState(AutomateState::InProgress);
    }
    return SetState(AutomateState::Released);
  }
  // Only the action right after the close request can complete the pair.
  if (state_ != AutomateState::InProgress) return;
  if (ActionKind(action) == kinds::kPageClosed) {
    closing_ = action;
    Flush();
    return SetState(AutomateState::Finished);
  }
  // The request stays held on purpose: the Reset that follows flushes it as a lone request.
  SetState(AutomateState::Released);
}

// Flush does not touch the state, and after a completed pair it finds both members empty and does
// nothing.
void TpwPageCloseAutomate::Reset() {
  TpwAnalyseAutomate::Reset();
  Flush();
}

void TpwPageCloseAutomate::Flush() {
  // Both members are emptied before the list is changed, so a failing list call cannot make the
  // next Reset process the same actions again.
  auto request = std::move(request_);
  auto closing = std::move(closing_);
  request_ = nullptr;
  closing_ = nullptr;
  if (!request) return;
  if (!closing) {
    // A request without a closing event is treated as an ordinary click. The temporary automate
    // either rewrites it or leaves it in place, and its resulting state is not needed.
    TpwSimplificationAutomate simplification(manager_.Get(), actions_.Get());
    simplification.Analyse(request.Get());
    return;
  }
  // Read before the closing action is detached. The composite takes both its source and its target
  // from the closing action, not from the request.
  GUID target = ActionTarget(closing.Get());
  Detach(request.Get());
  Detach(closing.Get());
  auto made = Create(closing.Get(), kinds::kClosePageAction, target);
  Link(made.Get(), closing.Get());
}

// ---- Not ready, useless
// ----------------------------------------------------------------------

void TpwNotReadyAutomate::Analyse(IpwRecordedAction* action) {
  if (ParamIsTrue(action, keys::kNotReady)) {
    Delete(action);
    return SetState(AutomateState::Finished);
  }
  SetState(AutomateState::Released);
}

void TpwUselessAutomate::Analyse(IpwRecordedAction* action) {
  // The flag alone is enough, but an action of the useless kind must also carry a browser id.
  // Without one it is released.
  if (ParamIsTrue(action, keys::kUseless) ||
      (ActionKind(action) == kinds::kUseless && GetActionParam(action, keys::kBrowserId))) {
    Delete(action);
    return SetState(AutomateState::Finished);
  }
  SetState(AutomateState::Released);
}

// ---- Select change
// ---------------------------------------------------------------------------

void TpwSelectChangeAutomate::Gather(IpwRecordedAction* action) {
  for (const auto& g : gathered_)
    if (SameAction(g.Get(), action)) return;  // each action is gathered, and so detached, once
  gathered_.emplace_back(action);
}

// Replaces everything gathered by one action of the given kind, built from source and on its
// target. It leaves the gathered list empty, so a following SetState finds nothing left to delete.
void TpwSelectChangeAutomate::MakeComposite(IpwRecordedAction* source, const GUID& kind) {
  // Keeps source alive while the gathered references are dropped and the list detaches it.
  ComPtr<IpwRecordedAction> keep(source);
  Gather(source);
  GUID target = ActionTarget(source);
  IpwRecordedAction* earlier = nullptr;
  IpwRecordedAction* later = nullptr;
  std::vector<std::uint8_t> scratch(kScreenBlockSize);
  // Finds the first and last gathered actions that have a screen block, skipping the others. If A
  // has none and B and C do, the head comes from B and the rest from C. With a single block both
  // are the same action and the block is unchanged.
  for (const auto& g : gathered_)
    if (ReadActionData(g.Get(), keys::kScreenBlock, scratch.data(), kScreenBlockSize)) {
      if (!earlier) earlier = g.Get();
      later = g.Get();
    }
  auto merged = MergeScreenBlock(earlier, later);
  // Written before Create, so the source handed to it already carries the merged block.
  OleCheck(source->SetParamData(keys::kScreenBlock, merged.data(), kScreenBlockSize));
  auto gathered = std::move(gathered_);
  gathered_.clear();
  for (const auto& g : gathered) Detach(g.Get());
  auto made = Create(source, kind, target);
  Link(made.Get(), source);
}

// Settles open work when the automate leaves InProgress. Released leaves the gathered actions in
// the recording, while Idle, a Reset in the middle of a selection, deletes them.
void TpwSelectChangeAutomate::SetState(AutomateState state) {
  if (state_ == AutomateState::InProgress) {
    // A held click still becomes a click action unless the pattern finished, since then the item
    // click has already absorbed it. MakeComposite empties the gathered list, so the deletion
    // below has nothing to do in that case.
    if (heldClick_ && state != AutomateState::Finished) {
      auto held = std::move(heldClick_);
      heldClick_ = nullptr;
      MakeComposite(held.Get(), kinds::kClickAction);
    }
    if (state == AutomateState::Idle) {
      auto gathered = std::move(gathered_);
      gathered_.clear();
      for (const auto& g : gathered) Delete(g.Get());
    }
  }
  state_ = state;
  if (state != AutomateState::InProgress) {
    gathered_.clear();
    heldClick_ = nullptr;
  }
}

void TpwSelectChangeAutomate::Analyse(IpwRecordedAction* action) {
  GUID kind = ActionKind(action);
  if (state_ == AutomateState::Idle) {
    if (!IsInputKind(kind, false) || IsSpecialClick(action, kind)) return SetState(AutomateState::Released);
    if (ParamIsTrue(action, keys::kSelectPending)) {
      // Cleared so that the same action cannot open a selection again.
      SetActionParam(action, keys::kSelectPending, OleVariant(false));
      targetId_ = ActionTarget(action);
      Gather(action);
      return SetState(AutomateState::InProgress);
    }
    return SetState(AutomateState::Released);
  }
  if (state_ != AutomateState::InProgress) return;
  if (IsInputKind(kind, true) && !IsSpecialClick(action, kind)) {
    bool belongs = ActionTarget(action) == targetId_;
    // Input on another target still belongs if this bit is set. In a little-endian word at offset
    // 36, byte 39 holds bits 24 to 31, and 0x80 is bit 7 of that byte, giving 24 + 7 = 31.
    if (!belongs)
      if (auto block = GetActionData(action, keys::kKeyStateBlock, kKeyStateBlockSize))
        belongs = ((*block)[39] & 0x80) != 0;  // bit 31 of the word at offset 36
    // SetState turns a held click into its composite first. The gathered actions otherwise stay as
    // recorded, and this action is left to the other automates.
    if (!belongs) return SetState(AutomateState::Released);
    Gather(action);
    return;
  }
  if (kind == kinds::kSelectChanged) {
    Gather(action);
    MakeComposite(action, kinds::kItemClickAction);
    return SetState(AutomateState::Finished);
  }
  if (kind == kinds::kPendingClick) {
    // The first pending click is only held, because a selection change may still follow and absorb
    // it.
    if (!heldClick_) {
      heldClick_ = action;
      Gather(action);
      return;
    }
    // A second pending click shows that no selection change came of the first. The first becomes a
    // click action together with all that was gathered, and the second is released. The member is
    // emptied beforehand so that SetState does not build the composite twice.
    auto held = std::move(heldClick_);
    heldClick_ = nullptr;
    MakeComposite(held.Get(), kinds::kClickAction);
    return SetState(AutomateState::Released);
  }
  // Anything else is taken while the selection is open.
}

// ---- Double click
// ----------------------------------------------------------------------------

TpwDblClickAutomate::TpwDblClickAutomate(IcvBaseManager* manager, IpwRecordedActionList* actions)
    : TpwAnalyseAutomate(manager, actions) {
  if (!manager) throw EOleSysError(u"No host manager", E_POINTER);
  ComPtr<IUnknown> service;
  OleCheck(manager->GetService(services::kWindowsManager, service.Put()));
  auto windows = service.As<IcvWindowsManager>();
  if (!windows) throw EOleSysError(u"The host has no windows manager", E_NOINTERFACE);
  std::int32_t width = 0, height = 0;
  std::uint32_t time = 0;
  // The call delivers the click area as well, but only the time is kept.
  OleCheck(windows->GetDoubleClickSettings(&width, &height, &time));
  dblClickTime_ = time;
}

void TpwDblClickAutomate::Analyse(IpwRecordedAction* action) {
  GUID kind = ActionKind(action);
  // Other kinds leave the remembered click alone, so actions recorded between two clicks do not
  // break the pair.
  if (kind != kinds::kClickAction && kind != kinds::kItemClickAction) return SetState(AutomateState::Released);
  if (previous_ && ParamIsTrue(action, keys::kDoubleClick) && ActionTarget(action) == ActionTarget(previous_.Get())) {
    bool within = false;
    // A time stamp that cannot be read as a number counts as out of time, so both clicks are kept
    // instead of the analysis failing.
    try {
      auto now = GetActionParam(action, keys::kTimeStamp);
      auto before = GetActionParam(previous_.Get(), keys::kTimeStamp);
      if (now && before) {
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x00000010
        // gives 32. A stamp earlier than the previous one gives a huge value and is rejected, as
        // 100 - 150 becomes 4294967246.
        auto elapsed = static_cast<std::uint32_t>(now->AsInt()) - static_cast<std::uint32_t>(before->AsInt());
        within = elapsed <= dblClickTime_;
      }
    } catch (const std::exception&) {
      within = false;
    }
    if (within) {
      // The first click is deleted and the action marked as a double click stays to stand for
      // both. Nothing is remembered afterwards, so a third click cannot pair with the deleted one.
      auto previous = std::move(previous_);
      previous_ = nullptr;
      Delete(previous.Get());
      return SetState(AutomateState::Finished);
    }
  }
  // Any click that completes no pair becomes the candidate for the next one.
  previous_ = action;
  SetState(AutomateState::Released);
}

// ---- Check box
// -------------------------------------------------------------------------------

void TpwCheckboxChangeAutomate::Analyse(IpwRecordedAction* action) {
  GUID kind = ActionKind(action);
  if (kind == kinds::kCheckChanged) {
    // The change must follow a click or a space key press on the same target. Otherwise it is
    // released unchanged.
    if (previous_ && ActionTarget(previous_.Get()) == ActionTarget(action)) {
      auto previous = std::move(previous_);
      previous_ = nullptr;
      Detach(previous.Get());
      Detach(action);
      auto made = Create(action, kinds::kSetCheckedAction, ActionTarget(previous.Get()));
      // Linked to both, as the composite stands for the input and for the change it caused.
      Link(made.Get(), action);
      Link(made.Get(), previous.Get());
      SetActionParam(made.Get(), keys::kMethodName, OleVariant(u""));
      return SetState(AutomateState::Finished);
    }
    return SetState(AutomateState::Released);
  }
  // Only the latest action before the change counts: one that is neither a click nor a space key
  // press clears the candidate.
  previous_ = nullptr;
  if (kind == kinds::kClick || kind == kinds::kSimpleClickAction)
    previous_ = action;
  else if (kind == kinds::kKeyPress && ParamText(action, keys::kKeyText) == u" ")
    previous_ = action;
  SetState(AutomateState::Released);
}

// ---- Refresh
// ---------------------------------------------------------------------------------

void TpwRefreshAutomate::Analyse(IpwRecordedAction* action) {
  if (ActionKind(action) != kinds::kRefreshEvent) return SetState(AutomateState::Released);
  // Created and linked while the event is still in the list, since both calls use it. Deletion
  // must come last.
  auto made = CreateAt(action, kinds::kRefreshAction, ActionTarget(action));
  Link(made.Get(), action);
  Delete(action);
  SetState(AutomateState::Finished);
}

// ---- Flash combo box and tab list
// ------------------------------------------------------------

void TpwFlashComboboxAutomate::Analyse(IpwRecordedAction* action) {
  GUID kind = ActionKind(action);
  if (state_ == AutomateState::Idle) {
    // Item clicks are already in their final form, and without an object type there is nothing to
    // match.
    if (kind == kinds::kItemClickAction || !GetActionParam(action, keys::kObjectType))
      return SetState(AutomateState::Released);
    if (ObjectTypeIs(action, u"FLASH@COMBOBOX")) {
      comboClick_ = action;
      return SetState(AutomateState::InProgress);
    }
    WideString parent = ParamText(action, keys::kParentId);
    // A list item clicked without a preceding combo box click becomes an item click on its parent.
    // Without a parent id it is released.
    if (ObjectTypeIs(action, u"FLASH@LISTITEM") && !parent.empty()) {
      GUID parentId = StringToGuid(parent);
      Detach(action);
      auto made = Create(action, kinds::kItemClickAction, parentId);
      Link(made.Get(), action);
      SetActionParam(made.Get(), keys::kItem, ParamOrEmpty(action, keys::kItemValue));
      return SetState(AutomateState::Finished);
    }
    return SetState(AutomateState::Released);
  }
  if (state_ != AutomateState::InProgress) return;
  // The combo box click was not followed by a list item, so it is forgotten and stays in the
  // recording as an ordinary action.
  if (!ObjectTypeIs(action, u"FLASH@LISTITEM")) {
    comboClick_ = nullptr;
    return SetState(AutomateState::Released);
  }
  auto combo = std::move(comboClick_);
  comboClick_ = nullptr;
  GUID target = ActionTarget(combo.Get());
  // The head of the block comes from the click on the combo box, the rest from the click on the
  // item. The new action likewise uses the target of the combo box and the value of the item.
  auto merged = MergeScreenBlock(combo.Get(), action);
  Detach(combo.Get());
  Detach(action);
  auto made = Create(action, kinds::kItemClickAction, target);
  Link(made.Get(), combo.Get());
  OleCheck(made->SetParamData(keys::kScreenBlock, merged.data(), kScreenBlockSize));
  SetActionParam(made.Get(), keys::kItem, ParamOrEmpty(action, keys::kItemValue));
  SetState(AutomateState::Finished);
}

void TpwFlashTabListAutomate::Analyse(IpwRecordedAction* action) {
  if (state_ != AutomateState::Idle) return;
  if (ActionKind(action) != kinds::kClick || !ObjectTypeIs(action, u"FLASH@PAGETAB"))
    return SetState(AutomateState::Released);
  auto parentType = GetActionParam(action, keys::kParentType);
  bool inTabList = parentType && !parentType->IsEmpty() && !parentType->IsNull() &&
                   SameTextIgnoringCase(parentType->AsString(), u"FLASH@TABLIST");
  WideString parent = ParamText(action, keys::kParentId);
  // There are three outcomes: a tab in a tab list with a parent id becomes a tab click on that
  // parent, a tab outside a tab list becomes a simple click, and a tab in a tab list without a
  // parent id is released.
  if (inTabList && !parent.empty()) {
    GUID parentId = StringToGuid(parent);
    Detach(action);
    auto made = Create(action, kinds::kTabClickAction, parentId);
    Link(made.Get(), action);
    SetActionParam(made.Get(), keys::kItem, ParamOrEmpty(action, keys::kItemValue));
    return SetState(AutomateState::Finished);
  }
  if (!inTabList) {
    auto made = CreateLike(action, kinds::kSimpleClickAction, ActionTarget(action));
    Link(made.Get(), action);
    SetActionParam(made.Get(), keys::kMethodName, OleVariant(u"Click"));
    Delete(action);
    return SetState(AutomateState::Finished);
  }
  SetState(AutomateState::Released);
}

// ---- Address edit
// ----------------------------------------------------------------------------

void TpwIE8EditAutomate::Analyse(IpwRecordedAction* action) {
  GUID kind = ActionKind(action);
  bool onEdit = ObjectTypeIs(action, u"IE8ADDRESSEDIT");
  if (state_ == AutomateState::Idle) {
    if (!onEdit) return SetState(AutomateState::Released);
    // Text actions, the kind Flush produces, pass through and do not start a run of keys.
    if (kind == kinds::kSetTextAction) return SetState(AutomateState::Released);
    if (kind == kinds::kKeyPress) {
      keys_.emplace_back(action);
      return SetState(AutomateState::InProgress);
    }
    // Other actions on the address edit are dropped, since only the typed text matters for the
    // script.
    Delete(action);
    return SetState(AutomateState::Finished);
  }
  if (state_ != AutomateState::InProgress) return;
  // These kinds do not end the run: they stay in the recording and the automate waits for the next
  // action.
  if (kind == kinds::kAddressEditIgnorable1 || kind == kinds::kAddressEditIgnorable2) return;
  if (onEdit) {
    if (kind == kinds::kKeyPress)
      keys_.emplace_back(action);
    else
      Delete(action);
    return;
  }
  // The keys stay gathered here. The Reset that follows turns them into text.
  SetState(AutomateState::Released);
}

// With no keys gathered, Flush changes nothing, so a Reset after any state is harmless.
void TpwIE8EditAutomate::Reset() {
  TpwAnalyseAutomate::Reset();
  Flush();
}

void TpwIE8EditAutomate::Flush() {
  // The local name does not disturb keys::kKeyText below, because a name before :: is looked up
  // only among namespaces and types.
  auto keys = std::move(keys_);
  keys_.clear();
  WideString text;
  // Joins the key texts in the order they were typed: "a", "b", "c" become "abc".
  for (const auto& k : keys) text += ParamText(k.Get(), keys::kKeyText);
  for (const auto& k : keys) Detach(k.Get());
  // Must precede the call to back(), which is undefined on an empty vector.
  if (keys.empty()) return;
  auto last = keys.back();
  auto made = Create(last.Get(), kinds::kSetTextAction, ActionTarget(last.Get()));
  Link(made.Get(), last.Get());
  SetActionParam(made.Get(), keys::kItemValue, OleVariant(text));
}

// ---- Simplification
// --------------------------------------------------------------------------

void TpwSimplificationAutomate::Analyse(IpwRecordedAction* action) {
  if (ActionKind(action) != kinds::kClick) return SetState(AutomateState::Released);
  // Zeroed because the result of the read below is not checked.
  std::uint8_t count[kClickCountSize] = {};
  ReadActionData(action, keys::kClickCount, count, kClickCountSize);
  std::uint8_t block[kClickBlockSize];
  // With a click block present, a set bit in the first four bytes of either buffer keeps the click
  // as it is: block 0,0,0,0 with count 2,0,0,0 is released. Without a block the count is not
  // looked at, and the uninitialised buffer is not read.
  if (ReadActionData(action, keys::kClickBlock, block, kClickBlockSize) &&
      ((block[0] | block[1] | block[2] | block[3]) != 0 || (count[0] | count[1] | count[2] | count[3]) != 0))
    return SetState(AutomateState::Released);
  // A click that names no method is left in its low-level form.
  if (ParamText(action, keys::kMethodName).empty()) return SetState(AutomateState::Released);
  auto made = CreateLike(action, kinds::kSimpleClickAction, ActionTarget(action));
  Link(made.Get(), action);
  Delete(action);
  SetState(AutomateState::Finished);
}

// The order matters. Double click looks for the click and item click kinds that select change
// creates, so it comes later. Simplification takes plain clicks that have a method name, so it
// stands last, behind the automates that look for more specific click patterns.
std::vector<std::unique_ptr<TpwAnalyseAutomate>> MakeAutomates(IcvBaseManager* manager,
                                                               IpwRecordedActionList* actions) {
  std::vector<std::unique_ptr<TpwAnalyseAutomate>> list;
  list.reserve(12);
  list.push_back(std::make_unique<TpwActivateAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwPageCloseAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwNotReadyAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwUselessAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwSelectChangeAutomate>(manager, actions));
  // This constructor can throw, in which case no list is returned and the automates built so far
  // are destroyed.
  list.push_back(std::make_unique<TpwDblClickAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwCheckboxChangeAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwRefreshAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwFlashComboboxAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwFlashTabListAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwIE8EditAutomate>(manager, actions));
  list.push_back(std::make_unique<TpwSimplificationAutomate>(manager, actions));
  return list;
}

}  // namespace pw::web
