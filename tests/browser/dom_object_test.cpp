// DOM objects against the scripted engine: how names become DISPIDs, what one Invoke sends,
// how results become variants, and how failures surface.
#include "browser/page_side/dom_object.h"
#include "browser/page_side/apart_node.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "browser/fake_engine.h"
#include "browser/page_side/page_side_scripts.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/automation/safearray.h"
#include "platform/com/apartment.h"
#include "platform/kernel/clock.h"
#include "tests/browser/dispatch_call.h"

namespace pw::browser::page_side {
namespace {

using browser::FakeEngine;
using Json = FakeEngine::Json;
using test::Get;
using test::IdOf;
using test::InvokeId;

namespace calls = scripts::calls;
// The tags of member_calls.txt the page writes: a search's found elements, a window without the helper.
const std::string kSearched{calls::kTagMark, calls::kTagSearched};
const std::string kNoHelper{calls::kTagMark, calls::kTagNoHelper};
// What a search's call that names the kept found-elements helper holds (search_call.js's given key).
const std::string kNamedFound = std::string("const key = (\"") + calls::kNameKeptFound;

struct DomObjectTest : ::testing::Test {
  FakeEngine engine;
  std::unique_ptr<browser::Browser> browser;
  std::shared_ptr<browser::Page> page;
  std::shared_ptr<DomNames> names = std::make_shared<DomNames>();
  Json nextResult = {{"type", "undefined"}};
  std::mutex mutex;

