#include "core/options/options_xml_storage.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "core/options/safe_file.h"
#include "core/options/xml_text.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/rtl_stream.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/exceptions.h"

namespace pw {

// A file holds few distinct property names, each on many records: a record points at the
// storage's one copy of its name.
//
// A file holds about one record per hundred bytes, so the record is kept to 40 bytes (the
// heap's smallest block but one): the value shares its place with the text of a String or
// Binary value, a text of up to 8 bytes is kept in that place and a longer one in a block of
// its exact size.
struct TcvSAX2OptionsReader::PropertyRecord {
  PropertyRecord* next = nullptr;
  const WideString* name = nullptr;
  TcvCookie id = 0;
  std::uint32_t textSize = 0;  // String and Binary: the bytes of the text
  // The value of the record's type (a record keeps its type: a new type is a new record).
  union {
    std::int32_t intValue;
    bool boolValue;
    double doubleValue;
    std::int64_t int64Value = 0;
    char* heapText;      // a text longer than kInlineText bytes
    char inlineText[8];  // a text of at most kInlineText bytes
  };
  std::uint8_t type = ptInteger;
  bool deleted = false;
  bool wideText = false;  // see Text()

  static constexpr std::uint32_t kInlineText = sizeof inlineText;

  PropertyRecord() = default;
  PropertyRecord(const PropertyRecord&) = delete;
  PropertyRecord& operator=(const PropertyRecord&) = delete;
  ~PropertyRecord() { FreeText(); }

  const WideString& Name() const { return *name; }
  TcvPropertyType Type() const { return type; }
  bool HasText() const { return type == ptString || type == ptBinary; }
  // A String value: its ASCII characters one byte each (most texts are ASCII: half the memory
  // of UTF-16, and read and written without conversion), or with wideText its UTF-16 code
  // units as they are. A Binary value: its bytes.
  std::string_view Text() const { return {textSize > kInlineText ? heapText : inlineText, textSize}; }
  // Makes the text `size` bytes long (String and Binary records only) and answers where its
  // bytes go; what it held is gone. wideText is the caller's to set.
  char* ResizeText(std::size_t size) {
    if (size > 0xFFFFFFFFu) throw EcvOptionsException(u"A value is too long for the options storage");
    char* block = size > kInlineText ? new char[size] : nullptr;
    FreeText();
    textSize = static_cast<std::uint32_t>(size);
    if (!block) return inlineText;
    heapText = block;
    return block;
  }
  // The text made of a block that `fill` writes first: a fill that raises leaves the record as
  // it was.
  void FillText(std::size_t size, const std::function<void(void*)>& fill) {
    if (size <= kInlineText) {
      char local[kInlineText] = {};
      fill(local);
      AssignText(local, size);
      return;
    }
    if (size > 0xFFFFFFFFu) throw EcvOptionsException(u"A value is too long for the options storage");
    std::unique_ptr<char[]> block(new char[size]);
    fill(block.get());
    FreeText();
    textSize = static_cast<std::uint32_t>(size);
    heapText = block.release();
  }
  void AssignText(const void* data, std::size_t size) {
    char* to = ResizeText(size);
    if (size) std::memcpy(to, data, size);
  }
  void SetText(WideStringView value) {
    const bool wide = !std::all_of(value.begin(), value.end(), [](char16_t c) { return c < 0x80; });
    if (wide) {
      AssignText(value.data(), value.size() * sizeof(char16_t));
    } else {
      char* to = ResizeText(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) to[i] = static_cast<char>(value[i]);
    }
    wideText = wide;
  }
  void GetText(WideString& out) const;

 private:
  void FreeText() {
    if (HasText() && textSize > kInlineText) delete[] heapText;
    textSize = 0;
  }
};
static_assert(sizeof(TcvSAX2OptionsReader::PropertyRecord) <= 40);

struct TcvSAX2OptionsReader::NodeRecord {
  WideString name;
  NodeRecord* firstChild = nullptr;
  NodeRecord* lastChild = nullptr;
  NodeRecord* nextSibling = nullptr;
  PropertyRecord* firstProperty = nullptr;
  bool deleted = false;
  // The children and the properties are linked in name order (ignoring case): a save that sorts
  // has nothing to do for the node until a record joins it.
  bool sorted = false;
  TcvCookie id = 0;

  const WideString& Name() const { return name; }
};

namespace {

constexpr char kTypeLetters[] = "ISDLHB";
// What stands between a property's name and its value, by type.
constexpr std::string_view kTypeAndValue[] = {
    "\" type=\"I\" value=\"", "\" type=\"S\" value=\"", "\" type=\"D\" value=\"",
    "\" type=\"L\" value=\"", "\" type=\"H\" value=\"", "\" type=\"B\" value=\"",
};
constexpr std::size_t kTypeAndValueSize = kTypeAndValue[0].size();
static_assert(std::all_of(std::begin(kTypeAndValue), std::end(kTypeAndValue),
                          [](std::string_view s) { return s.size() == kTypeAndValueSize; }));
// The end of a property's line, and the room that the longest number takes.
constexpr std::string_view kLineEnd = "\"/>\r\n";
constexpr std::size_t kNumberRoom = 24;

template <class T>
void AppendNumber(std::string& out, T value) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
    "<!DOCTYPE Nodes [\r\n"
    "<!ENTITY % NameValue \"CDATA\"><!ENTITY % PropType \"(I|S|D|L|H|B)\"><!ENTITY % VersionValue \"CDATA\">\r\n"
    "<!ELEMENT Prp (#PCDATA)><!ELEMENT Node (Node|Prp)*><!ELEMENT Nodes (Node)+>\r\n"
    "<!ATTLIST Nodes version CDATA \"1\">\r\n"
    "<!ATTLIST Node name CDATA #REQUIRED>\r\n"
    "<!ATTLIST Prp name CDATA #REQUIRED><!ATTLIST Prp type CDATA #REQUIRED><!ATTLIST Prp value CDATA #REQUIRED>]>\r\n"
    "<Nodes version=\"1\">\r\n";
constexpr std::string_view kFooter = "</Nodes>\r\n";

int HexValue(char16_t c) {
  const auto b = static_cast<unsigned char>(c & 0xFF);
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

// Two hexadecimal digits per byte, high nibble first; an odd last digit is ignored; a bad
// high digit gives $F0 in the high nibble, a bad low digit makes the whole byte $FF; a NUL
// ends the text. `bad` is set when a digit of a byte was bad.
std::vector<std::uint8_t> DecodeHex(WideStringView text, bool& bad) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == 0 || text[i + 1] == 0) break;
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    bad = bad || hi < 0 || lo < 0;
    std::uint8_t b = hi < 0 ? 0xF0 : static_cast<std::uint8_t>(hi << 4);
    b = lo < 0 ? 0xFF : static_cast<std::uint8_t>(b | lo);
    bytes.push_back(b);
  }
  return bytes;
}

