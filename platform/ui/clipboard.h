// The clipboard inside the process: one store of formats with their data, opened by one window
// at a time. OpenClipboard by a window fails while another has it open; EmptyClipboardFormats
// makes the opener the owner; SetClipboardData, GetClipboardData and EmptyClipboardFormats need
// the clipboard open (false otherwise). CF_TEXT and CF_UNICODETEXT stand in for each other: one
// that was not set is made from the other through the system code page when it is read.
//
// A picture is one entry of the store, seen as two formats: CF_BITMAP (SetClipboardBitmap /
// GetClipboardBitmap below, handles of the drawing layer, gdi.h) and CF_DIB (a packed
// device-independent bitmap: graphics/bmp.h's layout). Setting either replaces the picture;
// CF_DIB bytes that do not read as a packed DIB are refused. SetClipboardBitmap and
// EmptyClipboard serve callers without a window: they need no OpenClipboard, but fail (do
// nothing) while a window has the clipboard open; SetClipboardBitmap empties the other formats
// first, as a copy does, and the clipboard then has no owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "platform/kernel/global_memory.h"
#include "platform/com/types.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/window_system.h"

namespace pw {

inline constexpr unsigned CF_TEXT = 1;
inline constexpr unsigned CF_BITMAP = 2;
inline constexpr unsigned CF_DIB = 8;
inline constexpr unsigned CF_UNICODETEXT = 13;

bool OpenClipboard(HWND window);
bool CloseClipboard();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// A format number for a name (from 0xC000; the same for the same name, ignoring case).
unsigned RegisterClipboardFormatW(const char16_t* name);
bool IsClipboardFormatAvailable(unsigned format);
// The data of a format as a movable memory block (global_memory.h): a block set is held by the
// store from then on (the caller neither frees nor uses it again) and freed when the store is
// emptied or the format set again; the result is the block, nil when it was refused (clipboard
// not open, format 0 or CF_BITMAP, a block not the caller's, CF_DIB that is no packed DIB). A
// block got is the store's: valid until the clipboard is emptied or the format set again, never
// freed by the caller; a text format that was not set is made from the other when it is got.
HGLOBAL SetClipboardData(unsigned format, HGLOBAL data);
HGLOBAL GetClipboardData(unsigned format);
// The same as bytes (CF_UNICODETEXT: UTF-16 units with the terminating 0).
bool SetClipboardData(unsigned format, std::vector<std::uint8_t> data);
bool GetClipboardData(unsigned format, std::vector<std::uint8_t>& data);
// CF_UNICODETEXT as text.
bool SetClipboardText(WideStringView text);
bool GetClipboardText(WideString& text);
// Empties the formats (the opener becomes the owner).
bool EmptyClipboardFormats();

// The picture (CF_BITMAP and CF_DIB) for callers without a window (see above): setting it
// empties the store first; false while a window has the clipboard open.
bool SetClipboardPicture(graphics::Bitmap picture);
std::optional<graphics::Bitmap> GetClipboardPicture();
// Empties the store without opening it; false while a window has it open.
bool EmptyClipboardStore();

// The picture as bitmap handles: the store keeps its own copy of a bitmap (CF_BITMAP, also
// CF_DIB). Without opening the clipboard; false while a window has it open.
bool SetClipboardBitmap(HBITMAP bitmap);
// A new handle with a copy of the clipboard's picture (the caller frees it); 0 when it has none.
HBITMAP GetClipboardBitmap();
// Empties every format of the clipboard (nothing while a window has it open).
void EmptyClipboard();

}  // namespace pw
