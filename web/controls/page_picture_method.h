// TpwWebPagePictureMethod (IpwWebPagePicture): the script method PagePicture of page nodes.
//
// PagePicture(ClientX, ClientY, Width, Height), each optional, -1 meaning not given:
//   1. Width or Height 0 or below -1: E_INVALIDARG, before anything else happens.
//   2. A pause of 500 ms on the clock (the page settles), then the windows manager's update
//      (IcvWindowsManagerEx, when the host has it; a failure raises).
//   3. Without a node the answer is nil. From here on every early end falls back to the node's
//      own late-bound "Picture"(ClientX, ClientY, Width, Height) (Integers by reference):
//      no window node (the first node up from the page that answers IpwSysObjectWindow, else the
//      node of the page's pivot window), a window handle 0, no metrics routine that recognises
//      the page (GetOperaPageMetrics, GetIEPageMetrics, then GetFirefoxPageMetrics, over the node's native object), a
//      window picture that cannot be taken, or a page beyond the bitmap cap. A node without a
//      member "Picture" (the host's page nodes) has no such fallback: the call fails with a clear
//      error instead of an unknown name: for a page beyond the cap "The page is too large for one
//      picture: W x H pixels need N bytes, and a picture holds at most 1073741824 bytes
//      (graphics::kMaxPixelBytes)." (E_OUTOFMEMORY), otherwise "The page's picture cannot be
//      taken: ..." naming the reason (E_FAIL).
//   4. The window is activated, the page stitched from one window picture per tile
//      (StitchPageTiles; each tile scrolled to, then the windows manager's update, so that its
//      picture shows the page as the scroll left it, painted: ScrollPageAndUpdate) and cropped to
//      the requested rectangle by the windows manager's region operation (a failure, such as a
//      rectangle outside the page, falls back; a host without the extended interface gets
//      CropPagePicture); the result is a new picture object that owns the 32-bit bitmap. The page
//      stays scrolled to the last tile.
#pragma once

#include "interfaces/pwWebTesting.h"
#include "openapps/extensions/node_slice.h"

namespace pw::web {

inline constexpr DWORD kPagePicturePauseMs = 500;

// A tile's step: "scrollTo"(x, y) on the scroll target (ScrollPageTo), then the windows manager's
// update (IcvWindowsManagerEx; a host without it: the scroll alone). Either failure raises.
void ScrollPageAndUpdate(IDispatch* scrollTarget, IcvWindowsManager* windows, std::int32_t x, std::int32_t y);

class TpwWebPagePictureMethod final : public AutoImplements<TpwNodeSlice, IpwWebPagePicture> {
 public:
  explicit TpwWebPagePictureMethod(IcvBaseManager* manager);
  HRESULT PagePicture(const VARIANT& clientX, const VARIANT& clientY, const VARIANT& width, const VARIANT& height,
                      IDispatch** value) override;

 private:
  // The stitched picture; nil when the page cannot be captured this way, with the reason (a text
  // that completes "The page's picture cannot be taken: ", or the whole message and code of a
  // page beyond the bitmap cap).
  struct Failure {
    WideString text;
    HRESULT code = E_FAIL;
    bool whole = false;  // the text is the whole message
  };
  ComPtr<IDispatch> Capture(IpwSysNode* node, std::int32_t clientX, std::int32_t clientY, std::int32_t width,
                            std::int32_t height, Failure& failure);

  ComPtr<IcvBaseManager> manager_;
  ComPtr<IcvWindowsManager> windows_;
};

}  // namespace pw::web