  void SetUp() override {
    engine.On("Runtime.evaluate", [](const Json&) {
      return FakeEngine::Result(
          {{"result", {{"type", "object"}, {"subtype", "node"}, {"className", "HTMLDocument"}, {"objectId", "doc"}}}});
    });
    engine.On("Runtime.callFunctionOn", [this](const Json& call) {
      const std::string f = call["params"]["functionDeclaration"];
      if (f.find("toLowerCase") != std::string::npos && f.find("for (const k in this)") != std::string::npos) {
        // The name check: "title" and "getElementById" exist; "TITLE" resolves ignoring case.
        const std::string n = call["params"]["arguments"][0]["value"];
        const std::string resolved = n == "title" || n == "TITLE" ? "title"
                                     : n == "getElementById"      ? "getElementById"
                                                                  : "";
        return FakeEngine::Result({{"result", {{"type", "string"}, {"value", resolved}}}});
      }
      std::lock_guard lock(mutex);
      return FakeEngine::Result({{"result", nextResult}});
    });
    browser = browser::Browser::Attach(engine.TakeClientEnd());
    page = browser->Pages().front();
  }
  void TearDown() override {
    page.reset();
    browser.reset();
  }
  void Answer(Json result) {
    std::lock_guard lock(mutex);
    nextResult = std::move(result);
  }
  Json LastInvoke() {
    return engine.WaitForCall("Runtime.callFunctionOn", static_cast<int>(engine.CountCalls("Runtime.callFunctionOn")));
  }
};

TEST_F(DomObjectTest, NamesAreCheckedOncePerClassAndShareOneTable) {
  auto document = DocumentObject(page, names);
  auto other = DocumentObject(page, names);
  const DISPID title = IdOf(document.Get(), u"title");
  EXPECT_GE(title, kFirstNameDispId);
  EXPECT_EQ(IdOf(other.Get(), u"title"), title);
  EXPECT_EQ(IdOf(document.Get(), u"TITLE"), title);  // the fallback ignoring case, to the same member
  HRESULT hr = S_OK;
  EXPECT_EQ(IdOf(document.Get(), u"nope", &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  IdOf(other.Get(), u"nope", &hr);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  // title, TITLE and nope: three checks, however often they are asked.
  EXPECT_EQ(engine.CountCalls("Runtime.callFunctionOn"), 3u);
}

TEST_F(DomObjectTest, OneInvokeIsOneCallOfTheHelper) {
  auto document = DocumentObject(page, names);
  Answer({{"type", "string"}, {"value", "Caf\xC3\xA9"}});
  auto r = Get(document.Get(), u"title");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.Ptr()->vt, VT_BSTR);
  EXPECT_EQ(BstrView(r.value.Ptr()->bstrVal), u"Caf\u00e9");
  const auto before = engine.CountCalls("Runtime.callFunctionOn");
  Answer({{"type", "undefined"}});
  auto put = test::Put(document.Get(), u"title", OleVariant(u"New"));
  ASSERT_EQ(put.hr, S_OK);
  EXPECT_EQ(engine.CountCalls("Runtime.callFunctionOn"), before + 1);
  const Json call = LastInvoke();
  EXPECT_EQ(call["params"]["objectId"], "doc");
  EXPECT_EQ(call["params"]["arguments"][0]["value"], 2);  // put
  EXPECT_EQ(call["params"]["arguments"][1]["value"], "title");
  EXPECT_EQ(call["params"]["arguments"][2]["value"], Json::array({"New"}));
  EXPECT_EQ(call["params"]["returnByValue"], false);
}

TEST_F(DomObjectTest, ResultsBecomeVariants) {
  auto document = DocumentObject(page, names);
  const DISPID title = IdOf(document.Get(), u"title");
  struct Case {
    Json remote;
    VARTYPE vt;
  };
  const Case cases[] = {
      {{{"type", "undefined"}}, VT_EMPTY},
      {{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}, VT_NULL},
      {{{"type", "boolean"}, {"value", true}}, VT_BOOL},
      {{{"type", "number"}, {"value", 42}}, VT_I4},
      {{{"type", "number"}, {"value", 3.0}}, VT_I4},
      {{{"type", "number"}, {"value", 2.5}}, VT_R8},
      {{{"type", "number"}, {"value", 5000000000LL}}, VT_R8},
      {{{"type", "number"}, {"unserializableValue", "NaN"}}, VT_R8},
      {{{"type", "number"}, {"unserializableValue", "-0"}}, VT_R8},  // -0 stays -0: no whole number
      {{{"type", "string"}, {"value", ""}}, VT_BSTR},
      {{{"type", "object"}, {"subtype", "node"}, {"className", "HTMLDivElement"}, {"objectId", "el"}}, VT_DISPATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote.dump());
    Answer(c.remote);
    auto r = InvokeId(document.Get(), title, DISPATCH_PROPERTYGET);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.Ptr()->vt, c.vt);
  }
  // A function read as a property is a method: DISP_E_MEMBERNOTFOUND (a late-bound caller then
  // calls it), its handle released; read as a method or with an argument, it is an object.
  Answer({{"type", "function"}, {"className", "Function"}, {"objectId", "fn"}});
  EXPECT_EQ(InvokeId(document.Get(), title, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
  bool released = false;  // the releases of the objects above come in too, in no fixed order
  for (int nth = 1; !released && nth <= 32; ++nth) {
    const Json release = engine.WaitForCall("Runtime.releaseObject", nth);
    if (release.is_null()) break;
    released = release["params"]["objectId"] == "fn";
  }
  EXPECT_TRUE(released);
  auto called = InvokeId(document.Get(), title, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  ASSERT_EQ(called.hr, S_OK);
  EXPECT_EQ(called.value.Ptr()->vt, VT_DISPATCH);
  EXPECT_EQ(InvokeId(document.Get(), title, DISPATCH_PROPERTYGET, {OleVariant(1)}).hr, S_OK);
  // An object result is an object of this layer: passed back, it goes as a reference.
  Answer({{"type", "object"}, {"className", "HTMLDivElement"}, {"objectId", "el7"}});
  auto element = InvokeId(document.Get(), title, DISPATCH_PROPERTYGET);
  EXPECT_EQ(ApartHandleOf(element.value.Ptr()->pdispVal), "el7");
  Answer({{"type", "undefined"}});
  ASSERT_EQ(InvokeId(document.Get(), title, DISPATCH_METHOD, {element.value, OleVariant(7), OleVariant(true)}).hr,
            S_OK);
  const Json args = LastInvoke()["params"]["arguments"];
  EXPECT_EQ(args[0]["value"], 3);  // a method call
  EXPECT_EQ(args[2]["value"], Json::parse("[null, 7, true]"));  // what JSON carries
  EXPECT_EQ(args[3]["value"], Json::parse("[[0, 0]]"));         // and where the rest goes
  EXPECT_EQ(args[4]["objectId"], "el7");
}

TEST_F(DomObjectTest, FailuresAreExceptionsWithTheirText) {
  auto document = DocumentObject(page, names);
  const DISPID title = IdOf(document.Get(), u"title");
  engine.On("Runtime.callFunctionOn", [](const Json&) {
    return FakeEngine::Result(
        {{"result", {{"type", "object"}}},
         {"exceptionDetails", {{"exception", {{"description", "TypeError: x is not a function"}}}}}});
  });
  auto r = InvokeId(document.Get(), title, DISPATCH_METHOD);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.error, "TypeError: x is not a function");
  EXPECT_EQ(InvokeId(document.Get(), 999999, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
  // The element's test object is asked of the page too: its failure is the call's exception.
  r = InvokeId(document.Get(), dispids::IpwPageObject::kTestObject, DISPATCH_PROPERTYGET);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.error, "TypeError: x is not a function");
  // After a navigation the old document's objects answer without asking the engine.
  page->Navigate("file:///next.html");
  const auto calls = engine.CountCalls("Runtime.callFunctionOn");
  r = InvokeId(document.Get(), title, DISPATCH_PROPERTYGET);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.error, "The object no longer exists");
  EXPECT_EQ(engine.CountCalls("Runtime.callFunctionOn"), calls);
}

TEST_F(DomObjectTest, AnArrayOfResultsIsReadInAConstantNumberOfRoundTrips) {
  auto document = DocumentObject(page, names);
  Answer({{"type", "object"}, {"subtype", "array"}, {"className", "Array"}, {"objectId", "arr"}});
  static constexpr int kCount = 50;
  engine.On("Runtime.getProperties", [](const Json&) {
    Json props = Json::array();
    for (int i = kCount - 1; i >= 0; --i) {
      props.push_back(
          {{"name", std::to_string(i)},
           {"value", {{"type", "object"}, {"className", "HTMLLIElement"}, {"objectId", "li" + std::to_string(i)}}}});
    }
    props.push_back({{"name", "length"}, {"value", {{"type", "number"}, {"value", kCount}}}});
    return FakeEngine::Result({{"result", props}});
  });
  const auto before = engine.Calls().size();
  auto r = InvokeId(document.Get(), dispids::IpwPageObject::kEvaluateXPath, DISPATCH_METHOD,
                    {OleVariant(u"//li"), OleVariant(false)});
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  std::int32_t upper = -1;
  SafeArrayGetUBound(r.value.Ptr()->parray, 1, &upper);
  EXPECT_EQ(upper, kCount - 1);
  for (std::int32_t i : {0, kCount - 1}) {
    VARIANT element;
    VariantInit(&element);
    SafeArrayGetElement(r.value.Ptr()->parray, &i, &element);
    OleVariant owned = OleVariant::Attach(element);
    EXPECT_EQ(ApartHandleOf(owned.Ptr()->pdispVal), "li" + std::to_string(i));
  }
  // The evaluation, the handles, the elements' identifiers, and the release of the array: four
  // messages for fifty elements.
  engine.WaitForCall("Runtime.releaseObject");
  EXPECT_LE(engine.Calls().size() - before, 4u);
}

// With the host's helper for found elements, a search is one message: the elements come back as
// objects known by their identifiers (no handle each), whose test objects the resolver answers
// from the search's own entries without a message.
TEST_F(DomObjectTest, FoundElementsComeInTheSearchsOwnMessage) {
  struct Site : TPageSideSite {
    std::vector<std::pair<Json, PageRead>> asked;
    ComPtr<IDispatch> node;
    std::string FoundElementsHelper() override { return "function(list) { return 'helper'; }"; }
    ComPtr<IDispatch> FoundTestObject(const browser::Page*, const Json& entry, const PageRead& read) override {
      asked.emplace_back(entry, read);
      return node;
    }
  } site;
  auto& asked = site.asked;
  site.node = DocumentObject(page, names);  // stands for a test object
  names->SetSite(&site);
  auto document = DocumentObject(page, names);
  const Json item = Json::array({"pw7", "Link", "more", 0, "A", "more", Json::object(), nullptr, "", 0});
  const Json entry = Json::array({Json::array({item}), {{"innerText", "More"}}});
  Answer({{"type", "string"}, {"value", kSearched + Json{{"changes", 4}, {"found", {entry}}}.dump()}});
  const auto before = engine.Calls().size();
  const std::int64_t callsBefore = page->Conn().CallsSent();
  auto r = InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                    {OleVariant(u"a"), OleVariant(false)});
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  const std::string carried = LastInvoke()["params"]["functionDeclaration"];
  EXPECT_NE(carried.find("return 'helper';"), std::string::npos) << "the first search carries the helper";
  std::int32_t at = 0;
  OleVariant first;
  ASSERT_EQ(SafeArrayGetElement(r.value.Ptr()->parray, &at, first.Put()), S_OK);
  auto element = first.Ptr()->pdispVal;
  EXPECT_EQ(BstrView(InvokeId(element, dispids::IpwPageObject::kElementId, DISPATCH_PROPERTYGET).value.Ptr()->bstrVal),
            u"pw7");
  auto test = InvokeId(element, dispids::IpwPageObject::kTestObject, DISPATCH_PROPERTYGET);
  ASSERT_EQ(test.hr, S_OK);
  EXPECT_EQ(engine.Calls().size() - before, 1u);  // the search alone
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, entry);
  // The search's own read: what it carried is as old as the search's call.
  EXPECT_EQ(asked[0].second.callsBefore, callsBefore);
  EXPECT_EQ(asked[0].second.callsAfter, callsBefore + 1);
  // The single search answers its element itself; made in the same window again, the search
  // names the helper the window keeps instead of carrying it.
  r = InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
               {OleVariant(u"a"), OleVariant(true)});
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.Ptr()->vt, VT_DISPATCH);
  const std::string sent = LastInvoke()["params"]["functionDeclaration"];
  EXPECT_EQ(sent.find("return 'helper';"), std::string::npos);
  EXPECT_NE(sent.find(kNamedFound), std::string::npos);
  // An answer of another form fails the search.
  Answer({{"type", "string"}, {"value", kSearched + "{\"found\": [[[], {}]]}"}});
  r = InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
               {OleVariant(u"a"), OleVariant(false)});
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.error, "The page answered the search in an unknown form");
}

