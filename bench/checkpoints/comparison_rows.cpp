// The web comparison's rows of bench_checkpoints (this file is linked into that program).
//
// The page: a generated text of about 5 MB with 50 000 elements (paragraphs with attributes, every
// fifth a link, every tenth an image), and its copy with the attributes of every tag reversed, the
// quotes of values without spaces dropped and every whitespace run widened (it compares equal).
//   BM_TagReaderPass (baseline): one pass of the character and tag reader over each text.
//   BM_CompareHtmlTextsEqual: the entire-HTML comparison of the two texts. Goal: at most 1.5x.
//   BM_CompareHtmlTextsDifferNearEnd: the same with a value changed in the last element (both
//     snippets made). Goal: at most 1.5x.
//   BM_NextTagNamePasses (baseline): two passes of the structure-mode scanner;
//   BM_CompareTagSequences: the structure comparison. Goal: at most 1.2x.
//   BM_ExtractLinksTwice (baseline): two extractions of 50 000 links (the second text shuffled);
//   BM_CompareLinkLists: both extractions and the pairing of the lists. Goal: at most 1.5x.
//   BM_PlainByteCompare: the page compared as bytes with an equal copy, reported beside the whole
//     comparison (no goal).
//   BM_CurlGetIntoMemory (baseline): a plain libcurl GET of a 10 MB page from the loopback server
//     (with the system's send buffer, so the client sets the pace) into memory; BM_ServerRoad: the
//     same page by the server road (HttpGetText: the request, the body, its decoding to UTF-16
//     with joined line breaks). Goal: at most 1.3x.
//   BM_EngineOuterHtml (baseline): one evaluation of document.documentElement.outerHTML by the
//     browser layer's client on the 5 MB page in the engine; BM_DocumentRoad: the document road
//     (GetPageOuterHtml through the page node). Goal: at most 1.2x.
// Figures: bench/README.md.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/support/bench_files.h"
#include "browser/browser.h"
#include "checkpoints/compare/html_compare.h"
#include "checkpoints/compare/page_html.h"
#include "core/options/options_name_pool.h"
#include "host/browsers/browsers.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "tests/support/loopback_http_server.h"

namespace {

using namespace pw;
using namespace pw::checkpoints;

constexpr int kElements = 50000;

struct Texts {
  std::string page, variant, changed;
  WideString pageW, variantW, changedW, links, shuffledLinks;
};

std::string Element(int i, bool variant) {
  struct Attribute {
    std::string name, value;
  };
  std::string tag;
  std::vector<Attribute> attributes;
  std::string content;
  if (i % 10 == 9) {
    tag = "img";
    attributes = {{"src", "images/picture" + std::to_string(i) + ".png"},
                  {"alt", "Picture " + std::to_string(i)},
                  {"width", "64"}};
  } else if (i % 5 == 4) {
    tag = "a";
    attributes = {{"href", "pages/page" + std::to_string(i) + ".html"}, {"class", "link"}, {"title", "Link to page"}};
    content = "Page " + std::to_string(i);
  } else {
    tag = "p";
    attributes = {{"id", "p" + std::to_string(i)}, {"class", "row r" + std::to_string(i % 7)}};
    content = "Text " + std::to_string(i) + " of the generated page, words and more words.";
  }
  if (variant) std::reverse(attributes.begin(), attributes.end());
  std::string out = "<" + tag;
  for (const auto& a : attributes) {
    out += variant ? "   " : " ";
    const bool bare = variant && a.value.find(' ') == std::string::npos;
    out += a.name + "=" + (bare ? a.value : "\"" + a.value + "\"");
  }
  out += ">";
  if (tag != "img") out += content + (variant ? "  " : "") + "</" + tag + ">";
  out += variant ? "\r\n\t\t" : "\n";
  return out;
}

const Texts& TheTexts() {
  static const Texts texts = [] {
    Texts t;
    t.page = t.variant = "<!DOCTYPE html><html><head><title>Many</title></head><body>\n";
    for (int i = 0; i < kElements; ++i) {
      t.page += Element(i, false);
      t.variant += Element(i, true);
    }
    t.page += "</body></html>\n";
    t.variant += "</body></html>\n";
    t.changed = t.variant;
    const std::size_t last = t.changed.rfind("images/picture");
    t.changed.replace(last, 14, "images/changed");
    t.pageW = Utf8ToWide(t.page);
    t.variantW = Utf8ToWide(t.variant);
    t.changedW = Utf8ToWide(t.changed);
    std::vector<std::string> links;
    for (int i = 0; i < kElements; ++i)
      links.push_back("<a href=\"pages/page" + std::to_string(i) + ".html\" class=\"link\">Page " + std::to_string(i) +
                      "</a>\n");
    std::string plain;
    for (const auto& l : links) plain += l;
    std::mt19937 random(46);
    std::shuffle(links.begin(), links.end(), random);
    std::string shuffled;
    for (const auto& l : links) shuffled += l;
    t.links = Utf8ToWide(plain);
    t.shuffledLinks = Utf8ToWide(shuffled);
    return t;
  }();
  return texts;
}

std::size_t ReaderPass(const WideString& text) {
  const char16_t* p = text.c_str();
  bool space = false;
  WideString name;
  std::size_t tags = 0;
  while (char16_t c = ReadChar(p, space)) {
    if (c != u'<') continue;
    tags += ReadTag(p, name, space).size();
  }
  return tags;
}

void BM_TagReaderPass(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReaderPass(t.pageW));
    benchmark::DoNotOptimize(ReaderPass(t.variantW));
  }
  state.counters["bytes"] = static_cast<double>(t.page.size());
}
BENCHMARK(BM_TagReaderPass)->Unit(benchmark::kMillisecond);

