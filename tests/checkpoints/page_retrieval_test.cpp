// The server road of the web comparison against the tests' loopback server (HTTP and HTTPS):
// the body's decoding by its Content-Type and mark, failures by status, redirects, the
// certificate retry, the request as sent, the body cap, the run's stop; file addresses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "checkpoints/compare/page_html.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

using test::LoopbackHttpServer;

// The type goes out as the whole Content-Type value, charset part included, so each test picks
// both the bytes and what the header claims about them. The two need not agree.
LoopbackHttpServer::Page Body(std::string body, std::string type, int status = 200) {
  LoopbackHttpServer::Page p;
  p.body = std::move(body);
  p.contentType = std::move(type);
  p.status = status;
  return p;
}

// Encodes each 16-bit unit low byte first, which is little-endian: U+4E2D becomes 2D 4E. With the
// mark the output starts with FF FE, the same order. Surrogate pairs need no special case, as
// their units are written one after the other.
std::string Utf16(const std::u16string& text, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

class PageRetrieval : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The variables are removed from the whole process and not
  // put back, so later tests run without them too.
  void SetUp() override {
    // Proxies as the environment sets them would take the loopback requests elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
  }
};

// Each row pairs raw bytes and a header with the text expected from them. Bytes with neither
// charset nor mark are read as ANSI, where E9 80 gives "é€"; a UTF-8 mark alone is enough to
// switch to UTF-8. No mark may show up in the text, and UTF-16 without one is taken as
// little-endian.
TEST_F(PageRetrieval, BodiesDecodeByTheirTypeAndMark) {
  LoopbackHttpServer server;
  struct Case {
    const char* path;
    LoopbackHttpServer::Page page;
    WideString text;
  } cases[] = {
      {"/utf8.html", Body("<p>\xC4\x8D \xE4\xB8\xAD</p>", "text/html; charset=UTF-8"), u"<p>č 中</p>"},
      {"/utf8mark.html", Body("\xEF\xBB\xBF<p>\xC4\x8D</p>", "text/html; charset=utf-8"), u"<p>č</p>"},
      {"/utf16.html", Body(Utf16(u"<p>中</p>", true), "text/html; charset=utf-16"), u"<p>中</p>"},
      {"/utf16nomark.html", Body(Utf16(u"<p>中</p>", false), "text/html; charset=UTF-16"), u"<p>中</p>"},
      {"/ansi.html", Body("<p>\xE9\x80</p>", "text/html"), u"<p>é€</p>"},
      {"/markonly.html", Body("\xEF\xBB\xBF<p>\xC4\x8D</p>", "text/html"), u"<p>č</p>"},
  };
  for (auto& c : cases) server.Put(c.path, c.page);
  for (const auto& c : cases) {
    // The empty options leave the stop callback and the body cap at their defaults, so only the
    // decoding can decide the outcome.
    const TPageText text = HttpGetText(server.Url(c.path), {});
    ASSERT_TRUE(text.ok) << c.path << ": " << WideToUtf8(text.reason);
    EXPECT_EQ(text.html, c.text) << c.path;
  }
}

TEST_F(PageRetrieval, FailuresRedirectsAndTheRequestAsSent) {
  LoopbackHttpServer server;
  server.Put("/ok.html", Body("<p>ok</p>", "text/html"));
  server.Put("/error.html", Body("<p>broken</p>", "text/html", 500));
  LoopbackHttpServer::Page moved;
  moved.status = 301;
  moved.location = server.Url("/ok.html");
  server.Put("/moved.html", moved);

  // No page was put at this path, so the server's own 404 is what gets reported. The next request
  // has a page with a body but status 500: the status decides, and the body is not accepted as the
  // page's HTML.
  TPageText text = HttpGetText(server.Url("/missing.html"), {});
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"answered 404"), WideString::npos) << WideToUtf8(text.reason);
  text = HttpGetText(server.Url("/error.html"), {});
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"answered 500"), WideString::npos);
  // The 301 is followed inside the one call: the text is that of /ok.html, and the caller sees no
  // sign of the redirect.
  text = HttpGetText(server.Url("/moved.html"), {});
  ASSERT_TRUE(text.ok) << WideToUtf8(text.reason);
  EXPECT_EQ(text.html, u"<p>ok</p>");

  // The log is copied after the four requests made by the three calls above, the redirect's second
  // one included. It must not be empty, or the loop below would pass without checking anything.
  const auto log = server.RequestLog();
  ASSERT_FALSE(log.empty());
  // The headers must be the same on each request, the one that follows the redirect included.
  for (const auto& r : log) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.userAgent, "///");
    EXPECT_EQ(r.accept, "*/*");
  }
  // Nobody listening: the reason names the address.
  text = HttpGetText("http://127.0.0.1:1/x.html", {});
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"Unable to open the following URL: \"http://127.0.0.1:1/x.html\""), WideString::npos);
}

