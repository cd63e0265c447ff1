// The drawing state of device contexts: fonts, pens, brushes, colours, clips, text through
// cairo, exact geometry through graphics::Canvas, and the recording tap.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "graphics/canvas.h"
#include "platform/kernel/library.h"
#include "platform/rtl/strings.h"
#include "platform/ui/colors.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/text_measure.h"

namespace pw {

namespace {

using gdi_internal::DcState;

// ---- Fonts: one cairo scaled font and one glyph table per face, size and style ------------

struct Glyph {
  std::uint32_t index = 0;
  std::int32_t advance = 0;
  // The ink around the glyph's origin on the baseline (y down), with a pixel for the
  // antialiasing; empty glyphs have left >= right.
  std::int16_t inkLeft = 0, inkRight = 0, inkTop = 0, inkBottom = 0;
};

struct GlyphPage {
  std::array<Glyph, 256> glyphs;
};

class FontFace {
 public:
  explicit FontFace(const ui::FontSpec& spec) : measured_(spec) { Open(); }
  // A fallback face: a file at a pixel size.
  FontFace(const std::string& file, std::int32_t pixels) : measured_(file, pixels) { Open(); }

 private:
  void Open() {
    if (FT_Init_FreeType(&library_) != 0) throw ui::FontError("the font engine does not start");
    if (FT_New_Face(library_, measured_.File().c_str(), 0, &face_) != 0) {
      FT_Done_FreeType(library_);
      throw ui::FontError("the font file " + measured_.File() + " does not load");
    }
    const double scale = static_cast<double>(measured_.PixelSize()) / face_->units_per_EM;
    underlineThickness_ = std::max(1, static_cast<std::int32_t>(std::lround(face_->underline_thickness * scale)));
    underlinePosition_ = std::max(1, static_cast<std::int32_t>(std::lround(-face_->underline_position * scale)));
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
      strikeThickness_ = std::max(1, static_cast<std::int32_t>(std::lround(os2->yStrikeoutSize * scale)));
      strikePosition_ = static_cast<std::int32_t>(std::lround(os2->yStrikeoutPosition * scale));
    } else {
      strikeThickness_ = underlineThickness_;
      strikePosition_ = measured_.Ascent() / 3;
    }
    cairo_ = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_DEFAULT);
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, measured_.PixelSize(), measured_.PixelSize());
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_DEFAULT);
    scaled_ = cairo_scaled_font_create(cairo_, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    for (auto& p : pages_) p.store(nullptr, std::memory_order_relaxed);
  }

 public:
  ~FontFace() {
    for (auto& p : pages_) delete p.load();
    cairo_scaled_font_destroy(scaled_);
    cairo_font_face_destroy(cairo_);
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const ui::MeasuredFont& Measured() const { return measured_; }
  cairo_scaled_font_t* Scaled() const { return scaled_; }
  std::int32_t UnderlinePosition() const { return underlinePosition_; }
  std::int32_t UnderlineThickness() const { return underlineThickness_; }
  std::int32_t StrikePosition() const { return strikePosition_; }
  std::int32_t StrikeThickness() const { return strikeThickness_; }

  // The glyph of a code point (0: none), outside the cached pages.
  std::uint32_t IndexOf(char32_t c) {
    std::lock_guard guard(lock_);
    FT_Face face = cairo_ft_scaled_font_lock_face(scaled_);
    const std::uint32_t index = face ? FT_Get_Char_Index(face, c) : 0;
    if (face) cairo_ft_scaled_font_unlock_face(scaled_);
    return index;
  }

  const Glyph& Of(char16_t c) {
    GlyphPage* page = pages_[c >> 8].load(std::memory_order_acquire);
    if (!page) page = Fill(c >> 8);
    return page->glyphs[c & 0xFF];
  }

 private:
  GlyphPage* Fill(unsigned high) {
    std::lock_guard guard(lock_);
    if (GlyphPage* done = pages_[high].load(std::memory_order_acquire)) return done;
    auto page = std::make_unique<GlyphPage>();
    FT_Face face = cairo_ft_scaled_font_lock_face(scaled_);
    for (unsigned low = 0; low < 256; ++low) {
      const auto c = static_cast<char16_t>(high << 8 | low);
      Glyph& g = page->glyphs[low];
      g.advance = measured_.CharWidth(c);
      g.index = face ? FT_Get_Char_Index(face, c) : 0;
      if (face && FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) == 0) {
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        if (m.width > 0 && m.height > 0) {
          g.inkLeft = static_cast<std::int16_t>((m.horiBearingX >> 6) - 1);
          g.inkRight = static_cast<std::int16_t>(((m.horiBearingX + m.width + 63) >> 6) + 1);
          g.inkTop = static_cast<std::int16_t>(-((m.horiBearingY + 63) >> 6) - 1);
          g.inkBottom = static_cast<std::int16_t>(((m.height - m.horiBearingY + 63) >> 6) + 1);
        }
      }
    }
    if (face) cairo_ft_scaled_font_unlock_face(scaled_);
    GlyphPage* raw = page.release();
    pages_[high].store(raw, std::memory_order_release);
    return raw;
  }

  ui::MeasuredFont measured_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  cairo_font_face_t* cairo_ = nullptr;
  cairo_scaled_font_t* scaled_ = nullptr;
  std::int32_t underlinePosition_ = 1, underlineThickness_ = 1, strikePosition_ = 0, strikeThickness_ = 1;
  std::mutex lock_;
  std::array<std::atomic<GlyphPage*>, 256> pages_;
};

// Faces by file and pixel size, kept for the life of the process (a handful per program).
std::shared_ptr<FontFace> FaceFor(const LOGFONTW& font) {
  static std::mutex lock;
  static auto* faces = new std::map<std::tuple<std::string, std::int32_t, bool, bool>, std::shared_ptr<FontFace>>;
  ui::FontSpec spec;
  spec.Name = font.faceName;
  spec.Size = std::clamp(font.points, 1, 1536);
  spec.Bold = font.bold;
  spec.Italic = font.italic;
  const std::string file = ui::FontFileFor(spec);
  const std::int32_t pixels = static_cast<std::int32_t>(std::lround(spec.Size * 96.0 / 72.0));
  std::lock_guard guard(lock);
  auto& slot = (*faces)[{file, pixels, spec.Bold, spec.Italic}];
  if (!slot) slot = std::make_shared<FontFace>(spec);
  return slot;
}

