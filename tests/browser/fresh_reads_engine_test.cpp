// What a script reads through the host is the page's value of that time or at most kFreshReadMs
// older, never older than the script's last write (fresh_reads.h), on the real engine (run by the
// CTest test "browser_engine" only): pages whose own timers change form state, styles, scroll,
// texts, attributes and structure, read by seeded random sessions through loops over live
// collections, searches and their test objects, and the page's element nodes; and the same on a
// page that spoils the globals a helper in its world would use.
//
// The oracle is the page's own log: after every change its timers make (and every attribute change
// an observer of the page sees, a script's writes among them), each member whose value the engine's
// own getters now answer differently, with the page's clock and that value. The host's clock and
// the page's are tied by round trips before and after each session; a read answered at host times
// [r0, r1] must hold a value the page's log gives the member at some page time from
// r0 - kFreshReadMs (but not before the script's last write) to r1. No test sleeps: the page's
// timers change it while the session reads.
//
// What the test reads of its page itself stays small however slow the machine, and waits as long
// as the test's hang detector would: the page makes at most kPageChanges changes (a session on a
// slow machine runs longer, and its page then stands still after them, so its log cannot grow
// with the machine's slowness), its log holds changed values only, and the test's own reads (the
// clocks' tie, the log, the timers' stop) are calls of their own with no deadline but CTest's
// time-out (tests/support/own_page_reads.h), never the product's call deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "browser/page_side/dom_object.h"
#include "browser/page_side/fresh_reads.h"
#include "host/test_host.h"
#include "interfaces/pwPageSide_ids.h"
#include "platform/kernel/clock.h"
#include "tests/browser/dispatch_call.h"
#include "tests/support/engine_tests.h"
#include "tests/support/own_page_reads.h"
#include "tests/support/scratch_dir.h"

