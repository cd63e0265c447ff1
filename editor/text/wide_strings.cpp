#include "editor/text/wide_strings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/utils/ate_utils.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/update_scope.h"

namespace pw::editor {

namespace {
constexpr std::string_view kXmlUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"";

int Ordinal(WideStringView a, WideStringView b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
}  // namespace

int WideStringListCompare(TWideStrings& list, std::int32_t i1, std::int32_t i2) {
  return CompareTextIgnoringCase(list.Get(i1), list.Get(i2));
}

TWideStrings::~TWideStrings() {
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TWideStrings::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TWideStrings*>(source);
  if (!other) return TPersistent::Assign(source);
  if (other == this) return;
  TUpdateScope update(*this);
  Clear();
  for (const auto& item : other->items_) AddObject(item.String, item.Object);
}

void TWideStrings::Error(std::int32_t index) {
  throw EStringListError(u"List Index out of bounds Index: " + IntToWide(index));
}

const WideString& TWideStrings::Get(std::int32_t index) const {
  if (index < 0 || index >= GetCount()) Error(index);
  return items_[static_cast<std::size_t>(index)].String;
}

TObject* TWideStrings::GetObject(std::int32_t index) const {
  if (index < 0 || index >= GetCount()) Error(index);
  return items_[static_cast<std::size_t>(index)].Object;
}

std::int32_t TWideStrings::GetLineLength(std::int32_t index) const {
  return static_cast<std::int32_t>(Get(index).size());
}

void TWideStrings::Put(std::int32_t index, WideString s) {
  if (Sorted) throw EStringListError(u"Operation not allowed on sorted string list");
  if (index < 0 || index >= GetCount()) Error(index);
  Changing();
  items_[static_cast<std::size_t>(index)].String = std::move(s);
  Changed();
}

void TWideStrings::PutObject(std::int32_t index, TObject* object) {
  if (index < 0 || index >= GetCount()) Error(index);
  Changing();
  items_[static_cast<std::size_t>(index)].Object = object;
  Changed();
}

std::int32_t TWideStrings::AddObject(WideString s, TObject* object) {
  std::int32_t index = GetCount();
  if (Sorted) {
    if (Find(s, index)) {
      if (Duplicates == dupIgnore) return index;
      if (Duplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
    }
  }
  InsertItem(index, std::move(s), object);
  return index;
}

void TWideStrings::InsertObject(std::int32_t index, WideString s, TObject* object) {
  if (Sorted) throw EStringListError(u"Operation not allowed on sorted string list");
  if (index < 0 || index > GetCount()) Error(index);
  InsertItem(index, std::move(s), object);
}

void TWideStrings::Grow() {
  const std::size_t cap = items_.capacity();
  const std::size_t delta = cap > 64 ? cap / 4 : cap > 8 ? 16 : 4;
  items_.reserve(cap + delta);
}

void TWideStrings::InsertItem(std::int32_t index, WideString s, TObject* object) {
  Changing();
  if (items_.size() == items_.capacity()) Grow();
  items_.insert(items_.begin() + index, TWideStringItem{std::move(s), object});
  Changed();
}

void TWideStrings::Delete(std::int32_t index) {
  if (index < 0 || index >= GetCount()) Error(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TWideStrings::InsertStrings(std::int32_t index, std::vector<WideString> strings) {
  if (Sorted) throw EStringListError(u"Operation not allowed on sorted string list");
  if (index < 0 || index > GetCount()) Error(index);
  if (strings.empty()) return;
  Changing();
  if (index == GetCount()) {  // appending (a load): straight in
    items_.reserve(items_.size() + strings.size());
    for (auto& s : strings) items_.push_back({std::move(s), nullptr});
  } else {
    std::vector<TWideStringItem> items;
    items.reserve(strings.size());
    for (auto& s : strings) items.push_back({std::move(s), nullptr});
    items_.insert(items_.begin() + index, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  Changed();
}

void TWideStrings::DeleteStrings(std::int32_t index, std::int32_t count) {
  if (count <= 0) return;
  if (index < 0 || index >= GetCount()) Error(index);
  if (count > GetCount() - index) Error(index + count - 1);
  Changing();
  items_.erase(items_.begin() + index, items_.begin() + index + count);
  Changed();
}

void TWideStrings::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  items_.shrink_to_fit();
  Changed();
}

void TWideStrings::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TWideStrings::EndUpdate() {
  if (updateCount_ <= 0) return;
  --updateCount_;
  if (updateCount_ == 0) Changed();
}

void TWideStrings::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

void TWideStrings::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

int TWideStrings::CompareStrings(WideStringView a, WideStringView b) const {
  return CaseSensitive ? Ordinal(a, b) : CompareTextIgnoringCase(a, b);
}

bool TWideStrings::Find(WideStringView s, std::int32_t& index) const {
  bool result = false;
  std::int32_t l = 0, h = GetCount() - 1;
  while (l <= h) {
    const std::int32_t i =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(l) + static_cast<std::uint32_t>(h)) >> 1);
    const int c = CompareStrings(items_[static_cast<std::size_t>(i)].String, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        if (Duplicates != dupAccept) l = i;
      }
    }
  }
  index = l;
  return result;
}

void TWideStrings::Sort() { CustomSort(WideStringListCompare); }

void TWideStrings::CustomSort(const TCompare& compare) {
  if (Sorted || GetCount() < 2) return;
  Changing();
  QuickSort(0, GetCount() - 1, compare);
  Changed();
}

void TWideStrings::QuickSort(std::int32_t l, std::int32_t r, const TCompare& compare) {
  std::int32_t i;
  do {
    i = l;
    std::int32_t j = r;
    std::int32_t p = (l + r) >> 1;
    do {
      while (compare(*this, i, p) < 0) ++i;
      while (compare(*this, j, p) > 0) --j;
      if (i <= j) {
        std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
        if (p == i)
          p = j;
        else if (p == j)
          p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (i < r);
}

WideString TWideStrings::GetTextStr() const { return GetTextRange(0, 0, MaxInt, MaxInt); }

void TWideStrings::SetTextStr(WideStringView text) { SetTextRange(0, 0, MaxInt, MaxInt, text); }

WideString TWideStrings::GetTextRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) const {
  const std::int32_t count = GetCount();
  if (count == 0) return {};
  y1 = EnsureRange(y1, 0, count - 1);
  y2 = EnsureRange(y2, 0, count - 1);
  x1 = EnsureRange(x1, 0, static_cast<std::int32_t>(items_[static_cast<std::size_t>(y1)].String.size()));
  x2 = EnsureRange(x2, 0, static_cast<std::int32_t>(items_[static_cast<std::size_t>(y2)].String.size()));
  if (y2 < y1 || (y2 == y1 && x2 < x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (y1 == y2 && x1 == x2) return {};
  const auto& first = items_[static_cast<std::size_t>(y1)].String;
  if (y1 == y2) return first.substr(static_cast<std::size_t>(x1), static_cast<std::size_t>(x2 - x1));
  std::size_t size = first.size() - static_cast<std::size_t>(x1);
  for (std::int32_t y = y1 + 1; y <= y2; ++y) size += 2 + items_[static_cast<std::size_t>(y)].String.size();
  WideString out;
  out.reserve(size);
  out.append(first, static_cast<std::size_t>(x1));
  for (std::int32_t y = y1 + 1; y < y2; ++y) {
    out += u"\r\n";
    out += items_[static_cast<std::size_t>(y)].String;
  }
  out += u"\r\n";
  out.append(items_[static_cast<std::size_t>(y2)].String, 0, static_cast<std::size_t>(x2));
  return out;
}

void TWideStrings::SetTextRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                WideStringView text) {
  if (GetCount() == 0) Add(WideString());
  const std::int32_t count = GetCount();
  y1 = EnsureRange(y1, 0, count - 1);
  y2 = EnsureRange(y2, 0, count - 1);
  x1 = EnsureRange(x1, 0, static_cast<std::int32_t>(items_[static_cast<std::size_t>(y1)].String.size()));
  x2 = EnsureRange(x2, 0, static_cast<std::int32_t>(items_[static_cast<std::size_t>(y2)].String.size()));
  const WideString tail = items_[static_cast<std::size_t>(y2)].String.substr(static_cast<std::size_t>(x2));
  TUpdateScope update(*this);
  std::size_t p = 0;
  auto nextPiece = [&]() {
    const std::size_t start = p;
    while (p < text.size() && text[p] != u'\r' && text[p] != u'\n') ++p;
    return WideString(text.substr(start, p - start));
  };
  WideString head = items_[static_cast<std::size_t>(y1)].String.substr(0, static_cast<std::size_t>(x1));
  head += nextPiece();
  Put(y1, std::move(head));
  if (y2 > y1) {
    Changing();
    items_.erase(items_.begin() + y1 + 1, items_.begin() + y2 + 1);
    Changed();
  }
  std::int32_t current = y1;
  if (text.empty()) {
    items_[static_cast<std::size_t>(current)].String += tail;
  } else {
    for (;;) {
      bool lf = false;
      if (p < text.size() && text[p] == u'\r') ++p;
      if (p < text.size() && text[p] == u'\n') {
        ++p;
        lf = true;
      }
      if (lf && p == text.size()) {
        InsertItem(++current, WideString(), nullptr);
      }
      if (p >= text.size()) {
        items_[static_cast<std::size_t>(current)].String += tail;
        break;
      }
      InsertItem(++current, nextPiece(), nullptr);
    }
  }
}

void TWideStrings::OffsetToPoint(std::int32_t offset, TPoint& p) const {
  p.Y = 0;
  p.X = offset;
  while (p.X >= 1 && p.Y < GetCount()) {
    const std::int32_t len = static_cast<std::int32_t>(items_[static_cast<std::size_t>(p.Y)].String.size());
    if (p.X <= len) break;
    p.X -= len + 2;
    ++p.Y;
  }
}

TateTextEncoding TWideStrings::DetectEncoding(std::string_view bytes, std::size_t& textStart) {
  textStart = 0;
  if (bytes.size() >= 2) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
      textStart = 2;
      return teUtf16;
    }
    if (bytes.substr(0, 2) == "\xEF\xBB") {
      if (bytes.size() >= 3 && bytes[2] == '\xBF') {
        textStart = 3;
        return teUtf8;
      }
      return teKeep;
    }
  }
  // Fewer than two bytes: no mark, and all of them are sniffed.
  if (!IsPlainTextWindow(bytes, bytes.size() < 2 ? 0 : 2)) return teKeep;
  if (bytes.substr(0, kXmlUtf8Declaration.size()) == kXmlUtf8Declaration) return teUtf8;
  return teAnsi;
}

bool TWideStrings::LoadFromBytes(std::string_view bytes) {
  std::size_t start = 0;
  const TateTextEncoding encoding = DetectEncoding(bytes, start);
  WideString text;
  switch (encoding) {
    case teUtf16:
      text = DecodeUtf16Le(bytes.substr(start));
      break;
    case teUtf8:
      text = DecodeUtf8(bytes.substr(start));
      break;
    case teAnsi:
      text = DecodeAnsi(bytes);
      break;
    default:
      Clear();
      return false;
  }
  {
    TUpdateScope update(*this);
    Clear();
    if (!text.empty()) SetTextStr(text);
  }
  LoadedFormat = encoding;
  TrailingByte = encoding == teUtf16 && (bytes.size() - start) % 2 ? std::string(bytes.substr(bytes.size() - 1)) : "";
  return true;
}

bool TWideStrings::TextOfBytes(std::string bytes, WideString& text) {
  text.clear();
  std::size_t start = 0;
  switch (DetectEncoding(bytes, start)) {
    case teUtf16: text = DecodeUtf16Le(std::string_view(bytes).substr(start)); break;
    case teUtf8: text = DecodeUtf8(std::string_view(bytes).substr(start)); break;
    case teAnsi: text = DecodeAnsi(bytes); break;
    default: return false;
  }
  std::string().swap(bytes);
  JoinLineBreaks(text);
  return true;
}

namespace {

// Walks [begin, end) line by line: run(first, last) for the text of each line, and brk(pair)
// after each line that a break ends (pair: the break is CR LF, else a CR or LF on its own).
template <class Run, class Break>
void ForEachLine(const char16_t* begin, const char16_t* end, Run&& run, Break&& brk) {
  for (const char16_t* p = begin; p < end;) {
    const char16_t* const at = FindLineBreak(p, end);
    run(p, at);
    if (at == end) return;
    const bool pair = *at == u'\r' && at + 1 < end && at[1] == u'\n';
    brk(pair);
    p = at + (pair ? 2 : 1);
  }
}

// The CRs, the LFs and the CR LF pairs of the bytes (a CR that ends them starts no pair). Where
// SSE2 is there, sixteen bytes at a time without a branch: each byte's three tests (CR, LF, a CR
// with an LF after it) are added up in byte lanes, which are summed before they can overflow.
struct BreakCounts {
  std::size_t crs = 0, lfs = 0, pairs = 0;
};
BreakCounts CountBreaks(const char* p, const char* end) {
  BreakCounts n;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  const auto sum = [&](__m128i lanes) {
    const __m128i halves = _mm_sad_epu8(lanes, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves)));
  };
  // Seventeen bytes a block: the pair test reads the byte after the block.
  while (end - p >= 17) {
    __m128i crLanes = zero, lfLanes = zero, pairLanes = zero;
    for (int block = 0; block < 255 && end - p >= 17; ++block, p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i isCr = _mm_cmpeq_epi8(x, cr);
      crLanes = _mm_sub_epi8(crLanes, isCr);
      lfLanes = _mm_sub_epi8(lfLanes, _mm_cmpeq_epi8(x, lf));
      pairLanes = _mm_sub_epi8(pairLanes, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
    }
    n.crs += sum(crLanes);
    n.lfs += sum(lfLanes);
    n.pairs += sum(pairLanes);
  }
#endif
  for (; p < end; ++p) {
    if (*p == '\r') {
      ++n.crs;
      if (end - p > 1 && p[1] == '\n') ++n.pairs;
    }
    if (*p == '\n') ++n.lfs;
  }
  return n;
}

// The line breaks of the bytes that are not CR LF (a CR or LF on its own).
std::size_t LoneLineBreaks(const char* p, const char* end) {
  const BreakCounts n = CountBreaks(p, end);
  return n.crs + n.lfs - 2 * n.pairs;
}

// The bytes decoded with each line break written CR LF, in one walk: ASCII without a break
// sixteen bytes at a time where SSE2 is there, a break as it comes, and a run of other bytes
// (up to the next ASCII byte, which no sequence holds, so the run decodes as it would in the
// whole) by the platform's decoder. `out` has room for a unit a byte and two a lone break.
char16_t* DecodeUtf8JoiningInto(const char* p, const char* const end, char16_t* out) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
#endif
  while (p < end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto stops = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(x, _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)))));
      // Sixteen units are written either way: sixteen bytes are left, so they fit.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(x, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(x, zero));
      // A block without a stop moves on by a constant sixteen, so the next block's load never
      // waits for this one's compare (a step chosen from the mask, as an optimiser may make of
      // one expression, chains every block's load to the one before: a third of the decoding).
      if (stops != 0) {
        const auto ascii = static_cast<unsigned>(std::countr_zero(stops));
        p += ascii;
        out += ascii;
        break;
      }
      p += 16;
      out += 16;
    }
    if (p == end) break;
