// A test's own reads of its page in the real engine, beside what the product reads: a value of the
// page's world and a picture of the whole page, each a call of its own to the engine that waits as
// long as the test's hang detector would (CTest's time-out ends a test that hangs), never the
// product's call deadline. On a starved machine they take longer; they never decide the test's
// verdict. A test whose own reads could grow with the machine's slowness keeps them small too
// (tests/browser/fresh_reads_engine_test.cpp).
#pragma once

#include <chrono>
#include <string>

#include "browser/browser.h"

namespace pw::test {

// Past any run's time: only the hang detector ends a read that never comes.
inline constexpr std::chrono::hours kOwnPageReadWait{1};

// What `expression` answers in the page's own world, by value (null for undefined).
inline browser::Json OwnPageValue(browser::Page& page, const std::string& expression) {
  const browser::RemoteValue value = browser::Page::ResultOf(page.Conn().Call(
      "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, page.SessionId(), kOwnPageReadWait));
  return value.object.value("value", browser::Json());
}

// The whole page as PNG bytes, beyond the viewport, as Page::Screenshot(std::nullopt, true) takes
// it: the viewport made as large as the page, the page settled in it (its small calls keep the
// product's deadline), the capture, and the viewport as it was.
inline std::string OwnPagePicture(browser::Page& page) {
  const auto call = [&page](const char* method, browser::Json params) {
    return page.Conn().Call(method, std::move(params), page.SessionId(), kOwnPageReadWait);
  };
  const auto contentSize = [&call] {
    const browser::Json metrics = call("Page.getLayoutMetrics", browser::Json::object());
    return metrics.value("cssContentSize", metrics.value("contentSize", browser::Json::object()));
  };
  const browser::Json size = contentSize();
  call("Emulation.setDeviceMetricsOverride", {{"width", static_cast<int>(size.value("width", 0.0))},
                                              {"height", static_cast<int>(size.value("height", 0.0))},
                                              {"deviceScaleFactor", 0},
                                              {"mobile", false}});
  page.AwaitSettled();
  const browser::Json settled = contentSize();
  const browser::Json clip = {{"x", 0},
                              {"y", 0},
                              {"width", settled.value("width", 0.0)},
                              {"height", settled.value("height", 0.0)},
                              {"scale", 1}};
  const browser::Json answer =
      call("Page.captureScreenshot", {{"format", "png"}, {"clip", clip}, {"captureBeyondViewport", true}});
  call("Emulation.clearDeviceMetricsOverride", browser::Json::object());
  return browser::DecodeBase64(answer.value("data", std::string()));
}

}  // namespace pw::test
