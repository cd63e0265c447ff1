/*
 * Writes and reads trees of named elements with text attributes, either as XML text or as a
 * counted binary form. The writers of one document share a single Target and send their bytes
 * straight to it, so calls must come in document order. A file is read through expat callbacks,
 * which hang each new element under the innermost open one; the controller then keeps the
 * resulting root. The binary form comes from streaming writers that patch their counts afterwards
 * or from a finished tree, and Load accepts both because the layout is the same. Before a file is
 * replaced, the old one is parsed with the same code, and a failed parse refuses the save.
 */
#include "core/options/light_xml_files.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/options/safe_file.h"
#include "core/options/xml_text.h"
#include "platform/com/safecall.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/strings.h"
#include "platform/automation/out_params.h"

namespace pw {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n";

// Looks for the first byte of 0x80 or more. Pure ASCII is widened unit by unit, and other text
// goes through the full UTF-8 decoder.
WideString FromUtf8(const char* s) {
  const char* p = s;
  while (*p && static_cast<unsigned char>(*p) < 0x80) ++p;
  if (!*p) return WideString(s, p);
  return Utf8ToWide(s);
}

// ---- the binary form ---------------------------------------------------------------------

[[noreturn]] void RaiseDamagedData() { throw EcvXMLExceptions(u"The binary data of the element is damaged"); }

[[noreturn]] void RaiseBrokenData() { throw EcvXMLExceptions(u"The binary data of the element breaks off"); }

// A stream may report success and still take fewer bytes, so the written count is compared too.
// Size zero returns early: an empty string puts only its length in the stream.
void WriteBytes(IStream* stream, const void* data, std::size_t size) {
  ULONG written = 0;
  if (size == 0) return;
  if (Failed(stream->Write(data, static_cast<ULONG>(size), &written)) || written != size)
    throw EcvXMLExceptions(u"Cannot write the element to the stream");
}

// At the end of a stream, a read can succeed with fewer bytes than asked for, so a short count is
// treated as data that breaks off.
void ReadBytes(IStream* stream, void* data, std::size_t size) {
  ULONG read = 0;
  if (size == 0) return;
  if (Failed(stream->Read(data, static_cast<ULONG>(size), &read)) || read != size) RaiseBrokenData();
}

// Shifting out single bytes fixes the order whatever the machine's own is: 258 becomes 02 01 00
// 00. The cast to unsigned keeps the shifts well defined for negative values.
void WriteStreamInteger(IStream* stream, std::int32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  WriteBytes(stream, b, 4);
}

std::int32_t ReadStreamInteger(IStream* stream) {
  std::uint8_t b[4];
  ReadBytes(stream, b, 4);
  // The top byte becomes unsigned before its shift, since 0x80 or more shifted by 24 does not fit
  // a signed int. Bytes FE FF FF FF give -2.
  return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

// The length counts UTF-16 code units, not bytes or characters, so a surrogate pair counts as two.
// Each unit goes out low byte first: "A" is stored as 01 00 00 00 41 00.
void WriteStreamWideString(IStream* stream, WideStringView s) {
  WriteStreamInteger(stream, static_cast<std::int32_t>(s.size()));
  std::string bytes(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  WriteBytes(stream, bytes.data(), bytes.size());
}

// The string grows only as its bytes arrive, so a damaged length cannot ask for a huge block.
WideString ReadStreamWideString(IStream* stream) {
  const std::int32_t length = ReadStreamInteger(stream);
  if (length < 0) RaiseDamagedData();
  WideString s;
  std::vector<std::uint8_t> chunk;
  for (std::int32_t done = 0; done < length;) {
    // Counted in code units, so one chunk is at most 131072 bytes. A length of 100000 is read as
    // 65536 units and then 34464.
    const std::int32_t n = std::min(length - done, 65536);
    chunk.resize(static_cast<std::size_t>(n) * 2);
    ReadBytes(stream, chunk.data(), chunk.size());
    for (std::int32_t i = 0; i < n; ++i)
      s.push_back(static_cast<char16_t>(chunk[2 * static_cast<std::size_t>(i)] | chunk[2 * static_cast<std::size_t>(i) + 1] << 8));
    done += n;
  }
  return s;
}

// A move by zero from the current place leaves the stream where it is and reports the position.
// The binary writer depends on this, so it needs a stream that can seek.
std::uint64_t StreamPosition(IStream* stream) {
  std::uint64_t pos = 0;
  if (Failed(stream->Seek(0, STREAM_SEEK_CUR, &pos))) throw EcvXMLExceptions(u"The stream cannot seek");
  return pos;
}

// Overwrites a count written earlier and goes back to where the stream stood, so that the next
// write continues after the data. This works because a count takes four bytes whatever its value.
void PatchStreamInteger(IStream* stream, std::uint64_t position, std::int32_t value) {
  const std::uint64_t here = StreamPosition(stream);
  if (Failed(stream->Seek(static_cast<std::int64_t>(position), STREAM_SEEK_SET, nullptr)))
    throw EcvXMLExceptions(u"The stream cannot seek");
  WriteStreamInteger(stream, value);
  if (Failed(stream->Seek(static_cast<std::int64_t>(here), STREAM_SEEK_SET, nullptr)))
    throw EcvXMLExceptions(u"The stream cannot seek");
}

// Holds its own copies of the name and text, so it keeps its content even if the element it came
// from is loaded anew.
class TcvXMLDataReaderProperty final : public Implements<TcvInterfacedObject, IcvXMLDataReaderProperty> {
 public:
  TcvXMLDataReaderProperty(WideString name, WideString value) : name_(std::move(name)), value_(std::move(value)) {}
  HRESULT GetName(WideString* name) override {
    return SafeCall([&] { *CheckOut(name) = name_; });
  }
  HRESULT GetValue(OleVariant* value) override {
    return SafeCall([&] { *CheckOut(value) = OleVariant(value_); });
  }

 private:
  WideString name_, value_;
};

// Raises when fileName exists and does not read to its end (reading a file, below).
void RefuseUnreadableFile(WideStringView fileName);

}  // namespace

// ---- writing -----------------------------------------------------------------------------

// Where the writers of one document put their bytes: a stream, or a file that is put in place
// when the root element ends.
class TcvXMLDataWriterController::Target {
 public:
  explicit Target(ComPtr<IStream> stream) : stream_(std::move(stream)) {}
  explicit Target(std::unique_ptr<TcvSafeFileWriter> file) : file_(std::move(file)) {}

  void Write(std::string_view bytes) {
    // The flag lives in the shared target, so once one root element has ended, no text writer of
    // this document can write again, including a second root from GetWriter.
    if (finished_) throw EcvXMLExceptions(u"The document has already been ended");
    if (file_) file_->Write(bytes);
    else WriteBytes(stream_.Get(), bytes.data(), bytes.size());
  }
  void Finish() {
    if (finished_) throw EcvXMLExceptions(u"The document has already been ended");
    // The commit comes first: if it raises, the document does not count as ended.
    if (file_) file_->Commit();
    finished_ = true;
  }
  // Nil when the target is a file; GetWriter uses this to refuse the binary form there.
  IStream* Stream() const { return stream_.Get(); }

 private:
  ComPtr<IStream> stream_;
  std::unique_ptr<TcvSafeFileWriter> file_;
  bool finished_ = false;
};

namespace {

using Target = TcvXMLDataWriterController::Target;

// Holds attributes back in pending_, because they belong inside a start tag that is written in one
// go. From then on flushed_ refuses further attributes, while startTagOpen_ says that the closing
// bracket is still owed, which lets the end of the element choose between the short and the long
// form.
class TcvDataWriter final : public Implements<TcvInterfacedObject, IcvDataWriter> {
 public:
  TcvDataWriter(std::shared_ptr<Target> target, WideStringView name, int depth)
      : target_(std::move(target)), name_(WideToUtf8(name)), depth_(depth) {}

  HRESULT BeginWrite() override { return S_OK; }
  HRESULT FlushProp() override {
    return SafeCall([&] {
      if (!flushed_) WriteStartTag();
    });
  }
  HRESULT EndWrite() override {
    return SafeCall([&] {
      // An element without an explicit FlushProp still gets its start tag here, with whatever
      // attributes are pending.
      if (!flushed_) WriteStartTag();
      if (ended_) throw EcvXMLExceptions(u"The element has already been ended");
      ended_ = true;
      // An element without children completes its open tag, giving for example <Child c="True" />.
      // One with children has its bracket already and needs an end tag on its own line, indented
      // to its depth.
      if (startTagOpen_) target_->Write(" />\r\n");
      else target_->Write(std::string(static_cast<std::size_t>(depth_), '\t') + "</" + name_ + ">\r\n");
      // Only the root has depth 0. Its end finishes the document and, for a file, puts the new
      // file in place, so children must be ended before it.
      if (depth_ == 0) target_->Finish();
    });
  }
  HRESULT CreateChild(WideStringView name, IcvDataWriter** writer) override {
    return SafeCall([&] {
      *CheckOut(writer) = nullptr;
      // The parent's start tag must be out before the child writes anything. The first child also
      // closes that tag below; later children find it closed.
      if (!flushed_) WriteStartTag();
      if (ended_) throw EcvXMLExceptions(u"The element has already been ended");
      // A reader takes back kMaxDataElementDepth elements nested in all, the root among them.
      if (depth_ + 1 >= kMaxDataElementDepth)
        throw EcvXMLExceptions(u"The elements cannot be nested more than " + IntToWide(kMaxDataElementDepth) +
                               u" levels deep");
      if (startTagOpen_) {
        target_->Write(">\r\n");
        startTagOpen_ = false;
      }
      *writer = MakeObject<TcvDataWriter>(target_, name, depth_ + 1).Detach();
    });
  }
  HRESULT WriteInteger(WideStringView name, std::int32_t value) override {
    return SafeCall([&] { Add(name, std::to_string(value)); });
  }
  // This is the one value that arrives as free text, so it alone is escaped. A character that XML
  // cannot hold raises before the attribute is queued.
  HRESULT WriteString(WideStringView name, WideStringView value) override {
    return SafeCall([&] { Add(name, EscapeXMLText(value)); });
  }
  HRESULT WriteInt64(WideStringView name, std::int64_t value) override {
    return SafeCall([&] { Add(name, std::to_string(value)); });
  }
  HRESULT WriteDouble(WideStringView name, double value) override {
    return SafeCall([&] { Add(name, FormatDouble(value)); });
  }
  HRESULT WriteBoolean(WideStringView name, WordBool value) override {
    return SafeCall([&] { Add(name, value != 0 ? "True" : "False"); });
  }

 private:
  void Add(WideStringView name, std::string text) {
    // An attribute that came after the start tag would be lost.
    if (flushed_) throw EcvXMLExceptions(u"The attributes of the " + Utf8ToWide(name_) + u" element have already been written");
    pending_.emplace_back(WideToUtf8(name), std::move(text));
  }
  // Leaves the tag without its bracket: at depth 1 the output is a tab and then <Child c="True",
  // with no line end.
  void WriteStartTag() {
    std::string line(static_cast<std::size_t>(depth_), '\t');
    line += '<';
    line += name_;
    for (const auto& [name, text] : pending_) {
      line += ' ';
      line += name;
      line += "=\"";
      line += text;
      line += '"';
    }
    pending_.clear();
    flushed_ = true;
    target_->Write(line);
  }

  std::shared_ptr<Target> target_;
  std::string name_;
  int depth_;
  std::vector<std::pair<std::string, std::string>> pending_;
  bool flushed_ = false;
  // True even before a tag exists, which does no harm: it is read only after WriteStartTag has
  // run.
  bool startTagOpen_ = true;
  bool ended_ = false;
};

// The binary form, written in place: the counts are patched once they are known.
class TcvSerializeDataWriter final : public Implements<TcvInterfacedObject, IcvDataWriter> {
 public:
  TcvSerializeDataWriter(std::shared_ptr<Target> target, WideStringView name)
      : target_(std::move(target)), name_(name) {}

  // Writes the name and a zero as a placeholder for the attribute count, remembering its place. An
  // element without attributes needs no patch, as the zero is already right.
  HRESULT BeginWrite() override {
    return SafeCall([&] {
      WriteStreamWideString(Stream(), name_);
      propertyCountAt_ = StreamPosition(Stream());
      WriteStreamInteger(Stream(), 0);
    });
  }
  // Must come after the last attribute and before the first child, since the child count lies
  // between them. For "Root" with a="1", counted from the element's start, the attribute count is
  // at byte 12, the child count at 28, and the element ends at 32.
  HRESULT FlushProp() override {
    return SafeCall([&] {
      if (propertyCount_ > 0) PatchStreamInteger(Stream(), propertyCountAt_, propertyCount_);
      childCountAt_ = StreamPosition(Stream());
      WriteStreamInteger(Stream(), 0);
    });
  }
  // The children have written themselves behind the placeholder by now, so only their number is
  // still to be filled in.
  HRESULT EndWrite() override {
    return SafeCall([&] {
      if (childCount_ > 0) PatchStreamInteger(Stream(), childCountAt_, childCount_);
    });
  }
  HRESULT CreateChild(WideStringView name, IcvDataWriter** writer) override {
    return SafeCall([&] {
      *CheckOut(writer) = nullptr;
      // The child is counted when it is created but writes nothing until its own BeginWrite. Each
      // child created must therefore be written in full, or a reader would take the following
      // bytes for it.
      ++childCount_;
      *writer = MakeObject<TcvSerializeDataWriter>(target_, name).Detach();
    });
  }
  HRESULT WriteInteger(WideStringView name, std::int32_t value) override { return Add(name, IntToWide(value)); }
  // No escaping here: the stored length marks where the text ends, so it may hold any code unit.
  HRESULT WriteString(WideStringView name, WideStringView value) override { return Add(name, WideString(value)); }
  HRESULT WriteInt64(WideStringView name, std::int64_t value) override { return Add(name, IntToWide(value)); }
  HRESULT WriteDouble(WideStringView name, double value) override { return Add(name, AsciiToWide(FormatDouble(value))); }
  HRESULT WriteBoolean(WideStringView name, WordBool value) override {
    return Add(name, value != 0 ? u"True" : u"False");
  }

 private:
  IStream* Stream() const { return target_->Stream(); }
  HRESULT Add(WideStringView name, WideString text) {
    return SafeCall([&] {
      // Counted in memory only; the stream shows zero until FlushProp patches it.
      ++propertyCount_;
      WriteStreamWideString(Stream(), name);
      WriteStreamWideString(Stream(), text);
    });
  }

  std::shared_ptr<Target> target_;
  WideString name_;
  std::uint64_t propertyCountAt_ = 0;
  std::int32_t propertyCount_ = 0;
  std::uint64_t childCountAt_ = 0;
  std::int32_t childCount_ = 0;
};

}  // namespace

std::string EscapeXMLText(WideStringView s) {
  std::string out;
  out.reserve(s.size());
  // A result means that the helper met a character it could not write; the raise then discards the
  // partial text.
  if (auto bad = AppendXmlAttributeText(out, s, true))
    throw EcvXMLExceptions(u"The character " + CharacterName(*bad) + u" cannot be written to an XML file");
  return out;
}

TcvXMLDataWriterController::TcvXMLDataWriterController(IStream* stream)
    : target_(std::make_shared<Target>(ComPtr<IStream>(stream))) {
  target_->Write(kDeclaration);
}

std::unique_ptr<TcvXMLDataWriterController> TcvXMLDataWriterController::CreateForFile(WideStringView fileName) {
  // Checked first, so that a refusal comes before any temporary file is made.
  RefuseUnreadableFile(fileName);
  // The default constructor is private, out of reach of make_unique, and leaves target_ empty
  // until the next line.
  std::unique_ptr<TcvXMLDataWriterController> controller(new TcvXMLDataWriterController());
  controller->target_ = std::make_shared<Target>(std::make_unique<TcvSafeFileWriter>(WideToUtf8(fileName)));
  controller->target_->Write(kDeclaration);
  return controller;
}

TcvXMLDataWriterController::~TcvXMLDataWriterController() = default;

ComPtr<IcvDataWriter> TcvXMLDataWriterController::GetWriter() {
  if (Serialize) {
    // The binary form goes back to patch its counts, which a file target has no way to do.
    if (!target_->Stream()) throw EcvXMLExceptions(u"The binary form is written to streams only");
    return MakeObject<TcvSerializeDataWriter>(target_, kRootElementName);
  }
  return MakeObject<TcvDataWriter>(target_, kRootElementName, 0);
}

// ---- the element tree --------------------------------------------------------------------

HRESULT TcvXMLDataReader::GetName(WideString* name) {
  return SafeCall([&] { *CheckOut(name) = name_; });
}

HRESULT TcvXMLDataReader::GetChildCount(std::int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<std::int32_t>(children_.size());
  return S_OK;
}

HRESULT TcvXMLDataReader::GetChild(std::int32_t index, IcvXMLDataReader** child) {
  return SafeCall([&] {
    *CheckOut(child) = nullptr;
    // The out pointer is already nil at this point, so a bad index gives the caller nil as well as
    // the error.
    if (index < 0 || static_cast<std::size_t>(index) >= children_.size()) throw EcvXMLExceptions(kXmlInvalidIndex);
    *child = ComPtr<IcvXMLDataReader>(children_[static_cast<std::size_t>(index)]).Detach();
  });
}

// Finding nothing is a success with nil, so callers must test the pointer and not only the result.
HRESULT TcvXMLDataReader::FindChild(WideStringView name, IcvXMLDataReader** child) {
  return SafeCall([&] {
    *CheckOut(child) = nullptr;
    for (const auto& c : children_) {
      WideString childName;
      SafeCallCheck(c->GetName(&childName));
      if (SameTextIgnoringCase(childName, name)) {
        *child = ComPtr<IcvXMLDataReader>(c).Detach();
        return;
      }
    }
  });
}

HRESULT TcvXMLDataReader::GetPropertyCount(std::int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<std::int32_t>(names_.size());
  return S_OK;
}

// Checking names_ covers values_ too, since the two lists are filled in pairs and share their
// indexes.
void TcvXMLDataReader::CheckPropertyIndex(std::int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= names_.size()) throw EcvXMLExceptions(kXmlInvalidIndex);
}

// Searches in document order, so of "a" and "A" the earlier one is found and the other can be
// reached by index only.
std::int32_t TcvXMLDataReader::IndexOfProperty(WideStringView name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (SameTextIgnoringCase(names_[i], name)) return static_cast<std::int32_t>(i);
  return -1;
}

HRESULT TcvXMLDataReader::GetProperty(std::int32_t index, IcvXMLDataReaderProperty** property) {
  return SafeCall([&] {
    *CheckOut(property) = nullptr;
    CheckPropertyIndex(index);
    const auto i = static_cast<std::size_t>(index);
    *property = MakeObject<TcvXMLDataReaderProperty>(names_[i], values_[i]).Detach();
  });
}

HRESULT TcvXMLDataReader::GetPropertyValue(std::int32_t index, OleVariant* value) {
  return SafeCall([&] {
    CheckOut(value);
    CheckPropertyIndex(index);
    *value = OleVariant(values_[static_cast<std::size_t>(index)]);
  });
}

HRESULT TcvXMLDataReader::FindProperty(WideStringView name, IcvXMLDataReaderProperty** property) {
  return SafeCall([&] {
    *CheckOut(property) = nullptr;
    const std::int32_t i = IndexOfProperty(name);
    if (i >= 0)
      *property = MakeObject<TcvXMLDataReaderProperty>(names_[static_cast<std::size_t>(i)], values_[static_cast<std::size_t>(i)])
                      .Detach();
  });
}

// A found attribute comes back as a string, while the default keeps its own type. With a default
// of integer 5, a missing attribute gives the integer and a present one gives its text.
HRESULT TcvXMLDataReader::FindPropertyValue(WideStringView name, const OleVariant& defaultValue, OleVariant* value) {
  return SafeCall([&] {
    CheckOut(value);
    const std::int32_t i = IndexOfProperty(name);
    *value = i >= 0 ? OleVariant(values_[static_cast<std::size_t>(i)]) : defaultValue;
  });
}

// The list holds its own reference to the child. The tree must stay free of cycles, because saving
// walks down it recursively.
HRESULT TcvXMLDataReader::AddChild(IcvXMLDataReader* child) {
  if (!child) return E_POINTER;
  return SafeCall([&] { children_.emplace_back(child); });
}

HRESULT TcvXMLDataReader::AddProperty(WideStringView name, WideStringView value) {
  return SafeCall([&] {
    names_.emplace_back(name);
    values_.emplace_back(value);
  });
}

// The order of fields must match Load and TcvSerializeDataWriter. All counts are known beforehand,
// so unlike that writer this needs no seeking.
void TcvXMLDataReader::Save(IStream* stream) const {
  WriteStreamWideString(stream, name_);
  WriteStreamInteger(stream, static_cast<std::int32_t>(names_.size()));
  for (std::size_t i = 0; i < names_.size(); ++i) {
    WriteStreamWideString(stream, names_[i]);
    WriteStreamWideString(stream, values_[i]);
  }
  WriteStreamInteger(stream, static_cast<std::int32_t>(children_.size()));
  for (const auto& c : children_) SafeCallCheck(c->SaveToStream(stream));
}

void TcvXMLDataReader::Load(IStream* stream, int depth) {
  // The element being loaded has depth 0 and each level adds one, which bounds the recursion on
  // damaged data.
  if (depth > kMaxDataElementDepth) throw EcvXMLExceptions(u"The binary data of the element is nested too deeply");
  // The old content goes first, so a read that raises midway leaves the element with only what had
  // been read by then.
  children_.clear();
  names_.clear();
  values_.clear();
  name_ = ReadStreamWideString(stream);
  const std::int32_t properties = ReadStreamInteger(stream);
  // The count only limits the loop and reserves nothing, so a damaged huge count ends when the
  // stream runs out of bytes.
  if (properties < 0) RaiseDamagedData();
  for (std::int32_t i = 0; i < properties; ++i) {
    // Both texts are read before either is stored; a break between them would otherwise leave the
    // two lists with different lengths.
    WideString name = ReadStreamWideString(stream);
    WideString value = ReadStreamWideString(stream);
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
  }
  const std::int32_t children = ReadStreamInteger(stream);
  if (children < 0) RaiseDamagedData();
  for (std::int32_t i = 0; i < children; ++i) {
    auto child = MakeObject<TcvXMLDataReader>(u"");
    // The child is attached only after it has loaded completely, so no half-read child enters the
    // tree.
    child->Load(stream, depth + 1);
    children_.emplace_back(child);
  }
}

HRESULT TcvXMLDataReader::SaveToStream(IStream* stream) {
  if (!stream) return E_POINTER;
  return SafeCall([&] { Save(stream); });
}

HRESULT TcvXMLDataReader::LoadFromStream(IStream* stream) {
  if (!stream) return E_POINTER;
  return SafeCall([&] { Load(stream, 0); });
}

// ---- reading a file ----------------------------------------------------------------------

namespace {

// Shared by the expat callbacks and the read loop. The stack holds the open elements, innermost
// last; root is kept apart so that the tree survives when the stack is cleared after an error.
struct ParseState {
  XML_Parser parser = nullptr;
  std::vector<ComPtr<TcvXMLDataReader>> stack;
  ComPtr<TcvXMLDataReader> root;
  bool stopped = false;
  // Why the file did not read to its end: the line (0 when it could not be read at all) and
  // the parser's message.
  bool failed = false;
  std::int64_t line = 0;
  std::string message;

