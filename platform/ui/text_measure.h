// Text measurement on real font metrics. Deterministic: the fonts come only
// from the DejaVu files of the system's font folder (a font configuration of
// their own, not the user's, whose scans come from the system's font caches:
// nothing is written into the user's home), and names map through one table: Arial and Tahoma
// to DejaVu Sans, Times New Roman to DejaVu Serif, Courier New to DejaVu Sans
// Mono; a family of the folder ("DejaVu Serif") is itself, and every other name
// falls back to DejaVu Sans (FontNameKnown tells which names do). A measured
// font keeps the name it was asked for.
//
// Sizes are points at 96 pixels per inch (rounded to whole pixels). Widths are
// hinted advances in whole pixels without kerning, so a string measures as the
// sum of its characters; a unit without a glyph measures as the font's
// missing-glyph mark. Height (ascent + descent) and average character width
// come from the font's OS/2 metrics. No DejaVu files, or a file that does not
// load: FontError with a message saying so.
//
// Fallback: a character the DejaVu face has no glyph for (CJK, emoji and other
// symbols outside the BMP) is measured and drawn in the first face of the
// fallback folders (kFallbackFolders: the CJK and symbol fonts the set-up
// installs, searched in that order, again a font configuration of their own)
// that has it, at the same pixel size; without one it stays the missing-glyph
// mark.
//
// Faces: every measured font of one file and pixel size shares one face, kept for
// the life of the process with the widths found on it; a font may be used from
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/types.h"

namespace pw::ui {

class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FontSpec {
  WideString Name = u"Arial";
  std::int32_t Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
};

// The system's fonts, and the caches of their scans that the system's font tools keep.
inline constexpr const char* kSystemFontFolder = "/usr/share/fonts/";
inline constexpr const char* kSystemFontCache = "/var/cache/fontconfig";
inline constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kFallbackFolders[] = {"/usr/share/fonts/truetype/wqy",
                                                   "/usr/share/fonts/truetype/ancient-scripts"};

// The file of the first fallback face with a glyph for `c` (a code point); empty when none has.
std::string FallbackFontFile(char32_t c);

// The file of the face for a font among the fonts of a folder; FontError ("no fonts: ...") when
// the folder has none.
std::string FontFileFor(const FontSpec& spec, const std::string& folder = kDejaVuFolder);

// The DejaVu family a name maps to ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans
// Mono"): the table's, the folder's family of that name (ignoring case), else the
// fall-back DejaVu Sans.
std::string FontFamilyFor(WideStringView name);

// Whether a name is one of the table's or a family of the DejaVu folder (ignoring
// case): false for a name that falls back to DejaVu Sans.
bool FontNameKnown(WideStringView name);

// The names FontNameKnown takes, sorted: the table's and the folder's families.
std::vector<std::string> KnownFontNames();

class MeasuredFont {
 public:
  // Opens the face for the font asked for; raises FontError.
  explicit MeasuredFont(const FontSpec& spec);
  ~MeasuredFont();
  MeasuredFont(const MeasuredFont&) = delete;
  MeasuredFont& operator=(const MeasuredFont&) = delete;

  const FontSpec& Spec() const { return spec_; }
  const WideString& Name() const { return spec_.Name; }
  // The file the face was loaded from.
  const std::string& File() const { return file_; }
  std::int32_t PixelSize() const { return pixels_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Ascent() const { return ascent_; }
  std::int32_t AverageCharWidth() const { return average_; }
  // A unit's width; a BMP character without a glyph of its own takes its fallback face's.
  std::int32_t CharWidth(char16_t c) const;
  std::int32_t TextWidth(WideStringView text) const;
  // The width of a code point (a surrogate pair's character), in its fallback face when the
  // face has no glyph for it; the missing-glyph mark's without a fallback.
  std::int32_t CodePointWidth(char32_t c) const;
  // Opens a fallback face file at a pixel size (its metrics as for a font).
  MeasuredFont(const std::string& file, std::int32_t pixels);

 private:
  struct Face;
  FontSpec spec_;
  std::string file_;
  // Shared by every measured font of the same file and pixel size.
  std::shared_ptr<Face> face_;
  std::int32_t pixels_ = 0, height_ = 0, ascent_ = 0, average_ = 0;
};

}  // namespace pw::ui
