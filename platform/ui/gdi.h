// Drawing objects behind numeric handles: bitmaps, device contexts and palettes (the clipboard
// takes and gives its picture as these bitmaps: clipboard.h). A handle is a number that stays
// valid until it is freed, so code that passes bitmaps on and frees them can be checked for
// leaks and double frees.
// Handles are one table per process (the platform is one shared library): a module's bitmap can
// be freed by the host. The window layer (windows.h and the headers beside it) hands out the
// contexts of its windows (painting.h: GetDC, GetWindowDC, BeginPaint), which draw into their
// top-level window's backing bitmap through the same calls; GetDC(0) here is the screen.
//
// Every bitmap is a device-independent bitmap of the pixel library (graphics/bitmap.h): 1, 4
// and 8 bits with a colour table, 16 bits 5-5-5 or with masks, 24, 32 with or without alpha.
// Creation beyond the pixel cap, or with sizes that overflow, fails with 0 and the last error
// ENOMEM (EINVAL for a format or size that cannot be) before anything is allocated. The screen (GetDC(0)) is a 32-bit
// device without alpha and without pixels of its own. A memory device context holds one
// bitmap at a time (at first a 1 x 1 monochrome stock bitmap) and a stretch mode; a bitmap is
// selected into one context at a time and cannot be freed while selected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "platform/com/types.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/geometry.h"

namespace pw {

inline constexpr std::int32_t OBJ_DC = 3;
inline constexpr std::int32_t OBJ_PAL = 5;
inline constexpr std::int32_t OBJ_BITMAP = 7;
inline constexpr std::int32_t OBJ_MEMDC = 10;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr std::int32_t BLACKONWHITE = 1;
inline constexpr std::int32_t COLORONCOLOR = 3;
inline constexpr std::int32_t HALFTONE = 4;
inline constexpr std::uint32_t IMAGE_BITMAP = 0;
inline constexpr std::uint32_t LR_DEFAULTCOLOR = 0;
inline constexpr std::uint32_t LR_MONOCHROME = 1;

// ---- Bitmaps -----------------------------------------------------------------------------

// A new bitmap handle without pixels (0 x 0).
HBITMAP CreateBitmapHandle();
// A new 32-bit bitmap of width x height; `pixels` holds width * height values 0x00RRGGBB, rows
// from the top (missing ones are 0).
HBITMAP CreateBitmapOfSize(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels);
// A new bitmap of a size and format (all pixels 0); 0 and the last error when it cannot be made.
HBITMAP CreateDIBSection(HDC dc, std::int32_t width, std::int32_t height, const graphics::PixelFormat& format);
// A bitmap in the format of the context's bitmap (the screen's: 32 bits).
HBITMAP CreateCompatibleBitmap(HDC dc, std::int32_t width, std::int32_t height);
// A handle for a bitmap made elsewhere (a codec's); 0 for an empty one.
HBITMAP CreateBitmapFrom(graphics::Bitmap bitmap);
// An independent copy, same format; 0 for anything that is not a bitmap.
HBITMAP CopyBitmap(HBITMAP bitmap);
// A copy: with LR_MONOCHROME a 1-bit one whose 1 bits are the background colour (white).
// cx, cy must be 0 (the same size). 0 when the handle is no bitmap.
HBITMAP CopyImage(HBITMAP bitmap, std::uint32_t type, std::int32_t cx, std::int32_t cy, std::uint32_t flags);

// Frees a bitmap or palette handle; false for 0, an unknown, a freed handle, a bitmap still
// selected into a context, a context (DeleteDC / ReleaseDC free those) or the stock bitmap.
bool DeleteObject(HGDIOBJ handle);
// True while the handle is valid (any kind).
bool IsGdiObject(HGDIOBJ handle);
// The number of handles (bitmaps, contexts, palettes) not yet freed.
std::int32_t GdiObjectCount();
// OBJ_BITMAP, OBJ_DC, OBJ_MEMDC, OBJ_PAL; 0 for anything else.
std::int32_t GetObjectType(HGDIOBJ handle);

struct BITMAP {
  std::int32_t bmType = 0;
  std::int32_t bmWidth = 0;
  std::int32_t bmHeight = 0;
  std::int32_t bmWidthBytes = 0;
  std::uint16_t bmPlanes = 1;
  std::uint16_t bmBitsPixel = 0;
  void* bmBits = nullptr;
};
// The description of a bitmap; false for any other handle.
bool GetObject(HBITMAP bitmap, BITMAP& out);
// The format record: bit count, compression, masks, colour table, alpha.
bool GetBitmapFormat(HBITMAP bitmap, graphics::PixelFormat& out);
// The bitmap's pixels themselves (shared with the handle while it lives); nil for any other
// handle. The caller must not use them from two threads at once.
std::shared_ptr<graphics::Bitmap> BitmapPixels(HBITMAP bitmap);

struct BitmapData {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};
// The size and pixels of a valid bitmap; false for any other handle.
bool GetBitmapData(HBITMAP handle, BitmapData& data);

// ---- Device contexts ---------------------------------------------------------------------

// GetDC(0): the screen; any other value fails (0) here: a window's contexts are painting.h's.
HDC GetDC(std::int32_t window);
std::int32_t ReleaseDC(std::int32_t window, HDC dc);
// A memory context (with the stock bitmap selected); 0 when dc is neither 0, the screen nor a
// memory context.
HDC CreateCompatibleDC(HDC dc);
// Frees a memory context; the bitmap in it is free to be selected elsewhere.
bool DeleteDC(HDC dc);
// Selects a bitmap into a memory context; answers the bitmap it replaced, 0 on failure (no
// memory context, no bitmap, or a bitmap selected into another context).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The previous mode; 0 on failure. COLORONCOLOR: nearest pixel; HALFTONE: area average.
std::int32_t SetStretchBltMode(HDC dc, std::int32_t mode);
std::int32_t GetStretchBltMode(HDC dc);
// SRCCOPY only; formats are converted. False when a context has no bitmap or the operation
// is not SRCCOPY.
bool BitBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src, std::int32_t sx,
            std::int32_t sy, DWORD rop);