  void Fail(std::int64_t atLine, std::string text) {
    failed = true;
    line = atLine;
    message = std::move(text);
  }
};

// The attributes come as a null-terminated array of alternating names and values. Exceptions are
// caught here because they must not pass through the C code of the parser that called.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<ParseState*>(data);
  if (s->stopped) return;
  try {
    // The stack holds the open ancestors: with 999 open the thousandth element is accepted, with
    // 1000 open the next is refused.
    if (s->stack.size() >= static_cast<std::size_t>(kMaxDataElementDepth))
      throw EcvXMLExceptions(u"the elements are nested more than " + IntToWide(kMaxDataElementDepth) + u" levels deep");
    auto element = MakeObject<TcvXMLDataReader>(FromUtf8(name));
    for (; *atts; atts += 2) SafeCallCheck(element->AddProperty(FromUtf8(atts[0]), FromUtf8(atts[1])));
    if (!s->root) s->root = element;
    // Attached when it starts, not when it ends, so an error further on leaves the element in the
    // tree.
    if (!s->stack.empty()) SafeCallCheck(s->stack.back()->AddChild(element.Get()));
    s->stack.push_back(element);
  } catch (const Exception& e) {
    // As at a fatal error: what was read so far stays.
    s->Fail(static_cast<std::int64_t>(XML_GetCurrentLineNumber(s->parser)), WideToUtf8(e.Message()));
    // Expat may still deliver some callbacks after it has been told to stop; this flag makes both
    // handlers ignore them.
    s->stopped = true;
    s->stack.clear();
    XML_StopParser(s->parser, XML_FALSE);
  } catch (...) {
    s->Fail(static_cast<std::int64_t>(XML_GetCurrentLineNumber(s->parser)), "the element cannot be read");
    s->stopped = true;
    s->stack.clear();
    XML_StopParser(s->parser, XML_FALSE);
  }
}

// Expat checks itself that end tags match, so the element that ends is the top of the stack.
void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* s = static_cast<ParseState*>(data);
  if (!s->stopped && !s->stack.empty()) s->stack.pop_back();
}