void BM_CompareHtmlTextsEqual(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    TSnippets snippets;
    const bool equal = CompareHtmlTexts(t.pageW, t.variantW, &snippets);
    if (!equal) state.SkipWithError("the texts differ");
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_CompareHtmlTextsEqual)->Unit(benchmark::kMillisecond);

void BM_CompareHtmlTextsDifferNearEnd(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    TSnippets snippets;
    const bool equal = CompareHtmlTexts(t.pageW, t.changedW, &snippets);
    if (equal || snippets.actual.find(u"changed") == WideString::npos) state.SkipWithError("no difference found");
    benchmark::DoNotOptimize(snippets);
  }
}
BENCHMARK(BM_CompareHtmlTextsDifferNearEnd)->Unit(benchmark::kMillisecond);

void BM_NextTagNamePasses(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    for (const WideString* text : {&t.pageW, &t.variantW}) {
      const char16_t* p = text->c_str();
      std::size_t n = 0;
      while (!NextTagName(p).empty()) ++n;
      benchmark::DoNotOptimize(n);
    }
  }
}
BENCHMARK(BM_NextTagNamePasses)->Unit(benchmark::kMillisecond);

void BM_CompareTagSequences(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    const bool equal = CompareTagSequences(t.pageW, t.variantW);
    if (!equal) state.SkipWithError("the sequences differ");
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_CompareTagSequences)->Unit(benchmark::kMillisecond);

void BM_ExtractLinksTwice(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    TTagList stored, actual;
    ExtractElements(t.links, u"a", true, stored);
    ExtractElements(t.shuffledLinks, u"a", true, actual);
    benchmark::DoNotOptimize(stored.size() + actual.size());
  }
}
BENCHMARK(BM_ExtractLinksTwice)->Unit(benchmark::kMillisecond);

void BM_CompareLinkLists(benchmark::State& state) {
  const Texts& t = TheTexts();
  for (auto _ : state) {
    TTagList stored, actual;
    ExtractElements(t.links, u"a", true, stored);
    ExtractElements(t.shuffledLinks, u"a", true, actual);
    const bool equal = CompareElementLists(stored, actual);
    if (!equal) state.SkipWithError("the lists differ");
    benchmark::DoNotOptimize(equal);
  }
}
BENCHMARK(BM_CompareLinkLists)->Unit(benchmark::kMillisecond);

void BM_PlainByteCompare(benchmark::State& state) {
  // The page against an equal copy: every byte is compared.
  const Texts& t = TheTexts();
  const WideString copy = t.pageW;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(t.pageW.data(), copy.data(), copy.size() * sizeof(char16_t)));
  }
}
BENCHMARK(BM_PlainByteCompare)->Unit(benchmark::kMillisecond);

// ---- The server road -----------------------------------------------------------------------------

struct LargePageServer {
  LargePageServer() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    std::string body;
    while (body.size() < (10u << 20)) body += TheTexts().page;
    body.resize(10u << 20);
    test::LoopbackHttpServer::Page page;
    page.body = std::move(body);
    page.contentType = "text/html; charset=utf-8";
    server.Put("/large.html", std::move(page));
  }
  // The system's send buffer: the transfer goes at the pace of the client, not of a small buffer.
  test::LoopbackHttpServer server{test::LoopbackHttpServer::Options{.sendBufferBytes = 0}};
};

void BM_CurlGetIntoMemory(benchmark::State& state) {
  LargePageServer large;
  const std::string url = large.server.Url("/large.html");
  for (auto _ : state) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t s, size_t n, void* user) {
          static_cast<std::string*>(user)->append(data, s * n);
          return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(body.size());
  }
}
BENCHMARK(BM_CurlGetIntoMemory)->Unit(benchmark::kMillisecond);

void BM_ServerRoad(benchmark::State& state) {
  LargePageServer large;
  const std::string url = large.server.Url("/large.html");
  for (auto _ : state) {
    const TPageText text = HttpGetText(url, {});
    if (!text.ok) state.SkipWithError("the page was not read");
    benchmark::DoNotOptimize(text.html.size());
  }
}
BENCHMARK(BM_ServerRoad)->Unit(benchmark::kMillisecond);

// ---- The document road ---------------------------------------------------------------------------

struct EnginePage {
  EnginePage() {
    StartOptionsNamePool();
    std::ofstream(file, std::ios::binary) << TheTexts().page;
    tested = host.Browsers().Launch(host::BrowserKind::Chrome, "file://" + file.string());
  }
  ~EnginePage() {
    host.Browsers().CloseAll();
    std::filesystem::remove(file);
    StopOptionsNamePool();
  }
  std::filesystem::path file = pw::bench::BenchFile("compare.html");
  host::TestHost host{[] {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }()};
  std::shared_ptr<host::TestedBrowser> tested;
};

void BM_EngineOuterHtml(benchmark::State& state) {
  EnginePage page;
  for (auto _ : state) {
    const auto value = page.tested->page->Evaluate("document.documentElement.outerHTML");
    benchmark::DoNotOptimize(value.object.size());
  }
}
BENCHMARK(BM_EngineOuterHtml)->Unit(benchmark::kMillisecond);

void BM_DocumentRoad(benchmark::State& state) {
  EnginePage page;
  for (auto _ : state) {
    const TPageText text = GetPageOuterHtml(static_cast<IpwSysNodeEx*>(page.tested->node.Get()));
    if (!text.ok) state.SkipWithError("the document was not read");
    benchmark::DoNotOptimize(text.html.size());
  }
}
BENCHMARK(BM_DocumentRoad)->Unit(benchmark::kMillisecond);

}  // namespace
