/*
 * Takes a picture of a whole web page by scrolling its window tile by tile, stitching the window
 * shots and cutting out the requested rectangle. PagePicture checks the arguments, waits,
 * refreshes the windows manager and hands the node to Capture. When Capture returns null,
 * PagePicture calls the node's own "Picture" member, or raises the reason if there is none.
 * Capture resets that reason as it moves from stage to stage, so an early return reports the stage
 * that stopped it. A failed call that raises inside Capture skips the fallback and ends the whole
 * request.
 */
#include "web/controls/page_picture_method.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/automation/dispatch_helpers.h"
#include "core/host/host_services.h"
#include "graphics/bitmap.h"
#include "openapps/extensions/node_utils.h"
#include "openapps/picture/picture.h"
#include "platform/automation/out_params.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/gdi.h"
#include "web/controls/page_picture.h"
#include "web/navigation/node_facts.h"
#include "web/navigation/page_search.h"
#include "web/navigation/window_helpers.h"

namespace pw::web {

namespace {

TRect RectOf(IcvWindowsManager* windows, std::int32_t window, bool client) {
  TRect r;
  if (client) SafeCallCheck(windows->GetClientRect(window, &r.Left, &r.Top, &r.Right, &r.Bottom));
  else SafeCallCheck(windows->GetWindowRect(window, &r.Left, &r.Top, &r.Right, &r.Bottom));
  return r;
}

}  // namespace

void ScrollPageAndUpdate(IDispatch* scrollTarget, IcvWindowsManager* windows, std::int32_t x, std::int32_t y) {
  ScrollPageTo(scrollTarget, x, y);
  if (auto ex = QueryAs<IcvWindowsManagerEx>(windows)) SafeCallCheck(ex->UpdateWindows());
}

// The windows manager is looked up once and kept for the object's life. Capture treats a null one
// as a reason to give up, not as an exception.
TpwWebPagePictureMethod::TpwWebPagePictureMethod(IcvBaseManager* manager)
    : AutoImplements(std::array{IpwWebPagePicture::iid}), manager_(manager),
      windows_(GetHostService<IcvWindowsManager>(manager, services::kWindowsManager)) {}

HRESULT TpwWebPagePictureMethod::PagePicture(const VARIANT& clientXArg, const VARIANT& clientYArg,
                                             const VARIANT& widthArg, const VARIANT& heightArg, IDispatch** value) {
  return SafeCall([&] {
    // Checked first and then cleared, so every later exit, also a throw, leaves the caller with a
    // null picture and not a stray pointer.
    if (!value) throw EOleSysError(u"No place for the picture", E_POINTER);
    *value = nullptr;
    const std::int32_t clientX = OptionalIntArgument(clientXArg, -1), clientY = OptionalIntArgument(clientYArg, -1);
    const std::int32_t width = OptionalIntArgument(widthArg, -1), height = OptionalIntArgument(heightArg, -1);
    CheckPagePictureArguments(width, height);
    SleepMs(kPagePicturePauseMs);
    if (auto ex = QueryAs<IcvWindowsManagerEx>(windows_.Get())) SafeCallCheck(ex->UpdateWindows());
    auto node = GetSliceNode();
    if (!node) return;
    Failure failure;
    ComPtr<IDispatch> picture = Capture(node.Get(), clientX, clientY, width, height, failure);
    if (!picture) {
      auto own = DispatchOf(node.Get());
      if (!DispHasMember(own.Get(), u"Picture")) {
        // A partial reason completes the sentence, as in "The page's picture cannot be taken: the
        // page has no window."; a whole one already is the full message and must not get the
        // prefix.
        throw EOleSysError(failure.whole ? failure.text : u"The page's picture cannot be taken: " + failure.text,
                           failure.code);
      }
      // The values go on as received, so an argument the script left out reaches the node's member
      // as -1.
      const OleVariant args[] = {OleVariant(clientX), OleVariant(clientY), OleVariant(width), OleVariant(height)};
      picture = VarToDispatch(DispInvoke(own.Get(), u"Picture", args).Get());
    }
    *value = picture.Detach();
  });
}

ComPtr<IDispatch> TpwWebPagePictureMethod::Capture(IpwSysNode* node, std::int32_t clientX, std::int32_t clientY,
                                                   std::int32_t width, std::int32_t height, Failure& failure) {
  failure = {u"the host has no windows manager."};
  if (!windows_) return nullptr;
  failure = {u"the page has no window."};
  ComPtr<IpwSysNode> windowNode;
  // The walk starts at the page node itself, so the nearest window wins; a null parent ends it
  // with windowNode still empty.
  for (ComPtr<IpwSysNode> n(node); n; n = ParentOf(n.Get())) {
    if (QueryAs<IpwSysObjectWindow>(n.Get())) {
      windowNode = n;
      break;
    }
  }
  if (!windowNode) {
    // Both interfaces are needed: the pivot gives only a handle, and the activation further down
    // wants a node for it.
    auto pivot = QueryAs<IpwSysObjectControlWithPivotWindow>(node);
    auto sys = GetHostService<IpwSysManager>(manager_.Get(), services::kSysManager);
    if (!pivot || !sys) return nullptr;
    std::int32_t handle = 0;
    SafeCallCheck(pivot->GetPivotWindow(&handle));
    SafeCallCheck(sys->GetWindowNode(handle, windowNode.Put()));
    if (!windowNode) return nullptr;
  }
  std::int32_t window = 0;
  SafeCallCheck(QueryAs<IpwSysObjectWindow>(windowNode.Get())->GetHandle(&window));
  if (window == 0) return nullptr;

  failure = {u"the page shows no document whose size can be read."};
  auto native = SafeUnwrapSysNode(node);
  if (!native) return nullptr;
  const TRect windowRect = RectOf(windows_.Get(), window, false);
  const TRect clientRect = RectOf(windows_.Get(), window, true);
  ComPtr<IDispatch> scrollTarget;
  TpwPageMetrics metrics;
  // The first routine that recognises the page ends the chain, and it is the one whose
  // scrollTarget and metrics are used below.
  if (!GetOperaPageMetrics(native.Get(), windowRect, clientRect, scrollTarget, metrics) &&
      !GetIEPageMetrics(native.Get(), windowRect, scrollTarget, metrics) &&
      !GetFirefoxPageMetrics(native.Get(), windowRect, clientRect, scrollTarget, metrics))
    return nullptr;

  // Activated only once the metrics are known, so a page that cannot be measured does not have its
  // window brought forward.
  ActivateNodeWindow(manager_.Get(), windowNode.Get());
  failure = {u"the window's picture cannot be taken."};
  graphics::Bitmap page;
  try {
    page = StitchPageTiles(
        metrics, clientX, clientY, width, height,
        [&](std::int32_t x, std::int32_t y) { ScrollPageAndUpdate(scrollTarget.Get(), windows_.Get(), x, y); },
        [&] {
          std::int32_t handle = 0;
          SafeCallCheck(windows_->GetWindowPicture(window, 0, &handle));
          graphics::Bitmap shot;
          // A handle that cannot be read leaves shot empty. The handle is deleted either way, or
          // each tile would leak a GDI bitmap.
          if (auto pixels = BitmapPixels(handle)) shot = *pixels;
          if (handle) DeleteObject(handle);
          return shot;
        });
  } catch (const graphics::GraphicsError&) {  // a page beyond the bitmap cap
    // Four bytes per pixel, multiplied in 64 bits: 40000 x 30000 pixels need 4800000000 bytes,
    // which would wrap in 32. A negative size counts as 0, since the unsigned cast would make it
    // huge.
    const std::uint64_t bytes = std::uint64_t{4} * static_cast<std::uint64_t>(std::max(metrics.ScrollWidth, 0)) *
                                static_cast<std::uint64_t>(std::max(metrics.ScrollHeight, 0));
    failure = {WideFormat(u"The page is too large for one picture: %s x %s pixels need %s bytes, and a picture "
                          u"holds at most %s bytes.",
                          {IntToWide(metrics.ScrollWidth), IntToWide(metrics.ScrollHeight),
                           Utf8ToWide(std::to_string(bytes)), Utf8ToWide(std::to_string(graphics::kMaxPixelBytes))}),
               E_OUTOFMEMORY, true};
    return nullptr;
  }
  failure = {u"the window's picture cannot be taken or cut to the requested rectangle."};
  if (page.empty()) return nullptr;
  // The requested rectangle: the windows manager's region operation replaces the bitmap by it;
  // a host without one gets the same cut made here.
  HBITMAP handle = 0;
  if (auto ex = QueryAs<IcvWindowsManagerEx>(windows_.Get())) {
    handle = CreateBitmapFrom(std::move(page));
    if (!handle) return nullptr;
    // The handle goes by address because the crop may replace it; whatever it holds afterwards is
    // what is deleted or handed to the picture object.
    if (Failed(ex->CropPicture(clientX, clientY, width, height, &handle))) {
      DeleteObject(handle);
      return nullptr;
    }
  } else {
    page = CropPagePicture(std::move(page), clientX, clientY, width, height);
    if (page.empty()) return nullptr;
    handle = CreateBitmapFrom(std::move(page));
  }
  auto picture = MakeObject<TpwPicture>(manager_.Get());
  picture->SetHandle(handle);
  return ComPtr<IDispatch>(picture->Dispatch());
}

}  // namespace pw::web
