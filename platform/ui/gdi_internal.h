// Inside the platform: what the handle table (gdi.cpp), the drawing (drawing.cpp) and the window
// layer (window_state.cpp, painting.cpp) share about device contexts. Not for callers of the
// platform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "graphics/bitmap.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/geometry.h"
#include "platform/ui/region.h"
#include "platform/ui/window_system.h"

namespace pw::gdi_internal {

struct DcState;

// A drawing state for a new context (memory or window).
std::shared_ptr<DcState> NewDcState();
// The context's target: a bitmap (nil: no pixels), the corner of the context's device
// coordinates in it, and the part it may draw on (nil: all of it), in the bitmap's coordinates.
void SetDcTarget(DcState& dc, std::shared_ptr<graphics::Bitmap> bitmap, POINT corner,
                 std::optional<ui::Region> visible);
const std::shared_ptr<graphics::Bitmap>& DcBitmap(const DcState& dc);
// The offset of logical (0, 0) in the bitmap.
POINT DcOffset(const DcState& dc);
// Back to a new context's font, pen, brush, colours, modes, clip and origin.
void ResetDcState(DcState& dc);
// Whatever the context still has to draw.
void FlushDc(DcState& dc);
// Gives a line to the context's recording tap, when one listens.
void RecordLine(DcState& dc, const std::string& line);
// Draws every context's waiting text (cheap when none waits).
void FlushAllText();
// Selects a font, pen or brush object (by handle and its payload); answers the handle before.
HGDIOBJ SelectDrawingObject(DcState& dc, std::int32_t type, HGDIOBJ handle, const std::shared_ptr<void>& payload);
// The clip of a context in bitmap coordinates (the visible part and the context's own clip).
const ui::Region& DcClip(DcState& dc, bool& whole);

// The handle table's side (gdi.cpp).
DcState* StateOf(HDC dc);
std::shared_ptr<void> PayloadOf(HGDIOBJ handle, std::int32_t type);
HGDIOBJ AddPayload(std::int32_t type, std::shared_ptr<void> payload);
// A window context: a new handle over the state (released by ReleaseDC).
HDC AddWindowDc(HWND window, std::shared_ptr<DcState> state);
HWND WindowOfDc(HDC dc);
// The stock objects (drawing.cpp): the payload of stock number `which` (nil when there is none
// or it is not of `type`; type 0: any), and its kind (0: none).
std::shared_ptr<void> StockPayload(std::int32_t which, std::int32_t type);
std::int32_t StockType(std::int32_t which);

}  // namespace pw::gdi_internal
