#include "platform/ui/text_measure.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <tuple>
#include <mutex>
#include <vector>
#include <algorithm>
#include <array>
#include <optional>

#include "platform/rtl/strings.h"

namespace pw::ui {

namespace {

// A font configuration that knows only the files of one folder. A folder of the system's fonts
// reads its scan from the system's font caches (kSystemFontCache), as the system's font tools do;
// nothing is written into the user's home. Where that cache is missing or stale the folder is
// scanned, and the scan is kept there only when the process may write the system's caches (as
// the system's tools keep it). Any other folder is scanned each time and its scan kept nowhere.
// Null when it cannot be built.
FcConfig* BuildConfig(const std::string& folder) {
  if (folder.find_first_of("<>&\"") != std::string::npos) return nullptr;
  const bool systemFolder = folder.starts_with(kSystemFontFolder);
  const std::string text = "<?xml version=\"1.0\"?><fontconfig><dir>" + folder + "</dir>" +
                           (systemFolder ? std::string("<cachedir>") + kSystemFontCache + "</cachedir>" : "") +
                           "</fontconfig>";
  FcConfig* c = FcConfigCreate();
  if (c && (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(text.c_str()), FcFalse) ||
            !FcConfigBuildFonts(c))) {
    FcConfigDestroy(c);
    c = nullptr;
  }
  return c;
}

// The configuration of the DejaVu folder, built once.
FcConfig* DejaVuConfig() {
  static FcConfig* config = BuildConfig(kDejaVuFolder);
  return config;
}

std::string FindFile(FcConfig* config, const std::string& folder, const char* family, bool bold, bool italic) {
  if (!config) throw FontError("no fonts: the DejaVu fonts are not in " + folder);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
    file = reinterpret_cast<const char*>(path);
  if (match) FcPatternDestroy(match);
  if (file.empty()) throw FontError(std::string("no fonts: no DejaVu face for ") + family + " in " + folder);
  return file;
}

std::mutex& LibraryLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// One face of a file at a pixel size, shared by every measured font of them for the life of the
// process: opening a face (the file parsed, its hinting program run for the size) cost about a
// millisecond, and an editor made two fonts each time it was made. The face's advances are
// kept as they are found, so a character is hinted once per face and size.
struct MeasuredFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType's face serves one thread at a time. Never held while another face's is taken.
  std::mutex lock;
  // The widths CodePointWidth found for the BMP, by page of 256 units (-1: not yet found).
  std::array<std::unique_ptr<std::int16_t[]>, 256> widths;

  Face(const std::string& file, std::int32_t pixels) {
    if (FT_Init_FreeType(&library) != 0) throw FontError("the font engine does not start");
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0) {
      FT_Done_FreeType(library);
      throw FontError("the font file " + file + " does not load");
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
      FT_Done_Face(face);
      FT_Done_FreeType(library);
      throw FontError("the font file " + file + " has no size " + std::to_string(pixels));
    }
  }
  ~Face() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The face of a file at a pixel size, opened at the first call; raises FontError.
  static std::shared_ptr<Face> Of(const std::string& file, std::int32_t pixels) {
    static std::mutex registryLock;
    static auto* faces = new std::map<std::pair<std::string, std::int32_t>, std::shared_ptr<Face>>;
    std::lock_guard guard(registryLock);
    auto& slot = (*faces)[{file, pixels}];
    if (!slot) slot = std::make_shared<Face>(file, pixels);
    return slot;
  }

  // The hinted advance of a code point in whole pixels; -1 when it does not load.
  std::int32_t Advance(char32_t c) {
    std::lock_guard guard(lock);
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) return -1;
    return static_cast<std::int32_t>((face->glyph->advance.x + 32) >> 6);
  }
  bool HasGlyph(char32_t c) {
    std::lock_guard guard(lock);
    return FT_Get_Char_Index(face, c) != 0;
  }
  std::optional<std::int32_t> CachedWidth(char32_t c) {
    if (c > 0xFFFF) return std::nullopt;
    std::lock_guard guard(lock);
    const auto& page = widths[c >> 8];
    if (!page || page[c & 0xFF] < 0) return std::nullopt;
    return page[c & 0xFF];
  }
  void KeepWidth(char32_t c, std::int32_t width) {
    if (c > 0xFFFF || width < 0 || width > INT16_MAX) return;
    std::lock_guard guard(lock);
    auto& page = widths[c >> 8];
    if (!page) {
      page = std::make_unique<std::int16_t[]>(256);
      std::fill_n(page.get(), 256, std::int16_t{-1});
    }
    page[c & 0xFF] = static_cast<std::int16_t>(width);
  }
};

