/*
 * Gives scripts access to the Flash player's debug configuration, its trust file and facts about
 * the installed player. A getter reads the file or registry afresh; a setter reads the whole text,
 * has the functions of flash_files.h edit it in memory and passes the result to ReplaceFile. A
 * browser argument first goes through FlashBrowserKind, whose number picks the registry key and
 * the file mask. The paths start from ExpandFlashPath, and the script-facing bodies run inside
 * SafeCall.
 */
#include "web/settings/flash_settings.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/automation/text_search.h"
#include "core/host/module_proxy.h"
#include "platform/automation/out_params.h"
#include "platform/com/registry.h"
#include "platform/kernel/atomic_file.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/made_folders.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "web/settings/flash_files.h"

namespace pw::web {

namespace {

// These patterns cannot be opened as they stand: ExpandFlashPath has to replace the variables and
// turn the separators first.
constexpr char16_t kDebugConfigFile[] = u"%HOMEDRIVE%\\%HOMEPATH%\\mm.cfg";
constexpr char16_t kLogFile[] = u"%APPDATA%\\Macromedia\\Flash Player\\Logs\\flashlog.txt";
constexpr char16_t kTrustFile[] = u"%APPDATA%\\Macromedia\\Flash Player\\#Security\\FlashPlayerTrust\\quillory.cfg";
constexpr char16_t kInjectorFile[] = u"..\\Open Apps\\Flex\\FlashInjector.swf";
constexpr char16_t kActiveXKey[] = u"\\Software\\Macromedia\\FlashPlayerActiveX";
constexpr char16_t kPluginKey[] = u"\\Software\\Macromedia\\FlashPlayerPlugin";
constexpr char16_t kPlayerFolder[] = u"%windir%\\System32\\Macromed\\Flash\\";
constexpr char16_t kActiveXMask[] = u"*.ocx";
constexpr char16_t kPluginMask[] = u"np*.dll";
constexpr std::string_view kDebuggerMark = "Release-Debugger";

constexpr char16_t kPreloadSwf[] = u"PreloadSWF";
constexpr char16_t kAs3Trace[] = u"AS3Trace";
constexpr char16_t kTraceOutputFileEnable[] = u"TraceOutputFileEnable";
constexpr char16_t kErrorReportingEnable[] = u"ErrorReportingEnable";
constexpr char16_t kTraceOutputBuffered[] = u"TraceOutputBuffered";

std::string FileName(const WideString& path) { return WideToUtf8(path); }

// The whole file (a regular file, read up to the limit of a file to read); nothing when it cannot
// be opened or read.
std::optional<std::string> ReadWholeFile(const WideString& path) {
  // Just the read error becomes nothing, which lets callers treat a file not yet made as empty;
  // other exceptions pass through.
  try {
    return ReadRegularTextFile(FileName(path));
  } catch (const FileReadError&) {
    return std::nullopt;
  }
}

// Replaces the file at `path` with the bytes through the one atomic file writer: the old file
// stays whole until the new one is complete, and keeps its owner, group and mode. The folder is
// made when missing (and goes again, while empty, when the file could not be written). Raises
// EFCreateError naming the file on failure.
void ReplaceFile(const WideString& path, std::string_view bytes) {
  const std::filesystem::path target(FileName(path));
  TMadeFolders folders;
  std::error_code ec;
  // The folder has to exist before the file can be written into it. The error code is not looked
  // at here: if the folder could not be made, the write below fails and names the file.
  if (target.has_parent_path()) folders.Make(target.parent_path().string(), ec);
  WriteFileAtomically(target.string(), bytes);
  // Reached when the write did not raise, so the new folders are to stay. An exception skips this
  // line and leaves the clean-up to the destructor.
  folders.Keep();
}

// ---- mm.cfg -------------------------------------------------------------------------------

// The configuration's text without the byte order mark; nothing when it cannot be read.
std::optional<std::string> ReadDebugConfig() {
  auto bytes = ReadWholeFile(FlashDebugConfigPath());
  // DebugConfigText returns a view into this very string, so the text is copied out before it is
  // assigned back.
  if (bytes) *bytes = std::string(DebugConfigText(*bytes));
  return bytes;
}

// Puts back the mark that ReadDebugConfig took off, so reading and writing in turn does not pile
// up marks.
void WriteDebugConfig(std::string_view text) { ReplaceFile(FlashDebugConfigPath(), DebugConfigBytes(text)); }

// The value of the first line named `key`; nothing when there is none or it is empty.
std::optional<std::string> GetConfigValue(WideStringView key) {
  const auto text = ReadDebugConfig();
  if (!text) return std::nullopt;
  return DebugConfigValue(*text, WideToUtf8(key));
}

// A missing file counts as the empty text, so the first key set creates it: setting AS3Trace to 1
// gives a file with the single line AS3Trace=1. With the empty value the file is written even when
// no line had to go.
void SetConfigValue(WideStringView key, std::string_view value) {
  WriteDebugConfig(DebugConfigWithValue(ReadDebugConfig().value_or(std::string()), WideToUtf8(key), value));
}

// Compares optionals, so a missing file, key or value is simply unequal to "1". No number is
// parsed: "01" and "true" read as false.
bool GetConfigBool(WideStringView key) { return GetConfigValue(key) == std::optional<std::string>("1"); }

// ---- the trust file -----------------------------------------------------------------------

// The trust file's text; empty when it is missing.
WideString ReadTrustText() {
  const auto bytes = ReadWholeFile(FlashTrustFilePath());
  return bytes ? TrustTextOf(*bytes) : WideString();
}

void WriteTrustText(WideStringView text) { ReplaceFile(FlashTrustFilePath(), TrustFileBytes(text)); }

// ---- the player's registration ------------------------------------------------------------

// The registration key of a browser kind, opened read-only; false when absent.
bool OpenRegistration(TRegistry& registry, std::int32_t kind) {
  // Every kind except -1 leads to the plugin key, 0 included, so callers have to sort out 0
  // beforehand.
  return registry.OpenKeyReadOnly(kind == -1 ? kActiveXKey : kPluginKey);
}

// "isScriptDebugger" as an integer; nothing when the value is absent. The registry stand-in
// keeps values as text, so its decimal text is read.
std::optional<std::int64_t> ReadRegistrationInteger(const TRegistry& registry, WideStringView name) {
  if (!registry.ValueExists(name)) return std::nullopt;
  if (registry.GetDataType(name) == TRegDataType::rdInteger) return std::int64_t{registry.ReadInteger(name)};
  const std::string text = WideToUtf8(WideTrim(registry.ReadString(name)));
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text that is not wholly a number gives -1, not nothing. The value exists, so IsDebugVersion
  // takes it as the answer "no" and does not go on to search the player file.
  if (error != std::errc() || end != text.data() + text.size()) return std::int64_t{-1};
  return value;
}

// The first file (in name order) of the folder matching the mask, ignoring case.
std::optional<std::string> FirstPlayerFile(const WideString& folder, WideStringView mask) {
  std::error_code ec;
  std::vector<std::string> names;
  // A missing folder sets ec and ends the loop at once with no names; an error further on keeps
  // the names found so far. Passing ec also keeps the iterator from throwing.
  for (std::filesystem::directory_iterator it(FileName(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (WideMatchesMask(WideLowerCase(mask), WideLowerCase(Utf8ToWide(name)))) names.push_back(it->path().string());
  }
  if (names.empty()) return std::nullopt;
  // Directories are listed in no fixed order, so the smallest path makes the choice repeatable.
  // Bytes are compared, so "NP.dll" comes before "np.dll".
  return *std::min_element(names.begin(), names.end());
}

}  // namespace

// Variables are expanded first because their values can bring in separators of their own. The loop
// then drops one slash at a time: "a///b" becomes "a//b", then "a/b". A double slash at the front
// is merged too.
WideString ExpandFlashPath(WideStringView path) {
  WideString result = CanonicalizePath(ExpandEnvironmentStrings(path));
  for (std::size_t at; (at = result.find(u"//")) != WideString::npos;) result.erase(at, 1);
  return result;
}

WideString FlashDebugConfigPath() { return ExpandFlashPath(kDebugConfigFile); }
WideString FlashLogFilePath() { return ExpandFlashPath(kLogFile); }
WideString FlashTrustFilePath() { return ExpandFlashPath(kTrustFile); }
// The two parts are joined without a separator, so the host folder has to end with one.
WideString FlashInjectorPath() { return ExpandFlashPath(GetHostExeFolder() + kInjectorFile); }

std::int32_t FlashBrowserKind(const VARIANT& browser) {
  // Script engines may pass a variable as a reference to another VARIANT; the loop below follows
  // such references, however deep, to the value itself.
  OleVariant value(browser);
  while (value.Type() == (VT_BYREF | VT_VARIANT)) value = OleVariant(*value.Get().pvarVal);
  if ((value.Type() & VT_TYPEMASK) == VT_BSTR) {
    // The position gives the kind: "firefox" at index 1 gives -(1 + 1) = -2, so the order must not
    // change. Names are not trimmed.
    static constexpr const char16_t* kNames[] = {u"iexplore", u"firefox", u"chrome", u"opera", u"safari"};
    const WideString name = WideLowerCase(value.AsString());
    for (std::int32_t i = 0; i < 5; ++i)
      if (name == kNames[i]) return -(i + 1);
    return 0;
  }
  // The mask drops VT_BYREF, so a reference to a number counts as one. VT_BOOL is not listed: True
  // is -1 as a number and would pass for Internet Explorer.
  switch (value.Type() & VT_TYPEMASK) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8: {
      const double number = value.AsDouble();
      // Compared as doubles, so -2.0 gives -2 while -2.5 matches nothing and gives 0.
      for (std::int32_t kind = -1; kind >= -5; --kind)
        if (number == kind) return kind;
      return 0;
    }
    default: return 0;
  }
}

bool FileContainsText(const std::string& path, std::string_view text) {
  // memmem finds an empty text in anything, so this case is answered before the search.
  if (text.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The tail of the block before (at most text.size() bytes) stays at the front of the buffer.
  std::vector<char> buffer(text.size() + kFileSearchBlockSize);
  // Never exceeds text.size(), so the tail and a full block always fit the buffer: 16 + 102400
  // bytes for "Release-Debugger".
  std::size_t tail = 0;
  bool found = false;
  for (;;) {
    std::size_t got = 0;
    // One read may return less than asked, so the block is filled until it is complete or the file
    // ends. A read error counts as the end, and the bytes already read are still searched.
    while (got < kFileSearchBlockSize) {
      const ssize_t n = ::read(fd, buffer.data() + tail + got, kFileSearchBlockSize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) break;
    const std::size_t size = tail + got;
    if (::memmem(buffer.data(), size, text.data(), text.size())) {
      found = true;
      break;
    }
    // Keeps enough for a match cut by the block's end: if 10 of 16 bytes end this block, they move
    // to the front and join the other 6. The ranges can overlap, hence memmove.
    const std::size_t keep = std::min(text.size(), size);
    std::memmove(buffer.data(), buffer.data() + size - keep, keep);
    tail = keep;
    if (got < kFileSearchBlockSize) break;
  }
  ::close(fd);
  return found;
}

FlashVersionNumbers ParseVersionNumbers(WideStringView text) {
  const char16_t separator = text.find(u',') != WideStringView::npos ? u',' : u'.';
  std::int32_t numbers[4] = {};
  std::size_t start = 0;
  // After the last item start is text.size() + 1, which ends the loop; a separator at the end
  // still gives one empty item. A fifth item is ignored.
  for (int item = 0; item < 4 && start <= text.size(); ++item) {
    std::size_t end = text.find(separator, start);
    if (end == WideStringView::npos) end = text.size();
    const std::string part = WideToUtf8(WideTrim(text.substr(start, end - start)));
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The part has to be a number to its last character and fit 32 bits, else its slot keeps 0.
    // "10,0,32,18" fills all four; "32 beta" counts as 0.
    if (!part.empty() && error == std::errc() && stop == part.data() + part.size()) numbers[item] = value;
    start = end + 1;
  }
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

// ---- TpwFileVersionInfo -------------------------------------------------------------------

TpwFileVersionInfo::TpwFileVersionInfo(WideString text)
    : AutoImplements(std::array{IpwFileVersionInfo::iid}), numbers_(ParseVersionNumbers(text)), text_(std::move(text)) {
}

HRESULT TpwFileVersionInfo::get_MajorPart(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, numbers_.first); });
}
HRESULT TpwFileVersionInfo::get_MinorPart(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, numbers_.second); });
}
// The text runs major, minor, release, build, so "10,0,32,18" gives 18 here and 32 from
// get_ReleasePart.
HRESULT TpwFileVersionInfo::get_BuildPart(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, numbers_.fourth); });
}
HRESULT TpwFileVersionInfo::get_ReleasePart(std::int32_t* value) {
  return SafeCall([&] { SetOutValue(value, numbers_.third); });
}