// DecodeHex straight from the parser's UTF-8 text when it is all ASCII (as hexadecimal values
// are), without a UTF-16 copy of what may be many megabytes; nullopt for any other text.
std::optional<std::vector<std::uint8_t>> DecodeAsciiHex(std::string_view text, bool& bad) {
  const std::size_t length = text.size();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length / 2);
  for (std::size_t i = 0; i + 1 < length; i += 2) {
    if (static_cast<unsigned char>(text[i]) >= 0x80 || static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return std::nullopt;
    const int hi = HexValue(static_cast<char16_t>(text[i]));
    const int lo = HexValue(static_cast<char16_t>(text[i + 1]));
    bad = bad || hi < 0 || lo < 0;
    std::uint8_t b = hi < 0 ? 0xF0 : static_cast<std::uint8_t>(hi << 4);
    b = lo < 0 ? 0xFF : static_cast<std::uint8_t>(b | lo);
    bytes.push_back(b);
  }
  if (length % 2 && static_cast<unsigned char>(text[length - 1]) >= 0x80) return std::nullopt;
  return bytes;
}

// The bytes of a binary value written as one piece of hexadecimal text.
constexpr std::size_t kHexPiece = 256 << 10;

void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty()) {
    out += ' ';
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 2);
  char* p = out.data() + start;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 15];
  }
}

// Whether n bytes are all ASCII, sixteen at a time where the processor has the vector
// instructions.
bool AllAscii(const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)))) return false;
#endif
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// n ASCII bytes to as many UTF-16 code units.
void WidenAscii(char16_t* to, const char* s, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; ++i) to[i] = static_cast<unsigned char>(s[i]);
}

// UTF-8 from the parser into `out` (whose memory is used again); most names and values are
// plain ASCII.
void AssignUtf8(WideString& out, const char* s) {
  const std::size_t n = std::strlen(s);
  if (!AllAscii(s, n)) {
    out = Utf8ToWide(std::string_view(s, n));
    return;
  }
  out.resize(n);
  WidenAscii(out.data(), s, n);
}

WideString FromUtf8(const char* s) {
  WideString out;
  AssignUtf8(out, s);
  return out;
}