bool StretchBlt(HDC dst, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC src, std::int32_t sx,
                std::int32_t sy, std::int32_t sw, std::int32_t sh, DWORD rop);
// CLR_INVALID outside the bitmap (or without one). SetPixel answers the colour it set (the
// nearest the format holds).
COLORREF GetPixel(HDC dc, std::int32_t x, std::int32_t y);
COLORREF SetPixel(HDC dc, std::int32_t x, std::int32_t y, COLORREF color);

// ---- Palettes ----------------------------------------------------------------------------

// The 256-colour halftone palette.
HPALETTE CreateHalftonePalette(HDC dc);
// A palette of given colours (0x00RRGGBB).
HPALETTE CreatePaletteOf(std::vector<std::uint32_t> colors);
bool GetPaletteColors(HPALETTE palette, std::vector<std::uint32_t>& colors);

// A new bitmap with the size and pixels of a valid one (a device-independent copy); 0 for any
// other handle.
HBITMAP CopyImage(HBITMAP handle);
// Draws Source onto Target with its top-left corner at (x, y), clipped to Target; pixels of
// Source's transparent colour (the colour of its bottom-left pixel) are left out. False when
// either handle is not a valid bitmap or both are the same.
bool DrawTransparent(HBITMAP target, HBITMAP source, std::int32_t x, std::int32_t y);

}  // namespace pw

