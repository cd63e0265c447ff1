/*
 * Builds the finder button inside a container that fills the panel, hands it the pick handler and
 * returns both controls for the form to keep.
 */
#include "checkpoints/ui/finder_tool.h"

#include "checkpoints/ui/finder_button.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_layer.h"
#include "platform/ui/resources.h"

namespace pw::checkpoints {

using namespace forms;

TFinderTool BuildFinderTool(TPanel& panel, std::function<void(bool cancelled)> onPick) {
  panel.SetBevelOuter(TBevelCut::bvNone);
  panel.SetBevelInner(TBevelCut::bvNone);
  TFinderTool tool;
  tool.container = new TcxContainer(nullptr);
  tool.container->SetName(u"FinderContainer");
  tool.container->SetParent(&panel);
  tool.container->SetAlign(TAlign::alClient);
  auto* finder = new TFinderButton(nullptr);
  // OnPick is declared by TFinderButton, so it is set here, before callers see only a
  // TSpeedButton.
  finder->OnPick = std::move(onPick);
  tool.button = finder;
  finder->SetName(u"FinderButton");
  finder->SetFlat(true);
  finder->SetHint(u"Drag the finder over a web page or one of its elements");
  finder->SetParent(tool.container);
  const RECT area = panel.BoundsRect();
  // Centres by the panel's size: a 100 x 60 panel gives left 34 and top 14.
  finder->SetBounds((area.Width() - 32) / 2, (area.Height() - 32) / 2, 32, 32);
  constexpr const char* kFinderPicture = "OBJECT_FINDER_ORIG_BMP";
  if (HBITMAP picture = HasModuleBitmap(kFinderPicture) ? LoadModuleBitmap(kFinderPicture) : 0) {
    finder->SetGlyph(BitmapPixels(picture), 0xFFFFFF);
    // The glyph was set from the pixels, so the handle is released here.
    DeleteObject(picture);
  }
  return tool;
}

}  // namespace pw::checkpoints