// CompareTextIgnoringCase, with the ASCII letters lowered here: names are nearly always ASCII,
// and a sort compares each many times.
int CompareNames(WideStringView a, WideStringView b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x == y) continue;
    if ((x | y) < 0x80) {
      x = static_cast<char16_t>(x >= u'A' && x <= u'Z' ? x + 32 : x);
      y = static_cast<char16_t>(y >= u'A' && y <= u'Z' ? y + 32 : y);
    } else {
      x = WideLowerChar(x);
      y = WideLowerChar(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Puts a list linked through `Link` in name order (stable: records of one name keep their order).
template <class Record>
void SortLinked(Record*& first, Record* Record::*link, std::vector<Record*>& scratch) {
  auto byName = [](const Record* a, const Record* b) { return CompareNames(a->Name(), b->Name()) < 0; };
  bool ordered = true;
  for (Record* r = first; r && r->*link; r = r->*link)
    if (byName(r->*link, r)) {
      ordered = false;
      break;
    }
  if (ordered) return;
  scratch.clear();
  for (Record* r = first; r; r = r->*link) scratch.push_back(r);
  std::stable_sort(scratch.begin(), scratch.end(), byName);
  for (std::size_t i = 0; i + 1 < scratch.size(); ++i) scratch[i]->*link = scratch[i + 1];
  scratch.back()->*link = nullptr;
  first = scratch.front();
}

const char* FindAttribute(const XML_Char** atts, const char* name) {
  for (; *atts; atts += 2)
    if (std::strcmp(atts[0], name) == 0) return atts[1];
  return nullptr;
}

}  // namespace

void TcvSAX2OptionsReader::PropertyRecord::GetText(WideString& out) const {
  const std::string_view text = Text();
  if (wideText) {
    out.resize(text.size() / sizeof(char16_t));
    std::memcpy(out.data(), text.data(), out.size() * sizeof(char16_t));
  } else {
    out.resize(text.size());
    WidenAscii(out.data(), text.data(), text.size());
  }
}

// ---- parsing -----------------------------------------------------------------------------

class TcvSAX2OptionsReader::Parser {
 public:
  // `spendable`: the content is the caller's to use up, so the text of a long binary value is
  // given back to the system as it is decoded (see ReleaseSpentPages).
  Parser(TcvSAX2OptionsReader& owner, bool spendable)
      : owner_(owner), parser_(XML_ParserCreate(nullptr)), spendable_(spendable) {
    if (!parser_) throw EOutOfMemory();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Parser::OnStart, &Parser::OnEnd);
  }
  ~Parser() { XML_ParserFree(parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses the whole content. False with `line` and `message` set when it fails.
  //
  // A long binary value as the writer spells it (type="H" value="...", hexadecimal digits only,
  // at least kLongHexValue of them) is kept from the parser, which is given a mark in its place
  // and decodes the value from the content itself into the property: the parser would otherwise
  // hold the value's text twice over (its buffer and its attribute pool) while the tag is read,
  // several bytes for each byte of a stored page. What the parser then reports is the same.
  bool Run(std::string_view bytes) {
    std::size_t done = 0;
    for (auto value = FindLongHexValue(bytes, 0); value; value = FindLongHexValue(bytes, value->second)) {
      const auto [start, end] = *value;
      if (!Feed(bytes.substr(done, start - done), false)) return false;
      longValues_.push_back(bytes.substr(start, end - start));
      if (!Feed(std::string(kLongValueMark) + std::to_string(longValues_.size() - 1), false)) return false;
      done = end;
    }
    return Feed(bytes.substr(done), true);
  }

  // The parser's own buffer for `size` bytes of content, to be read into and then parsed with
  // RunBuffer: a file read there needs no buffer of its own, nor a copy into the parser's.
  char* Buffer(std::size_t size) {
    void* buffer = size <= kChunk ? XML_GetBuffer(parser_, static_cast<int>(std::max<std::size_t>(size, 1))) : nullptr;
    if (!buffer) throw EOutOfMemory();
    buffer_ = static_cast<char*>(buffer);
    return buffer_;
  }

  // Parses the first `size` bytes of Buffer as the whole content, as Run does.
  bool RunBuffer(std::size_t size) {
    const std::string_view bytes(buffer_, size);
    // A long binary value is taken out of the text the parser reads (Run): from a copy, since
    // the text handed to the parser is cut around each such value, and the buffer holds the whole.
    if (FindLongHexValue(bytes, 0)) return Run(std::string(bytes));
    return Parsed(XML_ParseBuffer(parser_, static_cast<int>(size), XML_TRUE));
  }

  std::int64_t line = 0;
  std::string message;

 private:
  // What stands before a binary value's digits as the writer spells it.
  static constexpr std::string_view kHexValue = "type=\"H\" value=\"";

  // Where kHexValue first stands at or after `from`, or npos. Found by its "H", which few bytes
  // of a file are: a search by its first byte stopped at every "t" (1.3 million stops in a
  // 10 MB file of 100 000 properties, 2.4 % of the storage's read).
  static std::size_t FindHexValue(std::string_view bytes, std::size_t from) {
    constexpr std::size_t kAtH = 6;  // the place of the "H" in kHexValue
    for (std::size_t h = from + kAtH; h < bytes.size();) {
      const void* found = std::memchr(bytes.data() + h, 'H', bytes.size() - h);
      if (!found) break;
      h = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
      if (bytes.substr(h - kAtH, kHexValue.size()) == kHexValue) return h - kAtH;
      ++h;
    }
    return std::string_view::npos;
  }

  // The binary values of at least this many hexadecimal digits are decoded before the parser.
  static constexpr std::size_t kLongHexValue = 4 << 10;
  // The parser's text in place of the Nth such value: "#long-binary-value-N" (no hexadecimal
  // text, so no value of a file is taken for it by mistake unless the file spells it so).
  static constexpr std::string_view kLongValueMark = "#long-binary-value-";

  // Where the hexadecimal digits of the first long binary value at or after `from` begin and
  // end (before the closing quote), or nullopt.
  static std::optional<std::pair<std::size_t, std::size_t>> FindLongHexValue(std::string_view bytes, std::size_t from) {
    for (;;) {
      const std::size_t at = FindHexValue(bytes, from);
      if (at == std::string_view::npos) return std::nullopt;
      const std::size_t start = at + kHexValue.size();
      std::size_t end = start;
      while (end < bytes.size() && HexValue(static_cast<unsigned char>(bytes[end])) >= 0) ++end;
      if (end - start >= kLongHexValue && end < bytes.size() && bytes[end] == '"') return std::pair{start, end};
      from = end;
    }
  }

  // The parser takes an int length; chunks that large keep a token from being scanned more than
  // a few times.
  static constexpr std::size_t kChunk = 1u << 30;

  // Hands a chunk of the content to the parser; false (said) when it fails.
  bool Feed(std::string_view bytes, bool last) {
    do {
      const std::size_t n = std::min(bytes.size(), kChunk);
      const bool final = last && n == bytes.size();
      if (!Parsed(XML_Parse(parser_, bytes.data(), static_cast<int>(n), final))) return false;
      bytes.remove_prefix(n);
    } while (!bytes.empty());
    return true;
  }

  // False (said) when the parser's answer is a failure.
  bool Parsed(XML_Status status) {
    if (status == XML_STATUS_OK) return true;
    const XML_Error code = XML_GetErrorCode(parser_);
    if (code == XML_ERROR_ABORTED && failed_) return false;
    return Failed(static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser_)), XML_ErrorString(code));
  }

  // The hexadecimal text (in the content) a mark stands for, taken once; nil for any other text.
  const std::string_view* LongValue(std::string_view value) {
    if (!value.starts_with(kLongValueMark)) return nullptr;
    value.remove_prefix(kLongValueMark.size());
    std::size_t index = 0;
    if (value.empty() || value.size() > 9) return nullptr;
    for (const char c : value) {
      if (c < '0' || c > '9') return nullptr;
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (index >= longValues_.size() || longTaken_.contains(index)) return nullptr;
    longTaken_.insert(index);
    return &longValues_[index];
  }

  // Gives the whole memory pages inside a piece of spendable content back to the system (it is
  // never read again: the parser was given a mark in its place); the pages read as zeros if
  // touched, and the content's owner frees the block as usual.
  static void ReleaseSpentPages(const char* text, std::size_t size) {
    static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(text) + kPage - 1) & ~(kPage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(text) + size) & ~(kPage - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  }

  std::vector<std::string_view> longValues_;
  std::set<std::size_t> longTaken_;

  struct Frame {
    NodeRecord* node;
    PropertyRecord* tail;  // properties read so far keep the file's order
    std::size_t properties = 0;  // how many Prp elements the node has had so far
  };

  static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* self = static_cast<Parser*>(data);
    if (self->failed_) return;
    try {
      self->Start(name, atts);
    } catch (const std::exception& e) {
      self->Stop(ExceptionText(e));
    } catch (...) {
      self->Stop("the file cannot be read");
    }
  }

  static void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto* self = static_cast<Parser*>(data);
    if (!self->failed_ && std::strcmp(name, "Node") == 0 && !self->stack_.empty()) self->stack_.pop_back();
  }

  bool Failed(std::int64_t atLine, std::string text) {
    failed_ = true;
    line = atLine;
    message = std::move(text);
    return false;
  }

  void Stop(std::string text) {
    Failed(static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser_)), std::move(text));
    XML_StopParser(parser_, XML_FALSE);
  }

  void Start(std::string_view element, const XML_Char** atts) {
    if (element == "Prp") return StartProperty(atts);
    if (element == "Node") return StartNode(atts);
    if (element == "Nodes") {
      const char* version = FindAttribute(atts, "version");
      if (!version) return Stop("the Nodes element has no 'version' attribute");
      auto v = ParseInt32(version);
      if (!v || *v != 1) return Stop("the data format version '" + std::string(version) + "' is not supported");
      return;
    }
    Stop("unexpected element '" + std::string(element) + "'");
  }

  void StartNode(const XML_Char** atts) {
    if (stack_.empty()) {
      // Every Node directly under Nodes is the one root; its name is not read.
      if (!owner_.root_) owner_.root_ = owner_.NewNode(nullptr, u"root");
      PropertyRecord* tail = owner_.root_->firstProperty;
      while (tail && tail->next) tail = tail->next;
      stack_.push_back({owner_.root_, tail});
      return;
    }
    const char* name = FindAttribute(atts, "name");
    if (!name) return Stop("a Node element has no 'name' attribute");
    if (stack_.size() >= static_cast<std::size_t>(kMaxOptionsNodeDepth))
      return Stop("the nodes are nested more than " + std::to_string(kMaxOptionsNodeDepth) + " levels deep");
    WideString wide = FromUtf8(name);
    if (!CheckName(wide)) return;
    stack_.push_back({owner_.NewNode(stack_.back().node, std::move(wide)), nullptr});
  }

  void StartProperty(const XML_Char** atts) {
    if (stack_.empty()) return Stop("a Prp element stands outside any Node element");
    const char* name = FindAttribute(atts, "name");
    const char* type = FindAttribute(atts, "type");
    const char* value = FindAttribute(atts, "value");
    for (auto [attr, text] : {std::pair{"name", name}, {"type", type}, {"value", value}})
      if (!text) return Stop(std::string("a Prp element has no '") + attr + "' attribute");
    if (!*name || !*type) return;  // skipped without error
    const char* letter = std::strchr(kTypeLetters, type[0]);
    if (!letter) return Stop("unknown property type '" + std::string(type) + "'");
    const auto code = static_cast<TcvPropertyType>(letter - kTypeLetters);
    Frame& frame = stack_.back();
    const WideString* interned = RecentName(frame.properties++, name);
    if (!interned) return;
    PropertyRecord* p = owner_.NewProperty(frame.node, interned, code, frame.tail);
    frame.tail = p;
    if (!*value && code != ptString) return;
    // A number or Boolean text into its field; a text that is none stops the parse.
    auto take = [&](const auto& parsed, auto& field) {
      if (parsed)
        field = *parsed;
      else
        Stop("'" + std::string(value) + "' is not a valid " + WideToUtf8(PropertyTypeName(code)) + " value");
    };
    switch (code) {
      case ptInteger: take(ParseInt32(value), p->intValue); break;
      case ptInt64: take(ParseInt64(value), p->int64Value); break;
      case ptDouble: take(ParseDouble(value), p->doubleValue); break;
      case ptBoolean: take(ParseBoolean(value), p->boolValue); break;
      case ptString: {
        const std::size_t n = std::strlen(value);
        if (AllAscii(value, n)) {
          p->AssignText(value, n);
        } else {
          const WideString wide = Utf8ToWide(std::string_view(value, n));
          p->AssignText(wide.data(), wide.size() * sizeof(char16_t));
          p->wideText = true;
        }
        break;
      }
      case ptBinary: {
        if (const std::string_view* hex = LongValue(value)) {
          // Decoded straight into the record: hexadecimal digits only, an even or odd count.
          // In pieces: from spendable content the text of each part goes once it is decoded, so the
          // value and its text never stand whole side by side.
          char* to = p->ResizeText(hex->size() / 2);
          for (std::size_t at = 0; at + 1 < hex->size(); at += kHexPiece) {
            const std::size_t end = std::min(hex->size() & ~std::size_t{1}, at + kHexPiece);
            for (std::size_t i = at; i < end; i += 2)
              to[i / 2] = static_cast<char>((HexValue(static_cast<unsigned char>((*hex)[i])) << 4) |
                                            HexValue(static_cast<unsigned char>((*hex)[i + 1])));
            if (spendable_) ReleaseSpentPages(hex->data() + at, end - at);
          }
          break;
        }
        bool bad = false;
        auto ascii = DecodeAsciiHex(value, bad);
        if (!ascii) bad = false;
        const std::vector<std::uint8_t> bytes = ascii ? std::move(*ascii) : DecodeHex(FromUtf8(value), bad);
        p->AssignText(bytes.data(), bytes.size());
        if (bad && owner_.badBinary_.line == 0)
          owner_.badBinary_ = {static_cast<std::int64_t>(XML_GetCurrentLineNumber(parser_)), *interned};
        break;
      }
      default: break;
    }
  }

  // The storage's copy of the name of the node's `index`th property. Sibling nodes mostly hold
  // the same properties in the same order: the name that stood at that place last time is
  // compared first, before the name is converted and looked up. Nil when the name is refused.
  const WideString* RecentName(std::size_t index, const char* name) {
    constexpr std::size_t kPlaces = 4096;  // the places remembered
    if (index < recentNames_.size() && recentNames_[index].first == name) return recentNames_[index].second;
    AssignUtf8(nameText_, name);
    if (!CheckName(nameText_)) return nullptr;
    const WideString* interned = owner_.InternName(nameText_);
    if (index < recentNames_.size()) recentNames_[index] = {name, interned};
    else if (index == recentNames_.size() && index < kPlaces) recentNames_.emplace_back(name, interned);
    return interned;
  }

  bool CheckName(const WideString& name) {
    if (name.size() <= kMaxOptionsNameLength) return true;
    Stop("a name is longer than " + std::to_string(kMaxOptionsNameLength) + " characters");
    return false;
  }

  TcvSAX2OptionsReader& owner_;
  XML_Parser parser_;
  char* buffer_ = nullptr;  // see Buffer
  bool spendable_;
  std::vector<Frame> stack_;
  WideString nameText_;  // the name of the property being read
  // The names of the properties by their place in a node, as RecentName last met them.
  std::vector<std::pair<std::string, const WideString*>> recentNames_;
  bool failed_ = false;
};