// ---- Drawing state of device contexts ----------------------------------------------------
//
// A context draws on 32-bit bitmaps (other formats take only BitBlt). Coordinates are logical:
// the viewport origin is added to give the context's device coordinates, and a window's context
// adds the window's corner in its top-level window's bitmap. Text is drawn with the top of its
// cell at y, the baseline at the font's ascent; the opaque box is the advances wide and the
// font's height high. Fonts measure as text_measure.h measures (the same files, sizes and
// advances), so drawn text and measured columns agree; glyphs are FreeType's through cairo
// (grey antialiasing, metrics hinting), positioned in whole pixels. Rectangles, one-pixel lines,
// dotted and inverting pens are exact (graphics::Canvas). Clips are regions of rectangles.
//
// Consecutive text calls of one font, colour and clip may be drawn together later, when the
// pixels come out the same; anything that reads or otherwise draws the pixels (another call on
// a context, BitBlt, GetPixel, BitmapPixels, ReleaseDC, GdiFlush) draws them first.
namespace pw {

inline constexpr std::int32_t OBJ_PEN = 1;
inline constexpr std::int32_t OBJ_BRUSH = 2;
inline constexpr std::int32_t OBJ_FONT = 6;
inline constexpr std::int32_t OBJ_REGION = 8;

// A font: face name (mapped to a DejaVu face by text_measure.h's one table), size in points,
// style.
struct LOGFONTW {
  WideString faceName = u"MS Sans Serif";
  std::int32_t points = 8;
  bool bold = false, italic = false, underline = false, strikeOut = false;
};
// 0 (last error ENOENT) when the DejaVu faces are missing.
HFONT CreateFontIndirectW(const LOGFONTW& font);
bool GetFontDescription(HFONT font, LOGFONTW& out);

inline constexpr std::int32_t PS_SOLID = 0;
inline constexpr std::int32_t PS_DOT = 2;
inline constexpr std::int32_t PS_NULL = 5;
// Width is taken as 1.
HPEN CreatePen(std::int32_t style, std::int32_t width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
inline constexpr std::int32_t WHITE_BRUSH = 0;
inline constexpr std::int32_t BLACK_BRUSH = 4;
inline constexpr std::int32_t NULL_BRUSH = 5;
inline constexpr std::int32_t WHITE_PEN = 6;
inline constexpr std::int32_t BLACK_PEN = 7;
inline constexpr std::int32_t NULL_PEN = 8;
inline constexpr std::int32_t DEFAULT_GUI_FONT = 17;
// Stock objects are never freed (DeleteObject answers true and does nothing).
HGDIOBJ GetStockObject(std::int32_t which);
// The object of that kind selected into a context (a font, pen or brush).
HGDIOBJ GetCurrentObject(HDC dc, std::int32_t type);

inline constexpr std::int32_t TRANSPARENT = 1;
inline constexpr std::int32_t OPAQUE = 2;
inline constexpr std::int32_t R2_NOT = 6;
inline constexpr std::int32_t R2_COPYPEN = 13;
// The previous value; CLR_INVALID / 0 for no context.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
std::int32_t SetBkMode(HDC dc, std::int32_t mode);
std::int32_t GetBkMode(HDC dc);
std::int32_t SetROP2(HDC dc, std::int32_t mode);
std::int32_t GetROP2(HDC dc);

struct TEXTMETRICW {
  std::int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmAveCharWidth = 0, tmMaxCharWidth = 0;
};
bool GetTextMetricsW(HDC dc, TEXTMETRICW& out);
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, std::int32_t count, SIZE& out);

inline constexpr std::uint32_t ETO_OPAQUE = 0x2;
inline constexpr std::uint32_t ETO_CLIPPED = 0x4;
bool TextOutW(HDC dc, std::int32_t x, std::int32_t y, const char16_t* text, std::int32_t count);
// rect: the opaque or clipping rectangle (ETO_OPAQUE fills it with the background colour,
// ETO_CLIPPED clips the text to it); dx: per-character advances (nil: the font's).
bool ExtTextOutW(HDC dc, std::int32_t x, std::int32_t y, std::uint32_t options, const RECT* rect, const char16_t* text,
                 std::int32_t count, const std::int32_t* dx);

// Fills with a brush (the null brush fills nothing); 0 on failure.
std::int32_t FillRect(HDC dc, const RECT& rect, HBRUSH brush);
// A one-pixel frame inside the rectangle with the brush's colour.
std::int32_t FrameRect(HDC dc, const RECT& rect, HBRUSH brush);
bool InvertRect(HDC dc, const RECT& rect);
bool MoveToEx(HDC dc, std::int32_t x, std::int32_t y, POINT* previous);
// A line with the selected pen up to, not including, (x, y).
bool LineTo(HDC dc, std::int32_t x, std::int32_t y);

inline constexpr std::uint32_t BDR_RAISEDOUTER = 0x1;
inline constexpr std::uint32_t BDR_SUNKENOUTER = 0x2;
inline constexpr std::uint32_t BDR_RAISEDINNER = 0x4;
inline constexpr std::uint32_t BDR_SUNKENINNER = 0x8;
inline constexpr std::uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr std::uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr std::uint32_t BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8;
inline constexpr std::uint32_t BF_RECT = 0xF;
inline constexpr std::uint32_t BF_ADJUST = 0x2000;
// The raised or sunken edges (outer ring, inner ring) in the system's 3-D colours; with
// BF_ADJUST the rectangle shrinks to what lies inside.
bool DrawEdge(HDC dc, RECT& rect, std::uint32_t edge, std::uint32_t flags);

// Draws a bitmap's pixels at (x, y) through the context's origin and clip, leaving out the
// pixels of its transparent colour (its bottom-left pixel's, as DrawTransparent takes it).
// False when the context or the bitmap is not valid.
bool DrawTransparentBitmap(HDC dc, std::int32_t x, std::int32_t y, HBITMAP source);

// Regions: sets of pixels made of rectangles.
inline constexpr std::int32_t ERROR = 0;
inline constexpr std::int32_t NULLREGION = 1;
inline constexpr std::int32_t SIMPLEREGION = 2;
inline constexpr std::int32_t COMPLEXREGION = 3;
inline constexpr std::int32_t RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
HRGN CreateRectRgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
// dst = a op b (b unused for RGN_COPY); the kind of the result.
std::int32_t CombineRgn(HRGN dst, HRGN a, HRGN b, std::int32_t op);
std::int32_t OffsetRgn(HRGN region, std::int32_t dx, std::int32_t dy);
std::int32_t GetRgnBox(HRGN region, RECT& box);
bool PtInRegion(HRGN region, std::int32_t x, std::int32_t y);
std::int32_t SetRectRgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
// The region's rectangles, in bands from the top.
std::vector<RECT> RegionRects(HRGN region);

// The clip: in the context's device coordinates (before the window's corner is added); the
// window's visible part always clips as well. SelectClipRgn(dc, 0) removes the clip.
std::int32_t SelectClipRgn(HDC dc, HRGN region);
std::int32_t IntersectClipRect(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
std::int32_t ExcludeClipRect(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
// The box of what can be drawn, in logical coordinates.
std::int32_t GetClipBox(HDC dc, RECT& box);
bool SetViewportOrgEx(HDC dc, std::int32_t x, std::int32_t y, POINT* previous);
bool GetViewportOrgEx(HDC dc, POINT& origin);

// Draws every text call still waiting.
bool GdiFlush();

// The recording tap: each drawing call on the context as one line of text (`font "Courier
// New" 10 b`, `textcolor 000080`, `bkcolor FFFFFF`, `bkmode transparent`, `text 34 18 "x"`,
// `fill 0 0 18 800 F0F0F0` (left top right bottom colour), `frame ...`, `line 0 0 10 0`,
// `pen solid|dot|null 000000`, `rop not|copy`, `pixel x y colour`, `edge l t r b edge flags`,
// `clip ...`, `origin x y`, `blit x y w h sx sy` (on the target), `glyph x y w h`), colours as RRGGBB, coordinates as
// passed; drawing happens as without it. Nil stops the recording.
using DrawingRecorder = std::function<void(const std::string& line)>;
bool SetDrawingRecorder(HDC dc, DrawingRecorder recorder);

}  // namespace pw