#endif
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') {
      const bool pair = c == '\r' && end - p > 1 && p[1] == '\n';
      *out++ = u'\r';
      *out++ = u'\n';
      p += pair ? 2 : 1;
    } else if (c < 0x80) {
      *out++ = static_cast<char16_t>(c);
      ++p;
    } else {
      const char* run = p + 1;
      while (run < end && static_cast<unsigned char>(*run) >= 0x80) ++run;
      out = Utf8ToWideInto(std::string_view(p, static_cast<std::size_t>(run - p)), out);
      p = run;
    }
  }
  return out;
}

// Where a run of the bytes may end: just after an ASCII byte other than CR (no sequence and no
// CR LF pair spans such a place, so the bytes on each side decode as the whole would).
bool SafeEnd(char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; }

// The room a run's decoding needs: a byte gives at most a unit, and a lone break one more.
constexpr std::size_t kDecodeRun = 16 << 10;
constexpr std::size_t kDecodeBuffer = 2 * kDecodeRun;

// The bytes [p, end), which begin and end where a run may end, decoded with their line breaks
// joined and appended to `text`, in runs of about kDecodeRun bytes through `buffer`
// (kDecodeBuffer units), so the string is written once and never filled with zeros first (for a
// page of 10 MB, 20 MB of zeros). `lone`: whether the bytes may hold a line break other than CR
// LF (else they are decoded as they are, each CR LF staying).
void AppendDecodedJoining(WideString& text, const char* p, const char* const end, char16_t* buffer, bool lone) {
  const auto decode = [&](const char* from, const char* to, char16_t* out) {
    return !lone ? Utf8ToWideInto(std::string_view(from, static_cast<std::size_t>(to - from)), out)  // all CR LF
                 : DecodeUtf8JoiningInto(from, to, out);
  };
  while (p < end) {
    const char* stop = end;
    if (static_cast<std::size_t>(end - p) > kDecodeRun) {
      stop = p + kDecodeRun;
      while (stop > p && !SafeEnd(stop[-1])) --stop;
      if (stop == p) {
        // No such byte in a whole run: the rest is decoded straight into the string (within
        // what it holds: the rest gives at most its bytes and its lone breaks).
        const std::size_t at = text.size();
        text.resize(at + static_cast<std::size_t>(end - p) + LoneLineBreaks(p, end));
        char16_t* const out = decode(p, end, text.data() + at);
        text.resize(static_cast<std::size_t>(out - text.data()));
        return;
      }
    }
    char16_t* const out = decode(p, stop, buffer);
    text.append(buffer, static_cast<std::size_t>(out - buffer));
    p = stop;
  }
}

}  // namespace

