/*
 * Moves images between PNG bytes and Bitmap by driving libpng through callbacks that share one
 * PngState. ReadPng checks the signature, then the chunk lengths, and only then creates the libpng
 * structs and runs Decode; WritePng converts the bitmap, collects its row pointers and runs
 * Encode. Decode and Encode are the frames that a libpng error jumps back to, and they answer with
 * an outcome number instead of throwing. The caller destroys the libpng structs first and turns
 * the number into a GraphicsError afterwards.
 */
#include "graphics/png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace pw::graphics {

namespace {

// Whatever libpng's callbacks touch lives here, outside the frames that setjmp returns to.
struct PngState {
  std::span<const std::uint8_t> input;
  // Bytes of the input already consumed; it stays at or below the input's size, so the subtraction
  // in OnRead cannot wrap.
  std::size_t position = 0;
  std::vector<std::uint8_t>* output = nullptr;
  std::string message;
  Bitmap bitmap;
  // Pointers into pixel rows owned elsewhere: by the bitmap above when reading, by WritePng's
  // converted copy when writing.
  std::vector<png_bytep> rows;
  GraphicsError::Kind failure = GraphicsError::Kind::BadData;
  std::string failureMessage;
};

// libpng requires that its error handler does not return. The text is copied before the jump,
// because it may sit in a stack buffer that the jump abandons.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  state->message = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng expects exactly the requested length, so a short read must raise an error rather than
// return. With 10 of 12 bytes consumed, a request for 4 finds 2 left and fails.
void OnRead(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->input.size() - state->position < length) png_error(png, "the data is truncated");
  std::memcpy(out, state->input.data() + state->position, length);
  state->position += length;
}

// No C++ exception may pass through libpng's C frames, so a failed insert is only noted in the
// handler. png_error runs after the handler has ended, because a jump out of a catch block would
// skip the release of the exception.
void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool grown = true;
  try {
    state->output->insert(state->output->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) png_error(png, "not enough memory for the image");
}

// Deliberately empty: with a null flush callback libpng would use its default, which treats the io
// pointer as a FILE.
void OnFlush(png_structp) {}

// Allocation of the bitmap, outside libpng's frames: false (with the failure) when it fails.
bool Allocate(PngState& state, png_uint_32 width, png_uint_32 height, bool alpha) noexcept {
  try {
    // Both sides are at most kMaxSide by now, so the casts to signed lose nothing. Row pointers
    // are taken only once the bitmap is in its final place.
    state.bitmap = Bitmap(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                          alpha ? PixelFormat::Argb32() : PixelFormat::Rgb24());
    state.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = state.bitmap.Row(static_cast<std::int32_t>(y));
    return true;
  } catch (const GraphicsError& e) {
    state.failure = e.kind();
    state.failureMessage = e.what();
  } catch (const std::bad_alloc&) {
    state.failure = GraphicsError::Kind::OutOfMemory;
    state.failureMessage = "Not enough memory for the bitmap.";
  }
  return false;
}

// The largest side libpng accepts here (the pixel cap is checked apart).
constexpr png_uint_32 kMaxSide = 1000000;
// The largest chunk that is not image data.
constexpr std::uint32_t kMaxChunk = 16u << 20;

// PNG stores its integers with the high byte first: 00 00 01 02 gives 258. The caller guarantees
// four bytes from `at`; the casts come before the shifts so that a high byte of 0x80 or more does
// not shift into a signed int's sign bit.
std::uint32_t Be32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) << 24 | static_cast<std::uint32_t>(d[at + 1]) << 16 |
         static_cast<std::uint32_t>(d[at + 2]) << 8 | static_cast<std::uint32_t>(d[at + 3]);
}

// Every chunk's declared length against what the data holds (and the chunk limit) before
// libpng sees it, so no length field makes libpng take memory the data cannot fill. "" when
// every chunk up to IEND (or the data's end) fits.
std::string CheckChunkLengths(std::span<const std::uint8_t> data) {
  // The first chunk follows the 8-byte signature, which ReadPng has already checked; shorter data
  // would make the subtraction below wrap.
  std::size_t at = 8;
  while (data.size() - at >= 8) {
    const std::uint32_t length = Be32(data, at);
    std::string type;
    for (std::size_t i = 4; i < 8; ++i) {
      const char c = static_cast<char>(data[at + i]);
      // Anything but a letter becomes '?', so that a damaged type stays readable in the error
      // message.
      type += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
    }
    const std::size_t left = data.size() - at - 8;
    if (length > 0x7FFFFFFFu) return "the " + type + " chunk's length " + std::to_string(length) + " is out of range";
    if (type != "IDAT" && length > kMaxChunk)
      return "the " + type + " chunk claims " + std::to_string(length) + " bytes, past the chunk limit of " +
             std::to_string(kMaxChunk);
    // The data must be followed by a 4-byte CRC. With 20 bytes left a length of 16 fits and 17
    // fails; `left < 4` is tested first because `left - 4` would wrap.
    if (left < 4 || length > left - 4)
      return "the " + type + " chunk claims " + std::to_string(length) + " bytes, past the end of the data (" +
             std::to_string(left) + " bytes left)";
    // 12 is the length field, the type and the CRC, 4 bytes each: an IHDR chunk of 13 bytes moves
    // `at` from 8 to 33. The check above keeps `at` within the data.
    at += 12 + static_cast<std::size_t>(length);
    if (type == "IEND") break;
  }
  return {};
}