// The fallback face for a code point at a pixel size (nil: none has it), kept for the life of
// the process.
FontFace* FallbackFaceFor(char32_t c, std::int32_t pixels) {
  const std::string file = ui::FallbackFontFile(c);
  if (file.empty()) return nullptr;
  static std::mutex lock;
  static auto* faces = new std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<FontFace>>;
  std::lock_guard guard(lock);
  auto& slot = (*faces)[{file, pixels}];
  if (!slot) {
    try {
      slot = std::make_unique<FontFace>(file, pixels);
    } catch (const ui::FontError&) {
      return nullptr;
    }
  }
  return slot.get();
}

struct FontObject {
  LOGFONTW description;
  std::shared_ptr<FontFace> face;
};
struct PenObject {
  std::int32_t style = PS_SOLID;
  COLORREF color = 0;
};
struct BrushObject {
  bool null = false;
  COLORREF color = 0xFFFFFF;
};
struct RegionObject {
  ui::Region region;
};

// ---- Cairo surfaces over bitmaps, kept while the bitmaps' memory stays the same ----------

struct Surface {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  const void* data = nullptr;
  std::int32_t width = 0, height = 0;
  std::size_t stride = 0;
  bool alpha = false;
  std::uint64_t clipStamp = 0;   // the clip last set on cr
  COLORREF color = CLR_INVALID;  // the source colour last set
  cairo_scaled_font_t* font = nullptr;
  ~Surface() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

bool Direct32(const graphics::Bitmap& b) {
  return b.format().bitCount == 32 && b.format().compression == graphics::Compression::Rgb;
}

bool Matches(const Surface& s, const graphics::Bitmap& b) {
  return s.data == b.Bytes().data() && s.width == b.width() && s.height == b.height() && s.stride == b.stride() &&
         s.alpha == b.HasAlpha();
}

// The surface over a 32-bit bitmap's own memory: one per bitmap, found again by the memory it
// covers (a few recent ones are kept).
std::shared_ptr<Surface> SurfaceFor(graphics::Bitmap& b) {
  static std::mutex lock;
  static auto* recent = new std::list<std::pair<const graphics::Bitmap*, std::shared_ptr<Surface>>>;
  std::lock_guard guard(lock);
  for (auto at = recent->begin(); at != recent->end(); ++at) {
    if (at->first == &b && Matches(*at->second, b)) {
      recent->splice(recent->begin(), *recent, at);
      return recent->front().second;
    }
  }
  auto s = std::make_shared<Surface>();
  s->data = b.Bytes().data();
  s->width = b.width();
  s->height = b.height();
  s->stride = b.stride();
  s->alpha = b.HasAlpha();
  s->surface =
      cairo_image_surface_create_for_data(b.Bytes().data(), s->alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                          b.width(), b.height(), static_cast<int>(b.stride()));
  s->cr = cairo_create(s->surface);
  recent->emplace_front(&b, s);
  if (recent->size() > 32) recent->pop_back();
  return s;
}

std::atomic<std::uint64_t> g_clipStamp{1};

}  // namespace

// ---- The state of a context ----------------------------------------------------------------

namespace gdi_internal {

struct DcState {
  std::shared_ptr<graphics::Bitmap> bitmap;
  POINT corner;
  std::optional<ui::Region> visible;
  POINT viewport;
  std::optional<ui::Region> clip;  // the context's own, device coordinates

  bool clipDirty = true;
  bool clipWhole = true;
  ui::Region effective;
  std::uint64_t clipStamp = 0;

  HFONT font = 0;
  std::shared_ptr<FontObject> fontObject;
  HPEN pen = 0;
  PenObject penObject;
  HBRUSH brush = 0;
  BrushObject brushObject;
  COLORREF text = 0, background = 0xFFFFFF;
  std::int32_t bkMode = OPAQUE, rop = R2_COPYPEN;
  POINT position;
  DrawingRecorder recorder;

  std::shared_ptr<Surface> surface;
  // Text waiting to be drawn: glyphs of one font, colour and clip.
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_glyph_t> scratch;  // one call's glyphs
  FontFace* pendingFace = nullptr;
  COLORREF pendingColor = 0;
  RECT pendingInk;  // bitmap coordinates
  bool pending = false;
};

}  // namespace gdi_internal

namespace {

std::mutex g_pendingLock;
// The contexts with text waiting (a handful at most; kept without allocating per run).
std::vector<DcState*> g_pendingSet;
std::atomic<int> g_pendingCount{0};

std::shared_ptr<FontObject> DefaultFont() {
  static std::shared_ptr<FontObject> font = [] {
    auto f = std::make_shared<FontObject>();
    f->description = LOGFONTW{};
    try {
      f->face = FaceFor(f->description);
    } catch (const ui::FontError&) {
    }
    return f;
  }();
  return font;
}

// Stock numbers -> objects.
struct Stock {
  std::int32_t type = 0;
  std::shared_ptr<void> payload;
};
const std::array<Stock, 32>& Stocks() {
  static const std::array<Stock, 32> stocks = [] {
    std::array<Stock, 32> s;
    s[WHITE_BRUSH] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, 0xFFFFFF})};
    s[1] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, 0xC0C0C0})};  // light grey
    s[2] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, 0x808080})};  // grey
    s[3] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, 0x404040})};  // dark grey
    s[BLACK_BRUSH] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, 0})};
    s[NULL_BRUSH] = {OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{true, 0})};
    s[WHITE_PEN] = {OBJ_PEN, std::make_shared<PenObject>(PenObject{PS_SOLID, 0xFFFFFF})};
    s[BLACK_PEN] = {OBJ_PEN, std::make_shared<PenObject>(PenObject{PS_SOLID, 0})};
    s[NULL_PEN] = {OBJ_PEN, std::make_shared<PenObject>(PenObject{PS_NULL, 0})};
    s[DEFAULT_GUI_FONT] = {OBJ_FONT, DefaultFont()};
    return s;
  }();
  return stocks;
}

