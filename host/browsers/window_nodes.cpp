/*
 * Lets a script walk from a browser process to its windows, one "Window" call at a time. The call
 * installed on the process node searches frames and then open dialogs; a frame or child window it
 * finds goes through WindowNode, which reuses or adds a tree node, and AddWindowMembers gives a
 * new node its properties, its input actions and a "Window" call of its own. The callbacks keep
 * plain pointers to the browsers and to their node, so TBrowsers must outlive the nodes.
 */
#include "host/browsers/window_nodes.h"

#include "core/automation/text_search.h"
#include "host/browsers/input_actions.h"
#include "platform/kernel/processes.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {

namespace {

struct Search {
  WideString className = u"*", caption = u"*";
  std::int32_t index = 1;
};

// Reads the arguments by position; missing ones keep the defaults, which match the first window of
// any class and caption. An index below 1 becomes 1, so -3 finds the same window as 1.
Search SearchOf(const std::vector<OleVariant>& args) {
  Search s;
  if (!args.empty()) s.className = args[0].AsString();
  if (args.size() > 1) s.caption = args[1].AsString();
  if (args.size() > 2) {
    OleVariant n;
    // The conversion writes into a separate variant, so the script's own argument keeps its type
    // and value, also when it was passed by reference.
    if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(args[2].Get()), 0, VT_I4))) {
      throw EOleSysError(u"The window index is not a number", DISP_E_TYPEMISMATCH);
    }
    s.index = std::max<std::int32_t>(n.Get().lVal, 1);
  }
  return s;
}

bool Matches(const WideString& mask, const WideString& text) {
  return WideMatchesMask(WideLowerCase(mask), WideLowerCase(text));
}

// An object outside the tree for a window that is not there.
OleVariant Missing(const Search& s) {
  auto node = MakeObject<TSysNode>(
      nullptr, u"Window", std::vector<OleVariant>{OleVariant(s.className), OleVariant(s.caption), OleVariant(s.index)},
      GUID_NULL);
  node->SetMemberValue(u"Exists", OleVariant(false));
  node->SetMemberValue(u"Visible", OleVariant(false));
  return OleVariant(node->Dispatch());
}

// Declared ahead because WindowNode and AddWindowMembers call each other: a new node gets its
// members, and its "Window" member makes further nodes.
void AddWindowMembers(TSysNode& node, TBrowsers& browsers, HWND window, std::int32_t browserId);

// The node of a window under `parent` (made at the first ask).
ComPtr<TSysNode> WindowNode(TSysNode& parent, TBrowsers& browsers, HWND window, std::int32_t browserId,
                            const WideString& caption, std::int32_t index) {
  // The handle identifies the window, not the search that found it. A window found first by index
  // 2 and later by its caption answers the same node, which keeps the caption and index of the
  // first ask.
  for (const auto& child : parent.Children()) {
    std::int32_t handle = 0;
    if (Succeeded(child->GetHandle(&handle)) && static_cast<HWND>(handle) == window) return child;
  }
  return parent.AddChild(u"Window", {OleVariant(GetWindowClassName(window)), OleVariant(caption), OleVariant(index)},
                         GUID_NULL, [&](TSysNode& node) {
                           // The loop above recognises the node by this handle at the next ask;
                           // without it each search would add another node for the same window.
                           node.SetWindowHandle(static_cast<std::int32_t>(window));
                           AddWindowMembers(node, browsers, window, browserId);
                         });
}

WideString CaptionOf(TBrowsers& browsers, HWND window) {
  auto b = browsers.FindByWindow(window);
  // A browser may be found through a window that is not its frame; such a window has an empty
  // caption, not the page's title.
  if (!b || b->window != window) return {};
  try {
    return Utf8ToWide(b->page->Title());
  } catch (const browser::BrowserError&) {
    return {};  // a page that cannot answer (a dialog is open) has no caption to match
  }
}