// The server speaks HTTPS with a certificate that normal verification rejects, so getting the text
// at all means the request went through without that verification.
TEST_F(PageRetrieval, AnUntrustedCertificateIsReadAfterOneRetry) {
  LoopbackHttpServer server(LoopbackHttpServer::Options{true});
  server.Put("/s.html", Body("<p>secure</p>", "text/html; charset=utf-8"));
  const TPageText text = HttpGetText(server.Url("/s.html"), {});
  ASSERT_TRUE(text.ok) << WideToUtf8(text.reason);
  EXPECT_EQ(text.html, u"<p>secure</p>");
}

TEST_F(PageRetrieval, ABodyOverTheCapAndTheRunsStopEndTheRequest) {
  LoopbackHttpServer server;
  LoopbackHttpServer::Page large;
  // 8 MiB of body against a cap of 1 MiB: 1u << 20 is 1048576, the number the reason must quote.
  large.largeBodyBytes = 8u << 20;
  server.Put("/large.html", large);
  THttpGetOptions options;
  options.bodyCap = 1u << 20;
  TPageText text = HttpGetText(server.Url("/large.html"), options);
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"larger than 1048576 bytes"), WideString::npos) << WideToUtf8(text.reason);
  // Fewer bytes sent than the page holds shows that the transfer was cut short, not read to the
  // end and measured afterwards.
  EXPECT_LT(server.BytesSent("/large.html"), std::uint64_t{8} << 20);

  LoopbackHttpServer::Page hang;
  hang.hang = true;
  server.Put("/hang.html", hang);
  THttpGetOptions stopping;
  // The run stops once the server holds the request.
  stopping.stopped = [&] { return server.Requests("/hang.html") > 0; };
  // The page never answers, so this call can return only because the callback turns true. That
  // happens once the request has been counted, which puts the stop in the middle of the wait and
  // not before the start. The reason is compared whole, to tell a stop from an ordinary transfer
  // failure.
  text = HttpGetText(server.Url("/hang.html"), stopping);
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.reason, u"the run was stopped");
}

TEST_F(PageRetrieval, FileAddresses) {
  test::ScratchDir dir;
  const std::string spaced = dir.Utf8File("a b.html");
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(spaced, std::ios::binary) << "\xEF\xBB\xBF<p>\xC4\x8D</p>";
  std::ofstream(dir.Utf8File("ansi.html"), std::ios::binary) << "<p>\xE9</p>";
  std::ofstream(dir.Utf8File("u16.html"), std::ios::binary) << Utf16(u"<p>中</p>", true);
  // The directory's path starts with a slash, so the address gets three slashes and an empty host.
  // The name is passed on as given; escapes such as %20 are left for the code under test to undo.
  auto url = [&](const std::string& name) { return Utf8ToWide("file://" + dir.Utf8File(name)); };
  struct Case {
    WideString url;
    bool ok;
    WideString text;
  } cases[] = {
      {url("a%20b.html"), true, u"<p>č</p>"},
      {Utf8ToWide("file://localhost" + dir.Utf8File("a%20b.html")), true, u"<p>č</p>"},
      {url("a%20b.html") + u"#top", true, u"<p>č</p>"},
      {url("ansi.html"), true, u"<p>é</p>"},
      {url("u16.html"), true, u"<p>中</p>"},
      {url("missing.html"), false, {}},
      {u"file://server/share/a.html", false, {}},
  };
  // An empty host and "localhost" both mean this machine, and "#top" is not part of the file's
  // name. Another host is refused. The content follows the same rules as a server body without a
  // charset: the mark decides, else ANSI.
  for (const auto& c : cases) {
    const TPageText text = GetUrlText(c.url, {});
    EXPECT_EQ(text.ok, c.ok) << WideToUtf8(c.url) << ": " << WideToUtf8(text.reason);
    if (c.ok) {
      EXPECT_EQ(text.html, c.text) << WideToUtf8(c.url);
    }
  }
  // Filled when an address is refused, and it must name the host that caused it. The accepted
  // addresses below show the escapes turned into bytes, %E4%B8%AD into the UTF-8 of one character,
  // and the query dropped.
  WideString reason;
  EXPECT_FALSE(FileUrlPath(u"file://server/share/a.html", reason));
  EXPECT_NE(reason.find(u"\"server\""), WideString::npos);
  EXPECT_EQ(FileUrlPath(u"file:///tmp/a%20b.html", reason), "/tmp/a b.html");
  EXPECT_EQ(FileUrlPath(u"file:///tmp/%E4%B8%AD.html?x", reason), "/tmp/\xE4\xB8\xAD.html");
  EXPECT_FALSE(GetUrlText(u"", {}).ok);
}

