/*
 * Writes and reads objects as a binary stream of named, tagged values. A class describes its
 * properties by filling a TPropList with getters and setters; TWriter walks that list and leaves
 * out values that match the ancestor or the default, and TReader looks up each name it meets and
 * calls the setter. Sub-objects are flattened into dotted names, while collections nest as lists
 * of items. Data outside the list goes through DefineProperties, which both sides call with
 * themselves as the argument. The tags and byte layouts of the two halves must change together.
 */
#include "platform/rtl/filer.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/rtl/codepage.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/rtl_component.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

// Bounds the recursion a stream can cause. A collection with items takes two levels, one in
// ReadItems and one in ReadProperties for the item; dotted names take none.
constexpr std::int32_t kMaxDepth = 64;

struct ColourName {
  std::uint32_t Value;
  std::string_view Name;
};

// Colours keep red in the low byte: clRed is 0x0000FF and clBlue 0xFF0000. No value appears twice,
// so a value written as a name reads back unchanged. Keep the array size equal to the number of
// rows: a larger one would add rows with value 0 and an empty name.
constexpr std::array<ColourName, 52> kColourNames{{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {0xFF00000A, "clActiveBorder"},
    {0xFF000002, "clActiveCaption"},
    {0xFF00000C, "clAppWorkSpace"},
    {0xFF000001, "clBackground"},
    {0xFF00000F, "clBtnFace"},
    {0xFF000014, "clBtnHighlight"},
    {0xFF000010, "clBtnShadow"},
    {0xFF000012, "clBtnText"},
    {0xFF000009, "clCaptionText"},
    {0x20000000, "clDefault"},
    {0xFF00001B, "clGradientActiveCaption"},
    {0xFF00001C, "clGradientInactiveCaption"},
    {0xFF000011, "clGrayText"},
    {0xFF00000D, "clHighlight"},
    {0xFF00000E, "clHighlightText"},
    {0xFF00001A, "clHotLight"},
    {0xFF00000B, "clInactiveBorder"},
    {0xFF000003, "clInactiveCaption"},
    {0xFF000013, "clInactiveCaptionText"},
    {0xFF000018, "clInfoBk"},
    {0xFF000017, "clInfoText"},
    {0xFF000004, "clMenu"},
    {0xFF00001E, "clMenuBar"},
    {0xFF00001D, "clMenuHighlight"},
    {0xFF000007, "clMenuText"},
    {0x1FFFFFFF, "clNone"},
    {0xFF000000, "clScrollBar"},
    {0xFF000015, "cl3DDkShadow"},
    {0xFF000016, "cl3DLight"},
    {0xFF000005, "clWindow"},
    {0xFF000006, "clWindowFrame"},
    {0xFF000008, "clWindowText"},
}};

bool SameAscii(std::string_view a, std::string_view b) { return SameTextIgnoringCase(a, b); }

WideString W(std::string_view s) { return AsciiToWide(s); }

// 32-bit little-endian values: integers and lengths.
void StoreLE32(std::uint8_t (&b)[4], std::uint32_t u) {
  // The lowest byte goes first whatever the machine's own order: 0x12345678 is stored as 78 56 34
  // 12.
  b[0] = static_cast<std::uint8_t>(u);
  b[1] = static_cast<std::uint8_t>(u >> 8);
  b[2] = static_cast<std::uint8_t>(u >> 16);
  b[3] = static_cast<std::uint8_t>(u >> 24);
}