// Parses a whole file into `state`. False when there is no such file. A file that is no regular
// file (a FIFO is opened without waiting) or that holds more than the limit of a file to read (or
// never ends) fails the parse with that reason.
bool ParseDataFile(const std::string& path, ParseState& state) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing file counts as absent. One that exists but cannot be opened, for lack of
    // permission for instance, is a failure, and that blocks a later save over it.
    if (errno == ENOENT) return false;
    state.Fail(0, WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno))));
    return true;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    // The message is made before the descriptor is closed, since close may change errno.
    state.Fail(
        0, known ? std::string("it is not a regular file") : WideToUtf8(SysErrorMessage(static_cast<DWORD>(errno))));
    ::close(fd);
    return true;
  }
  state.parser = XML_ParserCreate(nullptr);
  if (!state.parser) {
    ::close(fd);
    state.Fail(0, "out of memory");
    return true;
  }
  XML_SetUserData(state.parser, &state);
  XML_SetElementHandler(state.parser, OnStart, OnEnd);
  bool empty = true;
  std::uintmax_t read = 0;
  for (;;) {
    // The buffer belongs to the parser, so the file is read straight into it without another copy.
    void* buffer = XML_GetBuffer(state.parser, 1 << 16);
    if (!buffer) {
      state.Fail(0, "out of memory");
      break;
    }
    std::size_t n = 0;
    try {
      n = ReadUpTo(fd, buffer, 1 << 16);
      read += n;
      CheckSizeLimit(read);
    } catch (const FileReadError& e) {
      state.Fail(0, e.what());
      break;
    }
    // An empty file holds nothing to lose.
    if (n == 0 && empty) break;
    empty = false;
    // At the end of the file this passes zero bytes marked as final, which lets expat report a
    // document that breaks off, such as one with an unclosed element.
    if (XML_ParseBuffer(state.parser, static_cast<int>(n), n == 0) != XML_STATUS_OK) {
      // When OnStart stopped the parse it has already recorded the reason; expat's own message
      // would only say that parsing was aborted.
      if (!state.failed)
        state.Fail(static_cast<std::int64_t>(XML_GetCurrentLineNumber(state.parser)),
                   XML_ErrorString(XML_GetErrorCode(state.parser)));
      break;
    }
    if (n == 0) break;
  }
  XML_ParserFree(state.parser);
  // The state outlives the parser, so the pointer is cleared rather than left dangling.
  state.parser = nullptr;
  ::close(fd);
  return true;
}