// A page file is read only when it is a regular file: a folder or a FIFO is refused at once.
TEST_F(PageRetrieval, APageFileIsARegularFile) {
  test::ScratchDir dir;
  // The folder carries a page's name, so the refusal has to come from the kind of file and not
  // from its extension.
  std::filesystem::create_directories(dir.Path() / "folder.html");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
  // reader that opened it without checking first would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir.Path() / "fifo.html").c_str(), 0600), 0);
  std::ofstream(dir.Path() / "page.html", std::ios::binary) << "<p>\x0C\xE9</p>";
  for (const char* name : {"folder.html", "fifo.html"}) {
    const TPageText text = ReadPageFile((dir.Path() / name).string());
    EXPECT_FALSE(text.ok) << name;
    EXPECT_NE(text.reason.find(u"cannot be read: it is not a regular file"), WideString::npos) << name;
  }
  const TPageText page = ReadPageFile((dir.Path() / "page.html").string());
  ASSERT_TRUE(page.ok) << WideToUtf8(page.reason);
  // The form feed is kept as a character and does not make the file count as binary; E9 is read as
  // ANSI.
  EXPECT_EQ(page.html, u"<p>\f\u00E9</p>");
}

// A body read from the server is decoded as it arrives, chunk by chunk (a UTF-8 one while each
// chunk is in the cache): whatever its type, marks and bytes, the text is the body decoded whole.
// Short bodies (fewer bytes than tell the marks apart, a CR alone) and long seeded random ones
// (sequences and CR LF pairs split between the chunks the transfer delivers, a CR at the end).
TEST_F(PageRetrieval, ABodyDecodedAsItArrivesIsTheBodyDecodedWhole) {
  LoopbackHttpServer server;
  // The seed is fixed, so each run builds the same bodies and a failure can be repeated.
  std::mt19937 random(71);
  // Pieces that are awkward at a chunk's edge: CR and LF apart and together, and UTF-8 sequences
  // of two, three and four bytes. A lone C4 starts a sequence that no other piece completes, and
  // FF is never valid UTF-8. The 300 letters give long plain runs between them.
  const std::string fragments[] = {"\r",
                                   "\n",
                                   "\r\n",
                                   "a",
                                   "<p class=\"x\">",
                                   "\xC4\x8D",
                                   "\xE4\xB8\xAD",
                                   "\xF0\x9F\x98\x80",
                                   "\xC4",
                                   "\xFF",
                                   std::string(300, 'w')};
  // Includes marks cut short, marks with nothing after them and a CR as the last byte. The last
  // body holds a zero byte, so its length of 4 is given explicitly; its literal is split because
  // "a" would otherwise be read as part of the hex escape.
  std::vector<std::string> bodies = {"",
                                     "a",
                                     "\r",
                                     "ab",
                                     "\xEF\xBB",
                                     "\xEF\xBB\xBF",
                                     "\xFF\xFE",
                                     "\xEF\xBB\xBF\r",
                                     "a\r",
                                     "\r\n\r",
                                     std::string("\xFF\xFE"
                                                 "a\0",
                                                 4)};
  for (int i = 0; i < 12; ++i) {
    // The start rotates with i: 0 gives a UTF-8 mark, 1 none, 2 a UTF-16 mark. After a UTF-16 mark
    // the random bytes pair up into arbitrary units, and an odd byte may be left over.
    std::string body = i % 3 == 0 ? "\xEF\xBB\xBF" : i % 3 == 1 ? "" : "\xFF\xFE";
    // Between 1000 and 60999 pieces of about 30 bytes on average, so the larger bodies exceed a
    // megabyte and cannot arrive in one chunk.
    const std::size_t count = 1000 + random() % 60000;
    for (std::size_t k = 0; k < count; ++k) body += fragments[random() % std::size(fragments)];
    // Every second body ends in CR, where a decoder waiting to see whether LF follows must still
    // give out what it holds.
    if (i % 2 == 0) body += '\r';
    bodies.push_back(std::move(body));
  }
  const char* const types[] = {"text/html; charset=utf-8", "text/html; charset=UTF-16", "text/html"};
  int served = 0;
  for (const std::string& body : bodies)
    for (const char* type : types) {
      // Each pair of body and type has its own path: 23 bodies by 3 types make 69 pages, and none
      // replaces another.
      const std::string path = "/b" + std::to_string(served++) + ".html";
      server.Put(path, Body(body, type));
      const TPageText read = HttpGetText(server.Url(path), {});
      // The expected text comes from the one-piece decoder, so this test only shows that both ways
      // agree, malformed input included. What the right text is, the DecodeHttpBody table pins
      // down.
      const TPageText whole = DecodeHttpBody(type, body);
      ASSERT_TRUE(read.ok) << path << ": " << WideToUtf8(read.reason);
      // Compared inside EXPECT_TRUE so that a mismatch prints the path, type and size, not two
      // texts of up to megabytes.
      EXPECT_TRUE(read.html == whole.html) << path << " (" << type << ", " << body.size() << " bytes)";
    }
}