// ---- the storage -------------------------------------------------------------------------

TcvSAX2OptionsReader::TcvSAX2OptionsReader(WideStringView fileName, bool sortOnWrite)
    : fileName_(fileName), path_(WideToUtf8(fileName)), sortOnWrite_(sortOnWrite) {
  slots_.emplace_back();
}

TcvSAX2OptionsReader::~TcvSAX2OptionsReader() {
  if (root_) FreeNode(root_);
}

ComPtr<IcvOptionsReader> CreateOptionsXmlReader(WideStringView fileName, bool sortOnWrite) {
  return MakeObject<TcvSAX2OptionsReader>(fileName, sortOnWrite);
}

WideString TcvSAX2OptionsReader::LoadFailureText() const {
  if (!failure_.failed) return {};
  if (failure_.line > 0) return u"line " + IntToWide(failure_.line) + u": " + failure_.message;
  return failure_.message;
}

TcvSAX2OptionsReader::NodeRecord* TcvSAX2OptionsReader::NewNode(NodeRecord* parent, WideString name) {
  if (slots_.size() > 0xFFFFFFFFu) throw EcvOptionsException(u"Too many records in the options storage");
  auto* n = new NodeRecord;
  n->name = std::move(name);
  n->id = static_cast<TcvCookie>(slots_.size());
  slots_.emplace_back(n, true);
  if (parent) {
    if (parent->lastChild) parent->lastChild->nextSibling = n;
    else parent->firstChild = n;
    parent->lastChild = n;
    parent->sorted = false;
  }
  return n;
}

const WideString* TcvSAX2OptionsReader::InternName(WideStringView name) {
  auto at = names_.find(name);
  if (at == names_.end()) at = names_.emplace(name).first;
  return &*at;
}