// A file that does not read to its end is not replaced: what could not be read would be lost.
void RefuseUnreadableFile(WideStringView fileName) {
  ParseState state;
  // A missing file, an empty one and one that parses completely all let the save go on.
  if (!ParseDataFile(WideToUtf8(fileName), state) || !state.failed) return;
  const WideString where = state.line > 0 ? u"line " + IntToWide(state.line) + u": " : WideString();
  throw EcvXMLExceptions(u"Cannot save the " + WideString(fileName) + u" file: it could not be read (" + where +
                         Utf8ToWide(state.message) + u"), and saving would lose its content.");
}

}  // namespace

ComPtr<IcvXMLDataReader> TcvXMLDataReaderController::Parse() {
  if (fileName_.empty()) return nullptr;
  ParseState state;
  // The result and any recorded failure are ignored on purpose of reading: a damaged file gives
  // the part of the tree built so far, a missing one gives nil.
  ParseDataFile(WideToUtf8(fileName_), state);
  return state.root;
}

ComPtr<IcvXMLDataReader> TcvXMLDataReaderController::GetReader() {
  if (!reader_) {
    reader_ = Parse();
    if (!reader_) reader_ = MakeObject<TcvXMLDataReader>(kEmptyReaderName);
  }
  return reader_;
}

}  // namespace pw
