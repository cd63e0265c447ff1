// A page node's context: its reads across a search's elements, an element's members and
// actions, and the contexts of the page nodes.
#include "host/browsers/element_context.h"

#include <algorithm>

#include "browser/keys.h"
#include "browser/page_side/answers.h"
#include "browser/page_side/live_collection.h"
#include "host/browsers/input_actions.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {
namespace elements {

[[noreturn]] void RaiseBrowserError(const BrowserError& e) { throw EOleSysError(Utf8ToWide(e.what()), E_FAIL); }

// Reads (no argument) or writes (one) a member of the element, raising what the element raised.
OleVariant ElementMember(IDispatch* element, const char16_t* name, DISPID id, std::vector<OleVariant>& args) {
  if (id == DISPID_UNKNOWN) {
    const char16_t* names[1] = {name};
    OleCheck(element->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
  }
  EXCEPINFO info{};
  OleVariant result;
  HRESULT hr;
  if (args.empty()) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = element->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), &info, nullptr);
  } else {
    VARIANT value = args.back().Get();
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    hr = element->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, &info, nullptr);
  }
  if (Failed(hr)) {
    WideString message = info.bstrDescription ? WideString(BstrView(info.bstrDescription)) : WideString();
    const HRESULT code = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    ClearExcepInfo(info);
    if (message.empty()) message = WideString(u"The element's ") + name + u" cannot be read or written";
    throw EOleSysError(message, code);
  }
  ClearExcepInfo(info);
  return result;
}

std::int32_t IntArg(const std::vector<OleVariant>& args, std::size_t index, std::int32_t fallback) {
  if (index >= args.size()) return fallback;
  OleVariant n;
  if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(args[index].Get()), 0, VT_I4))) {
    throw EOleSysError(u"The argument " + IntToWide(static_cast<std::int32_t>(index + 1)) + u" is not a number",
                       DISP_E_TYPEMISMATCH);
  }
  return n.Get().lVal;
}

// The point of an element action: the element's corner plus (x, y), or its centre.
std::pair<double, double> ActionPoint(const Context& c, const std::string& id, std::int32_t x, std::int32_t y,
                                      bool focus) {
  const std::string text = c.page
                               ->EvaluateApart("(" + std::string(kPlaceHelper) + ").call(" + ElementByIdExpression(id) +
                                               ", " + (focus ? "true" : "false") + ")")
                               .object.value("value", std::string());
  const Json rect = Json::parse(text);
  const double left = rect.at(0).get<double>(), top = rect.at(1).get<double>();
  if (x < 0 || y < 0) return {left + rect.at(2).get<double>() / 2, top + rect.at(3).get<double>() / 2};
  return {left + x, top + y};
}