std::string Hex(COLORREF c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%06X", ColorRefToArgb(c) & 0xFFFFFFu);
  return buffer;
}

std::string Quoted(const char16_t* text, std::int32_t count) {
  std::string out = "\"";
  for (char ch : WideToUtf8(WideStringView(text, static_cast<std::size_t>(count)))) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// The line is built only when a recorder listens.
template <class Line>
void Record(DcState& s, Line&& line) {
  if (s.recorder) s.recorder(line());
}

std::string Numbers(std::initializer_list<std::int64_t> values) {
  std::string out;
  for (auto v : values) {
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

FontFace* FaceOf(DcState& s) {
  if (!s.fontObject) s.fontObject = DefaultFont();
  return s.fontObject->face.get();
}

void ApplyClip(DcState& s, Surface& surface) {
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(s, whole);
  if (surface.clipStamp == s.clipStamp) return;
  cairo_reset_clip(surface.cr);
  if (!whole) {
    cairo_new_path(surface.cr);
    for (const graphics::Box& b : clip.Boxes()) cairo_rectangle(surface.cr, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
    cairo_clip(surface.cr);
  }
  surface.clipStamp = s.clipStamp;
}

void DrawGlyphs(DcState& s, FontFace& face, COLORREF color, const cairo_glyph_t* glyphs, std::size_t count) {
  if (!s.bitmap || !Direct32(*s.bitmap) || count == 0) return;
  if (!s.surface || !Matches(*s.surface, *s.bitmap)) s.surface = SurfaceFor(*s.bitmap);
  Surface& surface = *s.surface;
  ApplyClip(s, surface);
  if (surface.color != color) {
    cairo_set_source_rgb(surface.cr, (color & 0xFF) / 255.0, (color >> 8 & 0xFF) / 255.0, (color >> 16 & 0xFF) / 255.0);
    surface.color = color;
  }
  if (surface.font != face.Scaled()) {
    cairo_set_scaled_font(surface.cr, face.Scaled());
    surface.font = face.Scaled();
  }
  cairo_show_glyphs(surface.cr, glyphs, static_cast<int>(count));
}

void FlushOwn(DcState& s) {
  if (!s.pending) return;
  DrawGlyphs(s, *s.pendingFace, s.pendingColor, s.glyphs.data(), s.glyphs.size());
  s.glyphs.clear();
  s.pending = false;
  std::lock_guard guard(g_pendingLock);
  auto at = std::find(g_pendingSet.begin(), g_pendingSet.end(), &s);
  if (at != g_pendingSet.end()) {
    *at = g_pendingSet.back();
    g_pendingSet.pop_back();
  }
  g_pendingCount.fetch_sub(1, std::memory_order_release);
}

// Before a context draws: the text other contexts still hold goes first.
void FlushOthers(DcState& self) {
  const int waiting = g_pendingCount.load(std::memory_order_acquire);
  if (waiting == 0 || (waiting == 1 && self.pending)) return;
  std::vector<DcState*> others;
  {
    std::lock_guard guard(g_pendingLock);
    for (DcState* s : g_pendingSet)
      if (s != &self) others.push_back(s);
  }
  for (DcState* s : others) FlushOwn(*s);
}

// Before anything but text is drawn.
void BeforeDrawing(DcState& s) {
  FlushOthers(s);
  FlushOwn(s);
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A canvas over the context's bitmap with its clip; nil when it has no 32-bit pixels.
struct Painter {
  std::optional<graphics::Canvas> canvas;
  POINT offset;
  explicit Painter(DcState& s) {
    if (!s.bitmap || !Direct32(*s.bitmap)) return;
    canvas.emplace(*s.bitmap);
    bool whole = true;
    const ui::Region& clip = gdi_internal::DcClip(s, whole);
    if (!whole) {
      auto boxes = clip.Boxes();
      canvas->SetClip(boxes.data(), boxes.size());
    }
    offset = gdi_internal::DcOffset(s);
  }
};

void FillDevice(DcState& s, Painter& p, RECT r, COLORREF color) {
  if (!p.canvas || r.Empty()) return;
  if (s.pending && Overlap(r, s.pendingInk)) FlushOwn(s);
  p.canvas->SetBrushColor(ColorRefToArgb(color));
  p.canvas->FillRect(r.left, r.top, r.right, r.bottom);
}

// Coordinates may lie anywhere in 32 bits: the sum is kept inside them.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, INT32_MIN, INT32_MAX));
}

RECT Shifted(const RECT& r, POINT by) {
  return {Add(r.left, by.x), Add(r.top, by.y), Add(r.right, by.x), Add(r.bottom, by.y)};
}

template <class T>
T* Payload(HGDIOBJ handle, std::int32_t type) {
  return static_cast<T*>(gdi_internal::PayloadOf(handle, type).get());
}

}  // namespace

namespace gdi_internal {

std::shared_ptr<DcState> NewDcState() { return std::make_shared<DcState>(); }

void SetDcTarget(DcState& dc, std::shared_ptr<graphics::Bitmap> bitmap, POINT corner,
                 std::optional<ui::Region> visible) {
  FlushOwn(dc);
  if (dc.bitmap != bitmap) dc.surface.reset();
  dc.bitmap = std::move(bitmap);
  dc.corner = corner;
  dc.visible = std::move(visible);
  dc.clipDirty = true;
}

const std::shared_ptr<graphics::Bitmap>& DcBitmap(const DcState& dc) { return dc.bitmap; }

void ResetDcState(DcState& dc) {
  FlushOwn(dc);
  dc.viewport = {};
  dc.clip.reset();
  dc.clipDirty = true;
  dc.font = dc.pen = dc.brush = 0;
  dc.fontObject.reset();
  dc.penObject = {};
  dc.brushObject = {};
  dc.text = 0;
  dc.background = 0xFFFFFF;
  dc.bkMode = OPAQUE;
  dc.rop = R2_COPYPEN;
  dc.position = {};
  dc.recorder = nullptr;
}

POINT DcOffset(const DcState& dc) { return {Add(dc.corner.x, dc.viewport.x), Add(dc.corner.y, dc.viewport.y)}; }

void FlushDc(DcState& dc) { FlushOwn(dc); }

void FlushAllText() {
  if (g_pendingCount.load(std::memory_order_acquire) == 0) return;
  std::vector<DcState*> all;
  {
    std::lock_guard guard(g_pendingLock);
    all.assign(g_pendingSet.begin(), g_pendingSet.end());
  }
  for (DcState* s : all) FlushOwn(*s);
}

void RecordLine(DcState& dc, const std::string& line) {
  if (dc.recorder) dc.recorder(line);
}

HGDIOBJ SelectDrawingObject(DcState& dc, std::int32_t type, HGDIOBJ handle, const std::shared_ptr<void>& payload) {
  HGDIOBJ previous = 0;
  switch (type) {
    case OBJ_FONT: {
      previous = dc.font ? dc.font : GetStockObject(DEFAULT_GUI_FONT);
      dc.font = handle;
      dc.fontObject = std::static_pointer_cast<FontObject>(payload);
      const LOGFONTW& f = dc.fontObject->description;
      Record(dc, [&] {
        return std::string("font " + Quoted(f.faceName.data(), static_cast<std::int32_t>(f.faceName.size())) + " " +
                           std::to_string(f.points) + (f.bold ? " b" : "") + (f.italic ? " i" : "") +
                           (f.underline ? " u" : "") + (f.strikeOut ? " s" : ""));
      });
      break;
    }
    case OBJ_PEN: {
      previous = dc.pen ? dc.pen : GetStockObject(BLACK_PEN);
      dc.pen = handle;
      dc.penObject = *static_cast<PenObject*>(payload.get());
      const char* style = dc.penObject.style == PS_DOT ? "dot" : dc.penObject.style == PS_NULL ? "null" : "solid";
      Record(dc, [&] { return std::string(std::string("pen ") + style + " " + Hex(dc.penObject.color)); });
      break;
    }
    case OBJ_BRUSH: {
      previous = dc.brush ? dc.brush : GetStockObject(WHITE_BRUSH);
      dc.brush = handle;
      dc.brushObject = *static_cast<BrushObject*>(payload.get());
      Record(dc, [&] {
        return std::string(dc.brushObject.null ? std::string("brush null") : "brush " + Hex(dc.brushObject.color));
      });
      break;
    }
    default: break;
  }
  return previous;
}

const ui::Region& DcClip(DcState& dc, bool& whole) {
  if (dc.clipDirty) {
    dc.clipDirty = false;
    dc.clipStamp = g_clipStamp.fetch_add(1, std::memory_order_relaxed);
    if (!dc.visible && !dc.clip) {
      dc.clipWhole = true;
      dc.effective.Clear();
    } else {
      dc.clipWhole = false;
      if (dc.visible) {
        dc.effective = *dc.visible;
      } else {
        dc.effective.Set(dc.bitmap ? RECT{0, 0, dc.bitmap->width(), dc.bitmap->height()} : RECT{});
      }
      if (dc.clip) {
        ui::Region own = *dc.clip;
        own.Offset(dc.corner.x, dc.corner.y);
        dc.effective.Intersect(own);
      }
      // A clip that leaves the whole bitmap is no clip (the fast paths of the canvas and cairo).
      if (dc.bitmap && dc.effective.Count() == 1 &&
          dc.effective.ContainsRect({0, 0, dc.bitmap->width(), dc.bitmap->height()})) {
        dc.clipWhole = true;
        dc.effective.Clear();
      }
    }
  }
  whole = dc.clipWhole;
  return dc.effective;
}

std::shared_ptr<void> StockPayload(std::int32_t which, std::int32_t type) {
  if (which < 0 || which >= 32) return nullptr;
  const Stock& s = Stocks()[static_cast<std::size_t>(which)];
  if (!s.payload || (type != 0 && s.type != type)) return nullptr;
  return s.payload;
}

std::int32_t StockType(std::int32_t which) {
  if (which < 0 || which >= 32) return 0;
  return Stocks()[static_cast<std::size_t>(which)].type;
}

}  // namespace gdi_internal

// ---- Objects -------------------------------------------------------------------------------

HFONT CreateFontIndirectW(const LOGFONTW& font) {
  auto object = std::make_shared<FontObject>();
  object->description = font;
  try {
    object->face = FaceFor(font);
  } catch (const ui::FontError&) {
    SetLastError(ENOENT);
    return 0;
  }
  return gdi_internal::AddPayload(OBJ_FONT, std::move(object));
}

bool GetFontDescription(HFONT font, LOGFONTW& out) {
  auto* f = Payload<FontObject>(font, OBJ_FONT);
  if (!f) return false;
  out = f->description;
  return true;
}

HPEN CreatePen(std::int32_t style, std::int32_t, COLORREF color) {
  if (style != PS_SOLID && style != PS_DOT && style != PS_NULL) style = PS_SOLID;
  return gdi_internal::AddPayload(OBJ_PEN, std::make_shared<PenObject>(PenObject{style, color & 0xFFFFFF}));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return gdi_internal::AddPayload(OBJ_BRUSH, std::make_shared<BrushObject>(BrushObject{false, color & 0xFFFFFF}));
}

HGDIOBJ GetCurrentObject(HDC dc, std::int32_t type) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return 0;
  switch (type) {
    case OBJ_FONT: return s->font ? s->font : GetStockObject(DEFAULT_GUI_FONT);
    case OBJ_PEN: return s->pen ? s->pen : GetStockObject(BLACK_PEN);
    case OBJ_BRUSH: return s->brush ? s->brush : GetStockObject(WHITE_BRUSH);
    default: return 0;
  }
}

// ---- Colours and modes -----------------------------------------------------------------------

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return CLR_INVALID;
  color = ui::ColorToRGB(color);
  if (s->text != color) Record(*s, [&] { return std::string("textcolor " + Hex(color)); });
  return std::exchange(s->text, color);
}
COLORREF GetTextColor(HDC dc) {
  DcState* s = gdi_internal::StateOf(dc);
  return s ? s->text : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return CLR_INVALID;
  color = ui::ColorToRGB(color);
  if (s->background != color) Record(*s, [&] { return std::string("bkcolor " + Hex(color)); });
  return std::exchange(s->background, color);
}
COLORREF GetBkColor(HDC dc) {
  DcState* s = gdi_internal::StateOf(dc);
  return s ? s->background : CLR_INVALID;
}
std::int32_t SetBkMode(HDC dc, std::int32_t mode) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  if (s->bkMode != mode)
    Record(*s, [&] { return std::string(mode == TRANSPARENT ? "bkmode transparent" : "bkmode opaque"); });
  return std::exchange(s->bkMode, mode);
}
std::int32_t GetBkMode(HDC dc) {
  DcState* s = gdi_internal::StateOf(dc);
  return s ? s->bkMode : 0;
}
std::int32_t SetROP2(HDC dc, std::int32_t mode) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s || (mode != R2_NOT && mode != R2_COPYPEN)) return 0;
  if (s->rop != mode) Record(*s, [&] { return std::string(mode == R2_NOT ? "rop not" : "rop copy"); });
  return std::exchange(s->rop, mode);
}
std::int32_t GetROP2(HDC dc) {
  DcState* s = gdi_internal::StateOf(dc);
  return s ? s->rop : 0;
}

