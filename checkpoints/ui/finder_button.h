// The finder tool's button of the checkpoint forms (the accessibility editor's page finder and the
// wizards' page picker): a flat button named "FinderButton" (the UI action `pick` drags it);
// a press and a move out of its rectangle enlarged by 5 pixels is the pick event, a release
// before that is none; a press that comes as a double click (a pick right after the last one)
// is a press.
#pragma once

#include <functional>

#include "platform/ui/forms/form_kinds.h"
#include "platform/ui/message_layer.h"

namespace pw::checkpoints {

// The finder tool's button: a press and a move out of its rectangle enlarged by 5 pixels is
// the pick event (a release before that is none).
class TFinderButton final : public forms::TSpeedButton {
 public:
  using forms::TSpeedButton::TSpeedButton;
  std::function<void(bool cancelled)> OnPick;
  void WndProc(unsigned message, WPARAM wParam, LPARAM& lParam, LRESULT& result) override {
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:  // a press soon after the last one (a second pick) is a press too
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
            forms::TSpeedButton::WndProc(WM_LBUTTONUP, 0, lParam, result);  // the button comes up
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
    forms::TSpeedButton::WndProc(message, wParam, lParam, result);
  }

 private:
  bool tracking_ = false;
};

}  // namespace pw::checkpoints
