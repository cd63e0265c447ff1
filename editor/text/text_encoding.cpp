/*
 * Converts text between file bytes and UTF-16 units and carries the bytes to and from streams and
 * files. The read functions return raw bytes with any mark still in them; the caller picks the
 * decoder. For saving, EncodeText builds the complete contents in memory, mark included, and the
 * write functions put them out unchanged.
 */
#include "editor/text/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>

#include "core/options/safe_file.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

namespace pw::editor {

bool IsPlainTextWindow(std::string_view bytes, std::size_t from) {
  // A start at or past the end counts as plain text, so an empty or very short file passes.
  if (from >= bytes.size()) return true;
  const std::size_t end = std::min(bytes.size(), from + kSniffWindow);
  for (std::size_t i = from; i < end; ++i) {
    // Without the unsigned cast, bytes from 128 up could be negative and be taken for control
    // characters.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 32 && b != 9 && b != 10 && b != 13 && b != 26) return false;
  }
  return true;
}

WideString DecodeUtf16Le(std::string_view bytes) {
  WideString out(bytes.size() / 2, u'\0');
  if constexpr (std::endian::native == std::endian::little) {
    // The length comes from out, not from bytes, so an odd last byte is not copied past the
    // buffer. A leading mark is kept as a character.
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8));
  }
  return out;
}

WideString DecodeUtf8(std::string_view bytes) { return Utf8ToWide(bytes); }
WideString DecodeAnsi(std::string_view bytes) { return SystemCodePageToWide(bytes); }

void AppendUtf16Le(std::string& out, WideStringView text) {
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

std::string EncodeText(WideStringView text, TateTextEncoding encoding) {
  std::string out;
  switch (encoding) {
    case teUtf16:
      out.reserve(2 + text.size() * 2);
      out += "\xFF\xFE";
      AppendUtf16Le(out, text);
      return out;
    case teUtf8:
      return "\xEF\xBB\xBF" + WideToUtf8(text);
    // teKeep would end up here as ANSI, so the caller has to replace it with a real encoding
    // first.
    default:
      return WideToSystemCodePage(text);
  }
}

std::string ReadAllBytes(TStream& stream) {
  stream.SetPosition(0);
  std::string out;
  char buffer[65536];
  for (;;) {
    const std::int32_t n = stream.Read(buffer, sizeof buffer);
    // A read shorter than the buffer does not end the loop; only a result of 0 or less does.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string ReadFileBytes(WideStringView fileName) {
  try {
    return ReadRegularTextFile(WideToUtf8(fileName));
  } catch (const FileReadError& e) {
    std::string reason = e.what();
    // The reason follows a full stop in the message, so it gets a capital. toupper needs the
    // unsigned value, as a negative char is outside its range.
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    throw EFOpenError(u"Cannot open file \"" + WideString(fileName) + u"\". " + Utf8ToWide(reason), 0);
  }
}

void WriteAllBytes(TStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteBuffer takes a 32-bit count, so large contents go out in pieces: 3,000,000,000 bytes
    // become two of 1,073,741,823 and one of 852,516,354.
    const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(n));
    bytes.remove_prefix(n);
  }
}

void WriteFileBytes(WideStringView fileName, std::string_view bytes) {
  TcvSafeFileWriter writer(WideToUtf8(fileName));
  writer.Write(bytes);
  // Commit comes last, so an exception from Write leaves the existing file in place.
  writer.Commit();
}

const char* EncodingName(TateTextEncoding encoding) {
  switch (encoding) {
    case teUtf16:
      return "utf-16";
    case teUtf8:
      return "utf-8";
    case teAnsi:
      return "ansi";
    default:
      return "unknown";
  }
}

}  // namespace pw::editor