// A long list's found elements come in batches: the first answer names the first elements and
// says how the rest is asked for; every other batch is asked for at once, and each element's test
// object is asked for as its batch comes (in order, with its batch's change count). A batch that
// cannot name its elements makes the search anew, without the helper.
TEST_F(DomObjectTest, ALongListsFoundElementsComeInBatches) {
  struct Site : TPageSideSite {
    std::vector<std::pair<std::string, PageRead>> asked;
    ComPtr<IDispatch> node;
    std::string FoundElementsHelper() override { return "function(list) { return 'helper'; }"; }
    ComPtr<IDispatch> FoundTestObject(const browser::Page*, const Json& entry, const PageRead& read) override {
      asked.emplace_back(entry.at(0).get<std::string>(), read);
      return node;
    }
  } site;
  site.node = DocumentObject(page, names);  // stands for a test object
  names->SetSite(&site);
  auto document = DocumentObject(page, names);
  // Each answer says when the page began to read it: the batch from `from` 10 * `from` ms of the
  // page's clock after the first answer; the host clock moves 5 ms at the search and 30 at each batch.
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  constexpr int kLength = 7;
  const auto batch = [](int from, int count, const Json& more) {
    Json answer = {{"changes", 10 + from}, {"ids", Json::array()},        {"inner", Json::array()},
                   {"content", 1},         {"properties", Json::array()}, {"t", 1000.0 + 10 * from}};
    for (int i = from; i < from + count; ++i) {
      answer["ids"].push_back(i + 1);
      answer["inner"].push_back("text " + std::to_string(i));
      answer["properties"].push_back(0);
    }
    if (!more.is_null()) answer["more"] = more;
    return answer.dump();
  };
  std::atomic<bool> failing{false};
  std::atomic<int> batches{0}, anew{0};
  engine.On("Runtime.callFunctionOn", [&](const Json& call) {
    const std::string f = call["params"]["functionDeclaration"];
    std::string value;
    if (f.find("h.call(this, l, from, key, count)") != std::string::npos) {  // found_batch.js
      ++batches;
      const int from = call["params"]["arguments"][2]["value"];
      const int count = call["params"]["arguments"][3]["value"];
      EXPECT_EQ(call["params"]["arguments"][0]["value"].get<std::string>().rfind(calls::kNameKeptFound, 0), 0u);
      EXPECT_EQ(call["params"]["arguments"][1]["value"], 9);
      if (failing && from == 6)
        return FakeEngine::Result({{"result", {{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}}});
      clock.Advance(30);
      value = batch(from, std::min(count, kLength - from), Json());
    } else if (f.find("return 'helper'") != std::string::npos ||
               f.find(kNamedFound) != std::string::npos) {  // carried or named
      clock.Advance(5);
      value = kSearched + batch(0, 3, Json::array({9, 3, 3, kLength}));
    } else {  // the search made anew (and its elements' identifiers): no element
      if (f.find("querySelectorAll") != std::string::npos) ++anew;
      return FakeEngine::Result(
          {{"result", {{"type", "object"}, {"subtype", "array"}, {"className", "Array"}, {"objectId", "arr"}}}});
    }
    return FakeEngine::Result({{"result", {{"type", "string"}, {"value", value}}}});
  });
  engine.On("Runtime.getProperties", [](const Json&) {
    return FakeEngine::Result(
        {{"result", Json::array({{{"name", "length"}, {"value", {{"type", "number"}, {"value", 0}}}}})}});
  });
  auto search = [&] {
    return InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                    {OleVariant(u"a"), OleVariant(false)});
  };
  const std::int64_t callsBefore = page->Conn().CallsSent();
  const std::uint64_t sentMs = clock.NowMs();
  auto r = search();
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  std::int32_t upper = -1;
  SafeArrayGetUBound(r.value.Ptr()->parray, 1, &upper);
  ASSERT_EQ(upper, kLength - 1);
  EXPECT_EQ(batches, 2);  // from 3 and from 6
  ASSERT_EQ(site.asked.size(), static_cast<std::size_t>(kLength));
  for (std::int32_t i = 0; i < kLength; ++i) {
    EXPECT_EQ(site.asked[i].first, "pw" + std::to_string(i + 1));
    // Every batch's elements are of the search's read, dated from its sending by the page's clock
    // (less its step of 1 ms): the first answer's at the sending, the later ones 29 and 59 ms after.
    EXPECT_EQ(site.asked[i].second.callsBefore, callsBefore);
    EXPECT_EQ(site.asked[i].second.sentMs, sentMs + (i < 3 ? 0 : i < 6 ? 29 : 59)) << i;
    EXPECT_GE(site.asked[i].second.callsAfter, callsBefore + (i < 3 ? 1 : 3));
    OleVariant element;
    ASSERT_EQ(SafeArrayGetElement(r.value.Ptr()->parray, &i, element.Put()), S_OK);
    EXPECT_EQ(BstrView(InvokeId(element.Ptr()->pdispVal, dispids::IpwPageObject::kElementId, DISPATCH_PROPERTYGET)
                           .value.Ptr()
                           ->bstrVal),
              u"pw" + IntToWide(i + 1));
    auto test = InvokeId(element.Ptr()->pdispVal, dispids::IpwPageObject::kTestObject, DISPATCH_PROPERTYGET);
    ASSERT_EQ(test.hr, S_OK);
    EXPECT_EQ(test.value.Ptr()->pdispVal, site.node.Get());
  }
  EXPECT_EQ(site.asked.size(), static_cast<std::size_t>(kLength));  // known since the search
  EXPECT_EQ(anew, 0);
  failing = true;
  r = search();
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.value.Ptr()->vt, VT_ARRAY | VT_VARIANT);
  SafeArrayGetUBound(r.value.Ptr()->parray, 1, &upper);
  EXPECT_EQ(upper, -1);  // the answer of the search made anew
  EXPECT_EQ(batches, 4);
  EXPECT_EQ(anew, 1);
}