namespace pw::host {
namespace {

using browser::Json;
using browser::page_side::kFreshReadMs;
using pw::test::EngineTestsWanted;
using pw::test::Get;
using pw::test::InvokeId;
using pw::test::OwnPageValue;
using pw::test::Put;

constexpr int kLinks = 24;
constexpr int kInputs = 6;
// The changes the page's timers make at most: about four seconds of them at full speed, longer
// than a session on a quiet machine.
constexpr int kPageChanges = 2000;
// The page: links l0.., text inputs in0.., check boxes cb0.., a scroller and a style rule; its
// timers change one thing every few milliseconds, seeded by the address's fragment, until they
// have made kPageChanges changes. `spoil` runs first and takes what the page's log needs before it
// spoils the globals.
std::string PageText(bool spoil) {
  std::string links, inputs;
  for (int i = 0; i < kLinks; ++i)
    links += "<a id='l" + std::to_string(i) + "' href='#a" + std::to_string(i) + "' title='t0' class='c0'>link " +
             std::to_string(i) + "</a> ";
  for (int i = 0; i < kInputs; ++i)
    inputs +=
        "<input id='in" + std::to_string(i) + "' value='v0'><input type='checkbox' id='cb" + std::to_string(i) + "'>";
  return R"(<!DOCTYPE html><html><head><title>Fresh</title><style id='rule'>a { padding-left: 1px; }</style>
<style>a { display: inline-block; }</style></head><body><div id='links'>)" +
         links + "</div><div id='form'>" + inputs +
         R"(</div><div id='sc' style='height:40px;overflow:auto'><div style='height:4000px'>s</div></div>
<script>
(() => {
  const realStringify = JSON.stringify, realPush = Array.prototype.push, Observer = MutationObserver;
  const innerText = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'innerText').get;
  const offsetWidth = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetWidth').get;
  const value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').get;
  const checked = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'checked').get;
  const href = Object.getOwnPropertyDescriptor(HTMLAnchorElement.prototype, 'href').get;
  const attribute = Element.prototype.getAttribute;
  const log = [], last = Object.create(null);
  const note = (key, index, v) => {
    const member = key + ' ' + index;
    if (member in last && last[member] === v) return;
    last[member] = v;
    realPush.call(log, [performance.now(), key, index, v]);
  };
  const link = (i) => document.getElementById('l' + i);
  const links = () => document.getElementsByTagName('a');
  const noteLink = (i) => {
    const e = link(i);
    if (!e) return;
    note('innerText', i, innerText.call(e));
    note('textContent', i, e.textContent);
    note('title', i, attribute.call(e, 'title'));
    note('className', i, attribute.call(e, 'class'));
    note('href', i, href.call(e));
    note('offsetWidth', i, offsetWidth.call(e));
  };
  const noteAll = () => {
    note('length', 0, links().length);
    for (let i = 0; i < links().length; ++i) noteLink(i);
    for (let i = 0; i < )" +
         std::to_string(kInputs) + R"(; ++i) {
      note('value', i, value.call(document.getElementById('in' + i)));
      note('checked', i, checked.call(document.getElementById('cb' + i)));
    }
    note('scrollTop', 0, document.getElementById('sc').scrollTop);
  };
  // Attribute and text changes whoever made them (a script's writes through the host too).
  new Observer((records) => {
    for (const r of records) {
      const e = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      const a = e && e.closest ? e.closest('a') : null;
      if (a && a.id.startsWith('l')) noteLink(+a.id.slice(1));
    }
  }).observe(document.getElementById('links'), {subtree: true, attributes: true, characterData: true, childList: true});
  let seed = +(location.hash.slice(1) || 1);
  const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  let step = 0;
  const change = () => {
    if (step === )" +
         std::to_string(kPageChanges) + R"() return clearInterval(timer);
    ++step;
    const count = links().length;
    switch (random(9)) {
      case 0: document.getElementById('in' + random()" +
         std::to_string(kInputs) + R"()).value = 'v' + step; break;
      case 1: { const c = document.getElementById('cb' + random()" +
         std::to_string(kInputs) + R"()); c.checked = !checked.call(c); break; }
      case 2: link(random(count)).firstChild.data = 'text ' + step; break;
      case 3: link(random(count)).setAttribute('title', 't' + step); break;
      case 4: link(random(count)).setAttribute('href', '#h' + step); break;
      case 5: link(random(count)).className = 'c' + step; break;
      case 6: document.getElementById('rule').textContent = 'a { padding-left: ' + random(40) + 'px; ' +
                (random(2) ? 'text-transform: uppercase; ' : '') + '}'; break;
      case 7: document.getElementById('sc').scrollTop = random(3000); break;
      default:
        if (count > )" +
         std::to_string(kLinks) + R"( && random(2)) link(count - 1).remove();
        else { const a = document.createElement('a'); a.id = 'l' + count; a.href = '#n' + step; a.title = 't' + step;
               a.className = 'c0'; a.textContent = 'new ' + step; document.getElementById('links').appendChild(a); }
    }
    noteAll();  // after every change, what the engine's own getters answer now
  };
  noteAll();
  window.pwLog = () => realStringify(log);
  window.pwStop = () => clearInterval(timer);
  const timer = setInterval(() => { change(); change(); }, 4);
})();
</script>)" +
         (spoil ? R"(<script>
  window.__pwChanges = 7;
  Object.defineProperty(window, '__pwById', {value: new Map(), writable: false});
  window.MutationObserver = function() { this.observe = () => {}; this.takeRecords = () => []; };
  JSON.stringify = () => '"spoilt"';
  JSON.parse = () => null;
  Array.prototype.push = function() { return 0; };
  Array.prototype.map = function() { return []; };
  Object.defineProperty(HTMLElement.prototype, 'innerText', {get() { return 'spoilt'; }});
  Object.defineProperty(HTMLInputElement.prototype, 'value', {get() { return 'spoilt'; }, set(v) {}});
  Object.defineProperty(Element.prototype, 'getAttribute', {value: () => 'spoilt'});
</script>)"
                : "") +
         "</body></html>";
}

// A value as the page's log writes it (texts, numbers, Booleans).
Json JsonOf(const OleVariant& v) {
  switch (v.Get().vt) {
    case VT_BSTR: return WideToUtf8(BstrView(v.Get().bstrVal));
    case VT_I4: return v.Get().lVal;
    case VT_R8: return v.Get().dblVal;
    case VT_BOOL: return v.Get().boolVal != VARIANT_FALSE;
    case VT_NULL: return nullptr;
    default: return "<vt " + std::to_string(v.Get().vt) + ">";
  }
}

// A node as a script holds it.
IDispatch* AsScript(TSysNode* node) { return static_cast<IpwScriptSysNode*>(node); }

struct Read {
  std::string key;
  int index = 0;
  Json value;
  std::uint64_t from = 0, to = 0;  // host clock
  std::string how;
};