TcvSAX2OptionsReader::PropertyRecord* TcvSAX2OptionsReader::NewProperty(NodeRecord* node, const WideString* name,
                                                                        TcvPropertyType type, PropertyRecord* after) {
  if (slots_.size() > 0xFFFFFFFFu) throw EcvOptionsException(u"Too many records in the options storage");
  auto* p = new PropertyRecord;
  p->name = name;
  p->type = static_cast<std::uint8_t>(type);
  switch (type) {
    case ptInteger: p->intValue = 0; break;
    case ptDouble: p->doubleValue = 0; break;
    case ptBoolean: p->boolValue = false; break;
    default: break;  // Int64 is zero from the start
  }
  p->id = static_cast<TcvCookie>(slots_.size());
  slots_.emplace_back(p, false);
  if (after) {
    p->next = after->next;
    after->next = p;
  } else {
    p->next = node->firstProperty;
    node->firstProperty = p;
  }
  node->sorted = false;
  return p;
}

TcvSAX2OptionsReader::NodeRecord* TcvSAX2OptionsReader::NodeAt(TcvCookie id) const {
  if (id == 0 || id >= slots_.size() || !slots_[id].Record() || !slots_[id].Node())
    throw EcvOptionsException(u"Invalid node identity " + IntToWide(id) + u" in the options storage");
  return static_cast<NodeRecord*>(slots_[id].Record());
}

TcvSAX2OptionsReader::PropertyRecord* TcvSAX2OptionsReader::PropertyAt(TcvCookie id) const {
  if (id == 0 || id >= slots_.size() || !slots_[id].Record() || slots_[id].Node())
    throw EcvOptionsException(u"Invalid property identity " + IntToWide(id) + u" in the options storage");
  return static_cast<PropertyRecord*>(slots_[id].Record());
}

TcvSAX2OptionsReader::PropertyRecord* TcvSAX2OptionsReader::TypedProperty(TcvCookie id, TcvPropertyType type) const {
  PropertyRecord* p = PropertyAt(id);
  if (p->type != type) throw EcvOptionsException(kOptInvalidType);
  return p;
}

void TcvSAX2OptionsReader::FreeProperty(PropertyRecord* property) {
  slots_[property->id] = Slot();
  delete property;
}

void TcvSAX2OptionsReader::FreeContent(NodeRecord* node) {
  for (NodeRecord* c = node->firstChild; c;) {
    NodeRecord* next = c->nextSibling;
    FreeNode(c);
    c = next;
  }
  for (PropertyRecord* p = node->firstProperty; p;) {
    PropertyRecord* next = p->next;
    FreeProperty(p);
    p = next;
  }
  node->firstChild = node->lastChild = nullptr;
  node->firstProperty = nullptr;
}

void TcvSAX2OptionsReader::FreeAll() {
  if (root_) FreeContent(root_);
  names_.clear();  // no record is left to use them
}

void TcvSAX2OptionsReader::FreeNode(NodeRecord* node) {
  FreeContent(node);
  slots_[node->id] = Slot();
  delete node;
}

void TcvSAX2OptionsReader::MarkDeleted(NodeRecord* node) {
  // The root record stays: deleting it empties it.
  if (node != root_) node->deleted = true;
  for (NodeRecord* c = node->firstChild; c; c = c->nextSibling) MarkDeleted(c);
  for (PropertyRecord* p = node->firstProperty; p; p = p->next) p->deleted = true;
}

void TcvSAX2OptionsReader::Purge(NodeRecord* node) {
  NodeRecord* last = nullptr;
  for (NodeRecord** link = &node->firstChild; *link;) {
    NodeRecord* c = *link;
    if (c->deleted) {
      *link = c->nextSibling;
      FreeNode(c);
    } else {
      Purge(c);
      last = c;
      link = &c->nextSibling;
    }
  }
  node->lastChild = last;
  for (PropertyRecord** link = &node->firstProperty; *link;) {
    PropertyRecord* p = *link;
    if (p->deleted) {
      *link = p->next;
      FreeProperty(p);
    } else {
      link = &p->next;
    }
  }
}

void TcvSAX2OptionsReader::PurgeDeleted() {
  // Only a DeleteNode or DeleteProperty marks records: without one there is nothing to walk.
  if (!deletedMarks_) return;
  Purge(root_);
  deletedMarks_ = false;
}

namespace {

// Private anonymous memory of a size, its pages supplied when it is made, on huge pages where the
// kernel gives them on request (transparent huge pages "madvise" or "always"); nil data for size 0
// or when the system gives none (the caller reads into a string then). On 4 KB pages the copy of a
// large file from the page cache and the parse's pass over it missed the TLB at every page, and a
// load of 1 MB took 30 % longer than over a mapping of the file (7.8 -> 10.2 ms); on 2 MB pages it
// takes what the mapping took. Elsewhere the pages are 4 KB, supplied in one call all the same (or
// as the read fills them, on a kernel without MADV_POPULATE_WRITE).
class PopulatedBuffer {
 public:
  explicit PopulatedBuffer(std::size_t size) {
    if (size == 0) return;
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t room = (size + kHuge - 1) / kHuge * kHuge;
    // A huge page's worth more, so that the buffer can start on a huge page's boundary.
    mapped_ = room + kHuge;
    void* made = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (made == MAP_FAILED) return;
    base_ = static_cast<char*>(made);
    data_ = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base_) + kHuge - 1) & ~(kHuge - 1));
    ::madvise(data_, room, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(data_, room, MADV_POPULATE_WRITE);
#endif
  }
  ~PopulatedBuffer() {
    if (base_) ::munmap(base_, mapped_);
  }
  PopulatedBuffer(const PopulatedBuffer&) = delete;
  PopulatedBuffer& operator=(const PopulatedBuffer&) = delete;
  char* Data() const { return data_; }

 private:
  std::size_t mapped_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

}  // namespace