HRESULT TpwFileVersionInfo::Invoke(DISPID dispId, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) {
  if (dispId != DISPID_VALUE)
    return TcvFreeMarshaledAutoIntfObject::Invoke(dispId, riid, lcid, flags, params, result, excepInfo, argErr);
  // The default value may be read as a property or called as a method; setting it is refused.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  // Detach passes ownership of the string to the caller, so the temporary does not free it.
  if (result) *result = OleVariant(text_).Detach();
  return S_OK;
}

// ---- TpwFlashSettings ---------------------------------------------------------------------

HRESULT TpwFlashSettings::InstallInjector() {
  return SafeCall([&] { SetConfigValue(kPreloadSwf, WideToUtf8(FlashInjectorPath())); });
}

HRESULT TpwFlashSettings::UninstallInjector() {
  return SafeCall([&] { SetConfigValue(kPreloadSwf, ""); });
}

HRESULT TpwFlashSettings::AddTrustedLocation(BSTR path) {
  return SafeCall([&] {
    // For a location already listed nothing comes back and the file is not touched. A path that is
    // no single line raises before any write.
    if (auto text = TrustTextWithLocation(ReadTrustText(), TrustedLocation(BstrView(path)))) WriteTrustText(*text);
  });
}

HRESULT TpwFlashSettings::RemoveTrustedLocation(BSTR path) {
  return SafeCall([&] {
    // Checked before the file is read, so a bad path changes nothing. The write below happens even
    // when no line matched.
    const WideString location = TrustedLocation(BstrView(path));
    WriteTrustText(TrustTextWithoutLocation(ReadTrustText(), location));
  });
}