std::uint32_t LoadLE32(const std::uint8_t (&b)[4]) {
  // Each byte is widened to unsigned before the shift; as an int, a top byte of 0x80 or more would
  // be shifted into the sign bit.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// One more level of objects inside objects for as long as it lives; the reader refuses to go
// deeper than kMaxDepth.
class NestingLevel {
 public:
  explicit NestingLevel(std::int32_t& depth) : depth_(depth) {
    // The test comes before the increment: when a constructor throws, its destructor does not run,
    // so the count must still be untouched.
    if (depth_ >= kMaxDepth) throw EReadError(u"Invalid stream format: objects nest too deeply");
    ++depth_;
  }
  ~NestingLevel() { --depth_; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  // Refers to the reader's own counter, so nested guards all count on the same one.
  std::int32_t& depth_;
};

}  // namespace

std::optional<std::string_view> ColorToIdent(std::uint32_t color) {
  for (const auto& c : kColourNames)
    if (c.Value == color) return c.Name;
  return std::nullopt;
}

std::optional<std::uint32_t> IdentToColor(std::string_view name) {
  for (const auto& c : kColourNames)
    if (SameAscii(c.Name, name)) return c.Value;
  return std::nullopt;
}

// ---- TPropList

namespace {
// Shared by the integer, enumeration and set kinds, which differ only in kind and names. The names
// are kept as a span, not copied, so the caller's array must outlive the list and any copy of its
// entries.
TPropInfo Ordinal(std::string name, TPropKind kind, std::optional<std::int32_t> def,
                  std::span<const std::string_view> names, std::function<std::int32_t()> get,
                  std::function<void(std::int32_t)> set) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = kind;
  p.Default = def;
  p.Names = names;
  p.GetOrd = std::move(get);
  p.SetOrd = std::move(set);
  return p;
}
}  // namespace

// The result points into the list and must not be used after the list is gone.
const TPropInfo* TPropList::Find(std::string_view name) const {
  for (const auto& p : items_)
    if (SameAscii(p.Name, name)) return &p;
  return nullptr;
}

void TPropList::AddBoolean(std::string name, std::optional<bool> def, std::function<bool()> get,
                           std::function<void(bool)> set) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Boolean;
  // Without a given default the field stays empty, and the value is then written even when it is
  // false.
  if (def) p.Default = *def ? 1 : 0;
  p.GetOrd = [get = std::move(get)] { return get() ? 1 : 0; };
  p.SetOrd = [set = std::move(set)](std::int32_t v) { set(v != 0); };
  Add(std::move(p));
}

void TPropList::AddInteger(std::string name, std::optional<std::int32_t> def, std::function<std::int32_t()> get,
                           std::function<void(std::int32_t)> set) {
  Add(Ordinal(std::move(name), TPropKind::Integer, def, {}, std::move(get), std::move(set)));
}

void TPropList::AddColour(std::string name, std::optional<std::uint32_t> def, std::function<std::uint32_t()> get,
                          std::function<void(std::uint32_t)> set) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Colour;
  // Colours travel as signed 32-bit ordinals with the same bits: 0xFF00000F becomes -16777201. The
  // casts in the getter, the setter and WriteProperty turn them back.
  if (def) p.Default = static_cast<std::int32_t>(*def);
  p.GetOrd = [get = std::move(get)] { return static_cast<std::int32_t>(get()); };
  p.SetOrd = [set = std::move(set)](std::int32_t v) { set(static_cast<std::uint32_t>(v)); };
  Add(std::move(p));
}

void TPropList::AddEnumeration(std::string name, std::span<const std::string_view> names,
                               std::optional<std::int32_t> def, std::function<std::int32_t()> get,
                               std::function<void(std::int32_t)> set) {
  // The ordinal is the position in `names`, so reordering the names changes what a stored name
  // reads back as only in the ordinal, while the stream itself holds the name.
  Add(Ordinal(std::move(name), TPropKind::Enumeration, def, names, std::move(get), std::move(set)));
}

void TPropList::AddSet(std::string name, std::span<const std::string_view> names, std::optional<std::int32_t> def,
                       std::function<std::int32_t()> get, std::function<void(std::int32_t)> set) {
  // Bit i of the ordinal stands for names[i], which limits a set to 32 names.
  Add(Ordinal(std::move(name), TPropKind::Set, def, names, std::move(get), std::move(set)));
}

