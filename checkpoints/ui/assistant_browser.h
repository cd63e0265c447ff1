// TcvAssistantBrowser: the hosted page panel of the module's forms. It owns a container
// (`TcvControlContainerLocal`, the border extent less 1 on each side) that fills its parent and
// shows the page at the current URL ("about:blank" for an empty one).
//
// Navigate(url) stores the URL and, while a page engine is attached, has the engine navigate and
// waits for the load with the wait cursor shown (restored on every path). Without an engine the
// URL is only kept: the panel shows its container and nothing else. A new panel takes its engine
// from the factory the host set (SetPageEngineFactory), or SetEngine gives one; painting the
// panel paints the engine's last viewport shot into the container's client rectangle, and the
// engine's viewport follows the container's client size (a resize shoots the page again). When the container takes the
// focus, the page takes it, and the characters and the editing keys (Enter, Backspace, Tab, Delete, the arrows, Home,
// End) the container receives go to the page; the page is shown again after each.
//
// Flags: links not underlined (on at first), focus the container when the page shows its UI (on),
// local-only (off). The per-process option key: OptionKeyPath writes the ten values under
// HKCU\<path>\Main of the registry stand-in and answers the path in task-allocator memory; an
// empty path writes nothing and answers nil.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "graphics/bitmap.h"
#include "platform/rtl/strings.h"
#include "platform/ui/forms/vendor_kinds.h"

namespace pw::checkpoints {

// What the panel asks of the page it shows.
struct TPanelOptions {
  bool linksNotUnderlined = true;
  bool localOnly = false;
  WideString styleSheet;  // the owner's style sheet, put into each document (empty: none)
};

// What the panel needs of a page engine: navigation awaited until loaded, the viewport's size and
// a shot of it.
class TPageEngine {
 public:
  virtual ~TPageEngine() = default;
  // False with a reason when the page did not load.
  virtual bool Navigate(const WideString& url, const TPanelOptions& options, std::string& error) = 0;
  virtual void SetViewport(std::int32_t width, std::int32_t height) = 0;
  virtual std::shared_ptr<const graphics::Bitmap> Shot() = 0;
  // The page takes the focus (keys go to it).
  virtual void Focus() {}
  // A typed character, or a named key ("Enter", "Backspace", "Tab", "ArrowLeft" ...), to the page.
  virtual void Type(const WideString&) {}
  virtual void Key(const std::string&) {}
};

// Where new panels take their engine from (nil: panels have none). A host that has an engine sets
// it; it answers nil when no engine can be had.
using TPageEngineFactory = std::function<std::unique_ptr<TPageEngine>()>;
void SetPageEngineFactory(TPageEngineFactory factory);

class TcvControlContainerLocal : public forms::TcxContainer {
 public:
  explicit TcvControlContainerLocal(TComponent* owner) : TcxContainer(owner) {}
  // The container's border extent less 1 pixel on each side.
  RECT GetBorderExtent() const { return {1, 1, 1, 1}; }
  std::function<void(forms::TCanvas&)> OnPaintContent;
  std::function<void()> OnFocus;
  std::function<void()> OnResize;
  // A character (WM_CHAR) or a named key (WM_KEYDOWN of an editing key); true: taken.
  std::function<bool(unsigned message, WPARAM key)> OnKey;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override;

 protected:
  void PaintWindow(forms::TCanvas& canvas) override;
};

class TcvAssistantBrowser {
 public:
  explicit TcvAssistantBrowser(forms::TWinControl* parent);
  ~TcvAssistantBrowser();
  TcvAssistantBrowser(const TcvAssistantBrowser&) = delete;
  TcvAssistantBrowser& operator=(const TcvAssistantBrowser&) = delete;

  // The container becomes the parent's child (client-aligned, visible) and the URL is shown again.
  void PlaceInto(forms::TWinControl* parent);
  void Navigate(const WideString& url);
  const WideString& URL() const { return url_; }
  // The error of the last navigation (empty when it loaded or no engine is attached).
  const std::string& LastError() const { return lastError_; }
  forms::TcxContainer* Container() const { return container_; }
  // Takes the engine (nil: none); the current URL is shown with it.
  void SetEngine(std::unique_ptr<TPageEngine> engine);
  TPageEngine* Engine() const { return engine_.get(); }
  std::shared_ptr<const graphics::Bitmap> LastShot() const { return shot_; }

  bool LinksNotUnderlined = true;
  bool FocusOnShowUI = true;
  bool LocalOnly = false;
  WideString StyleSheet;  // the owner's style sheet

  // The per-process option key (see above); nil for an empty path or a key that cannot be made.
  char16_t* OptionKeyPath(const WideString& path) const;

 private:
  void Refresh();
  void Resized();
  forms::TcxContainer* container_ = nullptr;  // owned
  std::unique_ptr<TPageEngine> engine_;
  std::shared_ptr<const graphics::Bitmap> shot_;
  WideString url_;
  std::string lastError_;
};

}  // namespace pw::checkpoints