void TWideStrings::JoinLineBreaks(WideString& text) {
  // The line breaks as the list joins its lines; most pages need no new string. The text between
  // breaks is found and copied a run at a time.
  const bool endsInCr = !text.empty() && text.back() == u'\r';  // a CR that ends the text ends no line
  const char16_t* const begin = text.data();
  const char16_t* const end = begin + text.size() - (endsInCr ? 1 : 0);
  std::size_t lone = 0;  // breaks that are not CR LF and gain a unit
  ForEachLine(
      begin, end, [](const char16_t*, const char16_t*) {}, [&](bool pair) { lone += pair ? 0 : 1; });
  if (lone == 0) {
    if (endsInCr) text.pop_back();
    return;
  }
  WideString joined;
  joined.reserve(static_cast<std::size_t>(end - begin) + lone);
  ForEachLine(
      begin, end, [&](const char16_t* first, const char16_t* last) { joined.append(first, last); },
      [&](bool) { joined += u"\r\n"; });
  text.swap(joined);
}

void TLoneLineBreaks::Add(std::string_view chunk) {
  if (chunk.empty()) return;
  const BreakCounts n = CountBreaks(chunk.data(), chunk.data() + chunk.size());
  crs_ += n.crs;
  lfs_ += n.lfs;
  pairs_ += n.pairs + (endsInCr_ && chunk.front() == '\n' ? 1 : 0);
  endsInCr_ = chunk.back() == '\r';
}