// Fixes the order in which the encoding is chosen: mark, then charset, then XML declaration, then
// ANSI. The type is matched without regard to case. The bytes EF BB show the difference: two ANSI
// letters without a charset, two replacement characters under utf-8.
TEST_F(PageRetrieval, DecodeHttpBodyTable) {
  struct Case {
    const char* type;
    std::string body;
    WideString text;
  } cases[] = {
      {"text/html; charset=UTF-8", "a\xC4\x8D", u"ač"},
      {"TEXT/HTML; CHARSET=UTF-16", Utf16(u"ab", false), u"ab"},
      {"text/html; charset=utf-16", Utf16(u"ab", true), u"ab"},  // the mark is not doubled
      {"text/html", "\xE9", u"é"},
      {"", "", u""},
      // Without a mark or a charset every byte is an ANSI character: a form feed near the start,
      // EF BB without BF.
      {"text/html", "<p>\f</p>", u"<p>\f</p>"},
      {"text/html", "\xEF\xBB<p>", u"\u00EF\u00BB<p>"},
      {"text/html", "\x01\x02\x80", u"\u0001\u0002\u20AC"},
      // A mark wins over the charset; the charset over the XML declaration.
      {"text/html; charset=utf-16",
       "\xEF\xBB\xBF"
       "a",
       u"a"},
      {"text/html; charset=utf-8",
       std::string("\xFF\xFE"
                   "a\0",
                   4),
       u"a"},
      {"text/html", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\xC4\x8D",
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\u010D"},
      {"text/html; charset=utf-8", "\xEF\xBB<p>", u"\uFFFD\uFFFD<p>"},
  };
  for (const auto& c : cases) {
    const TPageText text = DecodeHttpBody(c.type, c.body);
    // Malformed bytes are replaced, not refused, so decoding has to succeed for every row.
    ASSERT_TRUE(text.ok) << c.type;
    EXPECT_EQ(text.html, c.text) << c.type;
  }
}

}  // namespace
}  // namespace pw::checkpoints