void TPropList::AddWideString(std::string name, std::function<WideString()> get,
                              std::function<void(const WideString&)> set) {
  // Strings get no default, so without an ancestor even an empty string is written.
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::WideString;
  p.GetString = std::move(get);
  p.SetString = std::move(set);
  Add(std::move(p));
}

// There is no setter: reading fills the sub-object that is already there. ReadProperty calls the
// getter several times for one name, so it should keep answering the same object.
void TPropList::AddObject(std::string name, std::function<TPersistent*()> get, TClass objectClass) {
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Object;
  p.GetObject = std::move(get);
  p.ObjectClass = objectClass;
  Add(std::move(p));
}

void TPropList::AddCollection(std::string name, std::function<std::int32_t()> count,
                              std::function<TPersistent*(std::int32_t)> at, std::function<void()> clear,
                              std::function<TPersistent*()> add, std::function<void()> beginRead,
                              std::function<void()> endRead) {
  // For lists that are not a TCollection. The count, item, clear and add functions are called
  // unchecked and must be set; the two read brackets may be left empty.
  TPropInfo p;
  p.Name = std::move(name);
  p.Kind = TPropKind::Collection;
  p.ItemCount = std::move(count);
  p.ItemAt = std::move(at);
  p.ClearItems = std::move(clear);
  p.AddItem = std::move(add);
  p.BeginRead = std::move(beginRead);
  p.EndRead = std::move(endRead);
  Add(std::move(p));
}

// ---- TWriter

void TWriter::DefineProperty(std::string_view name, const TReaderProc&, const TWriterProc& write, bool hasData) {
  // The name and value are written only when there is data, because a name without a value would
  // put the reader out of step. The callback has to write exactly one complete value.
  if (!hasData || !write) return;
  WritePropName(name);
  write(*this);
}

void TWriter::WriteSignature() { Write(kFilerSignature, 4); }

void TWriter::WriteRootObject(TPersistent& root, std::string_view name) {
  WriteSignature();
  WriteShortString(WideToUtf8(root.ClassName()));
  WriteShortString(name);
  WriteProperties(root);
  // Closes the property list; the next marker closes the empty list of children, which
  // ReadRootObject checks for.
  WriteListEnd();
  WriteListEnd();  // no children
}

// Walks the instance's table next to the ancestor's, matching entries by name. Plain sub-objects
// recurse with a longer prefix, and both kinds of collection become item lists.
void TWriter::WriteProperties(TPersistent& instance) {
  TPropList props;
  instance.PublishedProperties(props);
  TPersistent* ancestor = ancestor_;
  TPropList ancestorProps;
  if (ancestor) ancestor->PublishedProperties(ancestorProps);
  for (const auto& p : props.Items()) {
    const TPropInfo* a = ancestor ? ancestorProps.Find(p.Name) : nullptr;
    if (p.Stored && !p.Stored()) continue;
    if (p.Kind == TPropKind::Collection) {
      const std::int32_t count = p.ItemCount();
      // With an ancestor an empty list is still written: the ancestor may have items, and reading
      // an empty list clears them.
      if (count == 0 && !ancestor) continue;
      WritePropName(p.Name);
      WriteItems(count, p.ItemAt);
      continue;
    }
    if (p.Kind != TPropKind::Object) {
      // An ancestor entry of another kind cannot be compared, so it is passed as nil and the value
      // is written.
      WriteProperty(p, ancestor != nullptr, a && a->Kind == p.Kind ? a : nullptr);
      continue;
    }
    TPersistent* sub = p.GetObject();
    if (!sub) continue;
    TPersistent* subAncestor = a && a->Kind == TPropKind::Object ? a->GetObject() : nullptr;
    if (auto* collection = dynamic_cast<TCollection*>(sub)) {
      auto* other = dynamic_cast<TCollection*>(subAncestor);
      // An empty collection is left out unless the ancestor's has items. With 0 items here and 2
      // there, an empty list is written so that reading removes the two.
      if (collection->Count() == 0 && (!ancestor || !other || other->Count() == 0)) continue;
      WritePropName(p.Name);
      WriteCollection(*collection);
      continue;
    }
    const std::string saved = prefix_;
    // A sub-object has no marker of its own in the stream; its Size under Font is simply named
    // "Font.Size". ReadProperty splits the name at the dots again.
    prefix_ += p.Name + ".";
    // May be nil even though this level has an ancestor; the sub-object's values are then compared
    // with their defaults.
    ancestor_ = subAncestor;
    WriteProperties(*sub);
    ancestor_ = ancestor;
    prefix_ = saved;
  }
  // Runs after the published properties with prefix_ and ancestor_ restored, so extra data gets
  // this level's prefix.
  instance.DefineProperties(*this);
}