// ---- Text ------------------------------------------------------------------------------------

bool GetTextMetricsW(HDC dc, TEXTMETRICW& out) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  FontFace* face = FaceOf(*s);
  if (!face) return false;
  const ui::MeasuredFont& m = face->Measured();
  out.tmHeight = m.Height();
  out.tmAscent = m.Ascent();
  out.tmDescent = m.Height() - m.Ascent();
  out.tmAveCharWidth = m.AverageCharWidth();
  out.tmMaxCharWidth = m.CharWidth(u'W');
  return true;
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, std::int32_t count, SIZE& out) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s || count < 0 || (count > 0 && !text)) return false;
  FontFace* face = FaceOf(*s);
  if (!face) return false;
  std::int64_t width = 0;
  for (std::int32_t i = 0; i < count; ++i) width += face->Of(text[i]).advance;
  out.cx = static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX));
  out.cy = face->Measured().Height();
  return true;
}

bool TextOutW(HDC dc, std::int32_t x, std::int32_t y, const char16_t* text, std::int32_t count) {
  return ExtTextOutW(dc, x, y, 0, nullptr, text, count, nullptr);
}

bool ExtTextOutW(HDC dc, std::int32_t x, std::int32_t y, std::uint32_t options, const RECT* rect, const char16_t* text,
                 std::int32_t count, const std::int32_t* dx) {
  DcState* sp = gdi_internal::StateOf(dc);
  if (!sp || count < 0 || (count > 0 && !text)) return false;
  DcState& s = *sp;
  if (s.recorder) {
    std::string line = "text " + Numbers({x, y}) + " " + Quoted(text, count);
    if (options & ETO_OPAQUE) line += " opaque";
    if (options & ETO_CLIPPED) line += " clipped";
    if (rect) line += " " + Numbers({rect->left, rect->top, rect->right, rect->bottom});
    Record(s, [&] { return std::string(line); });
  }
  if (!s.bitmap) return true;  // the screen: nothing to draw on
  if (!Direct32(*s.bitmap)) return false;
  FontFace* face = FaceOf(s);
  if (!face) return false;
  FlushOthers(s);
  Painter painter(s);
  const POINT o = painter.offset;
  const ui::MeasuredFont& m = face->Measured();
  const std::int64_t left = std::int64_t{x} + o.x, top = std::int64_t{y} + o.y;
  const std::int64_t baseline = top + m.Ascent();
  // A call far outside 32 bits draws nothing.
  if (left < INT32_MIN / 2 || left > INT32_MAX / 2 || top < INT32_MIN / 2 || top > INT32_MAX / 2) return true;

  std::optional<RECT> device;
  if (rect) device = Shifted(*rect, o);
  if ((options & ETO_OPAQUE) && device) FillDevice(s, painter, *device, s.background);

  // The glyphs, their advances and ink.
  std::vector<cairo_glyph_t>& glyphs = s.scratch;
  glyphs.clear();
  RECT ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::int64_t pen = left;
  // Without explicit advances the pen only moves right: past the surface's right edge (and any
  // glyph's reach back to the left) nothing more shows, so a long text costs what it shows.
  const std::int64_t past = std::int64_t{s.bitmap->width()} + 4 * std::int64_t{m.Height()};
  // Characters the face has no glyph for (a surrogate pair is one character) in a fallback face.
  struct FallbackGlyph {
    FontFace* face;
    cairo_glyph_t glyph;
  };
  std::vector<FallbackGlyph> fallbacks;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!dx && pen > past) break;
    const char16_t unit = text[i];
    const bool pair =
        unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair || (unit >= 0x80 && face->Of(unit).index == 0)) {
      const char32_t c = pair ? 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00) : unit;
      FontFace* other = FallbackFaceFor(c, m.PixelSize());
      const std::uint32_t index = other ? other->IndexOf(c) : 0;
      if (index != 0) {
        fallbacks.push_back({other, {index, static_cast<double>(pen), static_cast<double>(baseline)}});
        ink.left = std::min<std::int32_t>(ink.left, static_cast<std::int32_t>(pen - 1));
        ink.top = std::min<std::int32_t>(ink.top, static_cast<std::int32_t>(top));
        pen += dx ? dx[i] + (pair ? dx[i + 1] : 0) : other->Measured().CodePointWidth(c);
        pen = std::clamp<std::int64_t>(pen, INT32_MIN / 2, INT32_MAX / 2);
        ink.right = std::max<std::int32_t>(ink.right, static_cast<std::int32_t>(pen + 1));
        ink.bottom = std::max<std::int32_t>(ink.bottom, static_cast<std::int32_t>(top + m.Height()));
        if (pair) ++i;
        continue;
      }
    }
    const Glyph& g = face->Of(unit);
    if (g.inkLeft < g.inkRight) {
      glyphs.push_back({g.index, static_cast<double>(pen), static_cast<double>(baseline)});
      ink.left = std::min<std::int32_t>(ink.left, static_cast<std::int32_t>(pen + g.inkLeft));
      ink.right = std::max<std::int32_t>(ink.right, static_cast<std::int32_t>(pen + g.inkRight));
      ink.top = std::min<std::int32_t>(ink.top, static_cast<std::int32_t>(baseline + g.inkTop));
      ink.bottom = std::max<std::int32_t>(ink.bottom, static_cast<std::int32_t>(baseline + g.inkBottom));
    }
    pen += dx ? dx[i] : g.advance;
    pen = std::clamp<std::int64_t>(pen, INT32_MIN / 2, INT32_MAX / 2);
  }
  const RECT box{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(pen),
                 static_cast<std::int32_t>(top + m.Height())};
  const bool clipped = (options & ETO_CLIPPED) && device;
  if (s.bkMode == OPAQUE) {
    RECT fill = box;
    if (clipped) {
      fill = {std::max(fill.left, device->left), std::max(fill.top, device->top), std::min(fill.right, device->right),
              std::min(fill.bottom, device->bottom)};
    }
    FillDevice(s, painter, fill, s.background);
  }
  const bool decorated = s.fontObject && (s.fontObject->description.underline || s.fontObject->description.strikeOut);
  if (!glyphs.empty()) {
    const bool inside = !clipped || (ink.left >= device->left && ink.right <= device->right && ink.top >= device->top &&
                                     ink.bottom <= device->bottom);
    if (!inside) {
      // Drawn now under the clipping rectangle as well.
      FlushOwn(s);
      const std::optional<ui::Region> saved = s.clip;
      ui::Region own = s.clip ? *s.clip : ui::Region(RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2});
      own.Intersect(Shifted(*device, {-s.corner.x, -s.corner.y}));
      s.clip = std::move(own);
      s.clipDirty = true;
      DrawGlyphs(s, *face, s.text, glyphs.data(), glyphs.size());
      s.clip = saved;
      s.clipDirty = true;
    } else {
      bool whole = true;
      gdi_internal::DcClip(s, whole);  // brings the stamp up to date
      if (s.pending && (s.pendingFace != face || s.pendingColor != s.text)) FlushOwn(s);
      if (s.pending && s.surface && s.surface->clipStamp != s.clipStamp) FlushOwn(s);
      if (!s.pending) {
        s.pending = true;
        s.pendingFace = face;
        s.pendingColor = s.text;
        s.pendingInk = ink;
        if (!s.surface || !Matches(*s.surface, *s.bitmap)) s.surface = SurfaceFor(*s.bitmap);
        if (s.surface->clipStamp != s.clipStamp) ApplyClip(s, *s.surface);
        std::lock_guard guard(g_pendingLock);
        g_pendingSet.push_back(&s);
        g_pendingCount.fetch_add(1, std::memory_order_release);
      } else {
        s.pendingInk = {std::min(s.pendingInk.left, ink.left), std::min(s.pendingInk.top, ink.top),
                        std::max(s.pendingInk.right, ink.right), std::max(s.pendingInk.bottom, ink.bottom)};
      }
      s.glyphs.insert(s.glyphs.end(), glyphs.begin(), glyphs.end());
      if (decorated) FlushOwn(s);
    }
  }
  if (decorated && painter.canvas) {
    std::optional<ui::Region> saved;
    const auto& d = s.fontObject->description;
    auto line = [&](std::int64_t y0, std::int32_t thickness) {
      RECT r{box.left, static_cast<std::int32_t>(y0), box.right, static_cast<std::int32_t>(y0 + thickness)};
      if (clipped)
        r = {std::max(r.left, device->left), std::max(r.top, device->top), std::min(r.right, device->right),
             std::min(r.bottom, device->bottom)};
      FillDevice(s, painter, r, s.text);
    };
    if (d.underline)
      line(baseline + face->UnderlinePosition() - face->UnderlineThickness() / 2, face->UnderlineThickness());
    if (d.strikeOut) line(baseline - face->StrikePosition(), face->StrikeThickness());
  }
  if (!fallbacks.empty()) {
    // Drawn now, after the face's own glyphs, one fallback face at a time.
    FlushOwn(s);
    for (const FallbackGlyph& f : fallbacks) DrawGlyphs(s, *f.face, s.text, &f.glyph, 1);
  }
  return true;
}

