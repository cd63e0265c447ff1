/*
 * Keeps one browser's shared tables behind a single mutex, and passes the page side's questions on
 * to the host's site. The tables map names to DISPIDs and back, class members to their resolved
 * names, and pages to the windows where a helper was seen. The forwarding methods get the site
 * from Site(), which gives a default one when none is set, and call it after the lock is released.
 * The rest converts found elements to and from their entry form and parses lists of texts.
 */
#include "browser/page_side/dom_names.h"

#include "browser/page_functions.h"
#include "browser/page_side/page_side_scripts.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

// Numbers are given in order of first use, so the first name gets 1000 and the second 1001, and a
// name's place in names_ is its DISPID less 1000. Names are never removed or reordered, which
// keeps a DISPID valid for the life of the table.
DISPID DomNames::IdOf(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto it = ids_.find(name); it != ids_.end()) return it->second;  // most names are asked again
  const DISPID id = kFirstNameDispId + static_cast<DISPID>(names_.size());
  ids_.emplace(name, id);
  names_.push_back(name);
  return id;
}

std::optional<std::string> DomNames::NameOf(DISPID id) const {
  std::lock_guard lock(mutex_);
  // The lower bound is tested first: a standard DISPID such as 0 or a negative one would turn into
  // a huge index in the cast.
  if (id < kFirstNameDispId || static_cast<std::size_t>(id - kFirstNameDispId) >= names_.size()) return std::nullopt;
  return names_[static_cast<std::size_t>(id - kFirstNameDispId)];
}

std::optional<std::string> DomNames::Resolved(std::string_view className, std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto names = resolved_.find(className);
  if (names == resolved_.end()) return std::nullopt;
  const auto it = names->second.find(name);
  if (it == names->second.end()) return std::nullopt;
  return it->second;
}

void DomNames::SetSite(TPageSideSite* site) {
  std::lock_guard lock(mutex_);
  site_ = site;
}

// The lock covers just the read of the pointer. The mutex is not recursive, so a site called under
// it could not use this table without a deadlock.
TPageSideSite& DomNames::Site() const {
  static TPageSideSite none;
  std::lock_guard lock(mutex_);
  return site_ ? *site_ : none;
}

void DomNames::SetResolved(std::string_view className, std::string_view name, const std::string& resolved) {
  std::lock_guard lock(mutex_);
  auto names = resolved_.find(className);
  if (names == resolved_.end()) names = resolved_.emplace(std::string(className), ResolvedNames()).first;
  names->second.insert_or_assign(std::string(name), resolved);
}

Json NamedElement::Properties() const {
  Json all = properties.is_object() ? properties : Json(Json::value_t::object);
  // An href given apart replaces one that is among the properties.
  if (!href.empty()) all["href"] = href;
  return all;
}

std::optional<NamedElement> NamedElement::OfEntry(const Json& entry) {
  if (!entry.is_array() || entry.size() != 4 || !entry[0].is_string()) return std::nullopt;
  NamedElement element;
  element.id = entry[0].get<std::string>();
  element.innerText = entry[1];
  element.textContent = entry[2];
  // An empty object is kept as null, the form for no properties; Entry writes it as {} again. An
  // href stays among the properties here.
  if (entry[3].is_object() && !entry[3].empty()) element.properties = entry[3];
  return element;
}

Json NamedElement::Entry() const {
  Json entry(Json::value_t::array);
  entry.get_ref<Json::array_t&>().reserve(4);
  entry.push_back(id);
  entry.push_back(innerText);
  entry.push_back(textContent);
  entry.push_back(Properties());
  return entry;
}

bool DomNames::HelperKept(const browser::Page* page, std::uint64_t document, const std::string& where,
                          const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto known = keptHelpers_.find(page);
  // Notes of another document do not count, since its windows are gone with their helpers.
  if (known == keptHelpers_.end() || known->second.document != document) return false;
  auto window = known->second.windows.find({where, key});
  return window != known->second.windows.end() && window->second;
}

