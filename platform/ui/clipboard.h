// The clipboard inside the process: formats with their data, opened by one window at a time.
// OpenClipboard by a window fails while another has it open; EmptyClipboard makes the opener
// the owner; SetClipboardData and EmptyClipboard need the clipboard open (false otherwise,
// except EmptyClipboard of gdi.h, which callers without a window use). Bitmaps (CF_BITMAP)
// are gdi.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/ui/window_system.h"

namespace pw {

inline constexpr unsigned CF_TEXT = 1;
inline constexpr unsigned CF_UNICODETEXT = 13;

bool OpenClipboard(HWND window);
bool CloseClipboard();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// A format number for a name (from 0xC000; the same for the same name, ignoring case).
unsigned RegisterClipboardFormatW(const char16_t* name);
bool IsClipboardFormatAvailable(unsigned format);
// The data of a format as bytes (CF_UNICODETEXT: UTF-16 units with the terminating 0).
bool SetClipboardData(unsigned format, std::vector<std::uint8_t> data);
bool GetClipboardData(unsigned format, std::vector<std::uint8_t>& data);
// CF_UNICODETEXT as text.
bool SetClipboardText(WideStringView text);
bool GetClipboardText(WideString& text);
// Empties the formats (the opener becomes the owner).
bool EmptyClipboardFormats();

}  // namespace pw