// ---- Geometry --------------------------------------------------------------------------------

std::int32_t FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  DcState* s = gdi_internal::StateOf(dc);
  auto* b = Payload<BrushObject>(brush, OBJ_BRUSH);
  if (!s || !b) return 0;
  Record(*s, [&] {
    return std::string("fill " + Numbers({rect.left, rect.top, rect.right, rect.bottom}) + " " +
                       (b->null ? std::string("null") : Hex(b->color)));
  });
  if (b->null) return 1;
  FlushOthers(*s);
  Painter p(*s);
  FillDevice(*s, p, Shifted(rect, p.offset), b->color);
  return 1;
}

std::int32_t FrameRect(HDC dc, const RECT& rect, HBRUSH brush) {
  DcState* s = gdi_internal::StateOf(dc);
  auto* b = Payload<BrushObject>(brush, OBJ_BRUSH);
  if (!s || !b) return 0;
  Record(*s, [&] {
    return std::string("frame " + Numbers({rect.left, rect.top, rect.right, rect.bottom}) + " " +
                       (b->null ? std::string("null") : Hex(b->color)));
  });
  if (b->null || rect.Empty()) return 1;
  BeforeDrawing(*s);
  Painter p(*s);
  const RECT r = Shifted(rect, p.offset);
  FillDevice(*s, p, {r.left, r.top, r.right, r.top + 1}, b->color);
  FillDevice(*s, p, {r.left, r.bottom - 1, r.right, r.bottom}, b->color);
  FillDevice(*s, p, {r.left, r.top, r.left + 1, r.bottom}, b->color);
  FillDevice(*s, p, {r.right - 1, r.top, r.right, r.bottom}, b->color);
  return 1;
}