namespace {

// The names that stand for a DejaVu family; the user-interface faces of forms are the sans face.
constexpr struct {
  const char16_t* name;
  const char* family;
} kMappedNames[] = {
    {u"Arial", "DejaVu Sans"},
    {u"Tahoma", "DejaVu Sans"},
    {u"MS Sans Serif", "DejaVu Sans"},
    {u"MS Shell Dlg", "DejaVu Sans"},
    {u"MS Shell Dlg 2", "DejaVu Sans"},
    {u"Times New Roman", "DejaVu Serif"},
    {u"Courier New", "DejaVu Sans Mono"},
};

// The families of the DejaVu folder as its font configuration lists them (every family name of
// every face: "DejaVu Sans", "DejaVu Sans Condensed", ...), sorted; listed once.
const std::vector<std::string>& FolderFamilies() {
  static const auto* families = [] {
    auto* found = new std::vector<std::string>;
    std::lock_guard library(LibraryLock());
    FcConfig* config = DejaVuConfig();
    if (!config) return found;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
        found->emplace_back(reinterpret_cast<const char*>(family));
    }
    if (fonts) FcFontSetDestroy(fonts);
    std::sort(found->begin(), found->end());
    found->erase(std::unique(found->begin(), found->end()), found->end());
    return found;
  }();
  return *families;
}

// The table's family of Name, or the folder's family of that name; null for any other name.
const char* KnownFamily(WideStringView name) {
  for (const auto& mapped : kMappedNames)
    if (SameTextIgnoringCase(name, mapped.name)) return mapped.family;
  for (const std::string& family : FolderFamilies())
    if (SameTextIgnoringCase(name, Utf8ToWide(family))) return family.c_str();
  return nullptr;
}

}  // namespace

std::string FontFamilyFor(WideStringView name) {
  const char* family = KnownFamily(name);
  return family ? family : "DejaVu Sans";
}

bool FontNameKnown(WideStringView name) { return KnownFamily(name) != nullptr; }

std::vector<std::string> KnownFontNames() {
  std::vector<std::string> names = FolderFamilies();
  for (const auto& mapped : kMappedNames) names.push_back(WideToUtf8(mapped.name));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

MeasuredFont::MeasuredFont(const FontSpec& spec) : spec_(spec) {
  file_ = FontFileFor(spec);
  pixels_ = static_cast<std::int32_t>(std::lround(std::max(spec.Size, 1) * 96.0 / 72.0));
  pixels_ = std::min(pixels_, 2048);
  face_ = Face::Of(file_, pixels_);
  std::lock_guard guard(face_->lock);
  const double scale = static_cast<double>(pixels_) / face_->face->units_per_EM;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_->face, FT_SFNT_OS2))) {
    ascent_ = static_cast<std::int32_t>(std::lround(os2->usWinAscent * scale));
    height_ = ascent_ + static_cast<std::int32_t>(std::lround(os2->usWinDescent * scale));
    average_ = static_cast<std::int32_t>(std::lround(os2->xAvgCharWidth * scale));
  } else {
    throw FontError("the font file " + file_ + " has no OS/2 metrics");
  }
}