// A member read makes the member helper in the object's window with its first call and names the
// kept helper after that. Where the window answers that it keeps none, the read is made again with
// the helper's text, once, and that window is then always read with the text; a member whose value
// is that very answer still reads as itself.
TEST_F(DomObjectTest, AReadNamesTheMemberHelperItsWindowKeeps) {
  auto document = DocumentObject(page, names);
  const std::string helperText = "typeof v.item === 'function'";  // a line of the helper
  const std::string missing = kNoHelper;
  const auto calls = [&] { return engine.CountCalls("Runtime.callFunctionOn"); };
  const auto sent = [&](std::size_t nth) {
    const Json call = engine.WaitForCall("Runtime.callFunctionOn", static_cast<int>(nth));
    return call["params"]["functionDeclaration"].get<std::string>();
  };
  const auto title = [&](IDispatch* object) {
    auto r = Get(object, u"title");
    EXPECT_EQ(r.hr, S_OK);
    return r.value.Ptr()->vt == VT_BSTR ? std::u16string(BstrView(r.value.Ptr()->bstrVal)) : u"(no text)";
  };
  auto otherNames = std::make_shared<DomNames>();  // another host's names: its windows known apart
  auto other = DocumentObject(page, otherNames);
  IdOf(document.Get(), u"title");
  IdOf(other.Get(), u"title");
  Answer({{"type", "string"}, {"value", "T"}});
  std::size_t before = calls();
  EXPECT_EQ(title(document.Get()), u"T");
  ASSERT_EQ(calls(), before + 1);
  EXPECT_NE(sent(before + 1).find(helperText), std::string::npos) << "the first read makes the helper";
  EXPECT_EQ(title(document.Get()), u"T");
  ASSERT_EQ(calls(), before + 2);
  EXPECT_EQ(sent(before + 2).find(helperText), std::string::npos) << "a later read names it";
  EXPECT_NE(sent(before + 2).find(std::string("const key = (\"") + scripts::calls::kNameKeptMember), std::string::npos);
  // The window lost the helper: the named read answers so, the read is made with the text.
  engine.On("Runtime.callFunctionOn", [helperText, missing](const Json& call) {
    const std::string f = call["params"]["functionDeclaration"];
    return FakeEngine::Result(
        {{"result", {{"type", "string"}, {"value", f.find(helperText) == std::string::npos ? missing : "Again"}}}});
  });
  before = calls();
  EXPECT_EQ(title(document.Get()), u"Again");
  ASSERT_EQ(calls(), before + 2);
  EXPECT_EQ(sent(before + 1).find(helperText), std::string::npos);
  EXPECT_NE(sent(before + 2).find(helperText), std::string::npos);
  EXPECT_EQ(title(document.Get()), u"Again");  // that window is read with the text from now on
  ASSERT_EQ(calls(), before + 3);
  EXPECT_NE(sent(before + 3).find(helperText), std::string::npos);
  // A member whose value is the answer of a window without the helper: read anew, as itself.
  EXPECT_EQ(title(other.Get()), u"Again");
  engine.On("Runtime.callFunctionOn", [missing](const Json&) {
    return FakeEngine::Result({{"result", {{"type", "string"}, {"value", missing}}}});
  });
  before = calls();
  EXPECT_EQ(title(other.Get()), Utf8ToWide(kNoHelper));
  EXPECT_EQ(calls(), before + 2);
}