WideString TWideStrings::DecodeUtf8JoiningLineBreaks(std::string_view bytes, const TLoneLineBreaks* counted) {
  // CR and LF bytes are never part of a longer sequence, so the breaks of the bytes are those of
  // the text and the runs between them decode as the whole would.
  const bool endsInCr = !bytes.empty() && bytes.back() == '\r';  // a CR that ends the text ends no line
  const std::string_view lines = bytes.substr(0, bytes.size() - (endsInCr ? 1 : 0));
  // A CR at the very end was counted as a lone break.
  const std::size_t atEnd = endsInCr ? 1 : 0;
  const std::size_t lone = counted && counted->Count() >= atEnd
                               ? counted->Count() - atEnd
                               : LoneLineBreaks(lines.data(), lines.data() + lines.size());
  WideString text;
  text.reserve(lines.size() + lone);
  const auto buffer = std::make_unique_for_overwrite<char16_t[]>(kDecodeBuffer);
  AppendDecodedJoining(text, lines.data(), lines.data() + lines.size(), buffer.get(), lone > 0);
  return text;
}

TUtf8JoiningDecoder::TUtf8JoiningDecoder(std::size_t expectedBytes)
    : buffer_(std::make_unique_for_overwrite<char16_t[]>(kDecodeBuffer)) {
  if (expectedBytes > 0) text_.reserve(expectedBytes + expectedBytes / 16 + 16);
}