// 0: done; 1: libpng failed (state.message); 2: allocation failed (state.failure...).
int Decode(png_structp png, png_infop info, PngState* state) {
  // An error in a later libpng call resumes here with a nonzero value. The jump runs no
  // destructors, so this function keeps only plain locals and leaves its results in *state.
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunk);
  // Texts and times are never used: skipped without being read into memory.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0tIME\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 4);
  png_set_read_fn(png, state, OnRead);
  png_read_info(png, info);
  const png_byte colorType = png_get_color_type(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  // Decided before the conversions below, since it fixes the pixel format and the expected row
  // size: 4 bytes a pixel with alpha, otherwise 3.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  // The conversions bring each colour type and depth to 8-bit BGR or BGRA. A 2-bit grey image with
  // a tRNS chunk, for instance, is widened to 8 bits, gains alpha and has its grey spread over
  // three channels.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  // From here on the info describes the converted rows, so the conversions must be requested
  // before this call.
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // libpng writes this many bytes through each row pointer, so it must agree with the bitmap's
  // format: 5 pixels take 15 bytes, or 20 with alpha.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * (alpha ? 4 : 3))
    png_error(png, "unexpected row layout");
  if (!Allocate(*state, width, height, alpha)) return 2;
  png_read_image(png, state->rows.data());
  // Reads on to IEND, so damage after the last pixel row still fails the image.
  png_read_end(png, nullptr);
  return 0;
}

// Returns 0 when done and 1 when libpng failed, with the text in state->message. The rows must
// already be 8-bit BGR or BGRA, matching the bitmap's HasAlpha.
int Encode(png_structp png, png_infop info, PngState* state, const Bitmap* bitmap, int level) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_write_fn(png, state, OnWrite, OnFlush);
  if (level >= 0) png_set_compression_level(png, level);
  const bool alpha = bitmap->HasAlpha();
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap->width()), static_cast<png_uint_32>(bitmap->height()), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows hold blue first while PNG stores red first; without this the two would be swapped in
  // the file.
  png_set_bgr(png);
  for (png_bytep row : state->rows) png_write_row(png, row);
  png_write_end(png, nullptr);
  return 0;
}

}  // namespace

bool LooksLikePng(std::span<const std::uint8_t> data) {
  // The size is tested first so that png_sig_cmp has its 8 bytes; it returns 0 on a match.
  return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

Bitmap ReadPng(std::span<const std::uint8_t> data) {
  if (!LooksLikePng(data)) throw GraphicsError(GraphicsError::Kind::BadData, "Bad PNG data: the signature is missing");
  if (const std::string fault = CheckChunkLengths(data); !fault.empty())
    throw GraphicsError(GraphicsError::Kind::BadData, "Bad PNG data: " + fault);
  PngState state;
  state.input = data;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (!png) throw GraphicsError(GraphicsError::Kind::OutOfMemory, "Not enough memory to read a PNG image.");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw GraphicsError(GraphicsError::Kind::OutOfMemory, "Not enough memory to read a PNG image.");
  }
  const int outcome = Decode(png, info, &state);
  // Nothing else owns the libpng structs, so they go before any of the throws below.
  png_destroy_read_struct(&png, &info, nullptr);
  if (outcome == 1) throw GraphicsError(GraphicsError::Kind::BadData, "Bad PNG data: " + state.message);
  if (outcome == 2) throw GraphicsError(state.failure, state.failureMessage);
  // A member is not moved implicitly on return; without std::move the pixels would be copied.
  return std::move(state.bitmap);
}

std::vector<std::uint8_t> WritePng(const Bitmap& bitmap, int level) {
  if (bitmap.empty()) throw GraphicsError(GraphicsError::Kind::BadArgument, "An empty bitmap cannot be written.");
  if (level < -1 || level > 9)
    throw GraphicsError(GraphicsError::Kind::BadArgument, "The compression level is outside 0..9.");
  // libpng gets rows of 8-bit BGR or BGRA.
  const Bitmap source =
      bitmap.HasAlpha() ? bitmap.Converted(PixelFormat::Argb32()) : bitmap.Converted(PixelFormat::Rgb24());
  std::vector<std::uint8_t> out;
  PngState state;
  state.output = &out;
  // The cast only satisfies the shared row type; Encode passes the rows to png_write_row, which
  // takes them as const. `source` must outlive Encode.
  for (std::int32_t y = 0; y < source.height(); ++y) state.rows.push_back(const_cast<png_bytep>(source.Row(y)));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (!png) throw GraphicsError(GraphicsError::Kind::OutOfMemory, "Not enough memory to write a PNG image.");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw GraphicsError(GraphicsError::Kind::OutOfMemory, "Not enough memory to write a PNG image.");
  }
  const int outcome = Encode(png, info, &state, &source, level);
  png_destroy_write_struct(&png, &info);
  if (outcome != 0)
    throw GraphicsError(GraphicsError::Kind::BadData, "The PNG image cannot be written: " + state.message);
  return out;
}

}  // namespace pw::graphics