void TcvSAX2OptionsReader::Parse() {
  failure_ = {};
  auto cannotRead = [&](int error) {
    failure_ = {true, 0, u"the file cannot be read: " + SysErrorMessage(static_cast<DWORD>(error))};
  };
  // Without blocking: a FIFO would otherwise wait for a writer for ever.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) cannotRead(errno);
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    cannotRead(errno);
    ::close(fd);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    cannotRead(EISDIR);
    ::close(fd);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    failure_ = {true, 0, u"it is not a regular file"};
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // The file is read to its end, its size only a hint: a file whose size says 0 but that has
  // content (a /proc file) is read whole, and one cut short while it was read is refused, "it
  // changed while it was read", never parsed as what was left of it. (A file mapped into memory
  // and cut meanwhile would end the process with a bus error at the first page past its end.)
  const auto refuse = [&](const FileReadError& e) {
    const bool changed = dynamic_cast<const FileChangedError*>(&e) != nullptr;
    failure_ = {true, 0, (changed ? u"" : u"the file cannot be read: ") + Utf8ToWide(e.what())};
  };
  // No more than the limit of a file given to read is read (or taken memory for): a file that
  // never ends is refused once that much is read (ReadRest).
  try {
    CheckSizeLimit(size);
  } catch (const FileReadError& e) {
    refuse(e);
    ::close(fd);
    return;
  }
  // A small file is read straight into the parser's buffer: a buffer of the file's size beside the
  // parser's would be a second block of that size taken from the heap and given back at every load,
  // and the heap grows for it again at the next (a new page costs a fault to supply).
  constexpr std::size_t kReadLimit = 256 * 1024;
  std::string bytes;
  bool handled = false;
  if (size > 0 && size <= kReadLimit) {
    RunParser(false, [&](Parser& parser) {
      char* buffer = parser.Buffer(size);
      try {
        const std::size_t done = ReadUpTo(fd, buffer, size);
        // A byte past the size it gave: the file grew (or its size says less than it holds); it is
        // read on below and parsed from the bytes.
        char more = 0;
        if (done == size && ReadUpTo(fd, &more, 1) == 1) {
          bytes.assign(buffer, done);
          bytes += more;
          return true;
        }
        CheckNotCutShort(fd, size, done);
        handled = true;
        return parser.RunBuffer(done);
      } catch (const FileReadError& e) {
        refuse(e);
        handled = true;
        return true;
      }
    });
  }
  // A large file is read into memory whose pages are supplied in one call, as a mapping of the
  // file had them, not fault by fault as the read fills them (a first load of 10 MB paid 15 % more
  // for those faults): the size it gave and a byte more, so a file that holds no more ends there.
  PopulatedBuffer large(!handled && bytes.empty() && size > kReadLimit ? size + 1 : 0);
  std::size_t inLarge = 0;
  if (!handled) {
    try {
      if (large.Data()) {
        inLarge = ReadUpTo(fd, large.Data(), size + 1);
        if (inLarge > size) bytes.assign(large.Data(), inLarge);
      } else if (bytes.empty()) {
        bytes.resize(size + 1);
        bytes.resize(ReadUpTo(fd, bytes.data(), bytes.size()));
      }
      if (bytes.size() > size) ReadRest(fd, bytes);
      CheckNotCutShort(fd, size, bytes.empty() ? inLarge : bytes.size());
    } catch (const FileReadError& e) {
      refuse(e);
      handled = true;
    }
  }
  ::close(fd);
  if (handled) return;
  // An empty file holds nothing to keep.
  if (!bytes.empty()) ParseBytes(bytes, true);
  else if (inLarge > 0) ParseBytes(std::string_view(large.Data(), inLarge), true);
}

void TcvSAX2OptionsReader::LoadFromMemory(std::string_view bytes) {
  FreeAll();
  failure_ = {};
  startEmpty_ = false;
  if (!bytes.empty()) ParseBytes(bytes);
  if (!root_) root_ = NewNode(nullptr, u"root");
}

void TcvSAX2OptionsReader::LoadFromOwnedMemory(std::string bytes) {
  FreeAll();
  failure_ = {};
  startEmpty_ = false;
  if (!bytes.empty()) ParseBytes(bytes, true);
  std::string().swap(bytes);
  if (!root_) root_ = NewNode(nullptr, u"root");
}

void TcvSAX2OptionsReader::ParseBytes(std::string_view bytes, bool spendable) {
  RunParser(spendable, [&](Parser& parser) { return parser.Run(bytes); });
}

void TcvSAX2OptionsReader::RunParser(bool spendable, const std::function<bool(Parser&)>& run) {
  badBinary_ = {};
  bool ok = false;
  std::int64_t line = 0;
  std::string message;
  try {
    Parser parser(*this, spendable);
    ok = run(parser);
    line = parser.line;
    message = std::move(parser.message);
  } catch (const std::exception& e) {
    message = ExceptionText(e);
  }
  if (!ok) {
    failure_ = {true, line, Utf8ToWide(message)};
    FreeAll();
  }
  slots_.shrink_to_fit();  // the records of a file are all there: no room kept for more
}

void TcvSAX2OptionsReader::ProbeFile() {
  // Nothing is created here: a save that fails later leaves no file where there was none.
  const std::string target = ResolveSaveTarget(path_);
  auto raise = [&](int error) {
    throw EcvOptionsException(WideFormat(kOptCannotOpenFile, {fileName_, SysErrorMessage(static_cast<DWORD>(error))}));
  };
  int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    raise(errno);
  } else {
    try {
      CheckCreatableTarget(target);
    } catch (const EFCreateError& e) {
      raise(static_cast<int>(e.ErrorCode()));
    }
  }
  try {
    CheckReplaceableTarget(target);
  } catch (const EFCreateError& e) {
    throw EcvOptionsException(u"Cannot save the " + fileName_ + u" file: " + e.Message());
  }
}

void TcvSAX2OptionsReader::WriteFile() {
  // A file of many records costs about as much to make as to write: its later pieces are
  // written while the rest is made. One of a few large values (a stored page) is written in
  // turn, without the memory that takes.
  constexpr std::size_t kWriteBehindRecords = 20000;
  TcvSafeFileWriter file(path_, slots_.size() >= kWriteBehindRecords ? TAtomicWrites::Behind : TAtomicWrites::InTurn);
  WriteTo([&](std::string_view bytes) { file.Write(bytes); });
  file.Commit();
}

std::string TcvSAX2OptionsReader::SaveToMemory() {
  GetRoot();
  PurgeDeleted();
  std::string bytes;
  WriteTo([&](std::string_view piece) { bytes += piece; });
  return bytes;
}