bool InvertRect(HDC dc, const RECT& rect) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  Record(*s, [&] { return std::string("invert " + Numbers({rect.left, rect.top, rect.right, rect.bottom})); });
  BeforeDrawing(*s);
  Painter p(*s);
  if (!p.canvas) return true;
  const RECT r = Shifted(rect, p.offset);
  p.canvas->InvertRect(r.left, r.top, r.right, r.bottom);
  return true;
}

bool MoveToEx(HDC dc, std::int32_t x, std::int32_t y, POINT* previous) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  if (previous) *previous = s->position;
  s->position = {x, y};
  Record(*s, [&] { return std::string("move " + Numbers({x, y})); });
  return true;
}

bool LineTo(HDC dc, std::int32_t x, std::int32_t y) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  Record(*s, [&] { return std::string("line " + Numbers({s->position.x, s->position.y, x, y})); });
  const POINT from = s->position;
  s->position = {x, y};
  if (s->penObject.style == PS_NULL) return true;
  BeforeDrawing(*s);
  Painter p(*s);
  if (!p.canvas) return true;
  p.canvas->SetPenColor(ColorRefToArgb(s->penObject.color));
  p.canvas->SetPenDotted(s->penObject.style == PS_DOT);
  p.canvas->SetPenInverting(s->rop == R2_NOT);
  p.canvas->MoveTo(Add(from.x, p.offset.x), Add(from.y, p.offset.y));
  p.canvas->LineTo(Add(x, p.offset.x), Add(y, p.offset.y));
  return true;
}