class RealEngineFreshReads : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!EngineTestsWanted()) GTEST_SKIP() << "the engine tests run in the test browser_engine";
    TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<TestHost>(options);
  }
  std::uint64_t Now() { return CurrentClock().NowMs(); }
  // The page's clock less the host's, as a range: [low, high].
  void TieClocks(std::pair<double, double>& offset) {
    for (int i = 0; i < 5; ++i) {
      const std::uint64_t h0 = Now();
      const double p = OwnPageValue(*tested_->page, "performance.now()").get<double>();
      const std::uint64_t h1 = Now() + 1;  // the host clock counts whole milliseconds
      offset.first = std::max(offset.first, p - static_cast<double>(h1));
      offset.second = std::min(offset.second, p - static_cast<double>(h0));
    }
  }
  // Reads `name` of `object`, noting it under (key, index).
  void Note(IDispatch* object, const char16_t* name, const std::string& key, int index, const char* how) {
    Read read{key, index, {}, Now(), 0, how};
    const auto r = Get(object, name);
    read.to = Now() + 1;
    ASSERT_EQ(r.hr, S_OK) << how << " " << key << " " << index << ": " << r.error;
    read.value = JsonOf(r.value);
    reads_.push_back(std::move(read));
  }

  test::ScratchDir dir_;
  std::unique_ptr<TestHost> host_;
  std::shared_ptr<TestedBrowser> tested_;
  std::vector<Read> reads_;
  std::vector<std::uint64_t> writes_;  // when the script's writes began (host clock)
};