void TcvSAX2OptionsReader::WriteTo(const std::function<void(std::string_view)>& sink) {
  std::string out(kHeader);
  auto name = [&](WideStringView s) {
    if (s.size() > kMaxOptionsNameLength)
      throw EcvOptionsException(u"Cannot save the " + fileName_ + u" file: the name \"" + WideString(s.substr(0, 32)) +
                                u"...\" is longer than " + IntToWide(static_cast<long long>(kMaxOptionsNameLength)) +
                                u" characters.");
  };
  auto refused = [&](WideStringView owner, char32_t bad) {
    throw EcvOptionsException(u"Cannot save the " + fileName_ + u" file: the text of \"" + WideString(owner) +
                              u"\" holds the character " + CharacterName(bad) + u", which XML cannot store.");
  };
  auto text = [&](WideStringView owner, WideStringView s) {
    if (const char32_t bad = AppendXmlAttributeTextOrRefused(out, s); bad != kNoRefusedCharacter) refused(owner, bad);
  };
  // The text goes to the sink in pieces of about 128 KB as it is made: a file's bytes are never
  // all in memory at once, the file writer takes each piece without a copy, and the buffer of
  // a piece is small enough to come from the heap again at the next save (one of 1 MB would be
  // mapped and its pages faulted in at every save).
  constexpr std::size_t kSinkChunk = 128 << 10;
  auto flush = [&] {
    if (out.size() >= kSinkChunk) {
      sink(out);
      out.clear();
    }
  };
  // Sibling nodes mostly hold the same properties in the same order, and every record points at
  // the storage's one copy of its name: the start of the element ("<Prp name=\"NAME", checked
  // and escaped) made for the name at a place of a node is used again, for this save, while the
  // same name stands at that place of the next nodes; another name there is made anew.
  struct PlaceStart {
    const WideString* name = nullptr;
    std::string text;
  };
  std::vector<PlaceStart> placeStarts;
  std::string otherStart;
  auto propertyStart = [&](std::size_t place, const WideString* propertyName) -> const std::string& {
    constexpr std::size_t kPlaces = 4096;  // the places remembered
    PlaceStart* kept = nullptr;
    if (place < placeStarts.size()) {
      kept = &placeStarts[place];
      if (kept->name == propertyName) return kept->text;
      kept->name = nullptr;
    } else if (place == placeStarts.size() && place < kPlaces) {
      kept = &placeStarts.emplace_back();
    }
    std::string& start = kept ? kept->text : otherStart;
    name(*propertyName);
    start.assign("<Prp name=\"");
    if (const char32_t bad = AppendXmlAttributeTextOrRefused(start, *propertyName); bad != kNoRefusedCharacter)
      refused(*propertyName, bad);
    if (kept) kept->name = propertyName;
    return start;
  };
  // With sortOnWrite the records are linked in the order they are written: what was sorted
  // stays sorted until a record joins the node. One scratch list serves every sort.
  out.reserve(kSinkChunk + (16 << 10));
  std::vector<NodeRecord*> nodeScratch;
  std::vector<PropertyRecord*> propertyScratch;
  auto writeNode = [&](auto& self, NodeRecord* node, int depth) -> void {
    // The root is at depth 1: a file holds what its reader takes back, kMaxOptionsNodeDepth
    // nodes nested in all.
    if (depth > kMaxOptionsNodeDepth)
      throw EcvOptionsException(u"Cannot save the " + fileName_ + u" file: its nodes are nested more than " +
                                IntToWide(kMaxOptionsNodeDepth) + u" levels deep.");
    out.append(static_cast<std::size_t>(depth), '\t');
    if (node != root_) name(node->name);
    out += "<Node name=\"";
    text(node->name, node == root_ ? WideStringView(u"root") : WideStringView(node->name));
    out += '"';
    if (!node->firstChild && !node->firstProperty) {
      out += "/>\r\n";
      flush();
      return;
    }
    out += ">\r\n";
    if (sortOnWrite_ && !node->sorted) {
      SortLinked(node->firstChild, &NodeRecord::nextSibling, nodeScratch);
      node->lastChild = node->firstChild;
      while (node->lastChild && node->lastChild->nextSibling) node->lastChild = node->lastChild->nextSibling;
      SortLinked(node->firstProperty, &PropertyRecord::next, propertyScratch);
      node->sorted = true;
    }
    for (NodeRecord* c = node->firstChild; c; c = c->nextSibling) self(self, c, depth + 1);
    std::size_t place = 0;
    for (PropertyRecord* p = node->firstProperty; p; p = p->next) {
      // The records and their texts lie apart on the heap: the next ones are fetched while
      // this one is written (the record after next, and the texts of the next).
      if (const PropertyRecord* q = p->next) {
        __builtin_prefetch(q->next);
        __builtin_prefetch(q->name->data());
        if (q->type == ptString) __builtin_prefetch(q->Text().data());
      }
      // The start of the line (and the whole line of a number or a Boolean) is put together in
      // a buffer of its own and added to the text at once.
      const std::string& start = propertyStart(place++, p->name);
      const auto tabs = static_cast<std::size_t>(depth + 1);
      char line[512];
      if (tabs + start.size() + kTypeAndValueSize + kNumberRoom + kLineEnd.size() <= sizeof line) {
        char* at = line;
        std::memset(at, '\t', tabs);
        at += tabs;
        std::memcpy(at, start.data(), start.size());
        at += start.size();
        std::memcpy(at, kTypeAndValue[p->type].data(), kTypeAndValueSize);
        at += kTypeAndValueSize;
        bool whole = true;
        switch (p->type) {
          case ptInteger: at = std::to_chars(at, at + kNumberRoom, p->intValue).ptr; break;
          case ptInt64: at = std::to_chars(at, at + kNumberRoom, p->int64Value).ptr; break;
          case ptBoolean: at = p->boolValue ? std::copy_n("-1", 2, at) : std::copy_n("0", 1, at); break;
          default: whole = false; break;
        }
        if (whole) {
          at = std::copy(kLineEnd.begin(), kLineEnd.end(), at);
          out.append(line, static_cast<std::size_t>(at - line));
          flush();
          continue;
        }
        out.append(line, static_cast<std::size_t>(at - line));
      } else {
        out.append(tabs, '\t');
        out += start;
        out += kTypeAndValue[p->type];
      }
      switch (p->type) {
        case ptInteger: AppendNumber(out, p->intValue); break;
        case ptString:
          if (p->wideText) {
            WideString wide;
            p->GetText(wide);
            text(p->Name(), wide);
          } else if (const char32_t bad = AppendXmlAttributeAsciiOrRefused(out, p->Text());
                     bad != kNoRefusedCharacter) {
            refused(p->Name(), bad);
          }
          break;
        case ptDouble: AppendDouble(out, p->doubleValue); break;
        case ptInt64: AppendNumber(out, p->int64Value); break;
        case ptBinary: {
          // In small pieces, each sent on at once: a large value (a stored page) never stands
          // twice over in the text being written, and the text takes no more than a piece.
          constexpr std::size_t kWritePiece = 32 << 10;
          const std::string_view bytes = p->Text();
          if (bytes.empty()) AppendHex(out, bytes);
          for (std::size_t at = 0; at < bytes.size(); at += kWritePiece) {
            AppendHex(out, bytes.substr(at, kWritePiece));
            if (out.size() >= 2 * kWritePiece) {
              sink(out);
              out.clear();
            }
          }
          break;
        }
        case ptBoolean: out += p->boolValue ? "-1" : "0"; break;
        default: break;
      }
      out += kLineEnd;
      flush();
    }
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "</Node>\r\n";
    flush();
  };
  writeNode(writeNode, root_, 1);
  out += kFooter;
  sink(out);
}

// ---- IcvOptionsReader --------------------------------------------------------------------

void TcvSAX2OptionsReader::GetStorageInfo(CV_OPTIONS_STORAGE_INFO& info) {
  info.Kind = 1;
  info.Location = fileName_;
}

