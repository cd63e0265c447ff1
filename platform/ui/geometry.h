// Points, rectangles and sizes of the window layer and the drawing (pixels; a rectangle holds
// the pixels from (left, top) up to, not including, (right, bottom)).
#pragma once

#include <cstdint>

namespace pw {

struct POINT {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};

struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RECT&, const RECT&) = default;
};

struct SIZE {
  std::int32_t cx = 0, cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

}  // namespace pw
