// The link check over libcurl against the loopback server: statuses, redirects, one request per
// distinct address, the skipped addresses, files, HTTPS with a self-signed certificate, the agent
// header, a large body left unread, a hanging request ended by the run's stop and by the bounded
// time; the indicator pushed and restored on every path. The page is a node of the host's object
// tree whose children are links (tagName and href as members).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "checkpoints/accessibility_checker.h"
#include "checkpoints/link_requests.h"
#include "host/test_host.h"
#include "platform/com/guid.h"
#include "platform/rtl/strings.h"
#include "tests/support/element_standin.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scratch_dir.h"

namespace pw::checkpoints {
namespace {

class RecordingChecker final : public TpwWebAccessibilityCheckpoints {
 public:
  explicit RecordingChecker(IcvBaseManager* manager) : TpwWebAccessibilityCheckpoints(manager, false, 3) {}
  void AddProblem(IUnknown*, WideStringView message, WideStringView details, bool informational) override {
    (informational ? notes : problems)
        .push_back(WideToUtf8(message) + (details.empty() ? "" : " | " + WideToUtf8(details)));
  }
  std::vector<std::string> problems, notes;
};

class LinkCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxies as the environment sets them would take the loopback requests elsewhere.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(name);
    page_ = host_.Sys().AddChild(u"Page", {OleVariant(u"links")});
  }
  void Link(const std::string& href) {
    auto link = page_->AddChild(u"Link", {OleVariant(static_cast<std::int32_t>(++links_))});
    test::MakeStandInElement(*link);
    link->SetMemberValue(u"tagName", OleVariant(u"A"));
    link->SetMemberValue(u"href", OleVariant(Utf8ToWide(href)));
  }
  // Runs the link check; its verdict.
  bool Run(RecordingChecker& checker) {
    VARIANT_BOOL passed = VARIANT_FALSE;
    EXPECT_EQ(checker.CheckLinks(static_cast<IpwSysNodeEx*>(page_.Get()), &passed), S_OK);
    return passed != VARIANT_FALSE;
  }
  // The indicator's pushes and restores alternate and balance.
  void ExpectIndicatorBalanced() {
    int depth = 0;
    for (const auto& e : host_.Indicator().Events()) {
      if (e.starts_with(u"push ")) ++depth;
      else if (e == u"restore") --depth;
      EXPECT_GE(depth, 0);
      EXPECT_LE(depth, 1);
    }
    EXPECT_EQ(depth, 0);
  }

  host::TestHost host_{[] {
    host::TestHostOptions o;
    o.interactive = false;
    return o;
  }()};
  ComPtr<host::TSysNode> page_;
  int links_ = 0;
};

TEST_F(LinkCheck, StatusesRedirectsAndOneRequestPerAddress) {
  test::LoopbackHttpServer server;
  server.Put("/ok.html", "<html>ok</html>");
  test::LoopbackHttpServer::Page moved;
  moved.status = 301;
  moved.location = server.Url("/ok.html");
  server.Put("/moved.html", moved);
  Link(server.Url("/ok.html"));
  Link(server.Url("/ok.html"));       // the same address: one request
  Link(server.Url("/OK.html"));       // another case: requested again (and not there)
  Link(server.Url("/missing.html"));  // 404
  Link(server.Url("/moved.html"));    // 301 to a page answering 200
  Link(server.Url("/ok.html?x=1"));   // "?": never requested
  for (const char* skipped : {"mailto:a@b.test", "javascript:void(0)", "jscript:x", "vbscript:x", "", "ftp://x.test/f"})
    Link(skipped);
  Link("http://");  // cannot be split: reported, not failed
  RecordingChecker checker(host_.Manager());
  EXPECT_FALSE(Run(checker));
  EXPECT_EQ(checker.problems, (std::vector<std::string>{
                                  "The \"" + server.Url("/OK.html") + "\" URL is not accessible. Error code: 404.",
                                  "The \"" + server.Url("/missing.html") + "\" URL is not accessible. Error code: 404.",
                                  "The \"http://\" URL is invalid.",
                              }));
  EXPECT_EQ(checker.notes, (std::vector<std::string>{
                               "The \"" + server.Url("/ok.html?x=1") +
                                   "\" URL is omitted. | The element contains an "
                                   "active link.",
                               "The \"ftp://x.test/f\" URL is omitted. | The element contains a link of an unsupported "
                               "protocol.",
                           }));
  EXPECT_EQ(server.Requests("/ok.html"), 2);  // once itself, once at the end of the redirect
  EXPECT_EQ(server.Requests("/OK.html"), 1);
  EXPECT_EQ(server.Requests("/moved.html"), 1);
  // The agent names the host's instance; a plain GET without the query.
  GUID instance{};
  ComPtr<IpwHostInformation> information;
  ASSERT_EQ(host_.Manager()->GetInformation(information.Put()), S_OK);
  information->GetInstanceKey(&instance);
  for (const auto& r : server.RequestLog()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.userAgent, "PW" + GuidToString(instance));
    EXPECT_EQ(r.version.rfind("HTTP/1.", 0), 0u) << r.version;
  }
  EXPECT_EQ(server.Requests("/ok.html?x=1"), 0);
  ExpectIndicatorBalanced();
  EXPECT_NE(host_.Indicator().History().size(), 0u);
  EXPECT_EQ(host_.Indicator().History()[0], Utf8ToWide("Loading " + server.Url("/ok.html")));
}

