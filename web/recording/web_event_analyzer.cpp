/*
 * Turns a recording into script code in two separate passes over the same kind of action list.
 * Analyze feeds the actions one by one to a set of state machines, of which at most one holds the
 * recording at a time. Describe walks the list again and hands the code writer a call, a statement
 * or nothing for each action, depending on its kind and on what came before it. Both passes rewind
 * the list first, and their working state lives in local variables, so nothing carries over to the
 * next call. Code elements come from the host's syntax manager, and the public entries wrap their
 * work in SafeCall so that exceptions leave as HRESULTs.
 */
#include "web/recording/web_event_analyzer.h"

#include "core/host/host_settings.h"
#include "core/host/node_names.h"
#include "core/automation/text_search.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/recording/analyze_automates.h"
#include "web/recording/recorded_actions.h"

namespace pw::web {

namespace {

// The code model's operator code of string concatenation.
constexpr std::int32_t kConcatenation = 33;

// Separate errors tell a missing manager from a host without the service. The constructor depends
// on this raising, since the other methods use syntax_ without a null check.
ComPtr<IcvSyntaxManager> GetSyntaxManager(IcvBaseManager* manager) {
  if (!manager) throw EOleSysError(u"No host manager", E_POINTER);
  ComPtr<IUnknown> service;
  OleCheck(manager->GetService(services::kSyntax, service.Put()));
  ComPtr<IcvSyntaxManager> syntax;
  if (!service) throw EOleSysError(u"The host has no syntax manager", E_NOINTERFACE);
  OleCheck(service->QueryInterface(IcvSyntaxManager::iid, syntax.PutVoid()));
  return syntax;
}

// The file extension of a URL: from its last "." after the last "/", "\" or
// ":".
WideString UrlExtension(WideStringView url) {
  // The search takes whichever of the four characters comes last, so a dot in a folder or host
  // name does not count: "a.b/c" stops at "/" and gives an empty result, while "a/b.mht" gives
  // ".mht".
  auto dot = url.find_last_of(u"./\\:");
  if (dot == WideStringView::npos || url[dot] != u'.') return {};
  return WideString(url.substr(dot));
}

// Indexed by the button mask, 0 to 7. An odd mask gives the plain name; otherwise bit 2 wins over
// bit 4, so 2 and 6 give ClickR and 4 alone gives ClickM.
const char16_t* const kClickNames[8] = {u"Click",  u"Click", u"ClickR", u"Click",
                                        u"ClickM", u"Click", u"ClickR", u"Click"};
// Same index and same precedence as kClickNames; the two tables must stay in step because
// clickMethod reads either one.
const char16_t* const kItemClickNames[8] = {u"ClickItem",  u"ClickItem", u"ClickItemR", u"ClickItem",
                                            u"ClickItemM", u"ClickItem", u"ClickItemR", u"ClickItem"};

}  // namespace

TpwWebEventAnalyzer::TpwWebEventAnalyzer(IcvBaseManager* manager)
    : manager_(manager), syntax_(GetSyntaxManager(manager)), options_(manager) {}

// The manager returns a plain IUnknown, so the result is queried again for the requested
// interface. The caller gets a non-null element or an exception, which lets the code below chain
// calls without checks.
template <class I>
ComPtr<I> TpwWebEventAnalyzer::NewElement() {
  ComPtr<IUnknown> made;
  OleCheck(syntax_->CreateObject(I::iid, made.Put()));
  ComPtr<I> element;
  if (made) OleCheck(made->QueryInterface(I::iid, element.PutVoid()));
  if (!element) throw EOleSysError(u"The syntax manager made no object for " + GuidToWideString(I::iid), E_NOINTERFACE);
  return element;
}

ComPtr<IcvSyntaxElement> TpwWebEventAnalyzer::Constant(const OleVariant& value) {
  auto constant = NewElement<IcvSyntaxConstantExpression>();
  OleCheck(constant->put_Value(value.Get()));
  return ComPtr<IcvSyntaxElement>(constant);
}

// ---- Analysis
// ----------------------------------------------------------------------------------

HRESULT TpwWebEventAnalyzer::Analyze(IpwRecordedActionList* actions) {
  return SafeCall([&] { DoAnalyze(actions); });
}

// Runs each action through the automates as a small protocol: an automate that stays in progress
// or finishes has consumed the action, while one that is released or idle lets the action go on to
// others.
void TpwWebEventAnalyzer::DoAnalyze(IpwRecordedActionList* actions) {
  if (!actions) throw EOleSysError(u"No recording", E_POINTER);
  auto automates = MakeAutomates(manager_.Get(), actions);
  // A borrowed pointer into automates, which owns the objects for the whole run. Null means that
  // no automate holds the recording.
  TpwAnalyseAutomate* inProgress = nullptr;
  auto offer = [&](IpwRecordedAction* action) {
    // The automate in progress sees the action before the others, so a sequence it has begun
    // cannot be taken over by an automate earlier in the list.
    if (inProgress) {
      TpwAnalyseAutomate* current = inProgress;
      current->Analyse(action);
      switch (current->State()) {
        case AutomateState::InProgress:
          return;
        case AutomateState::Finished:
          current->Reset();
          inProgress = nullptr;
          return;
        // The automate gave up its sequence without taking this action. After the reset the action
        // goes through the full list below, where the same automate may start afresh with it.
        case AutomateState::Released:
          current->Reset();
          inProgress = nullptr;
          break;
        case AutomateState::Idle:
          inProgress = nullptr;
          break;
      }
    }
    for (auto& automate : automates) {
      // Set before the call, so that when the state turns out to be InProgress the function can
      // simply return and the next action goes to this automate first.
      inProgress = automate.get();
      automate->Analyse(action);
      switch (automate->State()) {
        case AutomateState::InProgress:
          return;
        // A single action was enough for this automate. It is reset for later use and the
        // automates after it do not see the action.
        case AutomateState::Finished:
          automate->Reset();
          inProgress = nullptr;
          return;
        case AutomateState::Released:
          automate->Reset();
          inProgress = nullptr;
          break;
        case AutomateState::Idle:
          inProgress = nullptr;
          break;
      }
    }
  };
  // The failure is kept rather than left to propagate, because the resets below must run first.
  std::exception_ptr failure;
  try {
    OleCheck(actions->Reset());
    while (actions->HasNext()) {
      ComPtr<IpwRecordedAction> action;
      OleCheck(actions->Next(action.Put()));
      if (!action) throw EOleSysError(u"The recording gave no action", E_UNEXPECTED);
      offer(action.Get());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Every automate is reset, also after a failure; the first failure is the one
  // reported.
  for (auto& automate : automates) {
    // Each reset has its own handler, so one failing automate does not keep the rest from being
    // reset.
    try {
      automate->Reset();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- URLs
// ---------------------------------------------------------------------------------------

ComPtr<IcvSyntaxElement> TpwWebEventAnalyzer::UrlExpression(WideStringView url) {
  // Positions here are 1-based and WidePosEx answers 0 when nothing is found. With the host "srv",
  // the URL "x/srv/y" is found at 3: the constant "x/" is joined, then the replacement text, and
  // start becomes 6. No further match is found, so the rest, "/y", is joined as the last constant.
  if (url.empty()) return nullptr;
  WideString host = options_.GetTestedHost();
  WideString as = options_.GetRecordTestedHostAs();
  // Without both a host and its replacement there is nothing to substitute, and the whole URL
  // becomes one string constant.
  if (host.empty() || as.empty()) return Constant(OleVariant(url));
  ComPtr<IcvSyntaxElement> result;
  auto join = [&](ComPtr<IcvSyntaxElement> piece) {
    if (!result) {
      result = std::move(piece);
      return;
    }
    // Everything joined so far becomes the left operand, so three pieces nest as (a + b) + c and
    // keep their order in the URL.
    auto binary = NewElement<IcvSyntaxBinaryExpression>();
    OleCheck(binary->put_Left(result.Get()));
    OleCheck(binary->put_Right(piece.Get()));
    OleCheck(binary->put_Operator(kConcatenation));
    result = ComPtr<IcvSyntaxElement>(binary);
  };
  const auto length = static_cast<std::int32_t>(url.size());
  std::int32_t start = 1;
  while (start < length) {
    std::int32_t found = WidePosEx(host, url, start);
    if (found == 0) break;
    if (found > start)
      join(Constant(
          OleVariant(url.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(found - start)))));
    // The replacement goes in as raw text and not as a constant, so it stands in the code as the
    // user wrote it instead of as a string value.
    auto raw = NewElement<IcvSyntaxRawText>();
    BString text(as);
    OleCheck(raw->put_Text(text.Get()));
    join(ComPtr<IcvSyntaxElement>(raw));
    start = found + static_cast<std::int32_t>(host.size());
  }
  // When the URL ends with the host, start is one past the length and no empty constant is added.
  if (start <= length) join(Constant(OleVariant(url.substr(static_cast<std::size_t>(start - 1)))));
  return result;
}

WideString TpwWebEventAnalyzer::UrlText(WideStringView url) {
  // An empty URL has no expression and therefore gives empty text; nothing is rendered.
  auto expression = UrlExpression(url);
  if (!expression) return {};
  BString text;
  OleCheck(syntax_->RenderElement(expression.Get(), GetCurrentLanguageKey(manager_.Get()), text.Put()));
  return WideString(text.View());
}

WideString TpwWebEventAnalyzer::MaskUrl(WideStringView url) {
  // The parameter names are read from the options on each call, so a changed list takes effect
  // with the next URL.
  if (!options_.GetIgnoreDynamicUrlParams()) return WideString(url);
  std::vector<WideString> names;
  options_.GetDynamicParameters(names);
  return MaskDynamicUrlParams(url, names);
}

// ---- The object namer
// ---------------------------------------------------------------------------

HRESULT TpwWebEventAnalyzer::MakeObjectExpression(BSTR name, VARIANT_BOOL hasParams, const VARIANT& params,
                                                  IcvSyntaxElement** expression, VARIANT_BOOL* result) {
  // Answers False with a successful result for anything but a "page" object whose parameters are a
  // one-dimensional array of exactly one element. The outputs are cleared first and filled last,
  // so a failure midway leaves no expression behind.
  return SafeCall([&] {
    if (!expression || !result) throw EOleSysError(u"Invalid pointer", E_POINTER);
    *expression = nullptr;
    *result = VARIANT_FALSE;
    // The parameters may arrive as a variant that refers to another one; the checks below need the
    // variant that holds the array.
    const VARIANT& p = VariantDeref(params);
    if (!hasParams || !SameTextIgnoringCase(BstrView(name), u"page") || !(p.vt & VT_ARRAY) || !p.parray) return;
    if (SafeArrayGetDim(p.parray) != 1) return;
    std::int32_t low = 0, high = -1;
    OleCheck(SafeArrayGetLBound(p.parray, 1, &low));
    OleCheck(SafeArrayGetUBound(p.parray, 1, &high));
    // Equal bounds mean one element whatever the lower bound is. An empty array has its upper
    // bound one below the lower and is turned away here as well.
    if (low != high) return;
    OleVariant element;
    VARTYPE vt = p.vt & ~VT_ARRAY;
    if (vt == VT_VARIANT) {
      OleCheck(SafeArrayGetElement(p.parray, &low, element.Put()));
    } else if (vt == VT_BSTR) {
      BSTR s = nullptr;
      // SafeArrayGetElement hands out a copy of the string that belongs to the caller, hence the
      // SysFreeString once the variant has been built.
      OleCheck(SafeArrayGetElement(p.parray, &low, &s));
      element = OleVariant(BstrView(s));
      SysFreeString(s);
    } else {
      throw EOleSysError(u"The page parameter is no text", DISP_E_TYPEMISMATCH);
    }
    WideString url = element.IsEmpty() || element.IsNull() ? WideString() : element.AsString();
    auto invoke = NewElement<IcvSyntaxCodeInvokeExpression>();
    BString page(u"Page");
    OleCheck(invoke->put_Name(page.Get()));
    OleCheck(invoke->put_HasArgumentList(VARIANT_TRUE));
    auto list = NewElement<IcvSyntaxExpressionCollection>();
    // Masking comes first, while the URL is still plain text; after UrlExpression it may be split
    // over several code elements.
    auto urlExpression = UrlExpression(MaskUrl(url));
    // An empty URL has no expression, but Page still needs its argument and gets an empty string.
    if (!urlExpression) urlExpression = Constant(OleVariant(u""));
    OleCheck(list->Add(urlExpression.Get()));
    OleCheck(invoke->put_Arguments(list.Get()));
    *expression = static_cast<IcvSyntaxElement*>(invoke.Detach());
    *result = VARIANT_TRUE;
  });
}

// ---- Descriptions
// -------------------------------------------------------------------------------

HRESULT TpwWebEventAnalyzer::Describe(IpwRecordedCodeWriter* writer, IpwRecordedActionList* actions) {
  return SafeCall([&] { DoDescribe(writer, actions); });
}

void TpwWebEventAnalyzer::DoDescribe(IpwRecordedCodeWriter* writer, IpwRecordedActionList* actions) {
  if (!writer || !actions) throw EOleSysError(u"No code writer or recording", E_POINTER);
  // Kind and object of the preceding action, used to drop repeated waits. Both start as zero
  // GUIDs.
  GUID previousKind{}, previousObject{};
  // The browser type of the last navigation that switched browsers. It starts empty, so the first
  // navigation with a type counts as a switch.
  WideString lastBrowserType;

  auto newCall = [&](IUnknown* object, WideStringView method) {
    ComPtr<IpwRecordedCall> call;
    OleCheck(writer->NewCall(call.Put()));
    if (!call) throw EOleSysError(u"The code writer made no call", E_UNEXPECTED);
    OleCheck(call->SetObject(object));
    BString m(method);
    OleCheck(call->SetMethod(m.Get()));
    return call;
  };
  auto addParam = [](IpwRecordedCall* call, const OleVariant& value) { OleCheck(call->AddParam(value.Get())); };
  // Attaches the finished call to its action. It has to come after the parameters and flags are
  // set, and an empty description is left unset rather than written as empty text.
  auto finish = [&](IpwRecordedAction* action, IpwRecordedCall* call, WideStringView description, bool flag) {
    if (!description.empty()) {
      BString d(description);
      OleCheck(call->SetDescription(d.Get()));
    }
    OleCheck(writer->SetActionCode(action, call, flag ? VARIANT_TRUE : VARIANT_FALSE));
  };
  auto addShift = [](IpwRecordedAction* action, IpwRecordedCall* call) {
    std::int32_t shift = ParamInt(action, keys::kShiftState).value_or(0);
    // Without modifier keys the call gets no set parameter at all, not an empty set.
    if (shift == 0) return;
    ComPtr<IpwRecordedSetParam> set;
    OleCheck(call->AddSetParam(set.Put()));
    if (!set) throw EOleSysError(u"The call made no set parameter", E_UNEXPECTED);
    // The state is a bit mask, and the members are added in this order: a state of 6 gives skShift
    // and then skCtrl.
    const std::pair<std::int32_t, const char16_t*> members[] = {{4, u"skShift"}, {2, u"skCtrl"}, {1, u"skAlt"}};
    for (const auto& [bit, member] : members)
      if (shift & bit) {
        BString n(member);
        OleCheck(set->AddMember(n.Get(), 16));
      }
  };
  auto clickMethod = [](IpwRecordedAction* action, const char16_t* const* table) {
    // The mask is cut to three bits to stay within the eight table entries. A mask of 2 with the
    // double-click parameter gives "DblClickR".
    std::int32_t mask = ParamInt(action, keys::kButtonMask).value_or(0) & 7;
    WideString name = table[mask];
    if (ParamIsTrue(action, keys::kDoubleClick)) name = u"Dbl" + name;
    return name;
  };
  // A missing, empty or malformed identifier gives null, which callers treat as no object. A
  // failing lookup raises instead.
  auto findObject = [&](IpwRecordedAction* action, const GUID& key) -> ComPtr<IUnknown> {
    WideString text = ParamText(action, key);
    if (text.empty()) return nullptr;
    auto id = GuidFromString(std::u16string_view(text));
    if (!id) return nullptr;
    ComPtr<IUnknown> object;
    OleCheck(actions->FindObject(*id, object.Put()));
    return object;
  };

  auto describeItemClick = [&](IpwRecordedAction* action, IUnknown* object) {
    WideString method = clickMethod(action, kItemClickNames);
    WideString given = ParamText(action, keys::kItemMethod);
    // A recorded method name wins unless it is the plain "ClickItem"; in that case the name built
    // from the button and double-click parameters stays, since it says more.
    if (GetActionParam(action, keys::kItemMethod) && given != u"ClickItem") method = given;
    auto call = newCall(object, method);
    auto item = GetActionParam(action, keys::kItem);
    // An absent or empty item falls back to the item's text. Otherwise the variant is passed on
    // with its own type, so a numeric item is not turned into text.
    if (!item || (item->Type() == VT_BSTR && BstrView(item->Get().bstrVal).empty()) || item->IsEmpty()) {
      auto text = GetActionParam(action, keys::kItemText);
      addParam(call.Get(), text ? *text : OleVariant(u""));
    } else {
      addParam(call.Get(), *item);
    }
    if (auto extra = GetActionParam(action, keys::kItemExtra)) addParam(call.Get(), *extra);
    addShift(action, call.Get());
    OleCheck(call->SetFlag(VARIANT_FALSE));
    finish(action, call.Get(), u"Selects the %p1 item of the '%n' select control.", false);
  };

  auto describeNavigation = [&](IpwRecordedAction* action) {
    auto onProcess = GetActionParam(action, keys::kOnProcess);
    // A navigation without a true process parameter, or without a browser type, gets no code from
    // this function.
    if (!onProcess || !ParamIsTrue(action, keys::kOnProcess)) return;
    auto typeParam = GetActionParam(action, keys::kBrowserType);
    if (!typeParam) return;
    WideString type = typeParam->IsEmpty() || typeParam->IsNull() ? WideString() : typeParam->AsString();
    bool single = false;
    // A host where the setting cannot be read as a Boolean is treated as recording in several
    // browsers.
    try {
      single = GetSettingValue(manager_.Get(), kSingleBrowserSetting).AsBool();
    } catch (const Exception&) {
      single = false;
    }
    bool activated = !single && ParamIsTrue(action, keys::kActivated);
    WideString url = ParamText(action, keys::kUrl);
    // For the types A, A, B the first and third navigations take this branch and the second gets a
    // page call. The type is remembered even when the action was an activation and gives no
    // statement, so the next navigation in that browser is not seen as a switch.
    if (!single && !type.empty() && !SameTextIgnoringCase(type, lastBrowserType)) {
      lastBrowserType = type;
      if (activated) return;
      // Item(type).Navigate(url): a statement of its own before the action.
      auto item = NewElement<IcvSyntaxCodeInvokeExpression>();
      BString itemName(u"Item");
      OleCheck(item->put_Name(itemName.Get()));
      auto itemArgs = NewElement<IcvSyntaxExpressionCollection>();
      OleCheck(itemArgs->Add(Constant(OleVariant(type)).Get()));
      OleCheck(item->put_Arguments(itemArgs.Get()));
      OleCheck(item->put_HasArgumentList(VARIANT_TRUE));
      auto navigate = NewElement<IcvSyntaxCodeInvokeExpression>();
      BString navigateName(u"Navigate");
      OleCheck(navigate->put_Name(navigateName.Get()));
      auto navigateArgs = NewElement<IcvSyntaxExpressionCollection>();
      OleCheck(navigateArgs->Add(Constant(OleVariant(url)).Get()));
      OleCheck(navigate->put_Arguments(navigateArgs.Get()));
      OleCheck(navigate->put_HasArgumentList(VARIANT_TRUE));
      OleCheck(navigate->put_Qualifier(item.Get()));
      OleCheck(writer->AddStatementBefore(action, navigate.Get()));
      return;
    }
    if (activated) return;
    // The page call.
    auto object = findObject(action, keys::kPageObjectId);
    if (!object) object = findObject(action, keys::kAltPageObjectId);
    if (!object) return;
    // Climbs from the page through its related nodes until the process node is found. A chain that
    // ends without one leaves the navigation without code.
    if (TpwWebTestingOptions::GetRecordOnProcess()) {
      while (object && ObjectKind(object.Get()) != kinds::kProcessNode) object = ObjectRelated(object.Get());
      if (!object) return;
    }
    ComPtr<IpwRecordedCall> call;
    // The presence of the parameter decides on Activate; if its object cannot be found, the page
    // object is activated instead.
    if (GetActionParam(action, keys::kActivateObjectId)) {
      auto target = findObject(action, keys::kActivateObjectId);
      call = newCall(target ? target.Get() : object.Get(), u"Activate");
    } else {
      call = newCall(object.Get(), u"ToUrl");
      auto expression = UrlExpression(url);
      if (!expression) expression = Constant(OleVariant(u""));
      // The expression travels as an interface inside the variant, so the call receives a piece of
      // code as its argument and not a finished string.
      addParam(call.Get(), OleVariant(static_cast<IUnknown*>(expression.Get())));
      if (SameTextIgnoringCase(UrlExtension(url), u".mht")) OleCheck(call->SetFlag(VARIANT_TRUE));
    }
    finish(action, call.Get(), u"Navigates to the '%p1' address.", true);
  };

  OleCheck(actions->Reset());
  while (actions->HasNext()) {
    ComPtr<IpwRecordedAction> holder;
    OleCheck(actions->Next(holder.Put()));
    if (!holder) throw EOleSysError(u"The recording gave no action", E_UNEXPECTED);
    IpwRecordedAction* action = holder.Get();
    GUID kind = ActionKind(action);
    auto object = ActionObject(action);
    // An action without an object compares as the zero GUID, so two waits in a row without objects
    // count as the same wait.
    GUID objectId = object ? ObjectId(object.Get()) : GUID{};

    if (kind == kinds::kWaitAction) {
      // Waits that directly follow each other on one object give a single Wait call; the later
      // ones get no code.
      if (!(kind == previousKind && objectId == previousObject)) {
        if (options_.GetAddWaitComments()) {
          if (auto url = GetActionParam(action, keys::kUrl)) {
            WideString urlText = url->IsEmpty() || url->IsNull() ? WideString() : url->AsString();
            auto comment = NewElement<IcvSyntaxComment>();
            auto text = NewElement<IcvSyntaxCommentText>();
            BString t(WideFormat(u"Please wait until download completes: %s", {UrlText(urlText)}));
            OleCheck(text->put_Text(t.Get()));
            OleCheck(comment->put_Body(text.Get()));
            OleCheck(writer->AddStatementBefore(action, comment.Get()));
          }
        }
        auto call = newCall(object.Get(), u"Wait");
        finish(action, call.Get(),
               u"Waits until the browser loads the page and is ready to accept "
               u"user input.",
               false);
      }
    } else if (kind == kinds::kNavigateAction) {
      describeNavigation(action);
    } else if (kind == kinds::kClickAction && GetActionParam(action, keys::kItem)) {
      // This test stands before the plain click because both share one kind; the item parameter
      // alone makes it an item click.
      describeItemClick(action, object.Get());
    } else if (kind == kinds::kClickAction) {
      auto call = newCall(object.Get(), clickMethod(action, kClickNames));
      addParam(call.Get(), OleVariant(ParamInt(action, keys::kX).value_or(0)));
      addParam(call.Get(), OleVariant(ParamInt(action, keys::kY).value_or(0)));
      addShift(action, call.Get());
      OleCheck(call->SetFlag(VARIANT_FALSE));
      finish(action, call.Get(), u"Clicks the '%n' control.", false);
    } else if (kind == kinds::kItemClickAction) {
      describeItemClick(action, object.Get());
    } else if (kind == kinds::kSetCheckedAction) {
      auto call = newCall(object.Get(), u"ClickChecked");
      auto checked = GetActionParam(action, keys::kChecked);
      addParam(call.Get(), checked ? *checked : OleVariant(false));
      finish(action, call.Get(), u"Sets the Checked property of the '%n' check box to %p1.", false);
    } else if (kind == kinds::kRefreshAction) {
      auto call = newCall(object.Get(), u"Refresh");
      finish(action, call.Get(), u"", true);
    } else if (kind == kinds::kTabClickAction) {
      auto call = newCall(object.Get(), u"ClickTab");
      addParam(call.Get(), OleVariant(ParamText(action, keys::kItem)));
      finish(action, call.Get(), u"Selects the %p1 tab of the '%n' tab control.", false);
    } else if (kind == kinds::kClosePageAction) {
      auto call = newCall(object.Get(), u"Close");
      finish(action, call.Get(), u"Closes the browser page.", false);
    } else if (kind == kinds::kSimpleClickAction) {
      auto call = newCall(object.Get(), ParamText(action, keys::kMethodName));
      finish(action, call.Get(), u"Clicks the '%n' control.", true);
    }
    // Updated for every action, also for kinds that got no code, so any action between two waits
    // makes the second one count again.
    previousKind = kind;
    previousObject = objectId;
  }
}

}  // namespace pw::web