HRESULT TpwFlashSettings::GetVersion(const VARIANT& browser, IDispatch** value) {
  return SafeCall([&] {
    ComPtr<IDispatch> version;
    const std::int32_t kind = FlashBrowserKind(browser);
    TRegistry registry(RootKey::LocalMachine);
    // Each test guards the next; the first that fails leaves the version nil.
    if (kind != 0 && OpenRegistration(registry, kind) && registry.ValueExists(u"Version")) {
      auto info = MakeObject<TpwFileVersionInfo>(registry.ReadString(u"Version"));
      version = ComPtr<IDispatch>(info->Dispatch());
    }
    SetOut(value, version);
  });
}

HRESULT TpwFlashSettings::IsDebugVersion(const VARIANT& browser, VARIANT_BOOL* value) {
  return SafeCall([&] {
    bool debug = false;
    const std::int32_t kind = FlashBrowserKind(browser);
    TRegistry registry(RootKey::LocalMachine);
    if (kind != 0 && OpenRegistration(registry, kind)) {
      // A registered flag decides even when it is not 1. Without one, the player file is searched
      // on systems after 6.1: 6.2 and 10.0 qualify, 6.1 answers False.
      if (const auto flag = ReadRegistrationInteger(registry, u"isScriptDebugger")) {
        debug = *flag == 1;
      } else if (const SystemVersion system = GetSystemVersion();
                 system.major > 6 || (system.major == 6 && system.minor > 1)) {
        // No 32-bit process runs on a 64-bit system here, so there is no redirection to lift.
        const auto file = FirstPlayerFile(ExpandFlashPath(kPlayerFolder), kind == -1 ? kActiveXMask : kPluginMask);
        debug = file && FileContainsText(*file, kDebuggerMark);
      }
    }
    SetOutBool(value, debug);
  });
}