TEST_F(LinkCheck, FilesPresentMissingAndEscaped) {
  test::ScratchDir dir;
  std::ofstream(dir.Utf8File("a b.html")) << "x";
  std::ofstream(dir.Utf8File("there.html")) << "x";
  Link("file://" + dir.Utf8File("there.html"));
  Link("file://" + dir.Utf8File("a%20b.html"));
  Link("file://" + dir.Utf8File("gone.html"));
  RecordingChecker checker(host_.Manager());
  EXPECT_FALSE(Run(checker));
  EXPECT_EQ(checker.problems,
            (std::vector<std::string>{"The \"file://" + dir.Utf8File("gone.html") + "\" URL is not accessible."}));
  ExpectIndicatorBalanced();
}

TEST_F(LinkCheck, HttpsWithASelfSignedCertificateIsJudgedByItsStatus) {
  test::LoopbackHttpServer server(test::LoopbackHttpServer::Options{true});
  server.Put("/secure.html", "<html>secure</html>");
  Link(server.Url("/secure.html"));
  Link(server.Url("/gone.html"));
  RecordingChecker checker(host_.Manager());
  EXPECT_FALSE(Run(checker));
  EXPECT_EQ(checker.problems, (std::vector<std::string>{"The \"" + server.Url("/gone.html") +
                                                        "\" URL is not accessible. Error code: 404."}));
  EXPECT_EQ(server.Requests("/secure.html"), 1);  // the retry without verification
}

TEST_F(LinkCheck, ALargeBodyIsNotRead) {
  test::LoopbackHttpServer server;
  test::LoopbackHttpServer::Page large;
  large.largeBodyBytes = std::uint64_t{100} << 20;
  server.Put("/large.bin", large);
  Link(server.Url("/large.bin"));
  RecordingChecker checker(host_.Manager());
  EXPECT_TRUE(Run(checker));
  EXPECT_LT(server.BytesSent("/large.bin"), std::uint64_t{1} << 20);
}

TEST_F(LinkCheck, AHangingRequestEndsWithTheRunsStop) {
  test::LoopbackHttpServer server;
  test::LoopbackHttpServer::Page hang;
  hang.hang = true;
  server.Put("/hang.html", hang);
  test::LoopbackHttpServer::Page fine;
  server.Put("/fine.html", fine);
  Link(server.Url("/hang.html"));
  Link(server.Url("/fine.html"));
  RecordingChecker checker(host_.Manager());
  auto stopper = std::async(std::launch::async, [&] {
    // Signalled by the server once the request is there.
    if (server.WaitForRequests("/hang.html", 1, std::chrono::seconds(30))) host_.Projects().RequestStop();
  });
  // The stopped check says so and gives no verdict: no problem posted for the link it did not
  // finish, no request of the next one.
  VARIANT_BOOL passed = VARIANT_TRUE;
  EXPECT_EQ(checker.CheckLinks(static_cast<IpwSysNodeEx*>(page_.Get()), &passed), E_ABORT);
  stopper.get();
  EXPECT_TRUE(checker.problems.empty());
  EXPECT_EQ(checker.StopText(),
            u"The link check was stopped: the \"" + Utf8ToWide(server.Url("/hang.html")) + u"\" URL was not checked.");
  EXPECT_FALSE(server.WaitForRequests("/fine.html", 1, std::chrono::seconds(0)));
  // A run of the checks ends with the stop's text, before any verdict.
  bool linksAsked = false;
  try {
    RunAccessibilityChecks(
        checker,
        [&](const GUID& key) {
          linksAsked = linksAsked || key == kAccessibilityChecks[5].key;
          return key == kAccessibilityChecks[5].key;
        },
        static_cast<IpwSysNodeEx*>(page_.Get()));
    ADD_FAILURE() << "the stopped run gave a verdict";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_ABORT);
    EXPECT_EQ(e.Message(), checker.StopText());
  }
  EXPECT_TRUE(linksAsked);
  host_.Projects().ClearStop();
  ExpectIndicatorBalanced();
}

TEST_F(LinkCheck, AHangingRequestEndsAtTheBoundedTime) {
  test::LoopbackHttpServer server;
  test::LoopbackHttpServer::Page hang;
  hang.hang = true;
  server.Put("/hang.html", hang);
  Link(server.Url("/hang.html"));
  RecordingChecker checker(host_.Manager());
  checker.SetLinkRequester(std::make_shared<CurlLinkRequester>("PWtest", nullptr, 1000, 200));
  EXPECT_FALSE(Run(checker));
  EXPECT_EQ(checker.problems,
            (std::vector<std::string>{"The \"" + server.Url("/hang.html") + "\" URL is not accessible."}));
}

}  // namespace
}  // namespace pw::checkpoints