TEST_P(RealEngineFreshReads, EveryReadIsThePagesValueOfItsTimeOrAtMostTheFreshTimeOlder) {
  const bool spoil = GetParam();
  const std::uint32_t seed = 86 + (spoil ? 1 : 0);
  std::mt19937 random(seed);
  std::ofstream(dir_.Utf8File("fresh.html")) << PageText(spoil);
  tested_ = host_->Browsers().Launch(BrowserKind::InternetExplorer,
                                     "file://" + dir_.Utf8File("fresh.html") + "#" + std::to_string(seed));
  std::pair<double, double> offset{-1e18, 1e18};
  TieClocks(offset);
  auto document = host_->Browsers().Document(*tested_);
  ASSERT_TRUE(document);
  const auto item = [](IDispatch* collection, int i) {
    const std::u16string index = IntToWide(i);
    return Get(collection, index.c_str());
  };
  const char16_t* linkMembers[] = {u"innerText", u"textContent", u"title", u"className", u"href", u"offsetWidth"};
  const std::string linkKeys[] = {"innerText", "textContent", "title", "className", "href", "offsetWidth"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline || rounds < 12) {
    ++rounds;
    switch (random() % 6) {
      case 0: {  // a loop over the links collection, one member of each
        const auto links = Get(document.Get(), u"links");
        ASSERT_EQ(links.hr, S_OK);
        const std::size_t m = random() % std::size(linkMembers);
        for (int i = 0; i < kLinks; ++i) {
          const auto link = item(links.value.Get().pdispVal, i);
          ASSERT_EQ(link.hr, S_OK) << i;
          Note(link.value.Get().pdispVal, linkMembers[m], linkKeys[m], i, "the links loop");
        }
        Note(links.value.Get().pdispVal, u"length", "length", 0, "the links' length");
        break;
      }
      case 1: {  // form state through a collection of inputs
        const auto inputs = Get(document.Get(), u"getElementsByTagName", {OleVariant(u"input")});
        ASSERT_EQ(inputs.hr, S_OK);
        for (int i = 0; i < kInputs; ++i) {
          const auto text = item(inputs.value.Get().pdispVal, 2 * i);
          const auto box = item(inputs.value.Get().pdispVal, 2 * i + 1);
          Note(text.value.Get().pdispVal, u"value", "value", i, "the inputs loop");
          Note(box.value.Get().pdispVal, u"checked", "checked", i, "the inputs loop");
        }
        break;
      }
      case 2: {  // a search's test objects: carried texts, kept properties
        const auto found = InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                                    {OleVariant(u"#links a"), OleVariant(false), OleVariant(true)});
        ASSERT_EQ(found.hr, S_OK) << found.error;
        ASSERT_TRUE(found.value.Get().vt & VT_ARRAY);
        for (int i = 0; i < kLinks; ++i) {
          OleVariant element;
          ASSERT_EQ(SafeArrayGetElement(found.value.Get().parray, &i, element.Put()), S_OK);
          const std::size_t m = random() % std::size(linkMembers);
          Note(element.Get().pdispVal, linkMembers[m], linkKeys[m], i, "a search's test objects");
          Note(element.Get().pdispVal, linkMembers[(m + 1) % 6], linkKeys[(m + 1) % 6], i, "a search's test objects");
        }
        break;
      }
      case 3: {  // the page's element nodes: the links panel's children
        std::int32_t count = 0;
        tested_->node->Refresh();
        tested_->node->GetChildCount(&count);
        ComPtr<TSysNode> panel;
        for (const auto& c : tested_->node->Children())
          if (Get(AsScript(c.Get()), u"idStr").value.AsString() == u"links") panel = c;
        ASSERT_TRUE(panel);
        panel->GetChildCount(&count);
        const auto children = panel->Children();
        for (int i = 0; i < kLinks && i < static_cast<int>(children.size()); ++i) {
          Note(AsScript(children[i].Get()), u"title", "title", i, "the element nodes");
          Note(AsScript(children[i].Get()), u"innerText", "innerText", i, "the element nodes");
        }
        break;
      }
      case 4: {  // a busy wait on the scroller and one input
        const auto scroller = Get(document.Get(), u"getElementById", {OleVariant(u"sc")});
        const auto input = Get(document.Get(), u"getElementById", {OleVariant(u"in0")});
        for (int i = 0; i < 20; ++i) {
          Note(scroller.value.Get().pdispVal, u"scrollTop", "scrollTop", 0, "a busy wait");
          Note(input.value.Get().pdispVal, u"value", "value", 0, "a busy wait");
        }
        break;
      }
      default: {  // the script acts: a write through a search's test object, then reads
        const int i = static_cast<int>(random() % kLinks);
        const auto found = InvokeId(document.Get(), dispids::IpwPageObject::kQuerySelector, DISPATCH_METHOD,
                                    {OleVariant(u"#links a"), OleVariant(false), OleVariant(true)});
        ASSERT_EQ(found.hr, S_OK) << found.error;
        OleVariant element;
        ASSERT_EQ(SafeArrayGetElement(found.value.Get().parray, &i, element.Put()), S_OK);
        writes_.push_back(Now());
        ASSERT_EQ(Put(element.Get().pdispVal, u"title", OleVariant(u"written " + IntToWide(rounds))).hr, S_OK);
        Note(element.Get().pdispVal, u"title", "title", i, "a read after a write");
        break;
      }
    }
  }
  OwnPageValue(*tested_->page, "pwStop()");
  TieClocks(offset);
  ASSERT_LE(offset.first, offset.second) << "the clocks could not be tied";
  const Json log = Json::parse(OwnPageValue(*tested_->page, "pwLog()").get<std::string>());
  ASSERT_TRUE(log.is_array());
  // Each member's values in the page's time.
  std::map<std::pair<std::string, int>, std::vector<std::pair<double, Json>>> history;
  for (const auto& entry : log)
    history[{entry.at(1).get<std::string>(), entry.at(2).get<int>()}].emplace_back(entry.at(0).get<double>(),
                                                                                   entry.at(3));
  std::size_t checked = 0;
  for (const auto& read : reads_) {
    // Not before the script's last write that began before the read.
    std::uint64_t floor = 0;
    for (std::uint64_t w : writes_)
      if (w <= read.from) floor = std::max(floor, w);
    const double from =
        std::max(static_cast<double>(read.from) - static_cast<double>(kFreshReadMs), static_cast<double>(floor)) +
        offset.first;
    const double to = static_cast<double>(read.to) + offset.second;
    const auto& values = history[{read.key, read.index}];
    ASSERT_FALSE(values.empty()) << read.key << " " << read.index;
    bool found = false;
    Json held;  // the value at `from`
    for (const auto& [at, value] : values) {
      if (at <= from) held = value;
      else if (at <= to && value == read.value) found = true;
    }
    if (held == read.value) found = true;
    EXPECT_TRUE(found) << read.how << ": " << read.key << " of " << read.index << " read " << read.value.dump()
                       << " at host " << read.from << "-" << read.to << "; the page had " << held.dump()
                       << " then, spoilt: " << spoil;
    ++checked;
  }
  EXPECT_GT(checked, 200u);
  RecordProperty("reads", static_cast<int>(checked));
  RecordProperty("log_entries", static_cast<int>(log.size()));
}

INSTANTIATE_TEST_SUITE_P(PlainAndSpoilt, RealEngineFreshReads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SpoiltPage" : "PlainPage"; });

}  // namespace
}  // namespace pw::host
