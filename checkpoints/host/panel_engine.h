// The hosted page panel's engine in the test host: a page of the host's engine that is not a
// tested browser (no node in the object tree, not in "Browsers", no window of the shell), made
// when the panel first shows a document ("about:blank" before that starts nothing).
//
// - Navigate: the engine's navigate-and-wait. Script dialogs are answered at once (accepted) and
//   never shown. Each document gets a style element with "a{text-decoration:none}" while links
//   are not underlined and the owner's style sheet. With local-only, document requests other than
//   the current URL (compared canonical, CanonicalizeUrl) fail before they are sent, so the page
//   cannot navigate away; window.open answers null and a window the page opened anyway is closed
//   at the next navigation or shot. Without it nothing is cancelled.
// - SetViewport: the engine's device metrics (the panel's client size, scale 1).
// - Shot: the viewport's picture.
// - Focus: the page's window takes the focus; Type and Key: the page's own input (its focused
//   element takes the character or the key).
// The page is closed with the object. Engine failures become the navigation's error or an empty
// shot; nothing raises to the panel.
#pragma once

#include <memory>
#include <mutex>

#include "browser/browser.h"
#include "checkpoints/ui/assistant_browser.h"

namespace pw::host {

class TEnginePanelPage final : public checkpoints::TPageEngine {
 public:
  explicit TEnginePanelPage(std::function<browser::Browser&()> engine) : engine_(std::move(engine)) {}
  ~TEnginePanelPage() override;

  bool Navigate(const WideString& url, const checkpoints::TPanelOptions& options, std::string& error) override;
  void SetViewport(std::int32_t width, std::int32_t height) override;
  std::shared_ptr<const graphics::Bitmap> Shot() override;
  void Focus() override;
  void Type(const WideString& text) override;
  void Key(const std::string& key) override;
  // The engine's page (nil before the first document).
  browser::Page* EnginePage() const { return page_.get(); }

 private:
  void EnsurePage();
  void CloseStrayWindows();
  bool Allowed(const std::string& url);

  std::function<browser::Browser&()> engine_;
  std::shared_ptr<browser::Page> page_;
  std::mutex lock_;  // the filter runs on the engine's event thread
  bool localOnly_ = false;
  WideString current_;  // canonical
  std::string scriptId_;
  std::int32_t width_ = 0, height_ = 0;
};

}  // namespace pw::host
