// "FlashSettings" on a temporary HOME, XDG_CONFIG_HOME and system folder: the debug
// configuration (byte order mark, adding, replacing and removing keys, Boolean values, the log
// switch, no file), the injector, the trust file as whole lines, writes that fail, browser
// arguments, the player's version and debug state from the registry and from its file, the
// file search across block borders, the version object, and the path stand-ins.
#include "host/common/com_support.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/automation/dispatch_helpers.h"
#include "core/host/module_proxy.h"
#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/com/registry.h"
#include "platform/kernel/environment.h"
#include "platform/rtl/strings.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/module_library.h"
#include "web/settings/flash_settings.h"

namespace pw::web {
namespace {

using ::pw::test::ReadFileBytes;
using ::pw::test::WriteFileBytes;

// Debug configuration writes are expected to start with these three bytes. As a string_view it
// must be copied into a std::string before + can join it to other text.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// An environment variable set (or unset) for the life of a scope.
class ScopedEnv {
 public:
  // The name is kept as a pointer and read again in the destructor, so it must outlive the scope;
  // string literals do.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The text is copied before the change because setenv or unsetenv may overwrite the buffer
    // that getenv points into.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Scopes for one variable can nest: each puts back what it found, so the inner one must end
  // before the outer one, as block scope ensures.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly after another scope had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty means the variable did not exist, which is restored by unsetting it; a variable set to
  // an empty text is restored as such.
  std::optional<std::string> old_;
};

// Builds the bytes expected of a trust file: the FF FE mark, then each code unit with its low byte
// first. "/a" gives FF FE 2F 00 61 00, and an empty text gives the mark alone.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Gives each test its own folders, host and settings object. Member order matters: the scratch
// folder comes before the variables that point into it, and the host before the objects that
// depend on it.
class FlashSettingsTest : public ::testing::Test {
 protected:
  FlashSettingsTest()
      : home_("HOME", (scratch_.Path() / "home").string()),
        config_("XDG_CONFIG_HOME", (scratch_.Path() / "config").string()), windir_("windir", std::nullopt) {
    std::filesystem::create_directories(scratch_.Path() / "home");
    // The "config" folder is deliberately not made: the first write to the trust file has to
    // create the whole chain of folders below it.
    std::filesystem::create_directories(scratch_.Path() / "host" / "bin");
    // The program folder is "host/bin", while the injector is expected beside "bin", so the path
    // under test has to climb one level.
    SetHostExeFolderOverride(Utf8ToWide((scratch_.Path() / "host" / "bin").string()));
    host::TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<host::TestHost>(options);
    library_ = std::make_unique<test::ScopedModuleLibrary>();
    settings_ = CreateFlashSettingsObject();
    // Both pointers refer to the settings object: this one for typed calls, the IDispatch one for
    // access by name.
    flash_ = settings_.As<IpwFlashSettings>();
  }
  ~FlashSettingsTest() override {
    TRegistry(RootKey::LocalMachine).DeleteKey(u"\\Software\\Macromedia");
    flash_ = nullptr;
    settings_ = nullptr;
    library_.reset();
    host_.reset();
    SetHostExeFolderOverride(u"");
  }

  std::string ConfigFile() const { return (scratch_.Path() / "home" / "mm.cfg").string(); }
  std::string TrustFile() const {
    return (scratch_.Path() / "config" / "Macromedia" / "Flash Player" / "#Security" / "FlashPlayerTrust" /
            "quillory.cfg")
        .string();
  }
  // Written without "bin/..", because the path under test is expected in its resolved form.
  std::string InjectorFile() const {
    return (scratch_.Path() / "host" / "Open Apps" / "Flex" / "FlashInjector.swf").string();
  }

