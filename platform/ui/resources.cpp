/*
 * Looks up strings, bitmaps and cursor names in the one resource table registered for the process.
 * Each lookup loads the shared pointer once and searches linearly, the first match winning.
 * Bitmaps are turned into pixels by Draw, scaled if a size is asked for, and handed out as new GDI
 * bitmaps.
 */
#include "platform/ui/resources.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// Only the pointer is kept, so the table must outlive its use; null means no resources.
std::atomic<const ResourceTable*> gResources{nullptr};

std::vector<std::uint32_t> Draw(const BitmapResource& b) {
  if (b.pixels) return {b.pixels, b.pixels + static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height)};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height), b.fill);
  for (std::int32_t y = 0; y < b.height; ++y)
    for (std::int32_t x = 0; x < b.width; ++x) {
      // The frame wins over the diagonal: in a 4 x 4 bitmap 0,0 and 3,3 are frame, 1,1 and 2,2 are
      // mark, and 1,2 keeps the fill.
      std::uint32_t& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width) + static_cast<std::size_t>(x)];
      if (x == 0 || y == 0 || x == b.width - 1 || y == b.height - 1)
        p = b.frame;
      else if (x == y)
        p = b.mark;
    }
  return pixels;
}

}  // namespace

void RegisterModuleResources(const ResourceTable* table) { gResources.store(table); }

// On false `text` keeps its old value.
bool LoadModuleString(std::uint32_t id, WideString& text) {
  const ResourceTable* table = gResources.load();
  if (!table) return false;
  for (const auto& s : table->strings)
    if (s.id == id) {
      text = s.text;
      return true;
    }
  return false;
}

const char* FindModuleCursor(const char* name) {
  const ResourceTable* table = gResources.load();
  if (!table || !name) return nullptr;
  for (const auto& c : table->cursors)
    if (std::strcmp(c.name, name) == 0) return c.name;
  // A match returns the table's own string, not the caller's, so it stays valid as long as the
  // table does.
  return nullptr;
}

bool HasModuleBitmap(const char* name) {
  const ResourceTable* table = gResources.load();
  if (!table || !name) return false;
  for (const auto& b : table->bitmaps)
    if (std::strcmp(b.name, name) == 0) return true;
  return false;
}

HBITMAP LoadModuleBitmap(const char* name) { return LoadModuleBitmap(name, 0, 0); }

HBITMAP LoadModuleBitmap(const char* name, std::int32_t width, std::int32_t height) {
  const ResourceTable* table = gResources.load();
  if (table && name)
    for (const auto& b : table->bitmaps)
      if (std::strcmp(b.name, name) == 0) {
        // One size of zero or less is enough to get the resource's own size; the other is then
        // ignored.
        if (width <= 0 || height <= 0 || (width == b.width && height == b.height))
          return CreateBitmapOfSize(b.width, b.height, Draw(b));
        const auto source = Draw(b);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (std::int32_t y = 0; y < height; ++y)
          for (std::int32_t x = 0; x < width; ++x) {
            // Multiplying in 64 bits avoids overflow, and rounding down keeps the index below the
            // source size: from 4 columns to 8, x 5 reads column 2 and x 7 column 3.
            const auto sx = static_cast<std::size_t>(static_cast<std::int64_t>(x) * b.width / width);
            const auto sy = static_cast<std::size_t>(static_cast<std::int64_t>(y) * b.height / height);
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                source[sy * static_cast<std::size_t>(b.width) + sx];
          }
        return CreateBitmapOfSize(width, height, pixels);
      }
  // Reached with no table, a null name or no match.
  throw EOSError(u"System Error.  Code: " + IntToWide(ENOENT) + u".\nThe bitmap resource \"" +
                     Utf8ToWide(name ? name : "") + u"\" cannot be found in the module.",
                 ENOENT);
}

}  // namespace pw
