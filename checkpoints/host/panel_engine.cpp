/*
 * Drives one engine page for the panel: Navigate stores the rules, installs a script for coming
 * documents and loads the address; Shot returns the picture, and Focus, Type and Key pass input
 * on. The page is made at the first real navigation, and until then SetViewport just remembers the
 * size. The document filter shares localOnly_ and current_ with Navigate under lock_.
 */
#include "checkpoints/host/panel_engine.h"

#include <span>

#include "browser/errors.h"
#include "graphics/png.h"
#include "platform/rtl/strings.h"
#include "web/navigation/canonical_url.h"
#include "platform/rtl/exceptions.h"

namespace pw::host {

namespace {

// With no option set the result is "(function(){})();". Navigate can run the script twice on one
// document, and the id check keeps the second run from adding another style.
std::string Script(const checkpoints::TPanelOptions& options) {
  std::string css = options.linksNotUnderlined ? "a{text-decoration:none !important}" : "";
  css += WideToUtf8(options.styleSheet);
  std::string script = "(function(){";
  if (options.localOnly) script += "window.open=function(){return null;};";
  if (!css.empty()) {
    // dump() makes the style sheet a quoted literal, so quotes and line breaks in it cannot end
    // the string early.
    script += "var css=" + browser::Json(css).dump() +
              ";var put=function(){if(document.getElementById('pw-panel-style'))return;"
              "var s=document.createElement('style');s.id='pw-panel-style';s.textContent=css;"
              "(document.head||document.documentElement).appendChild(s);};"
              "if(document.readyState==='loading')document.addEventListener('DOMContentLoaded',put);else put();";
  }
  return script + "})();";
}

}  // namespace

TEnginePanelPage::~TEnginePanelPage() {
  if (!page_) return;
  try {
    page_->Close();
  } catch (const std::exception&) {
    // an engine that is gone took the page with it
  }
}

// Starts on about:blank so that the dialog policy and the filter are in place before the first
// real address loads.
void TEnginePanelPage::EnsurePage() {
  if (page_) return;
  page_ = engine_().NewPage("about:blank");
  page_->SetDialogPolicy([](const browser::DialogInfo&) { return std::optional(browser::DialogAnswer{true, {}}); });
  page_->SetDocumentFilter([this](const std::string& url) { return Allowed(url); });
  if (width_ > 0) SetViewport(width_, height_);
}

bool TEnginePanelPage::Allowed(const std::string& url) {
  std::lock_guard guard(lock_);
  if (!localOnly_) return true;
  // With local-only set and no current address, nothing passes.
  return !current_.empty() && web::CanonicalizeUrl(Utf8ToWide(url)) == current_;
}

bool TEnginePanelPage::Navigate(const WideString& url, const checkpoints::TPanelOptions& options, std::string& error) {
  try {
    if (!page_ && url == u"about:blank") return true;  // nothing to show yet: no engine started
    EnsurePage();
    {
      // Stored before page_->Navigate, whose request the filter judges by these values. The lock
      // ends with this block: held through the navigation, it would block the filter on the event
      // thread.
      std::lock_guard guard(lock_);
      localOnly_ = options.localOnly;
      current_ = web::CanonicalizeUrl(url);
    }
    auto& conn = page_->Conn();
    // Were the old script kept, it would run first in the next document and its style would take
    // the id, shutting out the new one.
    if (!scriptId_.empty())
      conn.Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", scriptId_}}, page_->SessionId());
    const auto added =
        conn.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", Script(options)}}, page_->SessionId());
    scriptId_ = added.value("identifier", std::string());
    page_->Navigate(WideToUtf8(url));
    // The loaded document has its style before the first shot (the listener may not have run yet).
    page_->Evaluate(Script(options));
    CloseStrayWindows();
    return true;
  } catch (const std::exception& e) {
    error = ExceptionText(e);
    return false;
  }
}

void TEnginePanelPage::CloseStrayWindows() {
  if (!page_) return;
  // Targets with another opener are left alone, since the engine is the host's and not the
  // panel's.
  for (const auto& t : engine_().Targets())
    if (t.openerId == page_->TargetId()) page_->Conn().Send("Target.closeTarget", {{"targetId", t.targetId}});
}

void TEnginePanelPage::SetViewport(std::int32_t width, std::int32_t height) {
  width_ = width;
  height_ = height;
  if (!page_) return;
  try {
    page_->Conn().Call("Emulation.setDeviceMetricsOverride",
                       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                       page_->SessionId());
  } catch (const std::exception&) {
    // the shot keeps the engine's own size
  }
}

std::shared_ptr<const graphics::Bitmap> TEnginePanelPage::Shot() {
  if (!page_) return nullptr;
  // A failed capture and a picture that cannot be decoded both end as null.
  try {
    CloseStrayWindows();
    const std::string png = page_->Screenshot();
    return std::make_shared<const graphics::Bitmap>(
        graphics::ReadPng(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size())));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TEnginePanelPage::Focus() {
  if (!page_) return;
  try {
    // The page is brought to the front before its window asks for the focus.
    page_->Conn().Call("Page.bringToFront", browser::Json::object(), page_->SessionId());
    page_->Evaluate("window.focus()");
  } catch (const std::exception&) {
    // a page that is gone takes no focus
  }
}

void TEnginePanelPage::Type(const WideString& text) {
  if (!page_) return;
  try {
    page_->InsertText(WideToUtf8(text));
  } catch (const std::exception&) {
    // a page that is gone takes no keys
  }
}

void TEnginePanelPage::Key(const std::string& key) {
  if (!page_) return;
  try {
    page_->Key(key);
  } catch (const std::exception&) {
    // likewise
  }
}

}  // namespace pw::host