HRESULT TpwFlashSettings::get_IsInjectorInstalled(VARIANT_BOOL* value) {
  return SafeCall([&] {
    // Both sides are expanded and lower-cased, so a path typed by hand with "\" or other capitals
    // still matches what InstallInjector wrote.
    const auto stored = GetConfigValue(kPreloadSwf);
    SetOutBool(value,
               stored && WideLowerCase(ExpandFlashPath(Utf8ToWide(*stored))) == WideLowerCase(FlashInjectorPath()));
  });
}

HRESULT TpwFlashSettings::get_DebugConfigPath(BSTR* value) {
  return SafeCall([&] { SetOut(value, FlashDebugConfigPath()); });
}

HRESULT TpwFlashSettings::get_FlashLogFilePath(BSTR* value) {
  return SafeCall([&] { SetOut(value, FlashLogFilePath()); });
}

HRESULT TpwFlashSettings::get_FlashLogEnabled(VARIANT_BOOL* value) {
  return SafeCall([&] { SetOutBool(value, GetConfigBool(kTraceOutputFileEnable)); });
}

HRESULT TpwFlashSettings::put_FlashLogEnabled(VARIANT_BOOL value) {
  return SafeCall([&] {
    const std::string flag = value ? "1" : "0";
    // Each call rewrites the whole file, so if a later one fails, the earlier keys keep their new
    // values.
    SetConfigValue(kTraceOutputFileEnable, flag);
    SetConfigValue(kErrorReportingEnable, flag);
    // Left alone when the log is switched off, so its line stays in the file.
    if (value) SetConfigValue(kTraceOutputBuffered, "1");
  });
}