// The page's own document answers the page-side title read from the title the host keeps, without
// a message; where the host keeps none, and for a document object the page did not give as its
// own, one call of the title helper answers it.
TEST_F(DomObjectTest, ThePagesDocumentAnswersTheTitleTheHostKeeps) {
  struct Site : TPageSideSite {
    std::optional<std::string> kept;
    std::vector<std::uint64_t> askedFor;
    std::optional<std::string> KeptTitle(const browser::Page*, std::uint64_t document) override {
      askedFor.push_back(document);
      return kept;
    }
  } site;
  names->SetSite(&site);
  auto document = DocumentObject(page, names);
  auto other = MakeDomObject(
      page, names,
      RemoteValue{Json{{"type", "object"}, {"subtype", "node"}, {"className", "HTMLDocument"}, {"objectId", "doc2"}}});
  auto title = [&](IDispatch* object) {
    auto r = InvokeId(object, dispids::IpwPageObject::kDocumentTitle, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    EXPECT_EQ(r.hr, S_OK);
    return r.value.Ptr()->vt == VT_BSTR ? std::u16string(BstrView(r.value.Ptr()->bstrVal)) : u"(no text)";
  };
  Answer({{"type", "string"}, {"value", ":Live"}});
  site.kept = "Kept \xC3\xA9";
  auto before = engine.CountCalls("Runtime.callFunctionOn");
  EXPECT_EQ(title(document.Get()), u"Kept \u00e9");
  EXPECT_EQ(engine.CountCalls("Runtime.callFunctionOn"), before);
  EXPECT_EQ(site.askedFor, std::vector<std::uint64_t>{page->Document()});
  EXPECT_EQ(title(other.Get()), u"Live");  // not the page's own: the host is not asked
  EXPECT_EQ(site.askedFor.size(), 1u);
  site.kept.reset();
  EXPECT_EQ(title(document.Get()), u"Live");
  EXPECT_EQ(engine.CountCalls("Runtime.callFunctionOn"), before + 2);
  names->SetSite(nullptr);
}

// What the names remember of the helpers windows keep: a window's by its page, document, script
// window and key; another document of the page forgets the page's windows; a window found without
// the helper stays so; past the most windows, everything is forgotten (a call with the text then).
TEST(KeptHelpers, AreKnownPerWindowAndDocumentAndForgottenSafely) {
  DomNames names;
  const auto* page = reinterpret_cast<const browser::Page*>(&names);  // only compared
  const auto* other = reinterpret_cast<const browser::Page*>(&page);
  EXPECT_FALSE(names.HelperKept(page, 1, "7.2", "'k'"));
  names.NoteHelperKept(page, 1, "7.2", "'k'", true);
  EXPECT_TRUE(names.HelperKept(page, 1, "7.2", "'k'"));
  for (const auto& [p, document, where, key] :
       std::vector<std::tuple<const browser::Page*, std::uint64_t, std::string, std::string>>{
           {other, 1, "7.2", "'k'"}, {page, 2, "7.2", "'k'"}, {page, 1, "7.3", "'k'"}, {page, 1, "7.2", "'j'"}})
    EXPECT_FALSE(names.HelperKept(p, document, where, key)) << where << " " << key << " " << document;
  names.NoteHelperKept(other, 4, "9.1", "'k'", true);
  names.NoteHelperKept(page, 2, "7.5", "'k'", true);  // the page's next document
  EXPECT_FALSE(names.HelperKept(page, 1, "7.2", "'k'"));
  EXPECT_TRUE(names.HelperKept(page, 2, "7.5", "'k'"));
  EXPECT_TRUE(names.HelperKept(other, 4, "9.1", "'k'"));
  names.NoteHelperKept(page, 2, "7.5", "'k'", false);
  names.NoteHelperKept(page, 2, "7.5", "'k'", true);
  EXPECT_FALSE(names.HelperKept(page, 2, "7.5", "'k'")) << "found missing once, never named again";
  for (std::size_t i = 0; i + 2 < DomNames::kMostWindows; ++i)
    names.NoteHelperKept(page, 2, "8." + std::to_string(i), "'k'", true);
  EXPECT_TRUE(names.HelperKept(other, 4, "9.1", "'k'"));
  EXPECT_TRUE(names.HelperKept(page, 2, "8.0", "'k'"));
  names.NoteHelperKept(page, 2, "8.x", "'k'", true);
  EXPECT_FALSE(names.HelperKept(other, 4, "9.1", "'k'"));
  EXPECT_FALSE(names.HelperKept(page, 2, "8.0", "'k'"));
}

// The same items column by column (identifiers, "pw" and a number as that number; each item's
// class by its index among the classes) read as the items one by one do.
TEST(ItemTexts, OnlyTheHelpersFormIsRead) {
  using Texts = std::vector<std::u16string_view>;
  const struct {
    std::u16string_view text;
    std::optional<Texts> texts;
  } cases[] = {
      {u";", Texts{}},
      {u"0;", Texts{u""}},
      {u"6,0,3;item 0a;b", Texts{u"item 0", u"", u"a;b"}},
      {u"2,1;\U0001F600x", Texts{u"\U0001F600", u"x"}},
      {u"1,2;,;,", Texts{u",", u";,"}},
      {u"007;abcdefg", Texts{u"abcdefg"}},
      {u"", std::nullopt},                           // no semicolon
      {u"3", std::nullopt},                          // no semicolon
      {u";x", std::nullopt},                         // texts but no lengths
      {u"2;abc", std::nullopt},                      // lengths short of the texts
      {u"2,2;abc", std::nullopt},                    // lengths past the texts
      {u",;", std::nullopt},                         // an empty length
      {u"1,;a", std::nullopt},                       // an empty last length
      {u"-1;", std::nullopt},                        // a sign
      {u"1 ;a", std::nullopt},                       // a space
      {u"99999999999999999999999;a", std::nullopt},  // longer than any text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_side::ParseItemTexts(c.text), c.texts) << WideToUtf8(c.text);
  }
}

}  // namespace
}  // namespace pw::browser::page_side