TcvCookie TcvSAX2OptionsReader::GetRoot() {
  if (!root_) {
    if (!startEmpty_) Parse();
    if (!root_) root_ = NewNode(nullptr, u"root");
  }
  return root_->id;
}

void TcvSAX2OptionsReader::GetChildNodes(TcvCookie node, TPropertyCookiesArray& children) {
  children.clear();
  for (NodeRecord* c = NodeAt(node)->firstChild; c; c = c->nextSibling) children.push_back(c->id);
}

WideString TcvSAX2OptionsReader::GetNodeName(TcvCookie node) { return NodeAt(node)->name; }

void TcvSAX2OptionsReader::GetPropertyList(TcvCookie node, TPropertyCookiesArray& properties) {
  properties.clear();
  for (PropertyRecord* p = NodeAt(node)->firstProperty; p; p = p->next) {
    // Records made one after another (as a file's are) mostly follow each other in the list:
    // the one a few identities on is fetched while this one is read.
    if (p->id + 4 < slots_.size()) __builtin_prefetch(slots_[p->id + 4].Record());
    properties.push_back(p->id);
  }
}

void TcvSAX2OptionsReader::GetPropertyDescription(TcvCookie property, TPropertyDescription& d) {
  // Field by field, so that a description asked for again and again keeps its strings' memory.
  d.Name.assign(PropertyAt(property)->Name());
  GetPropertyValue(property, d);
}

TcvPropertyType TcvSAX2OptionsReader::GetPropertyNameAndType(TcvCookie property, WideString& name) {
  const PropertyRecord* p = PropertyAt(property);
  name.assign(p->Name());
  return p->Type();
}

void TcvSAX2OptionsReader::GetPropertyValue(TcvCookie property, TPropertyDescription& d) {
  const PropertyRecord* p = PropertyAt(property);
  d.Type = p->Type();
  d.IntValue = 0;
  d.StrValue.clear();
  d.DoubleValue = 0;
  d.Int64Value = 0;
  d.BoolValue = false;
  d.BinarySize = 0;
  switch (p->Type()) {
    case ptInteger: d.IntValue = p->intValue; break;
    case ptString: p->GetText(d.StrValue); break;
    case ptDouble: d.DoubleValue = p->doubleValue; break;
    case ptInt64: d.Int64Value = p->int64Value; break;
    case ptBinary: d.BinarySize = static_cast<std::int32_t>(p->textSize); break;
    case ptBoolean: d.BoolValue = p->boolValue; break;
    default: break;
  }
}

void TcvSAX2OptionsReader::ReadBinary(TcvCookie property, void* buffer, std::int32_t& size) {
  const PropertyRecord* p = TypedProperty(property, ptBinary);
  const std::string_view text = p->Text();
  const std::size_t n = std::min<std::size_t>(size < 0 ? 0 : static_cast<std::size_t>(size), text.size());
  if (n) std::memcpy(buffer, text.data(), n);
  size = static_cast<std::int32_t>(n);
}

TcvCookie TcvSAX2OptionsReader::AddNode(TcvCookie parent, WideStringView name) {
  return NewNode(NodeAt(parent), WideString(name))->id;
}

void TcvSAX2OptionsReader::DeleteNode(TcvCookie node) {
  // A record that is already gone needs no deleting.
  if (node == 0 || node >= slots_.size() || !slots_[node].Record() || !slots_[node].Node()) return;
  MarkDeleted(static_cast<NodeRecord*>(slots_[node].Record()));
  deletedMarks_ = true;
}

TcvCookie TcvSAX2OptionsReader::AddProperty(TcvCookie node, WideStringView name, TcvPropertyType type) {
  if (type < ptInteger || type > ptBoolean) throw EcvOptionsException(kOptInvalidType);
  return NewProperty(NodeAt(node), InternName(name), type, nullptr)->id;
}

void TcvSAX2OptionsReader::DeleteProperty(TcvCookie property) {
  if (property == 0 || property >= slots_.size() || !slots_[property].Record() || slots_[property].Node()) return;
  static_cast<PropertyRecord*>(slots_[property].Record())->deleted = true;
  deletedMarks_ = true;
}

void TcvSAX2OptionsReader::SetInteger(TcvCookie property, std::int32_t value) {
  TypedProperty(property, ptInteger)->intValue = value;
}

void TcvSAX2OptionsReader::SetString(TcvCookie property, WideStringView value) {
  TypedProperty(property, ptString)->SetText(value);
}

void TcvSAX2OptionsReader::SetDouble(TcvCookie property, double value) {
  TypedProperty(property, ptDouble)->doubleValue = value;
}

void TcvSAX2OptionsReader::SetInt64(TcvCookie property, std::int64_t value) {
  TypedProperty(property, ptInt64)->int64Value = value;
}

void TcvSAX2OptionsReader::SetBinary(TcvCookie property, const void* data, std::int32_t size) {
  if (size < 0 || (size > 0 && !data)) OleError(E_INVALIDARG);
  auto* bytes = static_cast<const std::uint8_t*>(data);
  TypedProperty(property, ptBinary)->AssignText(bytes, static_cast<std::size_t>(size));
}

void TcvSAX2OptionsReader::SetBinaryFrom(TcvCookie property, std::int32_t size,
                                         const std::function<void(void*)>& fill) {
  if (size < 0 || !fill) OleError(E_INVALIDARG);
  TypedProperty(property, ptBinary)->FillText(static_cast<std::size_t>(size), fill);
}

void TcvSAX2OptionsReader::SetBoolean(TcvCookie property, bool value) {
  TypedProperty(property, ptBoolean)->boolValue = value;
}

void TcvSAX2OptionsReader::BeginUpdate() {
  if (updateLevel_ == 0) {
    // Whatever the file holds is read before it can be replaced.
    GetRoot();
    if (failure_.failed)
      throw EcvOptionsException(u"Cannot save the " + fileName_ + u" file: it could not be read (" +
                                LoadFailureText() + u"), and saving would lose its content.");
    ProbeFile();
  }
  ++updateLevel_;
}

void TcvSAX2OptionsReader::EndUpdate() {
  if (updateLevel_ <= 0) return;
  if (--updateLevel_ > 0) return;
  PurgeDeleted();
  WriteFile();
}

void TcvSAX2OptionsReader::BeginNodeUpdate(TcvCookie) {}

void TcvSAX2OptionsReader::EndNodeUpdate(TcvCookie) { startEmpty_ = false; }

void TcvSAX2OptionsReader::Clear() {
  startEmpty_ = true;
  // The storage is to be replaced by a tree: what it read goes, and so does the refusal to
  // overwrite a file that did not read.
  FreeAll();
  failure_ = {};
}

}  // namespace pw