void AddElementMembers(TSysNode& node, const std::shared_ptr<Context>& context, const std::string& id,
                       std::uint64_t document) {
  std::weak_ptr<Context> weak = context;
  auto alive = [weak, id, document]() {
    auto c = weak.lock();
    if (!c || c->page->Closed() || c->page->Document() != document) {
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    }
    return c;
  };
  const std::pair<const char16_t*, std::pair<browser::MouseButton, int>> clicks[] = {
      {u"Click", {browser::MouseButton::Left, 1}},
      {u"ClickR", {browser::MouseButton::Right, 1}},
      {u"DblClick", {browser::MouseButton::Left, 2}}};
  for (const auto& click : clicks) {
    const auto how = click.second;
    node.SetMethod(click.first, [alive, id, how](std::vector<OleVariant>& args) {
      auto c = alive();
      try {
        const auto [px, py] = ActionPoint(*c, id, IntArg(args, 0, -1), IntArg(args, 1, -1), false);
        c->page->Click(px, py, how.first, how.second, EngineModifiers(IntArg(args, 2, 0)));
      } catch (const BrowserError& e) {
        RaiseBrowserError(e);
      }
      return OleVariant();
    });
  }
  node.SetMethod(u"HoverMouse", [alive, id](std::vector<OleVariant>& args) {
    auto c = alive();
    try {
      const auto [px, py] = ActionPoint(*c, id, IntArg(args, 0, -1), IntArg(args, 1, -1), false);
      c->page->MoveMouse(px, py);
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    return OleVariant();
  });
  node.SetMethod(u"Keys", [alive, id](std::vector<OleVariant>& args) {
    auto c = alive();
    if (args.empty()) throw EOleSysError(u"Keys needs the keys to type", E_INVALIDARG);
    const WideString keys = args[0].AsString();
    try {
      const auto strokes = browser::ParseKeyString(keys);  // a bad key string types nothing
      ActionPoint(*c, id, -1, -1, true);
      for (const auto& s : strokes) c->page->Key(s.key, s.modifiers);
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    return OleVariant();
  });
}

std::optional<OleVariant> Context::ReadAcross(const std::string& id, std::uint64_t document, const std::string& name) {
  if (name.empty() || page->Closed() || page->Document() != document) return std::nullopt;
  std::uint64_t order = 0;
  {
    std::lock_guard guard(pendingMutex);
    if (document != pendingDocument) return std::nullopt;
    const std::uint64_t* made = madeIndex.Find(id);
    if (!made) return std::nullopt;
    order = *made;
  }
  // A kept value answers one read: the next read of the same element asks the page again.
  const auto takeLocked = [&]() -> std::optional<OleVariant> {
    auto values = readValues.find(name);
    if (values == readValues.end()) return std::nullopt;
    if (!Holds(values->second.stamp)) {
      readValues.erase(values);
      return std::nullopt;
    }
    auto value = values->second.values.find(id);
    if (value == values->second.values.end()) return std::nullopt;
    std::optional<OleVariant> kept(std::move(value->second));
    values->second.values.erase(value);
    return kept;
  };
  // What is kept, while its read holds.
  {
    std::lock_guard guard(readsMutex);
    if (readsDocument != document) {
      DropReadsLocked();
      readMisses.clear();
      readsDocument = document;
    }
    if (readMisses.count(name)) return std::nullopt;
    if (auto kept = takeLocked()) return kept;
  }
  // The first window asked for ahead, when it holds this element and no other call went since the
  // last one was sent; else those under way are dropped.
  std::optional<AheadRead> taken;
  {
    std::lock_guard guard(readsMutex);
    if (!aheads.empty() && page->Conn().CallsSent() == aheads.back().read.callsAfter) {
      AheadRead& first = aheads.front();
      if (first.name == name && first.document == document && first.first <= order && order <= first.last) {
        taken = std::move(first);
        aheads.pop_front();
      }
    }
    if (!taken) aheads.clear();
  }
  // Else one call: this element's member and the next elements' (a window that goes on from the
  // last one of this member is sized by it, browser::page_side::NextWindow).
  std::vector<std::string> list;
  std::int64_t count = browser::page_side::kFirstWindow;
  std::uint64_t lastOrder = order;
  bool goesOn = taken.has_value();
  if (taken) {
    list = std::move(taken->ids);
    count = taken->count;
    lastOrder = taken->last;
  } else {
    ReadWindow last;
    {
      std::lock_guard guard(readsMutex);
      if (auto window = readWindows.find(name); window != readWindows.end()) last = window->second;
    }
    MadeAfter after;
    {
      std::lock_guard guard(pendingMutex);
      if (last.count > 0 && order >= last.first) {
        auto next = madeOrder.upper_bound(last.last);
        goesOn = order <= last.last || (next != madeOrder.end() && next->first == order);
      }
      count = browser::page_side::NextWindow(last.count, last.ms, goesOn);
      after = MadeAfterLocked(id, document, static_cast<std::size_t>(count - 1), false);
    }
    if (after.first != order) return std::nullopt;  // made anew meanwhile
    list.reserve(after.ids.size() + 1);
    list.push_back(id);
    for (auto& other : after.ids) list.push_back(std::move(other));
    lastOrder = after.last;
  }
  browser::RemoteValue r;
  PageRead read;
  try {
    if (taken) {
      read = taken->read;
      r = page->FinishText(taken->handle, browser::Page::ResultOf(std::move(taken->call).Wait()));
    } else {
      const std::string handle = DocumentHandle(document);
      Json arguments = ReadAcrossArguments(list, name);
      read = PageRead::Before(page->Conn());
      r = page->CallOnForText(handle, ReadAcrossFunction(), std::move(arguments));
    }
    read.Answered(page->Conn());
  } catch (const std::exception&) {
    return std::nullopt;  // the element alone says what went wrong
  }
  const Stamp stamp = Adopt(read);
  const std::uint64_t ms = CurrentClock().NowMs() - read.sentMs;
  // A loop that goes on: the next windows are asked for before this answer is read (they are let
  // go below when its elements did not all have a plain value).
  if (goesOn) FillAheads(name, document, list.back(), count, ms);
  const auto answer = browser::page_side::ParsePrefetchedItems(r.object.value("value", std::string()));
  if (!answer || page->Document() != document) {
    std::lock_guard guard(readsMutex);
    aheads.clear();
    return std::nullopt;
  }
  std::optional<OleVariant> value;
  // The page read the elements by these identifiers, in order, as long as each was there.
  const std::size_t found = answer->asked ? std::min(*answer->asked, list.size()) : 0;
  std::lock_guard guard(readsMutex);
  if (readsDocument != document) return std::nullopt;  // another document's reads began meanwhile
  auto& window = readValues[name];
  window.stamp = stamp;
  window.values.clear();  // an older read's values go
  auto& values = window.values;
  for (std::size_t k = 0; k < answer->values.size() && k < found; ++k)
    values[list[k]] = browser::page_side::PrefetchedValue(answer->values[k]);
  readWindows[name] = ReadWindow{order, lastOrder, count, ms};
  // This element's value answers now, however long the call took: it is as new as any read.
  if (auto own = values.find(id); own != values.end()) {
    value = std::move(own->second);
    values.erase(own);
  }
  // Its element there with no plain value of the member: a method or an object.
  if (!value && found > 0) readMisses.insert(name);
  if (!value || found < list.size() || answer->values.size() < list.size()) aheads.clear();
  return value;
}

const std::string& Context::ReadAcrossFunction() { return browser::page_side::KeptReadAcrossCall(); }

Json Context::ReadAcrossArguments(const std::vector<std::string>& ids, const std::string& name) {
  return Json::array(
      {{{"value", browser::page_side::IdentifierRuns(ids)}}, {{"value", name}}, {{"value", ids.size()}}});
}

void Context::FillAheads(const std::string& name, std::uint64_t document, const std::string& lastOfWindow,
                         std::int64_t count, std::uint64_t ms) {
  const std::int64_t size = browser::page_side::NextWindow(count, ms, true);
  for (;;) {
    std::string after;
    {
      std::lock_guard guard(readsMutex);
      if (readsDocument != document || aheads.size() >= kAheadWindows) return;
      after = aheads.empty() ? lastOfWindow : aheads.back().ids.back();
    }
    AheadRead next;
    next.name = name;
    next.document = document;
    next.count = size;
    {
      std::lock_guard guard(pendingMutex);
      MadeAfter more = MadeAfterLocked(after, document, static_cast<std::size_t>(size), false);
      if (more.ids.empty()) return;
      const std::uint64_t* first = madeIndex.Find(more.ids.front());
      if (!first) return;
      next.first = *first;
      next.last = more.last;
      next.ids = std::move(more.ids);
    }
    try {
      next.handle = DocumentHandle(document);
      Json arguments = ReadAcrossArguments(next.ids, name);
      next.read = PageRead::Before(page->Conn());
      next.call = page->SendCallOnForText(next.handle, ReadAcrossFunction(), std::move(arguments));
      next.read.Answered(page->Conn());
    } catch (const std::exception&) {
      return;  // the read of its first element asks again
    }
    // Its call is this context's own read only when no other call came since the last one's.
    if (!stamps.SendsAhead(next.read)) return;
    std::lock_guard guard(readsMutex);
    if (readsDocument != document) return;
    aheads.push_back(std::move(next));
  }
}

// The context of each page node with element nodes (a page node's loader holds it).
std::mutex contextsMutex;
std::map<const TSysNode*, std::weak_ptr<Context>> contexts;

std::shared_ptr<Context> ContextOf(const TSysNode& pageNode) {
  std::lock_guard guard(contextsMutex);
  auto it = contexts.find(&pageNode);
  return it == contexts.end() ? nullptr : it->second.lock();
}

void RegisterContext(const TSysNode& pageNode, const std::shared_ptr<Context>& context) {
  std::lock_guard guard(contextsMutex);
  std::erase_if(contexts, [](const auto& entry) { return entry.second.expired(); });
  contexts[&pageNode] = context;
}

}  // namespace elements

}  // namespace pw::host
