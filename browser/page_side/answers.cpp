/*
 * Checks the JSON answers of the page-side helpers and turns them into C++ values, giving nullopt
 * for a form it does not accept. Found elements arrive either as parallel columns, where one index
 * describes one element across the arrays, or as a list of entries. When named elements are
 * wanted, ParseFoundElements first tries NamedColumnsOf on the SIMD values and falls back to a
 * full reading of a Json, so a form accepted by both must give the same result in both.
 * ParsePrefetchedItems checks a collection's items and values, and PrefetchedValue converts a
 * value of the forms it lets through.
 */
#include "browser/page_side/answers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "browser/json_simd.h"
#include "browser/json_text.h"
#include "browser/page_side/page_side_scripts.h"
#include "platform/rtl/strings.h"

namespace pw::browser::page_side {

namespace calls = scripts::calls;

// The view points into the string held by the answer, so it is valid only while that answer lives
// unchanged. A missing or non-string "value" gives the same empty view as an empty string.
std::string_view TextOf(const RemoteValue& answer) {
  auto value = answer.object.find("value");
  if (value == answer.object.end() || !value->is_string()) return {};
  return value->get_ref<const std::string&>();
}

// On a result of 0 the caller's rest is left untouched. Otherwise the second character is the tag,
// and rest views the same buffer from the third character on.
char TagOf(std::string_view text, std::string_view& rest) {
  if (text.size() < 2 || text[0] != calls::kTagMark) return 0;
  rest = text.substr(2);
  return text[1];
}

namespace {

// An element identifier as a helper writes it in a column (kColumnIdScript): "pw" and a number as
// that number, any other as its text (moved out). Empty for anything else.
std::string IdentifierOf(Json& id) {
  // 17 becomes "pw17". Zero, negative numbers, fractions and numbers from 10^15 up fall through to
  // the empty result, which the callers refuse.
  if (id.is_number_unsigned() && id.get<std::uint64_t>() > 0 && id.get<std::uint64_t>() < 1'000'000'000'000'000)
    return "pw" + std::to_string(id.get<std::uint64_t>());
  if (id.is_string()) return std::move(id.get_ref<std::string&>());
  return {};
}

// Writes a text properties object's "href" in full where the answer wrote it without its
// beginning: [rest] (after "base") or [rest, 1] (after "dir"); false for any other form of it.
bool ExpandHref(Json& properties, const std::optional<std::string>& base, const std::optional<std::string>& dir) {
  auto h = properties.find("href");
  if (h == properties.end() || h->is_string()) return true;
  if (!h->is_array() || h->empty() || h->size() > 2 || !(*h)[0].is_string()) return false;
  // With base "site/" and dir "site/docs/", ["a.html"] becomes "site/a.html" and ["a.html", 1]
  // becomes "site/docs/a.html". A form that needs a beginning the answer did not give is refused,
  // and the properties are changed only on success.
  const bool inFolder = h->size() == 2;
  if (inFolder && (*h)[1] != 1) return false;
  const std::optional<std::string>& start = inFolder ? dir : base;
  if (!start) return false;
  *h = *start + (*h)[0].get_ref<const std::string&>();
  return true;
}

// A list's rest as an answer gives it, [key, next, step, length] (each a whole number from 0 to
// 2^53), when it follows the `count` elements named and is asked for in a bounded number of batches.
std::optional<FoundElements::More> RestOfList(const std::int64_t (&v)[4], std::size_t count) {
  constexpr std::int64_t kLargest = std::int64_t{1} << 53;
  if (std::any_of(std::begin(v), std::end(v), [](std::int64_t n) { return n < 0 || n > kLargest; }))
    return std::nullopt;
  FoundElements::More rest;
  rest.key = v[0];
  rest.next = static_cast<std::size_t>(v[1]);
  rest.step = static_cast<std::size_t>(v[2]);
  rest.length = static_cast<std::size_t>(v[3]);
  // The next element must directly follow those already given, and the step must equal the size of
  // that first batch. With count 100, [7, 100, 100, 250] leaves 150 elements, and (150 + 99) / 100
  // counts them as 2 batches. The zero test on step has to precede the division, and the 2^53
  // limit above keeps the sum from overflowing.
  if (rest.key < 1 || rest.step == 0 || rest.next != count || rest.step != rest.next || rest.length <= rest.next ||
      rest.length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      (rest.length - rest.next + rest.step - 1) / rest.step > FoundElements::kMostBatches)
    return std::nullopt;
  return rest;
}

using SimdElement = simdjson::dom::element;
using SimdType = simdjson::dom::element_type;

// A number of that value, of any type (as a Json's == compares numbers); as Json reads it.
std::optional<Json> NumberOf(SimdElement v, bool signedZero) {
  if (v.type() != SimdType::INT64 && v.type() != SimdType::UINT64 && v.type() != SimdType::DOUBLE) return std::nullopt;
  Json j;
  if (!JsonOfSimd(v, j, signedZero)) return std::nullopt;
  return j;
}

// Whether a value is a number 0 of any type (0, -0, 0.0: each == 0 to a Json).
bool IsZero(SimdElement v) {
  // The unchecked getters are valid here because each case has already established the value's
  // type.
  switch (v.type()) {
    case SimdType::INT64: return v.get_int64().value_unsafe() == 0;
    case SimdType::UINT64: return v.get_uint64().value_unsafe() == 0;
    case SimdType::DOUBLE: return v.get_double().value_unsafe() == 0.0;
    default: return false;
  }
}

// The answer of identifiers read as named elements straight from the SIMD reader's values,
// without a Json of the whole answer: what ParseFoundElements reads from it in full, for the
// forms a page writes. Nullopt where this reading does not accept the answer (any other form, a
// repeated member, a value it would have to read otherwise): the full reading then decides.
std::optional<FoundElements> NamedColumnsOf(SimdElement root, bool signedZero) {
  simdjson::dom::object top;
  if (root.get_object().get(top) != simdjson::SUCCESS) return std::nullopt;
  std::optional<SimdElement> changes, base, dir, ids, inner, content, properties, more, pageMs;
  for (simdjson::dom::key_value_pair member : top) {
    const std::string_view key = member.key;
    // "found" belongs to the entry layout, or makes the answer invalid beside "ids"; the full
    // reading tells the two apart.
    if (key == "found") return std::nullopt;
    std::optional<SimdElement>* slot = key == "changes"      ? &changes
                                       : key == "base"       ? &base
                                       : key == "dir"        ? &dir
                                       : key == "ids"        ? &ids
                                       : key == "inner"      ? &inner
                                       : key == "content"    ? &content
                                       : key == "properties" ? &properties
                                       : key == "more"       ? &more
                                       : key == "t"          ? &pageMs
                                                             : nullptr;
    // Unknown members are passed over, as the full reading also does by looking up only the names
    // it knows.
    if (!slot) continue;
    if (*slot) return std::nullopt;  // repeated: the last one stands, read in full
    *slot = member.value;
  }
  FoundElements parsed;
  if (changes) {
    // The SIMD reader uses UINT64 only for integers above the int64 range, and these are left to
    // the full reading. A value of any other type is ignored and the default stays, as it does
    // there.
    if (changes->type() == SimdType::INT64) parsed.changes = changes->get_int64().value_unsafe();
    else if (changes->type() == SimdType::UINT64) return std::nullopt;
  }
  const auto textOf = [](const std::optional<SimdElement>& v, std::optional<std::string>& out) {
    if (!v) return true;
    if (v->type() != SimdType::STRING) return false;
    out = std::string(v->get_string().value_unsafe());
    return true;
  };
  std::optional<std::string> baseText, dirText;
  if (!textOf(base, baseText) || !textOf(dir, dirText)) return std::nullopt;
  if (pageMs) {
    double ms = -1;
    // Written as !(ms >= 0) so that a NaN would fail too. Integers also pass, because get_double
    // converts them.
    if (pageMs->get_double().get(ms) != simdjson::SUCCESS || !(ms >= 0) || !std::isfinite(ms)) return std::nullopt;
    parsed.pageMs = ms;
  }
  simdjson::dom::array idList, innerList, contentList, propertyList;
  const bool noInner = inner && IsZero(*inner);  // no innerText carried
  if (!ids || !inner || !properties || !content || ids->get_array().get(idList) != simdjson::SUCCESS ||
      (!noInner && inner->get_array().get(innerList) != simdjson::SUCCESS) ||
      properties->get_array().get(propertyList) != simdjson::SUCCESS)
    return std::nullopt;
  const std::size_t count = idList.size();
  // The lengths are compared before the loop because the column iterators advance with the
  // identifiers and have no end test of their own.
  if ((!noInner && innerList.size() != count) || propertyList.size() != count) return std::nullopt;
  const std::optional<Json> sameContents = NumberOf(*content, signedZero);
  // A number here has to equal 1 and then holds for all elements. Without a usable number the
  // value must be an array as long as the identifiers; both tests after the colon belong to that
  // branch.
  if (sameContents ? *sameContents != 1
                   : content->get_array().get(contentList) != simdjson::SUCCESS || contentList.size() != count)
    return std::nullopt;
  parsed.named.reserve(count);
  // A default iterator marks a column that is not there. It must not be dereferenced, so the loop
  // tests noInner and sameContents before each use.
  auto innerAt = noInner ? simdjson::dom::array::iterator() : innerList.begin();
  auto propertyAt = propertyList.begin();
  auto contentAt = sameContents ? simdjson::dom::array::iterator() : contentList.begin();
  for (SimdElement id : idList) {
    NamedElement element;
    if (id.type() == SimdType::INT64) {
      const std::int64_t n = id.get_int64().value_unsafe();
      // The same range as in IdentifierOf; the two must change together, or an answer's acceptance
      // would depend on which reading handled it.
      if (n <= 0 || n >= 1'000'000'000'000'000) return std::nullopt;
      element.id = "pw" + std::to_string(n);
    } else if (id.type() == SimdType::STRING) {
      element.id = std::string(id.get_string().value_unsafe());
      if (element.id.empty()) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!noInner) {
      const SimdElement text = *innerAt;
      ++innerAt;
      // A null leaves the text as constructed, while any type other than string or null gives up
      // this reading.
      if (text.type() == SimdType::STRING) element.innerText = std::string(text.get_string().value_unsafe());
      else if (text.type() != SimdType::NULL_VALUE) return std::nullopt;
    }
    if (sameContents) {
      element.textContent = 1;
    } else {
      const SimdElement other = *contentAt;
      ++contentAt;
      if (other.type() == SimdType::STRING) {
        element.textContent = std::string(other.get_string().value_unsafe());
      } else if (other.type() != SimdType::NULL_VALUE) {
        auto one = NumberOf(other, signedZero);
        if (!one || *one != 1) return std::nullopt;
        element.textContent = std::move(*one);
      }
    }
    const SimdElement p = *propertyAt;
    ++propertyAt;
    if (p.type() == SimdType::STRING) {  // a fragment of the document's address: its "href"
      // With base "site/page" the fragment "#top" gives the href "site/page#top". The href is kept
      // apart from the properties object, which stays as constructed; a plain 0 in this column
      // leaves both so.
      if (!baseText) return std::nullopt;
      const std::string_view fragment = p.get_string().value_unsafe();
      element.href.reserve(baseText->size() + fragment.size());
      element.href.append(*baseText).append(fragment);
    } else if (p.type() == SimdType::OBJECT) {
      if (!JsonOfSimd(p, element.properties, signedZero) || !ExpandHref(element.properties, baseText, dirText))
        return std::nullopt;
    } else if (!IsZero(p)) {
      return std::nullopt;
    }
    parsed.named.push_back(std::move(element));
  }
  if (more) {
    simdjson::dom::array m;
    if (more->get_array().get(m) != simdjson::SUCCESS || m.size() != 4) return std::nullopt;
    std::int64_t v[4];
    std::size_t i = 0;
    for (SimdElement n : m) {
      if (n.type() != SimdType::INT64) return std::nullopt;
      v[i++] = n.get_int64().value_unsafe();
    }
    parsed.more = RestOfList(v, count);
    if (!parsed.more) return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::optional<FoundElements> ParseFoundElements(std::string_view text, bool named) {
  if (named) {
    std::optional<FoundElements> read;
    ReadJsonSimd(text, [&](SimdElement root) {
      // The search also hits "-0.5" or a "-0" inside a string, so the flag can be set needlessly,
      // but a zero written with a minus sign always sets it. If the SIMD reader refuses the text,
      // read stays empty and the full reading follows.
      read = NamedColumnsOf(root, text.find("-0") != std::string_view::npos);
      return true;
    });
    if (read) return read;
  }
  Json answer = ParseJsonText(text, kJsonRefused);
  // This also catches text that is no JSON, since a discarded value is not an object.
  if (!answer.is_object()) return std::nullopt;
  FoundElements parsed;
  auto changes = answer.find("changes");
  if (changes != answer.end() && changes->is_number_integer()) parsed.changes = changes->get<std::int64_t>();
  const auto isText = [](const Json& v) { return v.is_string(); };
  // The beginnings an "href" of an element named by its identifier may be written without: [rest]
  // (after "base") or [rest, 1] (after "dir").
  std::optional<std::string> base, dir;
  if (auto b = answer.find("base"); b != answer.end()) {
    if (!b->is_string()) return std::nullopt;
    base = b->get<std::string>();
  }
  if (auto f = answer.find("dir"); f != answer.end()) {
    if (!f->is_string()) return std::nullopt;
    dir = f->get<std::string>();
  }
  const auto expandHref = [&](Json& properties) { return ExpandHref(properties, base, dir); };
  // The elements named by their identifiers, column by column.
  if (auto ids = answer.find("ids"); ids != answer.end()) {
    auto inner = answer.find("inner"), content = answer.find("content"), properties = answer.find("properties");
    // After this test the columns can be indexed by any position in ids. A Json compares numbers
    // by value across types, so 0.0 passes for inner as 0 does, in agreement with IsZero in the
    // SIMD reading.
    if (answer.contains("found") || !ids->is_array() || inner == answer.end() ||
        !(*inner == 0 || (inner->is_array() && inner->size() == ids->size())) || content == answer.end() ||
        !(*content == 1 || (content->is_array() && content->size() == ids->size())) || properties == answer.end() ||
        !properties->is_array() || properties->size() != ids->size())
      return std::nullopt;
    if (auto t = answer.find("t"); t != answer.end()) {
      if (!t->is_number() || !(t->get<double>() >= 0) || !std::isfinite(t->get<double>())) return std::nullopt;
      parsed.pageMs = t->get<double>();
    }
    // The check above leaves only the number 1 as a content that is not an array.
    const bool sameContents = !content->is_array();
    if (named) parsed.named.reserve(ids->size());
    else parsed.elements.reserve(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
      NamedElement element;
      element.id = IdentifierOf((*ids)[i]);
      if (element.id.empty()) return std::nullopt;
      if (inner->is_array()) {
        Json& text = (*inner)[i];
        if (!text.is_string() && !text.is_null()) return std::nullopt;
        // Texts and properties are moved out of the answer, so its columns must not be read again
        // for this index.
        element.innerText = std::move(text);
      }
      if (sameContents) {
        element.textContent = 1;
      } else {
        Json& other = (*content)[i];
        if (!other.is_string() && !other.is_null() && other != 1) return std::nullopt;
        element.textContent = std::move(other);
      }
      Json& p = (*properties)[i];
      if (p.is_string()) {  // a fragment of the document's address: its "href"
        if (!base) return std::nullopt;
        element.href = *base + p.get_ref<const std::string&>();
      } else if (p.is_object()) {
        if (!expandHref(p)) return std::nullopt;
        element.properties = std::move(p);
      } else if (p != 0) {
        return std::nullopt;
      }
      if (named) parsed.named.push_back(std::move(element));
      else parsed.elements.emplace_back(element.id, element.Entry());
    }
    // The loop fills just one of the two lists, and the rest of the list has to start at that
    // list's size.
    const std::size_t count = named ? parsed.named.size() : parsed.elements.size();
    if (auto more = answer.find("more"); more != answer.end()) {
      if (!more->is_array() || more->size() != 4 ||
          !std::all_of(more->begin(), more->end(), [](const Json& v) { return v.is_number_integer(); }))
        return std::nullopt;
      // An unsigned number beyond the int64 range turns negative in this conversion, and
      // RestOfList then refuses it.
      const std::int64_t v[4] = {(*more)[0].get<std::int64_t>(), (*more)[1].get<std::int64_t>(),
                                 (*more)[2].get<std::int64_t>(), (*more)[3].get<std::int64_t>()};
      parsed.more = RestOfList(v, count);
      if (!parsed.more) return std::nullopt;
    }
    return parsed;
  }
  auto found = answer.find("found");
  if (found == answer.end() || !found->is_array()) return std::nullopt;
  // The items met so far by identifier: an item given by its identifier alone is the one met
  // earlier in the answer (in place: the answer's arrays keep their places while items are filled).
  std::unordered_map<std::string, const Json*> met;
  // This first pass checks entries and completes them in place; only the second moves them out.
  // Moving an entry earlier would take away items that the pointers in met still refer to.
  for (auto& entry : *found) {
    // An element named by its identifier alone, with its carried texts and text properties.
    if (entry.is_array() && entry.size() == 4 && entry[0].is_string() &&
        !entry[0].get_ref<const std::string&>().empty() && (entry[1].is_string() || entry[1].is_null()) &&
        (entry[2].is_string() || entry[2].is_null() || entry[2] == 1) && entry[3].is_object()) {
      if (!expandHref(entry[3])) return std::nullopt;
      continue;
    }
    // The longer form starts with a non-empty list of items followed by an object. Members after
    // these two are accepted without a check.
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_array() || entry[0].empty() || !entry[1].is_object())
      return std::nullopt;
    for (auto& item : entry[0]) {
      if (item.is_string()) {
        auto earlier = met.find(item.get_ref<const std::string&>());
        if (earlier == met.end()) return std::nullopt;
        // If an earlier entry spelled out the item "pw1", a later plain "pw1" is replaced by a
        // full copy of it. An identifier not yet spelled out is refused, and entries named by
        // identifier alone do not count, since they are never put into met.
        item = *earlier->second;
        continue;
      }
      if (!item.is_array() || item.size() < 10 || !isText(item[0]) || item[0].get_ref<const std::string&>().empty() ||
          !isText(item[1]) || !isText(item[2]) || !item[3].is_number_integer() || !isText(item[4]) || !isText(item[5]))
        return std::nullopt;
      const auto index = item[3].get<std::int64_t>();
      if (index < 0 || index > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
      // When an identifier is spelled out more than once, try_emplace keeps the first item, and
      // later references copy that one.
      met.try_emplace(item[0].get<std::string>(), &item);
    }
  }
  parsed.elements.reserve(found->size());
  for (auto& entry : *found) {
    // The identifier is copied before the entry is moved on the next line. In the longer form it
    // is that of the last item in the list, which is an array by now even if it was written as a
    // reference.
    std::string id = entry[0].is_string() ? entry[0].get<std::string>() : entry[0].back()[0].get<std::string>();
    parsed.elements.emplace_back(std::move(id), std::move(entry));  // moved, not copied
  }
  return parsed;
}

std::optional<PrefetchedItems> ParsePrefetchedItems(std::string_view text) {
  Json answer = ParseJsonText(text, kJsonRefused);
  if (!answer.is_object()) return std::nullopt;
  auto changes = answer.find("c"), length = answer.find("n"), items = answer.find("items"), ids = answer.find("ids");
  auto asked = answer.find("asked");
  // The three presence tests add up as 0 or 1 each, so exactly one of "items", "ids" and "asked"
  // must be there.
  if (changes == answer.end() || !changes->is_number_integer() || length == answer.end() ||
      !length->is_number_integer() || (items != answer.end()) + (ids != answer.end()) + (asked != answer.end()) != 1)
    return std::nullopt;
  PrefetchedItems parsed;
  parsed.changes = changes->get<std::int64_t>();
  parsed.length = length->get<std::int64_t>();
  if (parsed.length < 0) return std::nullopt;
  if (asked != answer.end()) {
    // The length is already known not to be negative, so the cast keeps its value. The unsigned
    // test likewise rules out a negative count.
    if (!asked->is_number_unsigned() || asked->get<std::uint64_t>() > static_cast<std::uint64_t>(parsed.length))
      return std::nullopt;
    parsed.asked = asked->get<std::size_t>();
  } else if (ids != answer.end()) {
    // The items column by column: identifiers ("pw" and a number as that number) and classes.
    auto classes = answer.find("classes"), k = answer.find("k");
    if (!ids->is_array() || classes == answer.end() || !classes->is_array() || k == answer.end() ||
        !(k->is_number_unsigned() || (k->is_array() && k->size() == ids->size())))
      return std::nullopt;
    for (const auto& c : *classes)
      if (!c.is_string()) return std::nullopt;
    parsed.items.reserve(ids->size());
    for (std::size_t i = 0; i < ids->size(); ++i) {
      Json& id = (*ids)[i];
      // A null keeps its place as an empty item, so that later items and the values stay at their
      // positions. Its class index is not looked at.
      if (id.is_null()) {
        parsed.items.emplace_back();
        continue;
      }
      // One number serves all items, an array gives one for each. With ids [5, null, 9], classes
      // ["DIV", "A"] and k [0, 0, 1], the items are "pw5" with "DIV", an empty one, and "pw9" with
      // "A".
      const Json& index = k->is_array() ? (*k)[i] : *k;
      if (!index.is_number_unsigned() || index.get<std::uint64_t>() >= classes->size()) return std::nullopt;
      std::string name = IdentifierOf(id);
      if (name.empty()) return std::nullopt;
      parsed.items.emplace_back(
          std::pair{std::move(name), (*classes)[index.get<std::size_t>()].get_ref<const std::string&>()});
    }
  } else {
    if (!items->is_array()) return std::nullopt;
    parsed.items.reserve(items->size());
    for (const auto& item : *items) {
      if (item.is_null()) {
        parsed.items.emplace_back();
        continue;
      }
      if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_string() ||
          item[0].get_ref<const std::string&>().empty())
        return std::nullopt;
      parsed.items.emplace_back(std::pair{item[0].get<std::string>(), item[1].get<std::string>()});
    }
  }
  auto values = answer.find("values");
  if (values == answer.end()) return parsed;
  // There may be fewer values than items but not more; for an "asked" answer, which carries no
  // items, the asked count is the limit.
  if (!values->is_array() || values->size() > (parsed.asked ? *parsed.asked : parsed.items.size())) return std::nullopt;
  for (const auto& v : *values) {
    const bool plain = v.is_string() || v.is_number() || v.is_boolean() || v.is_null();
    // Besides plain values, two one-member objects are accepted: {"u": 1} for undefined, and {"n":
    // text} for a number JSON cannot write. The contains test must come first, because reading an
    // absent key of a const Json is undefined.
    const bool undefined = v.is_object() && v.size() == 1 && v.contains("u") && v["u"] == 1;
    const bool special = v.is_object() && v.size() == 1 && v.contains("n") && v["n"].is_string();
    if (!plain && !undefined && !special) return std::nullopt;
    parsed.values.push_back(v);
  }
  return parsed;
}

OleVariant PrefetchedValue(const Json& v) {
  if (v.is_string()) return OleVariant(Utf8ToWide(v.get<std::string>()));
  if (v.is_boolean()) return OleVariant(v.get<bool>());
  if (v.is_null()) return OleVariant::Null();
  if (v.is_number()) {
    const double d = v.get<double>();
    // 3 and 3.0 both become a 32-bit integer, while 2.5 and 3000000000 stay doubles. The limit is
    // symmetric, so -2147483648 stays a double as well.
    if (std::floor(d) == d && std::fabs(d) <= 2147483647.0) return OleVariant(static_cast<std::int32_t>(d));
    return OleVariant(d);
  }
  if (v.is_object() && v.contains("n")) {
    // The member must be a string, as ParsePrefetchedItems has checked; get would throw on another
    // type. Any text other than the two infinities gives NaN.
    const std::string special = v["n"].get<std::string>();
    if (special == "Infinity") return OleVariant(std::numeric_limits<double>::infinity());
    if (special == "-Infinity") return OleVariant(-std::numeric_limits<double>::infinity());
    return OleVariant(std::numeric_limits<double>::quiet_NaN());
  }
  return OleVariant();  // undefined
}

}  // namespace pw::browser::page_side
