/*
 * Joins a container control to a page engine that renders into bitmaps. The constructor wires the
 * container's callbacks: focus and keys go to the engine, a resize changes its viewport, and
 * painting copies the last shot. Navigation, a taken key and a resize end alike, with a new shot
 * stored and the container invalidated, so painting itself does not call the engine. The engine
 * may be absent, and the URL is then kept until SetEngine shows it.
 */
#include "checkpoints/ui/assistant_browser.h"

#include <algorithm>
#include <cstring>

#include "platform/com/registry.h"
#include "platform/com/task_memory.h"
#include "platform/ui/gdi.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

// Made at the first call, so a host may set the factory during static initialisation; it is empty
// until then.
TPageEngineFactory& Factory() {
  static TPageEngineFactory factory;
  return factory;
}

}  // namespace

void SetPageEngineFactory(TPageEngineFactory factory) { Factory() = std::move(factory); }

void TcvControlContainerLocal::WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) {
  constexpr unsigned kGetDialogCode = 0x0087;
  // Without this answer, dialog keyboard handling would use Tab and the arrows to move between
  // controls.
  if (message == kGetDialogCode) {
    result = 0x01 | 0x02 | 0x04 | 0x80;  // arrows, Tab, all keys, characters: the page takes them
    return;
  }
  // A taken key skips the base class; a refused one gets its default handling there.
  if ((message == WM_CHAR || message == WM_KEYDOWN) && OnKey && OnKey(message, wParam)) return;
  TcxContainer::WndProc(message, wParam, lParam, result);
  if (message == WM_SETFOCUS && OnFocus) OnFocus();
  if (message == WM_SIZE && OnResize) OnResize();
}

void TcvControlContainerLocal::PaintWindow(TCanvas& canvas) {
  TcxContainer::PaintWindow(canvas);
  if (OnPaintContent) OnPaintContent(canvas);
}