  // Reads a Boolean property through a pointer to its getter. The comparison is with VARIANT_TRUE,
  // which is -1, so a getter that stored 1 would read as false here.
  bool Read(HRESULT (IpwFlashSettings::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(((*flash_).*getter)(&value), S_OK);
    return value == VARIANT_TRUE;
  }
  // The BString owns the text the getter hands out; the result is a separate copy because the
  // BString frees its text on return.
  WideString ReadText(HRESULT (IpwFlashSettings::*getter)(BSTR*)) {
    BString value;
    EXPECT_EQ(((*flash_).*getter)(value.Put()), S_OK);
    return WideString(value.View());
  }
  // The temporary BString lives until the end of the full expression, so its pointer stays valid
  // throughout the call.
  HRESULT AddTrusted(WideStringView path) { return flash_->AddTrustedLocation(BString(path).Get()); }
  HRESULT RemoveTrusted(WideStringView path) { return flash_->RemoveTrustedLocation(BString(path).Get()); }

  ::pw::test::ScratchDir scratch_;
  // Destroyed in reverse order after the objects below, so the variables are restored before the
  // scratch folder goes.
  ScopedEnv home_, config_, windir_;
  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<test::ScopedModuleLibrary> library_;  // after the host, which starts the library list
  ComPtr<IDispatch> settings_;
  ComPtr<IpwFlashSettings> flash_;
};

TEST_F(FlashSettingsTest, PathsFollowTheProfileStandIns) {
  EXPECT_EQ(ReadText(&IpwFlashSettings::get_DebugConfigPath), Utf8ToWide(ConfigFile()));
  EXPECT_EQ(
      ReadText(&IpwFlashSettings::get_FlashLogFilePath),
      Utf8ToWide((scratch_.Path() / "config" / "Macromedia" / "Flash Player" / "Logs" / "flashlog.txt").string()));
  EXPECT_EQ(FlashTrustFilePath(), Utf8ToWide(TrustFile()));
  EXPECT_EQ(FlashInjectorPath(), Utf8ToWide(InjectorFile()));  // "bin/.." resolved
  {
    // With this variable unset the path falls back to ".config" under HOME. The changed answer
    // also shows that the path is worked out at the call and not kept from earlier.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(
        FlashLogFilePath(),
        Utf8ToWide(
            (scratch_.Path() / "home" / ".config" / "Macromedia" / "Flash Player" / "Logs" / "flashlog.txt").string()));
  }
  // Scripts reach the members by name through the type library.
  EXPECT_EQ(DispGetProperty(settings_.Get(), u"DebugConfigPath", OleVariant()).AsString(), Utf8ToWide(ConfigFile()));
}

// Needs no host or settings object, so it runs without the fixture and sets the variables it
// depends on itself.
TEST(FlashPaths, ExpansionAndLexicalCanonicalForm) {
  ScopedEnv home("HOME", "/home/u");
  // The trailing slash is intended: joined to "\A" it gives two separators in a row, which must
  // collapse into one.
  ScopedEnv config("XDG_CONFIG_HOME", "/cfg/");
  ScopedEnv windir("windir", std::nullopt);
  // The value holds a backslash, to show that expansion comes before the path is split. "x\y\..\z"
  // loses "y" and gives "x/z"; resolving ".." first would have dropped the whole variable.
  ScopedEnv other("PW_FLASH_TEST_VAR", "x\\y");
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // Variable names match in any case. A ".." at the root is dropped, so "/a/../../b" gives "/b",
  // while a leading ".." of a relative path stays. In "%%HOMEPATH%" the first percent sign
  // encloses no name and is kept, and the rest expands.
  const Case cases[] = {
      {u"%HOMEDRIVE%\\%HOMEPATH%\\mm.cfg", u"/home/u/mm.cfg"},
      {u"%appdata%\\A\\.\\B\\..\\c.txt", u"/cfg/A/c.txt"},
      {u"%windir%\\System32\\x\\", u"%windir%/System32/x/"},  // unset: kept as written
      {u"%PW_FLASH_TEST_VAR%\\..\\z", u"x/z"},
      {u"/a/../../b", u"/b"},
      {u"../a/./b//c", u"../a/b/c"},
      {u"100%", u"100%"},
      {u"%%HOMEPATH%", u"%/home/u"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandFlashPath(c.in), c.out) << WideToUtf8(c.in);
  EXPECT_EQ(GetSystemVersion().major, 10u);
  EXPECT_EQ(GetSystemVersion().minor, 0u);
}

// One row: the configuration before (nullopt: no file), what is done, the bytes after.
TEST_F(FlashSettingsTest, DebugConfigurationTable) {
  using Action = std::function<HRESULT(IpwFlashSettings&)>;
  // The actions are stored as callables so that one loop can run methods with different
  // signatures; each returns the HRESULT for the loop to check.
  const Action uninstall = [](IpwFlashSettings& f) { return f.UninstallInjector(); };
  const Action traceOn = [](IpwFlashSettings& f) { return f.put_FunctionTraceEnabled(VARIANT_TRUE); };
  const Action traceOff = [](IpwFlashSettings& f) { return f.put_FunctionTraceEnabled(VARIANT_FALSE); };
  const Action logOn = [](IpwFlashSettings& f) { return f.put_FlashLogEnabled(VARIANT_TRUE); };
  const Action logOff = [](IpwFlashSettings& f) { return f.put_FlashLogEnabled(VARIANT_FALSE); };
  struct Case {
    const char* name;
    std::optional<std::string> before;
    Action action;
    std::string after;
  };
  const std::string bom(kBom);
  // Any edit rewrites the file with the mark in front and CR LF after each line, whether a line
  // ended in CR, LF, CR LF or nothing before. In the third row only the first "preloadswf" line
  // goes; the later "PreloadSWF=y" stays. A replaced key keeps its place but takes the standard
  // spelling, and a new key goes to the end.
  const Case cases[] = {
      {"no file, uninstall: only the mark", std::nullopt, uninstall, bom},
      {"uninstall keeps the other lines", "a=1\r\nb=2", uninstall, bom + "a=1\r\nb=2\r\n"},
      {"uninstall removes the first line", bom + "a=1\r\npreloadswf=x\nb=2\rPreloadSWF=y\r\n", uninstall,
       bom + "a=1\r\nb=2\r\nPreloadSWF=y\r\n"},
      {"add to no file", std::nullopt, traceOn, bom + "AS3Trace=1\r\n"},
      {"add after an unended line", bom + "a=1", traceOn, bom + "a=1\r\nAS3Trace=1\r\n"},
      {"replace ignoring the name's case", "as3trace=1\nb=2\n", traceOff, bom + "AS3Trace=0\r\nb=2\r\n"},
      {"a line without '=' is no key", "AS3Trace\r\n", traceOn, bom + "AS3Trace\r\nAS3Trace=1\r\n"},
      {"log on sets three keys", std::nullopt, logOn,
       bom + "TraceOutputFileEnable=1\r\nErrorReportingEnable=1\r\nTraceOutputBuffered=1\r\n"},
      {"log off keeps the buffering", bom + "TraceOutputBuffered=1\r\nTraceOutputFileEnable=1\r\n", logOff,
       bom + "TraceOutputBuffered=1\r\nTraceOutputFileEnable=0\r\nErrorReportingEnable=0\r\n"},
      {"log off on no file adds no buffering", std::nullopt, logOff,
       bom + "TraceOutputFileEnable=0\r\nErrorReportingEnable=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one path, so the file of the previous row must go first. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(ConfigFile());
    if (c.before) WriteFileBytes(ConfigFile(), *c.before);
    EXPECT_EQ(c.action(*flash_), S_OK);
    // Comparing the raw bytes also covers the mark, the order of the lines and the last line end,
    // which a reading through the property could hide.
    EXPECT_EQ(ReadFileBytes(ConfigFile()), c.after);
  }
}

// The value must be exactly the one character "1": no trimming takes place and no other spelling
// of true is accepted.
TEST_F(FlashSettingsTest, BooleanKeysAreTrueOnlyForOne) {
  struct Case {
    std::optional<std::string> file;
    bool trace, log;
  };
  // In the fifth row the empty first "AS3Trace" line hides the later "AS3Trace=1", so the answer
  // is false. Blanks before or after the digit, as in " 1" and "1 ", also make it false.
  const Case cases[] = {
      {std::nullopt, false, false},
      {"AS3Trace=1\r\nTraceOutputFileEnable=1\r\n", true, true},
      {std::string(kBom) + "as3trace=1\ntraceoutputfileenable=1", true, true},
      {"AS3Trace=true\r\nTraceOutputFileEnable= 1\r\n", false, false},
      {"AS3Trace=\r\nAS3Trace=1\r\nTraceOutputFileEnable=0\r\n", false, false},  // the first line counts
      {"AS3Trace=11\r\nTraceOutputFileEnable=1 \r\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("(none)"));
    std::filesystem::remove(ConfigFile());
    if (c.file) WriteFileBytes(ConfigFile(), *c.file);
    EXPECT_EQ(Read(&IpwFlashSettings::get_FunctionTraceEnabled), c.trace);
    EXPECT_EQ(Read(&IpwFlashSettings::get_FlashLogEnabled), c.log);
  }
}

TEST_F(FlashSettingsTest, ContentsAreUtf8WithoutTheMark) {
  EXPECT_EQ(ReadText(&IpwFlashSettings::get_DebugConfigContents), u"");  // no file
  // The bytes C3 BC must come back as the one character U+00FC, which shows that the text is
  // decoded as UTF-8 and that the mark is not part of it.
  WriteFileBytes(ConfigFile(), std::string(kBom) + "Name=M\xC3\xBCller\r\n");
  EXPECT_EQ(ReadText(&IpwFlashSettings::get_DebugConfigContents), u"Name=M\u00FCller\r\n");
  WriteFileBytes(ConfigFile(), "A=1");  // no mark: read as it is
  EXPECT_EQ(ReadText(&IpwFlashSettings::get_DebugConfigContents), u"A=1");
  // Setting the whole contents stores the text as given: the lone LF stays and no final line end
  // is added, unlike the edits of single keys, which rewrite line ends as CR LF.
  EXPECT_EQ(flash_->put_DebugConfigContents(BString(u"X=\u00E9\nY=2").Get()), S_OK);
  EXPECT_EQ(ReadFileBytes(ConfigFile()), std::string(kBom) + "X=\xC3\xA9\nY=2");
}

// The fixture does not create the injector file, so installing and the check work on the
// configured path without needing the file.
TEST_F(FlashSettingsTest, InjectorPathComparesIgnoringCase) {
  EXPECT_FALSE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  ASSERT_EQ(flash_->InstallInjector(), S_OK);
  EXPECT_EQ(ReadFileBytes(ConfigFile()), std::string(kBom) + "PreloadSWF=" + InjectorFile() + "\r\n");
  EXPECT_TRUE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  // Another letter case, or the same place written with "\" and "..", is still the injector.
  WriteFileBytes(ConfigFile(), "PreloadSWF=" + WideToUtf8(WideUpperCase(Utf8ToWide(InjectorFile()))) + "\r\n");
  // The stored path is all upper case here and still matches, even though such a path would name
  // another file on a file system that tells case apart.
  EXPECT_TRUE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  WriteFileBytes(ConfigFile(), "preloadswf=" + (scratch_.Path() / "host" / "bin").string() +
                                   "\\..\\Open Apps\\Flex\\FlashInjector.swf\r\n");
  EXPECT_TRUE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  // The same file name in another folder must not count, so the comparison has to cover the whole
  // path.
  WriteFileBytes(ConfigFile(), "PreloadSWF=/elsewhere/FlashInjector.swf\r\n");
  EXPECT_FALSE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  // Removal takes out the PreloadSWF line even though it names a different file, and leaves a
  // configuration that holds just the mark.
  ASSERT_EQ(flash_->UninstallInjector(), S_OK);
  EXPECT_FALSE(Read(&IpwFlashSettings::get_IsInjectorInstalled));
  EXPECT_EQ(ReadFileBytes(ConfigFile()), std::string(kBom));
}

// Each location is a whole line: a location that is the end of another line, or a line that
// holds no line end, is neither taken for another nor lost.
TEST_F(FlashSettingsTest, TrustFileWorksOnWholeLines) {
  struct Case {
    const char* name;
    std::optional<std::u16string> before;
    bool add;
    const char16_t* path;
    std::u16string after;
  };
  // Locations compare exactly, case included, unlike the keys of the debug configuration. Adding a
  // listed location leaves the text as it was, even an unended last line. Removing from no file
  // still writes one, holding the mark alone.
  const Case cases[] = {
      {"add to no file", std::nullopt, true, u"/a", u"/a\r\n"},
      {"add trims", u"", true, u"  /a \t", u"/a\r\n"},
      {"add ends an unended last line", u"/a\r\n/b", true, u"/c", u"/a\r\n/b\r\n/c\r\n"},
      // A last line that ends in CR alone gets its LF: another CR would make "/b" "/b\r".
      {"add ends a last line ended by CR", u"/a\r\n/b\r", true, u"/c", u"/a\r\n/b\r\n/c\r\n"},
      {"a last line ended by CR is listed", u"/b\r", true, u"/b", u"/b\r"},
      {"listed changes nothing", u"/a\r\n/b\r\n", true, u"/a", u"/a\r\n/b\r\n"},
      {"an unended last line is listed", u"/a\r\n/b", true, u"/b", u"/a\r\n/b"},
      {"the end of a longer line is not listed", u"/x/a\r\n", true, u"/a", u"/x/a\r\n/a\r\n"},
      {"the start of a longer line is not listed", u"/a/b\r\n", true, u"/a", u"/a/b\r\n/a\r\n"},
      {"remove every equal line", u"/a\r\n/b\r\n/a\r\n", false, u"/a", u"/b\r\n"},
      {"remove leaves longer lines whole", u"/x/a\r\n/b\r\n", false, u"/a", u"/x/a\r\n/b\r\n"},
      {"remove an unended last line", u"/a\r\n/b", false, u"/b", u"/a\r\n"},
      {"remove compares case", u"/A\r\n", false, u"/a", u"/A\r\n"},
      {"remove from no file", std::nullopt, false, u"/a", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(TrustFile());
    if (c.before) {
      // Folders are made just for rows that start with a file. The first row has neither folder
      // nor file, so there the call itself must create them.
      std::filesystem::create_directories(std::filesystem::path(TrustFile()).parent_path());
      WriteFileBytes(TrustFile(), Utf16Le(*c.before));
    }
    EXPECT_EQ(c.add ? AddTrusted(c.path) : RemoveTrusted(c.path), S_OK);
    // The bytes are checked first and the property after them: the property returns the same text
    // but without the mark.
    EXPECT_EQ(ReadFileBytes(TrustFile()), Utf16Le(c.after));
    EXPECT_EQ(ReadText(&IpwFlashSettings::get_FlashTrustedLocations), c.after);
  }
}

// A trust file written without the FF FE mark (plain text) keeps its locations when one is
// added or removed; the file is written back as UTF-16.
TEST_F(FlashSettingsTest, ATrustFileWithoutTheMarkKeepsItsLines) {
  std::filesystem::create_directories(std::filesystem::path(TrustFile()).parent_path());
  // The single byte E9 is not valid UTF-8, yet it must survive as U+00E9. A file without the mark
  // is therefore read one byte per character and not as UTF-8.
  WriteFileBytes(TrustFile(), "/a\r\n/caf\xE9\r\n");
  EXPECT_EQ(AddTrusted(u"/c"), S_OK);
  EXPECT_EQ(ReadFileBytes(TrustFile()), Utf16Le(u"/a\r\n/caf\u00E9\r\n/c\r\n"));
  WriteFileBytes(TrustFile(), "/a\r\n/b\r\n");
  EXPECT_EQ(RemoveTrusted(u"/a"), S_OK);
  EXPECT_EQ(ReadFileBytes(TrustFile()), Utf16Le(u"/b\r\n"));
}

TEST_F(FlashSettingsTest, TrustedLocationThatIsNoLineIsRefused) {
  // The second path is empty once trimmed, and the last two would each become two lines in the
  // file. Adding and removing refuse the same inputs.
  for (const char16_t* path : {u"", u"  ", u"/a\r\n/b", u"/a\n/b"}) {
    EXPECT_EQ(AddTrusted(path), E_INVALIDARG) << WideToUtf8(path);
    EXPECT_EQ(RemoveTrusted(path), E_INVALIDARG) << WideToUtf8(path);
  }
  // The refusal comes before any file work, so not even an empty trust file appears.
  EXPECT_FALSE(std::filesystem::exists(TrustFile()));
}

// A write that cannot be completed raises with the path and leaves the old file and no
// temporary file behind.
TEST_F(FlashSettingsTest, FailedWritesRaiseAndKeepTheOldFile) {
  // A folder at the target path makes the write fail for any user; permission bits would not stop
  // a test run as root.
  std::filesystem::create_directories(ConfigFile());  // a folder where the file belongs
  EXPECT_NE(flash_->put_FunctionTraceEnabled(VARIANT_TRUE), S_OK);
  EXPECT_NE(flash_->InstallInjector(), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(ConfigFile()));
  // Counts whatever else lies in the home folder, which would be a temporary file left over from
  // one of the two failed writes.
  std::size_t inHome = 0;
  for (auto& e : std::filesystem::directory_iterator(scratch_.Path() / "home"))
    inHome += e.path().filename() != "mm.cfg";
  EXPECT_EQ(inHome, 0u);

  const std::filesystem::path trust(TrustFile());
  std::filesystem::create_directories(trust.parent_path().parent_path());
  // A plain file takes the name of the trust folder, so the folder cannot be created and the
  // failure comes before the trust file itself is reached.
  WriteFileBytes(trust.parent_path().string(), "not a folder");
  const HRESULT hr = AddTrusted(u"/a");
  EXPECT_NE(hr, S_OK);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's current error object and clears it, so it can be read
  // once and has to follow the failing call with no other COM error in between.
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  BString text;
  info->GetDescription(text.Put());
  EXPECT_NE(WideString(text.View()).find(u"FlashPlayerTrust"), WideString::npos) << WideToUtf8(text.View());
  EXPECT_EQ(ReadFileBytes(trust.parent_path().string()), "not a folder");
}

TEST(FlashBrowser, ArgumentsNameOrNumber) {
  struct Case {
    OleVariant value;
    std::int32_t kind;
  };
  // Names match in any case and give -1 to -5; 0 means no known browser. A number in a text, such
  // as "-1", is not converted. A floating value counts when it is whole, so -2.0 gives -2 and -2.5
  // gives 0.
  const Case cases[] = {
      {OleVariant(u"iexplore"), -1},
      {OleVariant(u"FireFox"), -2},
      {OleVariant(u"CHROME"), -3},
      {OleVariant(u"opera"), -4},
      {OleVariant(u"Safari"), -5},
      {OleVariant(u"edge"), 0},
      {OleVariant(u"-1"), 0},
      {OleVariant(u""), 0},
      {OleVariant(-1), -1},
      {OleVariant(-5), -5},
      {OleVariant(-6), 0},
      {OleVariant(0), 0},
      {OleVariant(1), 0},
      {OleVariant(-2.0), -2},
      {OleVariant(-2.5), 0},
      {OleVariant(), 0},
      {OleVariant::Null(), 0},
      {OleVariant::Of(VT_I2, -3), -3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlashBrowserKind(c.value.Get()), c.kind) << OleVariant(c.value).AsString().size();
  // A script's by-reference argument counts as its value.
  OleVariant inner(u"opera");
  // A by-reference variant owns nothing: it needs no clearing, but the value it points to must
  // stay alive until after the call.
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = inner.Ptr();
  EXPECT_EQ(FlashBrowserKind(ref), -4);
}

TEST_F(FlashSettingsTest, VersionFromTheRegistration) {
  {
    // The inner block ends the life of this object before the versions are read, so the test does
    // not depend on a key that is still open.
    TRegistry registry(RootKey::LocalMachine);
    // The second argument lets OpenKey create the missing key. The two registrations get different
    // separators so that the texts below show which one was read.
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerActiveX", true));
    registry.WriteString(u"Version", u"10,3,183,90");
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerPlugin", true));
    registry.WriteString(u"Version", u"10.3.183.90");
  }
  // "iexplore" is answered from the ActiveX registration and "firefox" from the plug-in's, while
  // both give the numbers 10, 3, 183 and 90.
  for (const char16_t* browser : {u"iexplore", u"firefox"}) {
    ComPtr<IDispatch> version;
    ASSERT_EQ(flash_->GetVersion(OleVariant(browser).Get(), version.Put()), S_OK);
    ASSERT_TRUE(version);
    ComPtr<IpwFileVersionInfo> info = version.As<IpwFileVersionInfo>();
    ASSERT_TRUE(info);
    // Starting from 0 makes a getter that stores nothing show up as a wrong part in the
    // comparison.
    std::int32_t major = 0, minor = 0, release = 0, build = 0;
    info->get_MajorPart(&major);
    info->get_MinorPart(&minor);
    info->get_ReleasePart(&release);
    info->get_BuildPart(&build);
    EXPECT_EQ(std::vector<std::int32_t>({major, minor, release, build}), std::vector<std::int32_t>({10, 3, 183, 90}));
    // The default value is the text as stored; the numbers answer by name too.
    EXPECT_EQ(DispGetPropertyByID(version.Get(), DISPID_VALUE, OleVariant()).AsString(),
              WideString(browser == WideStringView(u"iexplore") ? u"10,3,183,90" : u"10.3.183.90"));
    EXPECT_EQ(DispGetProperty(version.Get(), u"ReleasePart", OleVariant()).AsInt(), 183);
    EXPECT_EQ(DispGetProperty(version.Get(), u"BuildPart", OleVariant()).AsInt(), 90);
  }
  // No browser, or no registration: nil.
  for (const OleVariant& browser : {OleVariant(u"edge"), OleVariant(0)}) {
    ComPtr<IDispatch> version;
    ASSERT_EQ(flash_->GetVersion(browser.Get(), version.Put()), S_OK);
    EXPECT_FALSE(version);
  }
  // The ActiveX registration stays in place, so the empty answer for -3 shows that this browser
  // depends on the plug-in's key and does not fall back to the other one.
  TRegistry(RootKey::LocalMachine).DeleteKey(u"\\Software\\Macromedia\\FlashPlayerPlugin");
  ComPtr<IDispatch> version;
  ASSERT_EQ(flash_->GetVersion(OleVariant(-3).Get(), version.Put()), S_OK);
  EXPECT_FALSE(version);
}

TEST(FlashVersion, NumbersOfTheText) {
  struct Case {
    const char16_t* text;
    FlashVersionNumbers numbers;
  };
  // A comma anywhere makes the comma the separator: "1,2.5" splits into "1" and "2.5", and the
  // second is no whole number, so it counts as 0. A bad part keeps its place, as in "11.x.5", a
  // number too large for 32 bits becomes 0, and a fifth part is dropped.
  const Case cases[] = {
      {u"11,2,202,235", {11, 2, 202, 235}},
      {u"11.2.202.235", {11, 2, 202, 235}},
      {u"11, 2, 202, 235", {11, 2, 202, 235}},
      {u"11.x.5", {11, 0, 5, 0}},
      {u"9", {9, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},
      {u"1.2.3.4.5", {1, 2, 3, 4}},
      {u"1,2.5", {1, 0, 0, 0}},
      {u"99999999999.1", {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const FlashVersionNumbers n = ParseVersionNumbers(c.text);
    EXPECT_EQ(std::vector<std::int32_t>({n.first, n.second, n.third, n.fourth}),
              std::vector<std::int32_t>({c.numbers.first, c.numbers.second, c.numbers.third, c.numbers.fourth}))
        << WideToUtf8(c.text);
  }
}

TEST_F(FlashSettingsTest, DebugVersionByValueAndByFile) {
  // The value starts as true, so an expected false proves that the call wrote its answer.
  const auto isDebug = [&](const OleVariant& browser) {
    VARIANT_BOOL value = VARIANT_TRUE;
    EXPECT_EQ(flash_->IsDebugVersion(browser.Get(), &value), S_OK);
    return value == VARIANT_TRUE;
  };
  // No registration: False, also with a debug player's file present.
  const std::filesystem::path folder = scratch_.Path() / "win" / "System32" / "Macromed" / "Flash";
  std::filesystem::create_directories(folder);
  ScopedEnv windir("windir", (scratch_.Path() / "win").string());
  // The 200000 filler bytes put the text in the second 102400-byte block, so a search that stopped
  // after the first block would miss it.
  WriteFileBytes((folder / "NPSWF32_11.dll").string(), std::string(200000, 'x') + "Release-Debugger");
  EXPECT_FALSE(isDebug(OleVariant(u"firefox")));

  TRegistry registry(RootKey::LocalMachine);
  // Both keys are created without an "isScriptDebugger" value, which leaves the decision to the
  // files.
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerPlugin", true));
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerActiveX", true));
  // By file: the plug-in's "np*.dll" holds the mark; the control's "*.ocx" does not.
  WriteFileBytes((folder / "Flash32_11.ocx").string(), "Release-Debugge");
  EXPECT_TRUE(isDebug(OleVariant(u"chrome")));
  // The control's file ends one letter short of the searched text, so a partial match at the end
  // of a file must not count.
  EXPECT_FALSE(isDebug(OleVariant(u"iexplore")));
  EXPECT_FALSE(isDebug(OleVariant(u"edge")));
  EXPECT_FALSE(isDebug(OleVariant(0)));
  // The value, when present, decides.
  struct Case {
    const char16_t* value;
    bool debug;
  };
  for (const Case& c : {Case{u"1", true}, Case{u"0", false}, Case{u"2", false}, Case{u"yes", false}}) {
    // Values are written to the key opened last, so the wanted key is opened again before each
    // write. It exists by now, hence no creation.
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerActiveX", false));
    registry.WriteString(u"isScriptDebugger", c.value);
    EXPECT_EQ(isDebug(OleVariant(-1)), c.debug) << WideToUtf8(c.value);
  }
  // As a DWORD, the way the player's installer stores it.
  for (const Case& c : {Case{u"1", true}, Case{u"0", false}}) {
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerActiveX", false));
    // The string from the loop above is deleted first, so that the value is created anew as a
    // number.
    registry.DeleteValue(u"isScriptDebugger");
    registry.WriteInteger(u"isScriptDebugger", c.debug ? 1 : 0);
    EXPECT_EQ(isDebug(OleVariant(-1)), c.debug) << WideToUtf8(c.value);
  }
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerPlugin", false));
  registry.WriteString(u"isScriptDebugger", u"0");
  EXPECT_FALSE(isDebug(OleVariant(u"firefox")));  // the value holds over the file
  // Without the system folder: False.
  TRegistry(RootKey::LocalMachine).DeleteKey(u"\\Software\\Macromedia\\FlashPlayerPlugin");
  // Deleting and creating the key drops the "0" stored above. With that value still there the
  // answer would be false whatever the system folder, and the check would prove nothing.
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Macromedia\\FlashPlayerPlugin", true));
  // Hides the inner "windir" until the end of the test; the two scopes then unwind in reverse
  // order.
  ScopedEnv noWindir("windir", std::nullopt);
  EXPECT_FALSE(isDebug(OleVariant(u"firefox")));
}

// A match is found wherever it lies relative to the 102400-byte blocks.
TEST(FlashFileSearch, FindsTextAcrossBlockBorders) {
  ::pw::test::ScratchDir dir;
  const std::string file = dir.Utf8File("player.dll");
  constexpr std::size_t block = kFileSearchBlockSize;
  const std::string mark = "Release-Debugger";
  struct Case {
    std::size_t size, at;  // at == size: not in the file
  };
  // The text has 16 bytes. Starting at block - 3 it leaves 3 bytes in the first block and 13 in
  // the second, so the search has to carry the end of one block over to the next.
  const Case cases[] = {
      {block * 3, 0},
      {block * 3, block - mark.size()},      // ends at the border
      {block * 3, block - 3},                // across the first border
      {block * 3, block},                    // starts at the border
      {block * 3, 2 * block - 1},            // across the second border, one byte before
      {block * 3, block * 3 - mark.size()},  // the very end
      {block * 3, block * 3},                // absent
      {block, block - 8},                    // exactly one block
      {10, 10},                              // shorter than the text
  };
  for (const Case& c : cases) {
    // The filler is the first letter of the searched text, so each position looks like a possible
    // start and a false start must not make the search skip the real one.
    std::string bytes(c.size, 'R');
    if (c.at < c.size) bytes.replace(c.at, mark.size(), mark);
    WriteFileBytes(file, bytes.substr(0, std::max(c.size, std::min(bytes.size(), c.at + mark.size()))));
    EXPECT_EQ(FileContainsText(file, mark), c.at < c.size) << c.size << " at " << c.at;
  }
  // A text longer than a block, across two borders.
  std::string bytes(block * 4, 'a');
  // The text is 102900 bytes long and starts 100 bytes before the first border, at 102300. It ends
  // at 205200, which is 400 bytes past the second border at 204800.
  std::string longText(block + 500, 'b');
  bytes.replace(block - 100, longText.size(), longText);
  WriteFileBytes(file, bytes);
  EXPECT_TRUE(FileContainsText(file, longText));
  // An "a" follows the long text in the file, so one more "b" must make the match fail at its last
  // byte.
  EXPECT_FALSE(FileContainsText(file, longText + "b"));
  // An empty text counts as not found, and a missing file gives false instead of an error.
  EXPECT_FALSE(FileContainsText(file, ""));
  EXPECT_FALSE(FileContainsText(dir.Utf8File("missing.dll"), mark));
}

}  // namespace
}  // namespace pw::web