void DomNames::NoteHelperKept(const browser::Page* page, std::uint64_t document, const std::string& where,
                              const std::string& key, bool kept) {
  std::lock_guard lock(mutex_);
  KeptHelpers& known = keptHelpers_[page];
  // The page shows another document: its old windows leave the total before they are cleared, so
  // keptHelperCount_ stays the sum over all pages.
  if (known.document != document) {
    keptHelperCount_ -= known.windows.size();
    known.windows.clear();
    known.document = document;
  }
  auto [window, added] = known.windows.try_emplace({where, key}, kept);
  if (!added) {
    window->second = window->second && kept;  // found missing once: never named again
    return;
  }
  // The 64th window is still kept; the 65th empties the whole table, itself included. `known` and
  // `window` are dangling after the clear and must not be used below it.
  if (++keptHelperCount_ <= kMostWindows) return;
  keptHelpers_.clear();
  keptHelperCount_ = 0;
}

ComPtr<IDispatch> DomNames::FoundTestObject(const browser::Page* page, const Json& entry, const PageRead& read) const {
  return Site().FoundTestObject(page, entry, read);
}

ComPtr<IDispatch> DomNames::FoundTestObject(const browser::Page* page, const NamedElement& element,
                                            const PageRead& read) const {
  return Site().FoundNamedTestObject(page, element, read);
}

std::optional<std::string> DomNames::KeptTitle(const browser::Page* page, std::uint64_t document) const {
  return Site().KeptTitle(page, document);
}

std::int32_t DomNames::DropDown(const browser::Page* page, const DropDownList& list, bool open) const {
  return Site().DropDown(page, list, open);
}

ComPtr<IDispatch> DomNames::TestObjectOf(const browser::Page* page, const std::vector<std::string>& chain) const {
  return Site().TestObjectOf(page, chain);
}

std::string ElementByIdExpression(const std::string& id) {
  // The unchanging front part is built once, on the first call.
  static const std::string byId =
      "(() => { " + std::string(calls::kCallsJs) + Given("byId", scripts::kElementByIdJs) + "return byId(";
  // dump writes the identifier as a quoted literal with its quotes and backslashes escaped, so it
  // stays one argument.
  return byId + Json(id).dump() + "); })()";
}

std::int32_t DomNames::WindowOf(const browser::Page* page) const { return Site().WindowOf(page); }

std::string DomNames::FoundElementsHelper() const { return Site().FoundElementsHelper(); }

std::string DomNames::ElementIdOfTestObject(IUnknown* object) const { return Site().ElementIdOfTestObject(object); }

// For "6,6;item 0item 1" the first 6 takes "item 0" off `rest` and the second takes "item 1",
// which leaves it empty. The first semicolon ends the lengths, so the texts may hold semicolons
// too. The views hold only while the text behind `text` lives.
std::optional<std::vector<std::u16string_view>> ParseItemTexts(std::u16string_view text) {
  const std::size_t semicolon = text.find(u';');
  if (semicolon == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view lengths = text.substr(0, semicolon);
  std::u16string_view rest = text.substr(semicolon + 1);
  std::vector<std::u16string_view> texts;
  // No lengths means no texts; one empty text is written "0;" instead.
  if (lengths.empty()) {
    if (!rest.empty()) return std::nullopt;
    return texts;
  }
  std::size_t at = 0;
  for (;;) {
    std::size_t length = 0;
    const std::size_t digits = at;
    while (at < lengths.size() && lengths[at] >= u'0' && lengths[at] <= u'9') {
      length = length * 10 + static_cast<std::size_t>(lengths[at] - u'0');
      // Checked after each digit, so `length` is at most the size of `rest` before it is
      // multiplied again and a long row of digits cannot overflow it.
      if (length > rest.size()) return std::nullopt;  // more than what is left
      ++at;
    }
    // No digit where a length must start: a comma at the front or the end, or two in a row.
    if (at == digits) return std::nullopt;
    texts.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
    if (at == lengths.size()) break;
    if (lengths[at] != u',') return std::nullopt;
    ++at;
  }
  // Text left over means that the lengths add up to too little.
  if (!rest.empty()) return std::nullopt;
  return texts;
}

}  // namespace pw::browser::page_side
