// The server road of the web comparison against the tests' loopback server (HTTP and HTTPS):
// the body's decoding by its Content-Type and mark, failures by status, redirects, the
// certificate retry, the request as sent, the body cap, the run's stop; file addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "checkpoints/compare/page_html.h"
#include "platform/rtl/strings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

using test::LoopbackHttpServer;

LoopbackHttpServer::Page Body(std::string body, std::string type, int status = 200) {
  LoopbackHttpServer::Page p;
  p.body = std::move(body);
  p.contentType = std::move(type);
  p.status = status;
  return p;
}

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
  void SetUp() override {
    // Proxies as the environment sets them would take the loopback requests elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
  }
};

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

  TPageText text = HttpGetText(server.Url("/missing.html"), {});
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"answered 404"), WideString::npos) << WideToUtf8(text.reason);
  text = HttpGetText(server.Url("/error.html"), {});
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"answered 500"), WideString::npos);
  text = HttpGetText(server.Url("/moved.html"), {});
  ASSERT_TRUE(text.ok) << WideToUtf8(text.reason);
  EXPECT_EQ(text.html, u"<p>ok</p>");

  const auto log = server.RequestLog();
  ASSERT_FALSE(log.empty());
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
  large.largeBodyBytes = 8u << 20;
  server.Put("/large.html", large);
  THttpGetOptions options;
  options.bodyCap = 1u << 20;
  TPageText text = HttpGetText(server.Url("/large.html"), options);
  EXPECT_FALSE(text.ok);
  EXPECT_NE(text.reason.find(u"larger than 1048576 bytes"), WideString::npos) << WideToUtf8(text.reason);
  EXPECT_LT(server.BytesSent("/large.html"), std::uint64_t{8} << 20);

  LoopbackHttpServer::Page hang;
  hang.hang = true;
  server.Put("/hang.html", hang);
  THttpGetOptions stopping;
  // The run stops once the server holds the request.
  stopping.stopped = [&] { return server.Requests("/hang.html") > 0; };
  text = HttpGetText(server.Url("/hang.html"), stopping);
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.reason, u"the run was stopped");
}

TEST_F(PageRetrieval, FileAddresses) {
  test::ScratchDir dir;
  const std::string spaced = dir.Utf8File("a b.html");
  std::ofstream(spaced, std::ios::binary) << "\xEF\xBB\xBF<p>\xC4\x8D</p>";
  std::ofstream(dir.Utf8File("ansi.html"), std::ios::binary) << "<p>\xE9</p>";
  std::ofstream(dir.Utf8File("u16.html"), std::ios::binary) << Utf16(u"<p>中</p>", true);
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
  for (const auto& c : cases) {
    const TPageText text = GetUrlText(c.url, {});
    EXPECT_EQ(text.ok, c.ok) << WideToUtf8(c.url) << ": " << WideToUtf8(text.reason);
    if (c.ok) {
      EXPECT_EQ(text.html, c.text) << WideToUtf8(c.url);
    }
  }
  WideString reason;
  EXPECT_FALSE(FileUrlPath(u"file://server/share/a.html", reason));
  EXPECT_NE(reason.find(u"\"server\""), WideString::npos);
  EXPECT_EQ(FileUrlPath(u"file:///tmp/a%20b.html", reason), "/tmp/a b.html");
  EXPECT_EQ(FileUrlPath(u"file:///tmp/%E4%B8%AD.html?x", reason), "/tmp/\xE4\xB8\xAD.html");
  EXPECT_FALSE(GetUrlText(u"", {}).ok);
}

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
  };
  for (const auto& c : cases) {
    const TPageText text = DecodeHttpBody(c.type, c.body);
    ASSERT_TRUE(text.ok) << c.type;
    EXPECT_EQ(text.html, c.text) << c.type;
  }
}

}  // namespace
}  // namespace pw::checkpoints
