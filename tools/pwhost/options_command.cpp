#include "tools/pwhost/options_command.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/options/options_files.h"
#include "core/options/options_path.h"
#include "core/options/xml_text.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/commands.h"
#include "tools/pwhost/options_types.h"

namespace pw::host {

namespace {

class UsageError : public Exception {
 public:
  using Exception::Exception;
};

std::vector<std::uint8_t> ParseHex(const std::string& text) {
  if (text.size() % 2) throw UsageError(u"a Binary value needs two hexadecimal digits per byte");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) throw UsageError(u"'" + Utf8ToWide(text) + u"' is not hexadecimal");
      v = v * 16 + static_cast<unsigned>(d);
    }
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  return bytes;
}

// An integer text of the command line: decimal or "$"/"0x" hexadecimal after an optional sign.
// Decimal and negative values must lie in the signed range of `bits`; an unsigned hexadecimal
// text may give the whole bit pattern ($FFFFFFFF is -1 as an Integer). Nothing else is taken.
std::optional<std::int64_t> StrictInteger(const std::string& text, int bits) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (text.compare(i, 1, "$") == 0) {
    base = 16, i += 1;
  } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16, i += 2;
  }
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
    if (d < 0) return std::nullopt;
    if (magnitude > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  const std::uint64_t signedMax = (std::uint64_t{1} << (bits - 1)) - 1;
  if (negative) {
    if (magnitude > signedMax + 1) return std::nullopt;
    return magnitude == signedMax + 1 ? (bits == 64 ? INT64_MIN : -static_cast<std::int64_t>(magnitude))
                                      : -static_cast<std::int64_t>(magnitude);
  }
  if (base == 10 && magnitude > signedMax) return std::nullopt;
  // A hexadecimal bit pattern: the value of those bits as a signed number of `bits` bits.
  if (magnitude > signedMax) return static_cast<std::int64_t>(magnitude - limit - 1);
  return static_cast<std::int64_t>(magnitude);
}

// Whether a number text lies outside what a Double holds: it became an infinity without naming
// one ("1e400"), or zero although its digits are not all zero ("1e-400"). The file reader
// keeps reading such texts as the runtime does; the command line refuses them.
bool DoubleOutOfRange(std::string_view text, double value) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (std::isinf(value)) return lower.find("inf") == std::string::npos;
  if (value != 0) return false;
  const std::size_t exponent = lower.find('e');
  const std::string_view digits = std::string_view(lower).substr(0, exponent);
  return digits.find_first_of("123456789") != std::string_view::npos;
}

TOptionsValue ParseValue(const std::string& typeName, const std::string& text) {
  auto invalid = [&](const char* what) {
    return UsageError(u"VALUE '" + Utf8ToWide(text) + u"' is not a valid " + AsciiToWide(what) + u" value");
  };
  TOptionsValue v;
  // The declaration took only the names of the types.
  switch (v.type = OptionsTypeNamed(typeName).value()) {
    case ptInteger: {
      auto n = StrictInteger(text, 32);
      if (!n) throw invalid("Integer");
      v.integer = *n;
      break;
    }
    case ptString: v.text = StrictUtf8ToWide(text, "the value"); break;
    case ptDouble: {
      auto d = ParseDouble(text);
      if (!d) throw invalid("Double");
      if (DoubleOutOfRange(text, *d))
        throw UsageError(u"VALUE '" + Utf8ToWide(text) + u"' is outside the range of a Double value");
      v.real = *d;
      break;
    }
    case ptInt64: {
      auto n = StrictInteger(text, 64);
      if (!n) throw invalid("Int64");
      v.integer = *n;
      break;
    }
    case ptBinary: v.bytes = ParseHex(text); break;
    default: {
      // Boolean: True or False in any case, or an integer (0 is False).
      std::optional<bool> b;
      if (SameTextIgnoringCase(std::string_view(text), std::string_view("True"))) b = true;
      else if (SameTextIgnoringCase(std::string_view(text), std::string_view("False"))) b = false;
      else if (auto n = StrictInteger(text, 64)) b = *n != 0;
      if (!b) throw invalid("Boolean");
      v.integer = *b;
      break;
    }
  }
  return v;
}

}  // namespace

int RunOptionsCommand(const Arguments& a, const CommandContext& context) {
  std::FILE* out = context.out;
  std::FILE* err = context.err;
  const bool dump = a.command == "options dump";
  try {
    NamePoolUnit unit;
    if (dump) {
      const TStatus status = DumpOptionsFile(
          a.Text(arg::kFile), [out](const std::string& line) { std::fprintf(out, "%s\n", line.c_str()); });
      status.PrintReasons(err, "pwhost: ");
      return status.ExitCode();
    }
    const std::vector<WideString> names = SplitOptionsPath(a.Text(arg::kPath));
    const TOptionsValue value = ParseValue(a.Text(arg::kType), a.Text(arg::kValue));
    SetOptionsFileProperty(a.Text(arg::kFile), names, value);
    return 0;
  } catch (const UsageError& e) {
    return WrongArguments(err, a.command, e.what());
  } catch (const EcvOptionsPathError& e) {
    return WrongArguments(err, a.command, e.what());
  } catch (const std::exception& e) {
    std::fprintf(err, "pwhost: %s\n", FailureText(a, e).c_str());
    return 1;
  }
}

}  // namespace pw::host