MeasuredFont::MeasuredFont(const std::string& file, std::int32_t pixels)
    : file_(file), face_(Face::Of(file, std::clamp(pixels, 1, 2048))), pixels_(std::clamp(pixels, 1, 2048)) {
  std::lock_guard guard(face_->lock);
  const double scale = static_cast<double>(pixels_) / std::max<FT_UShort>(face_->face->units_per_EM, 1);
  ascent_ = static_cast<std::int32_t>(std::lround(face_->face->ascender * scale));
  height_ = ascent_ + static_cast<std::int32_t>(std::lround(-face_->face->descender * scale));
  average_ = pixels_ / 2;
}

MeasuredFont::~MeasuredFont() = default;

namespace {

// The fallback folders' configurations, built once (null for a folder without fonts).
const std::vector<FcConfig*>& FallbackConfigs() {
  static const auto* configs = [] {
    auto* list = new std::vector<FcConfig*>;
    for (const char* folder : kFallbackFolders) list->push_back(BuildConfig(folder));
    return list;
  }();
  return *configs;
}

}  // namespace

std::string FallbackFontFile(char32_t c) {
  static std::mutex lock;
  static auto* found = new std::map<char32_t, std::string>;
  std::lock_guard guard(lock);
  if (auto it = found->find(c); it != found->end()) return it->second;
  std::string file;
  std::lock_guard library(LibraryLock());
  for (FcConfig* config : FallbackConfigs()) {
    if (!config || !file.empty()) continue;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, static_cast<FcChar32>(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(set);
    FcCharSet* has = nullptr;
    FcChar8* path = nullptr;
    if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has &&
        FcCharSetHasChar(has, static_cast<FcChar32>(c)) &&
        FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
  }
  (*found)[c] = file;
  return file;
}

std::int32_t MeasuredFont::CodePointWidth(char32_t c) const {
  if (const auto kept = face_->CachedWidth(c)) return *kept;
  std::int32_t width = -1;
  // One face's lock at a time: a fallback face may itself fall back to another. A fallback file
  // that does not load leaves the character to this face.
  if (c >= 0x80 && !face_->HasGlyph(c)) {
    if (const std::string file = FallbackFontFile(c); !file.empty()) {
      try {
        width = Face::Of(file, pixels_)->Advance(c);
      } catch (const FontError&) {
      }
    }
  }
  if (width < 0) width = std::max(face_->Advance(c), 0);
  face_->KeepWidth(c, width);
  return width;
}

std::string FontFileFor(const FontSpec& spec, const std::string& folder) {
  // The family first: the folder's families are listed under the library's lock.
  const std::string family = FontFamilyFor(spec.Name);
  std::lock_guard<std::mutex> lock(LibraryLock());
  if (folder == kDejaVuFolder) {
    // The system folder's faces stay for the life of the process: each family and style is
    // matched once (a font made for every label asked the font matcher again).
    static auto* found = new std::map<std::tuple<std::string, bool, bool>, std::string>;
    auto& file = (*found)[{family, spec.Bold, spec.Italic}];
    if (file.empty()) file = FindFile(DejaVuConfig(), folder, family.c_str(), spec.Bold, spec.Italic);
    return file;
  }
  FcConfig* config = BuildConfig(folder);
  try {
    std::string file = FindFile(config, folder, family.c_str(), spec.Bold, spec.Italic);
    if (config) FcConfigDestroy(config);
    return file;
  } catch (...) {
    if (config) FcConfigDestroy(config);
    throw;
  }
}

std::int32_t MeasuredFont::CharWidth(char16_t c) const {
  // A surrogate alone has no character: the missing-glyph mark.
  if (c < 0xD800 || c > 0xDFFF) return CodePointWidth(c);
  return std::max(face_->Advance(c), 0);
}

std::int32_t MeasuredFont::TextWidth(WideStringView text) const {
  std::int64_t sum = 0;
  for (char16_t c : text) sum += CharWidth(c);
  return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

}  // namespace pw::ui
