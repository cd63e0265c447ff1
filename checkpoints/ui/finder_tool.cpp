#include "checkpoints/ui/finder_tool.h"

#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"

namespace pw::checkpoints {

using namespace forms;

namespace {

class TFinderButton final : public TSpeedButton {
 public:
  using TSpeedButton::TSpeedButton;
  std::function<void(bool cancelled)> OnPick;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    switch (message) {
      case WM_LBUTTONDOWN:
        if (InputEnabled()) {
          tracking_ = true;
          SetCapture(Handle());
        }
        break;
      case WM_MOUSEMOVE:
        if (tracking_) {
          const auto x = static_cast<std::int16_t>(lParam & 0xFFFF),
                     y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
          if (x < -5 || y < -5 || x >= Width() + 5 || y >= Height() + 5) {
            tracking_ = false;
            ReleaseCapture();
            TSpeedButton::WndProc(WM_LBUTTONUP, 0, lParam, result);  // the button comes up
            if (OnPick) OnPick(false);
            return;
          }
        }
        break;
      case WM_LBUTTONUP:
        if (tracking_) {
          tracking_ = false;
          ReleaseCapture();
        }
        break;
      default: break;
    }
    TSpeedButton::WndProc(message, wParam, lParam, result);
  }

 private:
  bool tracking_ = false;
};

}  // namespace

TFinderTool BuildFinderTool(TPanel& panel, std::function<void(bool cancelled)> onPick) {
  panel.SetBevelOuter(TBevelCut::bvNone);
  panel.SetBevelInner(TBevelCut::bvNone);
  TFinderTool tool;
  tool.container = new TcxContainer(nullptr);
  tool.container->SetName(u"FinderContainer");
  tool.container->SetParent(&panel);
  tool.container->SetAlign(TAlign::alClient);
  auto* finder = new TFinderButton(nullptr);
  finder->OnPick = std::move(onPick);
  tool.button = finder;
  finder->SetName(u"FinderButton");
  finder->SetFlat(true);
  finder->SetHint(u"Drag the finder over a web page or one of its elements");
  finder->SetParent(tool.container);
  const RECT area = panel.BoundsRect();
  finder->SetBounds((area.Width() - 32) / 2, (area.Height() - 32) / 2, 32, 32);
  constexpr const char* kFinderPicture = "OBJECT_FINDER_ORIG_BMP";
  if (HBITMAP picture = HasModuleBitmap(kFinderPicture) ? LoadModuleBitmap(kFinderPicture) : 0) {
    finder->SetGlyph(BitmapPixels(picture), 0xFFFFFF);
    DeleteObject(picture);
  }
  return tool;
}

}  // namespace pw::checkpoints