namespace pw::checkpoints {
namespace {

// An object with named properties for the late-bound reads (values or other objects).
class PropertyBag final : public Implements<ComObject, IDispatch> {
 public:
  std::vector<std::pair<WideString, OleVariant>> values;
  // Appends without looking for an earlier entry. As the lookup takes the first match, setting a
  // name twice leaves the first value in force. Appending also keeps the ids already handed out
  // valid.
  void Set(WideString name, OleVariant value) { values.emplace_back(std::move(name), std::move(value)); }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    // Only a single name is resolved; a call that also passes argument names is refused.
    if (count != 1) return E_INVALIDARG;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (SameTextIgnoringCase(values[i].first, names[0])) {
        // The id is the position plus one, so the first property gets 1, and 0, which is
        // DISPID_VALUE, never stands for a property.
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  // The flags and arguments are ignored: whatever kind of call comes in, the stored value is the
  // answer. The caller gets its own copy, for an object a counted reference, and may pass null
  // when it wants no result.
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    if (id < 1 || static_cast<std::size_t>(id) > values.size()) return DISP_E_MEMBERNOTFOUND;
    if (result) return VariantCopy(result, values[static_cast<std::size_t>(id - 1)].second.Ptr());
    return S_OK;
  }
};

ComPtr<PropertyBag> Bag() { return MakeObject<PropertyBag>(); }

TEST(PageRawAddress, FramesResolveTheirSourceAgainstTheirDocument) {
  auto location = Bag();
  // The slash inside the query is deliberate. The folder must be taken from the path alone, /dir/;
  // cutting at the last slash of the whole address would give "page.html?q=a/" as the folder.
  location->Set(u"href", OleVariant(u"http://h/dir/page.html?q=a/b"));
  auto owner = Bag();
  owner->Set(u"location", OleVariant(static_cast<IDispatch*>(location.Get())));
  struct Case {
    WideString src, url;
  } cases[] = {
      {u"f.html", u"http://h/dir/f.html"},
      {u"/root.html", u"http://h/root.html"},
      {u"../up.html", u"http://h/up.html"},
      {u"sub/f.html?x=1/2", u"http://h/dir/sub/f.html?x=1/2"},
      {u"https://other/x.html", u"https://other/x.html"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // A new bag for each row, because a second "src" set on the same one would be hidden by the
    // first.
    auto frame = Bag();
    frame->Set(u"src", OleVariant(c.src));
    frame->Set(u"ownerDocument", OleVariant(static_cast<IDispatch*>(owner.Get())));
    EXPECT_EQ(GetRawPageUrl(static_cast<IDispatch*>(frame.Get())), c.url) << WideToUtf8(c.src);
  }
  // A page: its URL, else its document's location.
  auto page = Bag();
  page->Set(u"URL", OleVariant(u"http://h/p.html"));
  EXPECT_EQ(GetRawPageUrl(static_cast<IDispatch*>(page.Get())), u"http://h/p.html");
  auto document = Bag();
  document->Set(u"location", OleVariant(static_cast<IDispatch*>(location.Get())));
  auto framed = Bag();
  // This bag has no URL, so the address is found through contentDocument, location and href in
  // turn, and comes back with its query.
  framed->Set(u"contentDocument", OleVariant(static_cast<IDispatch*>(document.Get())));
  EXPECT_EQ(GetRawPageUrl(static_cast<IDispatch*>(framed.Get())), u"http://h/dir/page.html?q=a/b");
}

// The document road holds the page's cap as the server road does: a page of more characters
// than the cap is refused before it is kept, by both entries.
TEST(PageDocumentRoad, APageOverTheCapIsRefused) {
  auto root = Bag();
  // 12 characters of opening tags, 10 digits and 14 of closing tags make the 36 that the caps
  // below are set around.
  root->Set(u"outerHTML", OleVariant(u"<html><body>0123456789</body></html>"));  // 36 characters
  auto document = Bag();
  document->Set(u"documentElement", OleVariant(static_cast<IDispatch*>(root.Get())));
  auto page = Bag();
  page->Set(u"contentDocument", OleVariant(static_cast<IDispatch*>(document.Get())));
  // A borrowed pointer: the page variable holds the reference and must outlive each use of it.
  auto* unknown = static_cast<IDispatch*>(page.Get());
  struct Case {
    std::size_t cap;
    bool ok;
  } cases[] = {{36, true}, {1000, true}, {35, false}, {0, false}};
  for (const auto& c : cases) {
    THttpGetOptions options;
    options.bodyCap = c.cap;
    // Both entries run on the same page and cap and must agree. A page of exactly the cap is
    // accepted, one character less refuses it, and a cap of 0 refuses it too instead of meaning no
    // limit.
    for (const TPageText& text :
         std::vector<TPageText>{GetPageOuterHtml(unknown, c.cap), GetPageHtml(unknown, false, options)}) {
      EXPECT_EQ(text.ok, c.ok) << c.cap;
      if (c.ok) EXPECT_EQ(text.html, u"<html><body>0123456789</body></html>");
      else
        EXPECT_EQ(text.reason, u"the page is larger than " + IntToWide(static_cast<long long>(c.cap)) + u" characters");
    }
  }
  EXPECT_TRUE(GetPageOuterHtml(unknown).ok);  // the default cap is the page cap
}

}  // namespace
}  // namespace pw::checkpoints
