// The page side's table of names of one browser (DomNames: the DISPIDs of the names a script
// asks for, what a name resolved to on each class of object, the helpers seen kept on a page's
// windows) and what the page side asks of the host that shows its pages (TPageSideSite), with
// the few types the two speak in. Below the page objects (dom_object.h) and the page's own world
// (page_world.h), which both keep a browser's table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "browser/browser.h"
#include "browser/page_side/fresh_reads.h"
#include "platform/automation/dispatch.h"
#include "platform/com/comptr.h"

namespace pw::browser::page_side {

// The DISPIDs of the page's own member names start here.
inline constexpr DISPID kFirstNameDispId = 1000;

// Texts as the page-side helpers answer a list of them (a list's item texts, list_members.js; the
// names of an object's members, page_member.js), decoded from UTF-8: the texts' lengths in UTF-16
// code units (decimal digits) between commas, a semicolon, then the texts end to end:
// "6,6;item 0item 1" (no texts: ";"). The texts as views into `text`; nullopt for a text of any
// other form (no semicolon, a length that is no decimal number, lengths that do not add up to what
// follows the semicolon).
std::optional<std::vector<std::u16string_view>> ParseItemTexts(std::u16string_view text);

// An expression whose value is the element of the element identifier `id` (element_by_id.js: the
// identifiers' map on the page's window, in the host's world apart), null once it is gone.
std::string ElementByIdExpression(const std::string& id);

// What a drop-down select's list window shows: its items in rows of the select's height and width.
struct DropDownList {
  std::string selectId;  // the select's element identifier (ElementId)
  std::int32_t count = 0;
  std::int32_t itemHeight = 1;
  std::int32_t width = 1;
};

// An element a search's answer names by its identifier alone (FoundElements), as read from the
// answer: its carried texts and its text properties, an "href" given in full apart from the rest
// (an answer names most links by that alone, which then needs no object of its own). Its entry
// form, [identifier, innerText, textContent, properties], is what the answer's entry would be.
struct NamedElement {
  std::string id;
  Json innerText;    // a text, or null: not carried
  Json textContent;  // a text, null, or 1: the same as innerText
  Json properties;   // the text properties but `href`: an object, or null for none
  std::string href;  // "href" when given apart (not empty), in full
  // All the text properties as one object.
  Json Properties() const;
  Json Entry() const;
  // The element of an entry of that form (its properties all in `properties`); nullopt for
  // another form.
  static std::optional<NamedElement> OfEntry(const Json& entry);
};

// What the page side asks of the host that shows its pages: the host's browsers implement it
// and set it once on their DomNames. Without a site (and in these defaults) a page has no
// window (0), an element no test object (nil), a search no helper for found elements (every
// element is then read on its own) and a drop-down select no list window (0).
class TPageSideSite {
 public:
  virtual ~TPageSideSite() = default;
  // The window handle of a page's browser; 0 when none.
  virtual std::int32_t WindowOf(const browser::Page* /*page*/) { return 0; }
  // The test object of an element of a page, given the identifiers of its ancestors below the
  // body and its own (the last); nil when there is none.
  virtual ComPtr<IDispatch> TestObjectOf(const browser::Page* /*page*/, const std::vector<std::string>& /*chain*/) {
    return nullptr;
  }
  // The elements a search found as their test objects know them, in the search's own round trip:
  // the function text of a page-side helper (called on the searched object with the list of
  // elements) that answers a JSON text {"changes": N, "found": [entry, ...]} (an entry per element,
  // its first member the chain of level items whose last item's first member is the element's
  // identifier), or null when it cannot name them all; empty when there is no helper.
  virtual std::string FoundElementsHelper() { return {}; }
  // The test object of an entry of that answer, `read` the search's call (what it carried is
  // that read's, fresh_reads.h); nil when there is none.
  virtual ComPtr<IDispatch> FoundTestObject(const browser::Page* /*page*/, const Json& /*entry*/,
                                            const PageRead& /*read*/) {
    return nullptr;
  }
  // The same for an element named by its identifier alone; by default the same as its entry's.
  virtual ComPtr<IDispatch> FoundNamedTestObject(const browser::Page* page, const NamedElement& element,
                                                 const PageRead& read) {
    return FoundTestObject(page, element.Entry(), read);
  }
  // The title of the page's document `document` as the host keeps it from a read of its own,
  // while that read holds (fresh_reads.h); nullopt when it keeps none: the title is then read
  // from the page.
  virtual std::optional<std::string> KeptTitle(const browser::Page* /*page*/, std::uint64_t /*document*/) {
    return std::nullopt;
  }
  // The list window of a drop-down select of a page (opened when `open`); 0 when it is not open.
  virtual std::int32_t DropDown(const browser::Page* /*page*/, const DropDownList& /*list*/, bool /*open*/) {
    return 0;
  }
  // The element identifier of a test object of an element (a script passes it to a function of the
  // page); empty for any other object.
  virtual std::string ElementIdOfTestObject(IUnknown* /*object*/) { return {}; }
};

// The names of one browser and their DISPIDs; thread-safe.
class DomNames {
 public:
  DISPID IdOf(const std::string& name);
  std::optional<std::string> NameOf(DISPID id) const;
  // The resolved member name of `name` on objects of `className`: nullopt when not checked yet;
  // an empty string when the class has no such member.
  std::optional<std::string> Resolved(std::string_view className, std::string_view name) const;
  void SetResolved(std::string_view className, std::string_view name, const std::string& resolved);
  // The host's side (TPageSideSite), set once by the host's browsers; nil: none. The site must
  // outlive the objects that call it, or be reset to nil first.
  void SetSite(TPageSideSite* site);
  // What the site answers; its defaults without a site.
  std::int32_t WindowOf(const browser::Page* page) const;
  ComPtr<IDispatch> TestObjectOf(const browser::Page* page, const std::vector<std::string>& chain) const;
  std::string FoundElementsHelper() const;
  ComPtr<IDispatch> FoundTestObject(const browser::Page* page, const Json& entry, const PageRead& read) const;
  ComPtr<IDispatch> FoundTestObject(const browser::Page* page, const NamedElement& element, const PageRead& read) const;
  std::optional<std::string> KeptTitle(const browser::Page* page, std::uint64_t document) const;
  std::int32_t DropDown(const browser::Page* page, const DropDownList& list, bool open) const;
  std::string ElementIdOfTestObject(IUnknown* object) const;
  // Whether a helper kept on a window under `key` (a script's window: `where`, the engine's handle
  // of an object of it without its own number) was seen there in `document` of `page`, so a call
  // may name it without carrying its text. A window where a call found it missing is never named
  // so again. What is known of a page's earlier documents is dropped, and all of it once more than
  // kMostWindows windows are known. A wrong answer costs a call, never a wrong result: a call that
  // names the helper answers whether it was there.
  static constexpr std::size_t kMostWindows = 64;
  bool HelperKept(const browser::Page* page, std::uint64_t document, const std::string& where,
                  const std::string& key) const;
  void NoteHelperKept(const browser::Page* page, std::uint64_t document, const std::string& where,
                      const std::string& key, bool kept);

 private:
  mutable std::mutex mutex_;
  struct KeptHelpers {
    std::uint64_t document = 0;
    std::map<std::pair<std::string, std::string>, bool> windows;  // (where, key): kept, or found missing
  };
  std::map<const browser::Page*, KeptHelpers> keptHelpers_;
  std::size_t keptHelperCount_ = 0;
  std::unordered_map<std::string, DISPID> ids_;
  std::vector<std::string> names_;
  // By class name, then by name: looked up by views, without a copy of either.
  using ResolvedNames = std::map<std::string, std::string, std::less<>>;
  std::map<std::string, ResolvedNames, std::less<>> resolved_;
  // The site's calls, outside the lock; the defaults without a site.
  TPageSideSite& Site() const;
  TPageSideSite* site_ = nullptr;
};

}  // namespace pw::browser::page_side