void TWriter::WriteProperty(const TPropInfo& p, bool hasAncestor, const TPropInfo* a) {
  if (p.Kind == TPropKind::WideString) {
    const WideString value = p.GetString();
    if (a && a->GetString() == value) return;
    WritePropName(p.Name);
    WriteWideString(value);
    return;
  }
  const std::int32_t value = p.GetOrd();
  // An ancestor replaces the default. With default 0 and ancestor value 5, a 5 is left out but a 0
  // is written, since otherwise the reader would keep the 5.
  if (hasAncestor) {
    if (a && a->GetOrd() == value) return;
  } else if (p.Default && *p.Default == value) {
    return;
  }
  WritePropName(p.Name);
  switch (p.Kind) {
    case TPropKind::Boolean: WriteBoolean(value != 0); break;
    case TPropKind::Integer: WriteInteger(value); break;
    case TPropKind::Colour:
      // Both forms are accepted by ReadPropValue, which looks at the tag to choose.
      if (auto ident = ColorToIdent(static_cast<std::uint32_t>(value))) WriteIdent(*ident);
      else WriteInteger(value);
      break;
    case TPropKind::Enumeration:
      // Checked before indexing Names; an ordinal outside them has no name to write.
      if (value < 0 || static_cast<std::size_t>(value) >= p.Names.size())
        throw EWriteError(u"The property " + W(p.Name) + u" holds no value of its type");
      WriteIdent(p.Names[static_cast<std::size_t>(value)]);
      break;
    case TPropKind::Set:
      // The names of the set bits follow the tag and an empty name ends them: value 5 over A, B, C
      // gives A, C and the empty name.
      WriteValue(vaSet);
      for (std::size_t i = 0; i < p.Names.size() && i < 32; ++i)
        if ((static_cast<std::uint32_t>(value) >> i) & 1u) WriteShortString(p.Names[i]);
      WriteShortString("");
      break;
    default: break;
  }
}

void TWriter::WriteCollection(TCollection& collection) {
  WriteItems(collection.Count(), [&collection](std::int32_t i) -> TPersistent* { return collection.Items(i); });
}

void TWriter::WriteItems(std::int32_t count, const std::function<TPersistent*(std::int32_t)>& at) {
  WriteValue(vaCollection);
  const std::string saved = prefix_;
  TPersistent* ancestor = ancestor_;
  // Names inside an item start from the item, not from the path of the collection, and items are
  // not compared with an ancestor's. Both fields come back after the loop for the properties that
  // follow.
  prefix_.clear();
  ancestor_ = nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    WriteListBegin();
    WriteProperties(*at(i));
    WriteListEnd();
  }
  prefix_ = saved;
  ancestor_ = ancestor;
  WriteListEnd();
}

void TWriter::WriteValue(TValueType value) {
  const auto b = static_cast<std::uint8_t>(value);
  Write(&b, 1);
}

void TWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TWriter::WriteInteger(std::int32_t value) {
  // Picks the shortest form that holds the value: 127 takes one byte after the tag, 128 takes two
  // (80 00) and 40000 takes four.
  if (value >= -128 && value <= 127) {
    WriteValue(vaInt8);
    const auto v = static_cast<std::int8_t>(value);
    Write(&v, 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteValue(vaInt16);
    const auto v = static_cast<std::int16_t>(value);
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
    Write(b, 2);
  } else {
    WriteValue(vaInt32);
    std::uint8_t b[4];
    StoreLE32(b, static_cast<std::uint32_t>(value));
    Write(b, 4);
  }
}

void TWriter::WriteIdent(std::string_view ident) {
  // These three words have tags of their own and carry no text; ReadIdent turns the tags back into
  // the same words.
  if (ident == "False") return WriteValue(vaFalse);
  if (ident == "True") return WriteValue(vaTrue);
  if (ident == "nil") return WriteValue(vaNil);
  WriteValue(vaIdent);
  WriteShortString(ident);
}

namespace {
void WriteLength(TStream& s, std::size_t n) {
  // ReadInt32 reads the length back as signed, so a larger one would come out negative.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EWriteError(u"A string is too long for the stream");
  std::uint8_t b[4];
  StoreLE32(b, static_cast<std::uint32_t>(n));
  s.WriteBuffer(b, 4);
}
}  // namespace

void TWriter::WriteString(std::string_view bytes) {
  // A short string has a one-byte length, so 255 bytes is the most it can hold.
  if (bytes.size() <= 255) {
    WriteValue(vaString);
    WriteShortString(bytes);
  } else {
    WriteValue(vaLString);
    WriteLength(stream_, bytes.size());
    Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
}

void TWriter::WriteWideString(WideStringView value) {
  const std::string utf8 = WideToUtf8(value);
  // UTF-8 is used only when it is strictly smaller than two bytes per unit. "abc" needs 3 bytes
  // against 6 and goes as UTF-8; three euro signs need 9 against 6 and go as UTF-16. An empty
  // string ties at 0 and also takes the UTF-16 form.
  if (utf8.size() < value.size() * 2) return WriteUTF8Str(utf8);
  WriteValue(vaWString);
  // This length counts units, whereas the UTF-8 form counts bytes. ReadWideString depends on the
  // difference.
  WriteLength(stream_, value.size());
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2))
    throw EWriteError(u"A string is too long for the stream");
  std::string bytes(value.size() * 2, '\0');
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Low byte first, on any machine.
    bytes[2 * i] = static_cast<char>(value[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(value[i] >> 8);
  }
  Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

void TWriter::WriteUTF8Str(std::string_view utf8) {
  WriteValue(vaUTF8String);
  WriteLength(stream_, utf8.size());
  Write(utf8.data(), static_cast<std::int32_t>(utf8.size()));
}

// The 255-byte limit of a short string applies to the whole dotted path, not just to the last
// name.
void TWriter::WritePropName(std::string_view name) { WriteShortString(prefix_ + std::string(name)); }

void TWriter::WriteShortString(std::string_view s) {
  if (s.size() > 255) throw EWriteError(u"A name is longer than 255 bytes");
  const auto n = static_cast<std::uint8_t>(s.size());
  Write(&n, 1);
  if (n) Write(s.data(), n);
}

// ---- TReader

void TReader::DefineProperty(std::string_view name, const TReaderProc& read, const TWriterProc&, bool) {
  // ReadProperty leaves the name it could not find in propName_, and DefineProperties offers its
  // names here one after another. Calls that don't match, or that come after the value was taken,
  // do nothing.
  if (propName_.empty() || !read || !SameAscii(name, propName_)) return;
  // Cleared before the callback runs: the empty name tells ReadProperty that the value was
  // claimed, and the callback may itself read properties that use the field.
  propName_.clear();
  read(*this);
}

void TReader::Invalid() const { throw EReadError(u"Invalid property value"); }

void TReader::Need(std::int64_t count) {
  // Compares with what is left in the stream, so callers can refuse a false length before they
  // allocate memory for it.
  if (count < 0 || count > stream_.Size() - stream_.Position()) throw EReadError(u"Stream read error");
}

void TReader::Read(void* data, std::int32_t count) {
  Need(count);
  stream_.ReadBuffer(data, count);
}

TValueType TReader::ReadValue() {
  std::uint8_t b = 0;
  Read(&b, 1);
  // vaDouble is the highest tag accepted here; ReadValue rejects larger bytes, while NextValue
  // lets them through.
  if (b > vaDouble) throw EReadError(u"Invalid stream format");
  return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
  std::uint8_t b = 0;
  Read(&b, 1);
  // Steps back over the byte, so the stream has to be able to seek.
  stream_.Seek(-1, soCurrent);
  return static_cast<TValueType>(b);  // a peek: may be a name's length byte
}

void TReader::CheckValue(TValueType expected) {
  if (ReadValue() != expected) throw EReadError(u"Invalid stream format");
}

std::string TReader::ReadShortString() {
  std::uint8_t n = 0;
  Read(&n, 1);
  std::string s(n, '\0');
  if (n) Read(s.data(), n);
  return s;
}

void TReader::ReadSignature() {
  char sig[4];
  Read(sig, 4);
  if (std::memcmp(sig, kFilerSignature, 4) != 0) throw EReadError(u"Invalid stream format");
}

std::string TReader::ReadRootObject(TPersistent& root) {
  ReadSignature();
  const auto first = static_cast<std::uint8_t>(NextValue());
  // The byte is either flags or the length of the class name; a high half of 0xF means flags. 0xF2
  // has bit 0x02 set, so an integer follows it and is skipped. WriteRootObject writes no flags.
  if ((first & 0xF0) == 0xF0) {  // filer flags, with a child position when bit 1 is set
    stream_.Seek(1, soCurrent);
    if (first & 0x02) ReadInteger();
  }
  const std::string className = ReadShortString();
  const std::string expected = WideToUtf8(root.ClassName());
  if (!SameAscii(className, expected))
    throw EReadError(u"The stream holds a " + Utf8ToWide(className) + u", not a " + root.ClassName());
  std::string name = ReadShortString();
  // A component knows that it is being read (csReading) until its properties are in.
  auto* component = dynamic_cast<TComponent*>(&root);
  const bool wasReading = component && component->Reading();
  // Puts the earlier reading state back on every way out, including an exception from a setter or
  // a damaged stream.
  struct ReadingState {
    TComponent* component;
    bool was;
    ~ReadingState() {
      if (component) component->SetReading(was);
    }
  } reading{component, wasReading};
  if (component) component->SetReading(true);
  ReadProperties(root);
  if (!EndOfList()) throw EReadError(u"Invalid stream format: objects inside " + root.ClassName() + u" are not read");
  ReadListEnd();
  return name;
}

void TReader::ReadProperties(TPersistent& instance) {
  // Held for the whole list, so items inside items add up.
  const NestingLevel level(depth_);
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
}

// Follows a dotted name from the instance through its sub-objects, then reads the value into the
// last part. For "Font.Size" the first round moves the target to the Font object and the second
// finds Size in that object's own list.
void TReader::ReadProperty(TPersistent& instance) {
  const std::string path = ReadShortString();
  TPersistent* target = &instance;
  std::string_view rest = path;
  try {
    if (path.empty()) throw EReadError(u"Invalid stream format");
    for (;;) {
      const std::size_t dot = rest.find('.');
      const std::string_view name = rest.substr(0, dot);
      TPropList props;
      target->PublishedProperties(props);
      const TPropInfo* p = props.Find(name);
      if (dot == std::string_view::npos) {
        if (p) return ReadPropValue(*p);
        // Not a published property, so the target's DefineProperties gets a chance to claim the
        // name.
        propName_ = std::string(name);
        target->DefineProperties(*this);
        // Still set means that nobody claimed it. The value's length is unknown at this point, so
        // it is not skipped and reading stops with an error.
        if (!propName_.empty()) {
          propName_.clear();
          throw EReadError(u"Property " + W(name) + u" does not exist");
        }
        return;
      }
      // Only plain sub-objects can stand before a dot; a collection's items are not reached by
      // name.
      if (!p || p->Kind != TPropKind::Object || !p->GetObject() || dynamic_cast<TCollection*>(p->GetObject()))
        throw EReadError(u"Property " + W(name) + u" does not exist");
      target = p->GetObject();
      rest = rest.substr(dot + 1);
    }
  } catch (const Exception& e) {
    // An error from a nested item already names its own place and passes unchanged, so the message
    // tells the innermost class and path. Other errors of this runtime, also those a setter
    // raises, are wrapped as EReadError with the path.
    if (dynamic_cast<const EReadError*>(&e) && e.Message().starts_with(u"Error reading ")) throw;
    throw EReadError(u"Error reading " + instance.ClassName() + u"." + W(path) + u": " + e.Message());
  }
}

void TReader::ReadPropValue(const TPropInfo& p) {
  switch (p.Kind) {
    case TPropKind::Boolean: p.SetOrd(ReadBoolean() ? 1 : 0); return;
    case TPropKind::Integer: p.SetOrd(ReadInteger()); return;
    case TPropKind::Colour: {
      // Only a peek, so the chosen read function still finds the tag.
      if (NextValue() == vaIdent) {
        const auto c = IdentToColor(ReadIdent());
        if (!c) Invalid();
        p.SetOrd(static_cast<std::int32_t>(*c));
      } else {
        p.SetOrd(ReadInteger());
      }
      return;
    }
    case TPropKind::Enumeration: {
      if (NextValue() != vaIdent) Invalid();
      const std::string ident = ReadIdent();
      for (std::size_t i = 0; i < p.Names.size(); ++i)
        if (SameAscii(p.Names[i], ident)) return p.SetOrd(static_cast<std::int32_t>(i));
      Invalid();
    }
    case TPropKind::Set: {
      if (ReadValue() != vaSet) Invalid();
      std::uint32_t bits = 0;
      for (;;) {
        const std::string ident = ReadShortString();
        if (ident.empty()) break;
        std::size_t i = 0;
        while (i < p.Names.size() && !SameAscii(p.Names[i], ident)) ++i;
        // Refuses unknown names, and also positions past 31, which a 32-bit shift could not
        // represent.
        if (i == p.Names.size() || i >= 32) Invalid();
        bits |= 1u << i;
      }
      // Set once with all bits together, so the setter does not see a half-read set.
      p.SetOrd(static_cast<std::int32_t>(bits));
      return;
    }
    case TPropKind::WideString: p.SetString(ReadWideString()); return;
    case TPropKind::Object: {
      auto* collection = dynamic_cast<TCollection*>(p.GetObject());
      // Other sub-objects arrive as dotted names, so a value directly under an object's name has
      // to be a collection.
      if (!collection) Invalid();
      ReadCollection(*collection);
      return;
    }
    case TPropKind::Collection: ReadItems(p.BeginRead, p.ClearItems, p.AddItem, p.EndRead); return;
  }
  Invalid();
}

// Lends a TCollection's own methods to ReadItems, so both kinds of collection share one reading
// loop.
void TReader::ReadCollection(TCollection& collection) {
  ReadItems([&collection] { collection.BeginUpdate(); }, [&collection] { collection.Clear(); },
            [&collection]() -> TPersistent* { return collection.Add(); }, [&collection] { collection.EndUpdate(); });
}

void TReader::ReadItems(const std::function<void()>& begin, const std::function<void()>& clear,
                        const std::function<TPersistent*()>& add, const std::function<void()>& end) {
  if (ReadValue() != vaCollection) Invalid();
  const NestingLevel level(depth_);
  // Stands outside the try block: if it throws, the bracket was not opened and `end` is not
  // called.
  if (begin) begin();
  try {
    // Items in the stream replace the present ones instead of adding to them.
    clear();
    while (!EndOfList()) {
      const TValueType v = NextValue();
      if (v == vaInt8 || v == vaInt16 || v == vaInt32) ReadInteger();  // the item's order: not used
      ReadListBegin();
      // The item joins the collection before its properties are read, so a failure leaves it there
      // partly filled.
      ReadProperties(*add());
    }
    ReadListEnd();
  } catch (...) {
    // Closes the bracket on failure too; otherwise a TCollection would go on holding back its
    // reports.
    if (end) end();
    throw;
  }
  if (end) end();
}

bool TReader::ReadBoolean() {
  const TValueType v = ReadValue();
  if (v == vaTrue) return true;
  if (v == vaFalse) return false;
  Invalid();
}

std::int32_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: {
      std::int8_t v = 0;
      Read(&v, 1);
      return v;
    }
    case vaInt16: {
      std::uint8_t b[2];
      Read(b, 2);
      // The cast to 16 bits brings back the sign: bytes FE FF give 65534, which becomes -2.
      return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    }
    case vaInt32: return ReadInt32();
    default: Invalid();
  }
}

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case vaIdent: return ReadShortString();
    case vaFalse: return "False";
    case vaTrue: return "True";
    case vaNil: return "nil";
    case vaNull: return "Null";
    default: Invalid();
  }
}

