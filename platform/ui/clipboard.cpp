#include "platform/ui/clipboard.h"

#include <cstring>
#include <map>
#include <mutex>

#include "graphics/bmp.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"
#include "platform/ui/message_layer.h"

namespace pw {

namespace {

struct Board {
  std::mutex lock;
  bool open = false;
  HWND opener = 0, owner = 0;
  std::map<unsigned, std::vector<std::uint8_t>> formats;
  std::optional<graphics::Bitmap> picture;            // CF_BITMAP and CF_DIB
  std::map<WideString, unsigned, std::less<>> names;  // upper-cased
  unsigned next = 0xC000;
};

Board& B() {
  static Board* board = new Board;
  return *board;
}

bool IsPictureFormat(unsigned format) { return format == CF_BITMAP || format == CF_DIB; }

// Callers without a window may change the store unless a window has it open.
bool FreeForCallersWithoutWindow(const Board& b) { return !b.open || b.opener == 0; }

}  // namespace

bool OpenClipboard(HWND window) {
  if (window && !IsMessageWindow(window)) return false;
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (b.open && b.opener != window) return false;
  b.open = true;
  b.opener = window;
  return true;
}

bool CloseClipboard() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open) return false;
  b.open = false;
  b.opener = 0;
  return true;
}

HWND GetClipboardOwner() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  return b.owner;
}

HWND GetOpenClipboardWindow() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  return b.open ? b.opener : 0;
}

unsigned RegisterClipboardFormatW(const char16_t* name) {
  if (!name || !*name) return 0;
  WideString key(name);
  for (auto& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  Board& b = B();
  std::lock_guard guard(b.lock);
  auto [at, added] = b.names.emplace(std::move(key), b.next);
  if (added) ++b.next;
  return at->second;
}

bool IsClipboardFormatAvailable(unsigned format) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (IsPictureFormat(format)) return b.picture.has_value();
  // Each text format stands in for the other.
  if (format == CF_TEXT || format == CF_UNICODETEXT)
    return b.formats.contains(CF_TEXT) || b.formats.contains(CF_UNICODETEXT);
  return b.formats.contains(format);
}

bool EmptyClipboardFormats() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open) return false;
  b.formats.clear();
  b.picture.reset();
  b.owner = b.opener;
  return true;
}

bool EmptyClipboardStore() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!FreeForCallersWithoutWindow(b)) return false;
  b.formats.clear();
  b.picture.reset();
  b.owner = 0;
  return true;
}

bool SetClipboardPicture(graphics::Bitmap picture) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!FreeForCallersWithoutWindow(b)) return false;
  b.formats.clear();
  b.picture = std::move(picture);
  b.owner = 0;
  return true;
}

std::optional<graphics::Bitmap> GetClipboardPicture() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  return b.picture;
}

bool SetClipboardData(unsigned format, std::vector<std::uint8_t> data) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open || format == 0 || format == CF_BITMAP) return false;  // CF_BITMAP: a handle (gdi.h)
  if (format == CF_DIB) {
    try {
      b.picture = graphics::ReadPackedDib(data);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  b.formats[format] = std::move(data);
  return true;
}

bool GetClipboardData(unsigned format, std::vector<std::uint8_t>& data) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open) return false;
  if (IsPictureFormat(format)) {
    if (format != CF_DIB || !b.picture) return false;  // CF_BITMAP: a handle (gdi.h)
    data = graphics::WritePackedDib(*b.picture);
    return true;
  }
  auto at = b.formats.find(format);
  if (at != b.formats.end()) {
    data = at->second;
    return true;
  }
  // The text in the other form, through the system code page, with its terminating zero.
  if (format == CF_TEXT) {
    const auto unicode = b.formats.find(CF_UNICODETEXT);
    if (unicode == b.formats.end()) return false;
    WideString text(unicode->second.size() / 2, u'\0');
    std::memcpy(text.data(), unicode->second.data(), text.size() * 2);
    if (auto end = text.find(u'\0'); end != WideString::npos) text.resize(end);
    const std::string ansi = WideToSystemCodePage(text);
    data.assign(ansi.begin(), ansi.end());
    data.push_back(0);
    return true;
  }
  if (format == CF_UNICODETEXT) {
    const auto ansi = b.formats.find(CF_TEXT);
    if (ansi == b.formats.end()) return false;
    std::string bytes(ansi->second.begin(), ansi->second.end());
    if (auto end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
    const WideString text = SystemCodePageToWide(bytes);
    data.assign((text.size() + 1) * 2, 0);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return true;
  }
  return false;
}

bool SetClipboardText(WideStringView text) {
  std::vector<std::uint8_t> bytes((text.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return SetClipboardData(CF_UNICODETEXT, std::move(bytes));
}

bool GetClipboardText(WideString& text) {
  std::vector<std::uint8_t> bytes;
  if (!GetClipboardData(CF_UNICODETEXT, bytes)) return false;
  text.assign(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  if (auto end = text.find(u'\0'); end != WideString::npos) text.resize(end);
  return true;
}

}  // namespace pw