HRESULT TpwFlashSettings::get_FunctionTraceEnabled(VARIANT_BOOL* value) {
  return SafeCall([&] { SetOutBool(value, GetConfigBool(kAs3Trace)); });
}

HRESULT TpwFlashSettings::put_FunctionTraceEnabled(VARIANT_BOOL value) {
  return SafeCall([&] { SetConfigValue(kAs3Trace, value ? "1" : "0"); });
}

HRESULT TpwFlashSettings::get_DebugConfigContents(BSTR* value) {
  return SafeCall([&] { SetOut(value, Utf8ToWide(ReadDebugConfig().value_or(std::string()))); });
}

HRESULT TpwFlashSettings::put_DebugConfigContents(BSTR value) {
  // Replaces the whole configuration with the text as given; its line ends become CR LF at the
  // next SetConfigValue.
  return SafeCall([&] { WriteDebugConfig(WideToUtf8(BstrView(value))); });
}

HRESULT TpwFlashSettings::get_FlashTrustedLocations(BSTR* value) {
  return SafeCall([&] { SetOut(value, ReadTrustText()); });
}

ComPtr<IDispatch> CreateFlashSettingsObject() {
  auto settings = MakeObject<TpwFlashSettings>();
  return ComPtr<IDispatch>(settings->Dispatch());
}

}  // namespace pw::web