std::int32_t TReader::ReadInt32() {
  std::uint8_t b[4];
  Read(b, 4);
  return static_cast<std::int32_t>(LoadLE32(b));
}

std::vector<WideString> TReader::ReadWideStringList() {
  std::vector<WideString> items;
  // The strings stand between a list start and a list end without a count, so the loop runs until
  // the end marker.
  ReadListBegin();
  while (!EndOfList()) items.push_back(ReadWideString());
  ReadListEnd();
  return items;
}

WideString TReader::ReadWideString() {
  const TValueType v = ReadValue();
  switch (v) {
    case vaWString: {
      const std::int32_t n = ReadInt32();
      if (n < 0) Invalid();
      // Multiplied in 64 bits, since doubling a large n would overflow 32. It comes before the
      // allocation, so a false length costs no memory.
      Need(std::int64_t{n} * 2);
      std::string bytes(static_cast<std::size_t>(n) * 2, '\0');
      if (n) Read(bytes.data(), n * 2);
      WideString out(static_cast<std::size_t>(n), u'\0');
      // Bytes go through uint8_t first, because a char of 0x80 or more may be negative and would
      // fill the upper bits.
      for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
      return out;
    }
    case vaUTF8String:
    case vaLString: {
      const std::int32_t n = ReadInt32();
      if (n < 0) Invalid();
      Need(n);
      std::string bytes(static_cast<std::size_t>(n), '\0');
      if (n) Read(bytes.data(), n);
      // Both forms carry a byte count, but only vaUTF8String holds UTF-8; vaLString is text in the
      // system code page, like the short vaString.
      return v == vaUTF8String ? Utf8ToWide(bytes) : SystemCodePageToWide(bytes);
    }
    case vaString: return SystemCodePageToWide(ReadShortString());
    default: Invalid();
  }
}

// ---- whole objects

void WriteObjectToStream(TStream& stream, TPersistent& object, std::string_view name) {
  TWriter writer(stream);
  writer.WriteRootObject(object, name);
}

std::string ReadObjectFromStream(TStream& stream, TPersistent& object) {
  // Fills the object passed in and returns the stored name. If reading fails, properties already
  // set keep their new values.
  TReader reader(stream);
  return reader.ReadRootObject(object);
}

}  // namespace pw