void TUtf8JoiningDecoder::Add(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  const char* cut = end;
  while (cut > p && !SafeEnd(cut[-1])) --cut;
  if (cut == p) {  // nothing in it may end a run yet
    waiting_.append(chunk);
    return;
  }
  if (!waiting_.empty()) {
    // The waiting bytes, then this chunk's bytes through its first safe end.
    const char* first = p;
    while (!SafeEnd(*first)) ++first;
    waiting_.append(p, first + 1);
    AppendDecodedJoining(text_, waiting_.data(), waiting_.data() + waiting_.size(), buffer_.get(), true);
    waiting_.clear();
    p = first + 1;
  }
  AppendDecodedJoining(text_, p, cut, buffer_.get(), true);
  waiting_.assign(cut, end);
}

WideString TUtf8JoiningDecoder::Finish() {
  if (!waiting_.empty() && waiting_.back() == '\r') waiting_.pop_back();  // a CR that ends the text ends no line
  AppendDecodedJoining(text_, waiting_.data(), waiting_.data() + waiting_.size(), buffer_.get(), true);
  std::string().swap(waiting_);
  // A text that outgrew its room holds up to twice its size.
  if (text_.capacity() - text_.size() > text_.size() / 8 + 64) text_.shrink_to_fit();
  return std::move(text_);
}

bool TWideStrings::LoadFromStream(TStream& stream) { return LoadFromBytes(ReadAllBytes(stream)); }

bool TWideStrings::LoadFromFile(WideStringView fileName) { return LoadFromBytes(ReadFileBytes(fileName)); }

std::string TWideStrings::SaveToBytes() const {
  const TateTextEncoding encoding = GetSaveEncoding();
  std::string out = EncodeText(GetTextStr(), encoding);
  if (encoding == teUtf16) out += TrailingByte;
  return out;
}

void TWideStrings::SaveToStream(TStream& stream) const { WriteAllBytes(stream, SaveToBytes()); }

void TWideStrings::SaveToFile(WideStringView fileName) const { WriteFileBytes(fileName, SaveToBytes()); }

}  // namespace pw::editor

namespace pw::editor {

void TWideStrings::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Strings",
      [this](TReader& reader) {
        // Read whole before anything changes: a damaged list leaves the items as they were.
        std::vector<WideString> items = reader.ReadWideStringList();
        TUpdateScope update(*this);
        Clear();
        for (auto& item : items) Add(std::move(item));
      },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (const auto& item : items_) writer.WriteWideString(item.String);
        writer.WriteListEnd();
      },
      GetCount() > 0);
}

}  // namespace pw::editor