bool DrawTransparentBitmap(HDC dc, std::int32_t x, std::int32_t y, HBITMAP source) {
  DcState* s = gdi_internal::StateOf(dc);
  BitmapData src;
  if (!s || !GetBitmapData(source, src)) return false;
  Record(*s, [&] { return std::string("glyph " + Numbers({x, y, src.width, src.height})); });
  BeforeDrawing(*s);
  const auto& b = s->bitmap;
  if (!b || src.width == 0 || src.height == 0) return true;
  const POINT o = gdi_internal::DcOffset(*s);
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(*s, whole);
  const std::uint32_t transparent =
      src.pixels[static_cast<std::size_t>(src.height - 1) * static_cast<std::size_t>(src.width)];
  for (std::int32_t row = 0; row < src.height; ++row) {
    const std::int64_t py = std::int64_t{y} + o.y + row;
    if (py < 0 || py >= b->height()) continue;
    for (std::int32_t col = 0; col < src.width; ++col) {
      const std::int64_t px = std::int64_t{x} + o.x + col;
      if (px < 0 || px >= b->width()) continue;
      const std::uint32_t pixel = src.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(src.width) +
                                             static_cast<std::size_t>(col)];
      if (pixel == transparent) continue;
      const auto ix = static_cast<std::int32_t>(px), iy = static_cast<std::int32_t>(py);
      if (!whole && !clip.Contains(ix, iy)) continue;
      b->SetPixel(ix, iy, 0xFF000000u | pixel);
    }
  }
  return true;
}

COLORREF SetPixel(HDC dc, std::int32_t x, std::int32_t y, COLORREF color) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return CLR_INVALID;
  Record(*s, [&] { return std::string("pixel " + Numbers({x, y}) + " " + Hex(color)); });
  BeforeDrawing(*s);
  const auto& b = s->bitmap;
  const POINT o = gdi_internal::DcOffset(*s);
  const std::int64_t px = std::int64_t{x} + o.x, py = std::int64_t{y} + o.y;
  if (!b || px < 0 || py < 0 || px >= b->width() || py >= b->height()) return CLR_INVALID;
  const auto ix = static_cast<std::int32_t>(px), iy = static_cast<std::int32_t>(py);
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(*s, whole);
  if (!whole && !clip.Contains(ix, iy)) return CLR_INVALID;
  // An alpha bitmap keeps the pixel's alpha; other formats hold the nearest colour.
  const std::uint32_t alpha = b->HasAlpha() ? b->GetPixel(ix, iy) & 0xFF000000u : 0xFF000000u;
  b->SetPixel(ix, iy, (ColorRefToArgb(color) & 0xFFFFFF) | alpha);
  return ArgbToColorRef(b->GetPixel(ix, iy));
}

bool DrawEdge(HDC dc, RECT& rect, std::uint32_t edge, std::uint32_t flags) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  Record(*s, [&] {
    return std::string("edge " + Numbers({rect.left, rect.top, rect.right, rect.bottom, edge, flags}));
  });
  BeforeDrawing(*s);
  Painter p(*s);
  const COLORREF highlight = ui::GetSysColor(20), dark = ui::GetSysColor(21), light = ui::GetSysColor(22),
                 shadow = ui::GetSysColor(16);
  RECT r = rect;
  auto ring = [&](COLORREF topLeft, COLORREF bottomRight) {
    const RECT d = Shifted(r, p.offset);
    if (flags & BF_BOTTOM) FillDevice(*s, p, {d.left, d.bottom - 1, d.right, d.bottom}, bottomRight);
    if (flags & BF_RIGHT) FillDevice(*s, p, {d.right - 1, d.top, d.right, d.bottom}, bottomRight);
    if (flags & BF_TOP) FillDevice(*s, p, {d.left, d.top, d.right - ((flags & BF_RIGHT) ? 1 : 0), d.top + 1}, topLeft);
    if (flags & BF_LEFT)
      FillDevice(*s, p, {d.left, d.top, d.left + 1, d.bottom - ((flags & BF_BOTTOM) ? 1 : 0)}, topLeft);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  if (edge & BDR_RAISEDOUTER) ring(light, dark);
  else if (edge & BDR_SUNKENOUTER) ring(shadow, highlight);
  if (edge & BDR_RAISEDINNER) ring(highlight, shadow);
  else if (edge & BDR_SUNKENINNER) ring(dark, light);
  if (flags & BF_ADJUST) rect = r;
  return true;
}

