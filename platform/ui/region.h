// A region of pixels on pixman's regions: rectangles in bands, for clips and the windows'
// update regions. A value type (copies are deep); every operation keeps the bands canonical,
// so two regions of the same pixels compare equal.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/canvas.h"
#include "platform/ui/geometry.h"

namespace pw::ui {

class Region {
 public:
  Region() { pixman_region32_init(&r_); }
  explicit Region(const RECT& rect) {
    if (rect.Empty()) pixman_region32_init(&r_);
    else
      pixman_region32_init_rect(&r_, rect.left, rect.top, static_cast<unsigned>(rect.Width()),
                                static_cast<unsigned>(rect.Height()));
  }
  ~Region() { pixman_region32_fini(&r_); }
  Region(const Region& other) {
    pixman_region32_init(&r_);
    pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&other.r_));
  }
  Region& operator=(const Region& other) {
    if (this != &other) pixman_region32_copy(&r_, const_cast<pixman_region32_t*>(&other.r_));
    return *this;
  }
  // A move takes the other's rectangles (pixman's regions hold no pointers to themselves).
  Region(Region&& other) noexcept : r_(other.r_) { pixman_region32_init(&other.r_); }
  Region& operator=(Region&& other) noexcept {
    if (this != &other) {
      pixman_region32_fini(&r_);
      r_ = other.r_;
      pixman_region32_init(&other.r_);
    }
    return *this;
  }

  bool Empty() const { return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&r_)); }
  std::size_t Count() const { return static_cast<std::size_t>(pixman_region32_n_rects(Raw())); }
  RECT Extents() const {
    const pixman_box32_t* e = pixman_region32_extents(Raw());
    return Empty() ? RECT{} : RECT{e->x1, e->y1, e->x2, e->y2};
  }
  bool Contains(std::int32_t x, std::int32_t y) const {
    return pixman_region32_contains_point(Raw(), x, y, nullptr) != 0;
  }
  // Whether the whole rectangle lies inside.
  bool ContainsRect(const RECT& rect) const {
    if (rect.Empty()) return true;
    pixman_box32_t box{rect.left, rect.top, rect.right, rect.bottom};
    return pixman_region32_contains_rectangle(Raw(), &box) == PIXMAN_REGION_IN;
  }
  // The rectangles, as the canvas takes them (the same layout as pixman's boxes).
  std::span<const graphics::Box> Boxes() const {
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(Raw(), &n);
    static_assert(sizeof(pixman_box32_t) == sizeof(graphics::Box));
    return {reinterpret_cast<const graphics::Box*>(boxes), static_cast<std::size_t>(n)};
  }

  void Clear() { pixman_region32_clear(&r_); }
  void Set(const RECT& rect) { *this = Region(rect); }
  void Union(const Region& other) { pixman_region32_union(&r_, &r_, other.Raw()); }
  void Union(const RECT& rect) {
    if (!rect.Empty())
      pixman_region32_union_rect(&r_, &r_, rect.left, rect.top, static_cast<unsigned>(rect.Width()),
                                 static_cast<unsigned>(rect.Height()));
  }
  void Intersect(const Region& other) { pixman_region32_intersect(&r_, &r_, other.Raw()); }
  void Intersect(const RECT& rect) { Intersect(Region(rect)); }
  void Subtract(const Region& other) { pixman_region32_subtract(&r_, &r_, other.Raw()); }
  void Subtract(const RECT& rect) { Subtract(Region(rect)); }
  void Xor(const Region& other) {
    Region both(*this);
    both.Intersect(other);
    Union(other);
    Subtract(both);
  }
  void Offset(std::int32_t dx, std::int32_t dy) { pixman_region32_translate(&r_, dx, dy); }
  friend bool operator==(const Region& a, const Region& b) { return pixman_region32_equal(a.Raw(), b.Raw()) != 0; }

  pixman_region32_t* Raw() const { return const_cast<pixman_region32_t*>(&r_); }

 private:
  pixman_region32_t r_;
};

}  // namespace pw::ui
