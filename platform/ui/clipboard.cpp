#include "platform/ui/clipboard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "graphics/bmp.h"
#include "platform/rtl/codepage.h"
#include "platform/kernel/library.h"
#include "platform/rtl/strings.h"
#include "platform/ui/gdi.h"
#include "platform/ui/windows.h"

namespace pw {

namespace {

struct Board {
  std::mutex lock;
  bool open = false;
  HWND opener = 0, owner = 0;
  // Each format's block, held by the store; Made: a text format made from the other one (or the
  // picture's CF_DIB) when it was read, dropped when the data changes.
  struct Entry {
    HGLOBAL block = nullptr;
    bool made = false;
  };
  std::map<unsigned, Entry> formats;
  std::optional<graphics::Bitmap> picture;            // CF_BITMAP and CF_DIB
  std::map<WideString, unsigned, std::less<>> names;  // upper-cased
  unsigned next = 0xC000;
};

Board& B() {
  static Board* board = new Board;
  return *board;
}

bool IsPictureFormat(unsigned format) { return format == CF_BITMAP || format == CF_DIB; }

void Release(const Board::Entry& entry) { GlobalReleaseHeld(entry.block); }

void ClearFormats(Board& b) {
  for (auto& [format, entry] : b.formats) Release(entry);
  b.formats.clear();
}

void DropMade(Board& b) {
  std::erase_if(b.formats, [](const auto& item) {
    if (!item.second.made) return false;
    Release(item.second);
    return true;
  });
}

// A held block with a copy of the bytes; nil when the memory cannot be had.
HGLOBAL HeldBlock(const void* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  if (size) {
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
  }
  GlobalHandOver(block);
  return block;
}

// The bytes of a block (a copy).
std::vector<std::uint8_t> BlockBytes(HGLOBAL block) {
  std::vector<std::uint8_t> bytes(GlobalSize(block));
  if (!bytes.empty()) {
    std::memcpy(bytes.data(), GlobalLock(block), bytes.size());
    GlobalUnlock(block);
  }
  return bytes;
}

// Only the data up to the first terminating zero unit of a text block counts.
template <class Unit>
std::basic_string<Unit> BlockText(HGLOBAL block) {
  const std::size_t size = GlobalSize(block) / sizeof(Unit);
  std::basic_string<Unit> text;
  if (size) {
    const auto* units = static_cast<const Unit*>(GlobalLock(block));
    text.assign(units, std::find(units, units + size, Unit(0)));
    GlobalUnlock(block);
  }
  return text;
}

// The other text format of a board that has only one, through the system code page, with its
// terminating zero; nil when neither is there.
HGLOBAL MakeText(Board& b, unsigned format) {
  if (format == CF_TEXT) {
    const auto unicode = b.formats.find(CF_UNICODETEXT);
    if (unicode == b.formats.end()) return nullptr;
    const std::string ansi = WideToSystemCodePage(BlockText<char16_t>(unicode->second.block));
    return HeldBlock(ansi.c_str(), ansi.size() + 1);
  }
  const auto ansi = b.formats.find(CF_TEXT);
  if (ansi == b.formats.end()) return nullptr;
  const WideString text = SystemCodePageToWide(BlockText<char>(ansi->second.block));
  return HeldBlock(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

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
  ClearFormats(b);
  b.picture.reset();
  b.owner = b.opener;
  return true;
}

bool EmptyClipboardStore() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!FreeForCallersWithoutWindow(b)) return false;
  ClearFormats(b);
  b.picture.reset();
  b.owner = 0;
  return true;
}

bool SetClipboardPicture(graphics::Bitmap picture) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!FreeForCallersWithoutWindow(b)) return false;
  ClearFormats(b);
  b.picture = std::move(picture);
  b.owner = 0;
  return true;
}

std::optional<graphics::Bitmap> GetClipboardPicture() {
  Board& b = B();
  std::lock_guard guard(b.lock);
  return b.picture;
}

HGLOBAL SetClipboardData(unsigned format, HGLOBAL data) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open || format == 0 || format == CF_BITMAP) return nullptr;  // CF_BITMAP: a handle (gdi.h)
  if (format == CF_DIB) {
    const auto bytes = BlockBytes(data);
    try {
      auto picture = graphics::ReadPackedDib(bytes);
      if (!GlobalHandOver(data)) return nullptr;
      DropMade(b);
      b.picture = std::move(picture);
    } catch (const std::exception&) {
      return nullptr;
    }
    // The store keeps the picture; the block is the system's and goes at once.
    GlobalReleaseHeld(data);
    return data;
  }
  if (!GlobalHandOver(data)) return nullptr;
  DropMade(b);
  auto& entry = b.formats[format];
  Release(entry);
  entry = {data, false};
  return data;
}

HGLOBAL GetClipboardData(unsigned format) {
  Board& b = B();
  std::lock_guard guard(b.lock);
  if (!b.open || format == CF_BITMAP) return nullptr;  // CF_BITMAP: a handle (gdi.h)
  if (format == CF_DIB && !b.picture) return nullptr;
  auto at = b.formats.find(format);
  if (at != b.formats.end()) return at->second.block;
  HGLOBAL made = nullptr;
  if (format == CF_DIB) {
    const auto bytes = graphics::WritePackedDib(*b.picture);
    made = HeldBlock(bytes.data(), bytes.size());
  } else if (format == CF_TEXT || format == CF_UNICODETEXT) {
    made = MakeText(b, format);
  }
  if (made) b.formats[format] = {made, true};
  return made;
}

bool SetClipboardData(unsigned format, std::vector<std::uint8_t> data) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
  if (!block) return false;
  if (!data.empty()) {
    std::memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
  }
  if (SetClipboardData(format, block)) return true;
  GlobalFree(block);
  return false;
}

bool GetClipboardData(unsigned format, std::vector<std::uint8_t>& data) {
  HGLOBAL block = GetClipboardData(format);
  if (!block) return false;
  data = BlockBytes(block);
  return true;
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

bool SetClipboardBitmap(HBITMAP bitmap) {
  auto b = BitmapPixels(bitmap);
  if (!b || b->empty()) return false;
  graphics::Bitmap copy;
  try {
    copy = *b;
  } catch (const std::bad_alloc&) {
    SetLastError(ENOMEM);
    return false;
  }
  return SetClipboardPicture(std::move(copy));
}

HBITMAP GetClipboardBitmap() {
  std::optional<graphics::Bitmap> copy = GetClipboardPicture();
  if (!copy) return 0;
  // A picture without pixels still comes back as a handle, as any picture does.
  return copy->empty() ? CreateBitmapHandle() : CreateBitmapFrom(std::move(*copy));
}

void EmptyClipboard() { EmptyClipboardStore(); }

}  // namespace pw