// ---- Regions and clips -----------------------------------------------------------------------

namespace {

std::int32_t Kind(const ui::Region& r) {
  return r.Empty() ? NULLREGION : r.Count() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

HRGN CreateRectRgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto object = std::make_shared<RegionObject>();
  object->region.Set({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return gdi_internal::AddPayload(OBJ_REGION, std::move(object));
}

std::int32_t SetRectRgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto* r = Payload<RegionObject>(region, OBJ_REGION);
  if (!r) return ERROR;
  r->region.Set({std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return Kind(r->region);
}

std::int32_t CombineRgn(HRGN dst, HRGN a, HRGN b, std::int32_t op) {
  auto* d = Payload<RegionObject>(dst, OBJ_REGION);
  auto* ra = Payload<RegionObject>(a, OBJ_REGION);
  auto* rb = op == RGN_COPY ? ra : Payload<RegionObject>(b, OBJ_REGION);
  if (!d || !ra || !rb) return ERROR;
  ui::Region result = ra->region;
  switch (op) {
    case RGN_AND: result.Intersect(rb->region); break;
    case RGN_OR: result.Union(rb->region); break;
    case RGN_XOR: result.Xor(rb->region); break;
    case RGN_DIFF: result.Subtract(rb->region); break;
    case RGN_COPY: break;
    default: return ERROR;
  }
  d->region = std::move(result);
  return Kind(d->region);
}

std::int32_t OffsetRgn(HRGN region, std::int32_t dx, std::int32_t dy) {
  auto* r = Payload<RegionObject>(region, OBJ_REGION);
  if (!r) return ERROR;
  r->region.Offset(dx, dy);
  return Kind(r->region);
}

std::int32_t GetRgnBox(HRGN region, RECT& box) {
  auto* r = Payload<RegionObject>(region, OBJ_REGION);
  if (!r) return ERROR;
  box = r->region.Extents();
  return Kind(r->region);
}

bool PtInRegion(HRGN region, std::int32_t x, std::int32_t y) {
  auto* r = Payload<RegionObject>(region, OBJ_REGION);
  return r && r->region.Contains(x, y);
}

std::vector<RECT> RegionRects(HRGN region) {
  std::vector<RECT> out;
  if (auto* r = Payload<RegionObject>(region, OBJ_REGION))
    for (const graphics::Box& b : r->region.Boxes()) out.push_back({b.x1, b.y1, b.x2, b.y2});
  return out;
}

namespace {

std::int32_t ClipKind(DcState& s) {
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(s, whole);
  if (whole) return SIMPLEREGION;
  return Kind(clip);
}

void RecordClip(DcState& s, const std::string& what) {
  if (!s.recorder) return;
  std::string line = "clip " + what;
  Record(s, [&] { return std::string(line); });
}

}  // namespace

std::int32_t SelectClipRgn(HDC dc, HRGN region) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return ERROR;
  if (region == 0) {
    RecordClip(*s, "none");
    FlushOwn(*s);
    s->clip.reset();
    s->clipDirty = true;
    return ClipKind(*s);
  }
  auto* r = Payload<RegionObject>(region, OBJ_REGION);
  if (!r) return ERROR;
  if (s->recorder) {
    std::string rects;
    for (const graphics::Box& b : r->region.Boxes()) rects += " " + Numbers({b.x1, b.y1, b.x2, b.y2});
    RecordClip(*s, "set" + rects);
  }
  FlushOwn(*s);
  s->clip = r->region;
  s->clipDirty = true;
  return ClipKind(*s);
}

namespace {

ui::Region& OwnClip(DcState& s) {
  if (!s.clip) s.clip = ui::Region(RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2});
  return *s.clip;
}

}  // namespace

std::int32_t IntersectClipRect(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return ERROR;
  RecordClip(*s, "and " + Numbers({left, top, right, bottom}));
  FlushOwn(*s);
  OwnClip(*s).Intersect(Shifted({left, top, right, bottom}, s->viewport));
  s->clipDirty = true;
  return ClipKind(*s);
}

std::int32_t ExcludeClipRect(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return ERROR;
  RecordClip(*s, "exclude " + Numbers({left, top, right, bottom}));
  FlushOwn(*s);
  OwnClip(*s).Subtract(Shifted({left, top, right, bottom}, s->viewport));
  s->clipDirty = true;
  return ClipKind(*s);
}

std::int32_t GetClipBox(HDC dc, RECT& box) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return ERROR;
  bool whole = true;
  const ui::Region& clip = gdi_internal::DcClip(*s, whole);
  const POINT o = gdi_internal::DcOffset(*s);
  if (whole) {
    box = s->bitmap ? RECT{0, 0, s->bitmap->width(), s->bitmap->height()} : RECT{};
  } else {
    box = clip.Extents();
  }
  if (!box.Empty()) box = Shifted(box, {-o.x, -o.y});
  return whole ? SIMPLEREGION : Kind(clip);
}

bool SetViewportOrgEx(HDC dc, std::int32_t x, std::int32_t y, POINT* previous) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  if (previous) *previous = s->viewport;
  Record(*s, [&] { return std::string("origin " + Numbers({x, y})); });
  // Waiting glyphs keep their device positions: a new origin need not draw them first.
  s->viewport = {x, y};
  return true;
}

bool GetViewportOrgEx(HDC dc, POINT& origin) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  origin = s->viewport;
  return true;
}

bool GdiFlush() {
  gdi_internal::FlushAllText();
  return true;
}

bool SetDrawingRecorder(HDC dc, DrawingRecorder recorder) {
  DcState* s = gdi_internal::StateOf(dc);
  if (!s) return false;
  s->recorder = std::move(recorder);
  return true;
}

}  // namespace pw