void AddWindowMembers(TSysNode& node, TBrowsers& browsers, HWND window, std::int32_t browserId) {
  TBrowsers* owner = &browsers;
  const WideString className = GetWindowClassName(window);
  node.SetMemberValue(u"WndClass", OleVariant(className));
  // The window that shows the page gives the page's context: the navigation of the window's
  // page reaches the browser through it.
  if (SameTextIgnoringCase(className, u"Internet Explorer_Server"))
    node.SetPageContext(browsers.PageContext(browserId).Get());
  node.SetMemberValue(u"Visible", OleVariant(true));
  // Computed at each read, because the title changes as the page navigates; the class name above
  // is read once.
  node.SetMember(u"WndCaption",
                 [owner, window](std::vector<OleVariant>&) { return OleVariant(CaptionOf(*owner, window)); });
  const std::pair<const char16_t*, DISPID> actions[] = {{u"Click", kActionClick},
                                                        {u"ClickR", kActionClickR},
                                                        {u"DblClick", kActionDblClick},
                                                        {u"HoverMouse", kActionHoverMouse},
                                                        {u"Keys", kActionKeys}};
  for (const auto& [name, id] : actions) {
    node.SetMethod(name, [owner, window, browserId, id = id](std::vector<OleVariant>& args) {
      // A script can still hold the node after its browser has closed, so the browser is looked up
      // by id at each call.
      if (!owner->Find(browserId)) throw EOleSysError(Utf8ToWide(browser::kClosedMessage), E_FAIL);
      InputAction action;
      action.window = static_cast<std::int32_t>(window), action.action = id;
      if (id == kActionKeys) {
        if (args.empty()) throw EOleSysError(u"Keys needs the keys to type", E_INVALIDARG);
        action.keys = args[0].AsString();
      } else {
        // Arguments fill these places in order and the rest keep their defaults: Click(10) gives x
        // 10, y -1, shift 0. Arguments after the third are ignored.
        std::int32_t values[3] = {-1, -1, 0};
        for (std::size_t i = 0; i < args.size() && i < 3; ++i) {
          OleVariant n;
          if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(args[i].Get()), 0, VT_I4))) {
            throw EOleSysError(u"The argument " + IntToWide(static_cast<std::int32_t>(i + 1)) + u" is not a number",
                               DISP_E_TYPEMISMATCH);
          }
          values[i] = n.Get().lVal;
        }
        action.x = values[0], action.y = values[1], action.shift = values[2];
      }
      try {
        PerformInputAction(*owner, action);
      } catch (const browser::BrowserError& e) {
        throw EOleSysError(Utf8ToWide(e.what()), E_FAIL);
      }
      return OleVariant();
    });
  }
  // The direct child windows.
  TSysNode* raw = &node;  // the member lives with the node: no counted reference to itself
  node.SetMethod(u"Window", [owner, window, browserId, raw](std::vector<OleVariant>& args) {
    const Search s = SearchOf(args);
    std::int32_t seen = 0;
    for (const HWND child : GetChildWindowHandles(window)) {
      // Deeper descendants in the list are passed over, so they neither match nor count towards
      // the index.
      if (GetParentWindow(child) != window) continue;
      // A child's caption is matched as empty text: "*" accepts it, while a mask such as "Log*"
      // finds no child window.
      if (!Matches(s.className, GetWindowClassName(child)) || !Matches(s.caption, u"")) continue;
      if (++seen == s.index) return OleVariant(WindowNode(*raw, *owner, child, browserId, u"", s.index)->Dispatch());
    }
    return Missing(s);
  });
}

}  // namespace

void AddProcessWindowMember(TSysNode& processNode, TBrowsers& browsers, BrowserKind kind) {
  TBrowsers* owner = &browsers;
  TSysNode* process = &processNode;  // the member lives with the node
  processNode.SetMethod(u"Window", [owner, process, kind](std::vector<OleVariant>& args) {
    const Search s = SearchOf(args);
    std::int32_t seen = 0;
    const auto list = owner->List();
    for (const auto& b : list) {  // the frames
      if (b->kind != kind || !Matches(s.className, BrowserWindowClass(kind))) continue;
      // Asking a page for its title is put off while the caption mask is "*". Window("*", "*", 2)
      // over three browsers then asks for one title, that of the frame it returns.
      const WideString caption = s.caption == u"*" ? WideString() : CaptionOf(*owner, b->window);
      if (s.caption != u"*" && !Matches(s.caption, caption)) continue;
      if (++seen == s.index) {
        return OleVariant(WindowNode(*process, *owner, b->window, b->id,
                                     s.caption == u"*" ? CaptionOf(*owner, b->window) : caption, s.index)
                              ->Dispatch());
      }
    }
    // The count runs on from the frames: with two matching frames, index 3 is the first matching
    // dialog.
    for (const auto& b : list) {  // the open dialogs
      if (b->kind != kind || !b->dialogNode || !Matches(s.className, u"#32770")) continue;
      const auto dialog = b->page->OpenDialog();
      if (!Matches(s.caption, dialog ? Utf8ToWide(dialog->message) : WideString())) continue;
      if (++seen == s.index) return OleVariant(b->dialogNode->Dispatch());
    }
    return Missing(s);
  });
}

}  // namespace pw::host