TcvAssistantBrowser::TcvAssistantBrowser(TWinControl* parent) {
  auto* container = new TcvControlContainerLocal(nullptr);
  container->SetName(u"cvBrowserContainer");
  container->SetTabStop(false);
  container->OnPaintContent = [this](TCanvas& canvas) {
    if (!shot_ || shot_->empty() || !container_) return;
    HBITMAP bitmap = CreateBitmapFrom(*shot_);
    if (!bitmap) return;
    HDC memory = CreateCompatibleDC(canvas.Handle());
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT ext = static_cast<TcvControlContainerLocal*>(container_)->GetBorderExtent();
    // Copies unscaled and clipped to the area inside the border: with a client width of 300, a
    // 400-pixel shot shows 300 - 1 - 1 = 298 pixels.
    const std::int32_t w = std::min(shot_->width(), container_->ClientRect().Width() - ext.left - ext.right);
    const std::int32_t h = std::min(shot_->height(), container_->ClientRect().Height() - ext.top - ext.bottom);
    if (w > 0 && h > 0) BitBlt(canvas.Handle(), ext.left, ext.top, w, h, memory, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old object
    // goes back first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
  };
  container->OnFocus = [this] {
    if (engine_) engine_->Focus();
  };
  container->OnKey = [this](unsigned message, WPARAM key) {
    if (!engine_) return false;
    if (message == WM_CHAR) {
      // Enter arrives as WM_KEYDOWN, sent below as "Enter", and again as character 13, which is
      // swallowed here so the page gets it once.
      if (key < 32) return key == '\r' || key == '\b' || key == '\t';  // sent as their keys
      engine_->Type(WideString(1, static_cast<char16_t>(key)));
    } else {
      static const std::pair<WPARAM, const char*> kKeys[] = {
          {VK_RETURN, "Enter"},   {VK_BACK, "Backspace"},   {VK_TAB, "Tab"},    {VK_DELETE, "Delete"},
          {VK_LEFT, "ArrowLeft"}, {VK_RIGHT, "ArrowRight"}, {VK_UP, "ArrowUp"}, {VK_DOWN, "ArrowDown"},
          {VK_HOME, "Home"},      {VK_END, "End"}};
      const auto* found = std::find_if(std::begin(kKeys), std::end(kKeys), [key](auto& k) { return k.first == key; });
      // Letter keys end here untaken; their text arrives separately as WM_CHAR.
      if (found == std::end(kKeys)) return false;
      engine_->Key(found->second);
    }
    shot_ = engine_->Shot();
    container_->Invalidate();
    return true;
  };
  container->OnResize = [this] { Resized(); };
  container_ = container;
  // The engine must exist before PlaceInto, whose Navigate loads a page only when there is one.
  if (Factory()) engine_ = Factory()();
  PlaceInto(parent);
}

TcvAssistantBrowser::~TcvAssistantBrowser() {
  // The engine goes first: messages sent while the container is destroyed then find engine_ null
  // and are ignored by the callbacks.
  engine_.reset();
  delete container_;
  container_ = nullptr;
}

void TcvAssistantBrowser::PlaceInto(TWinControl* parent) {
  // Placing into the current parent is no reload, and a null parent leaves the container where it
  // is.
  if (!parent || container_->Parent() == parent) return;
  container_->SetParent(parent);
  container_->SetAlign(TAlign::alClient);
  container_->SetVisible(true);
  Navigate(url_);
}

void TcvAssistantBrowser::SetEngine(std::unique_ptr<TPageEngine> engine) {
  engine_ = std::move(engine);
  // Drops the old engine's picture, which must not be painted for the new one.
  shot_.reset();
  Navigate(url_);
}

void TcvAssistantBrowser::Navigate(const WideString& url) {
  // The conditional yields a copy, so passing url_ itself, as PlaceInto and SetEngine do, is fine.
  url_ = url.empty() ? WideString(u"about:blank") : url;
  lastError_.clear();
  if (!engine_) return;
  const std::int32_t before = Screen().Cursor();
  Screen().SetCursor(crHourGlass);
  struct Back {
    std::int32_t cursor;
    ~Back() { Screen().SetCursor(cursor); }
  } back{before};
  Refresh();
}

void TcvAssistantBrowser::Refresh() {
  const RECT ext = static_cast<TcvControlContainerLocal*>(container_)->GetBorderExtent();
  // Sized before loading, so the page is laid out for the panel. An empty client area gives 0 - 1
  // - 1 = -2, raised to 1. Navigate has already checked engine_.
  engine_->SetViewport(std::max(container_->ClientRect().Width() - ext.left - ext.right, 1),
                       std::max(container_->ClientRect().Height() - ext.top - ext.bottom, 1));
  if (!engine_->Navigate(url_, TPanelOptions{LinksNotUnderlined, LocalOnly, StyleSheet}, lastError_)) {
    shot_.reset();
  } else {
    shot_ = engine_->Shot();
  }
  container_->Invalidate();
}

void TcvAssistantBrowser::Resized() {
  if (!engine_ || !shot_) return;  // nothing shown yet: the next navigation sizes the page
  const RECT ext = static_cast<TcvControlContainerLocal*>(container_)->GetBorderExtent();
  engine_->SetViewport(std::max(container_->ClientRect().Width() - ext.left - ext.right, 1),
                       std::max(container_->ClientRect().Height() - ext.top - ext.bottom, 1));
  // Shoots again without navigating, so the page keeps its state.
  shot_ = engine_->Shot();
  container_->Invalidate();
}

char16_t* TcvAssistantBrowser::OptionKeyPath(const WideString& path) const {
  if (path.empty()) return nullptr;
  TRegistry registry(RootKey::CurrentUser);
  if (!registry.OpenKey(path + u"\\Main", true)) return nullptr;
  registry.WriteString(u"Anchor Underline", LinksNotUnderlined ? u"no" : u"yes");
  registry.WriteString(u"Disable Script Debugger", u"yes");
  registry.WriteString(u"Display Inline Images", u"yes");
  registry.WriteString(u"Error Dlg Displayed On Every Error", u"no");
  registry.WriteString(u"Expand Alt Text", u"no");
  registry.WriteString(u"Fullscreen", u"no");
  registry.WriteInteger(u"NoNewWindows", 1);
  registry.WriteInteger(u"NoUpdateCheck", 1);
  registry.WriteInteger(u"Show image placeholders", 0);
  registry.WriteInteger(u"SmoothScroll", 1);
  registry.CloseKey();
  // The caller frees this with CoTaskMemFree. The size includes the terminator: a path of 5 units
  // takes 12 bytes. If the allocation fails, the answer is nil although the values are already
  // written.
  auto* out = static_cast<char16_t*>(CoTaskMemAlloc((path.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return out;
}

}  // namespace pw::checkpoints
