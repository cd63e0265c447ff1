/*
 * Runs the helper libraries through the host's own proxies: first how a library file is found,
 * refused or unloaded, then what the regular expression, counter, reporter and COM apartment
 * modules do once loaded. Most tests point the host folder at the built libraries or at a scratch
 * folder, because the lookup starts there. The folder override and the module proxies behind the
 * free functions outlive a single test, so tests release their interfaces first and then stop or
 * reset the modules. A test that skips this can leave a loaded library behind for a later one that
 * expects none.
 */
#include "core/host/module_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/automation/ax_list.h"
#include "core/host/com_help.h"
#include "core/com/threads.h"
#include "platform/automation/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "tests/support/raised.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_process.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw {
namespace {

namespace fs = std::filesystem;

using test::HostDir;
using test::Raised;

// Points the host folder at a folder for the life of a scope.
class ScopedHostFolder {
 public:
  explicit ScopedHostFolder(const std::string& folder) { SetHostExeFolderOverride(Utf8ToWide(folder)); }
  // The folder set before is not put back, so these scopes must not overlap: the end of an inner
  // one would also end the override of the outer one.
  ~ScopedHostFolder() { SetHostExeFolderOverride(u""); }
};

// ---- folders and messages -------------------------------------------------------------------

TEST(HelperLibraries, AreFoundInTheHostFolderOrItsExtensions) {
  test::ScratchDir dir;
  ScopedHostFolder host(dir.Path().string());
  EXPECT_EQ(GetHostExeFolder(), dir.Wide() + u"/");
  // The folder is only created on the next line, so its name is derived from the host folder
  // whether or not it exists.
  EXPECT_EQ(GetExtensionsFolder(), dir.Wide() + u"/Extensions/");
  fs::create_directory(dir.Path() / "Extensions");
  fs::create_symlink(HostDir() + "/cvReporter.so", dir.Path() / "Extensions" / "cvReporter.so");
  // The link exists only under Extensions at this point, so a successful load proves that the
  // second folder was tried.
  HMODULE fromExtensions = LoadHelperLibrary(u"cvReporter.so");
  EXPECT_NE(fromExtensions, nullptr);
  FreeLibrary(fromExtensions);
  fs::create_symlink(HostDir() + "/cvStatistic.so", dir.Path() / "cvStatistic.so");
  HMODULE fromHost = LoadHelperLibrary(u"cvStatistic.so");
  EXPECT_NE(fromHost, nullptr);
  FreeLibrary(fromHost);
}

TEST(HelperLibraries, FailuresNameTheFileTheFolderAndTheReason) {
  test::ScratchDir dir;
  ScopedHostFolder host(dir.Path().string());
  const WideString folder = dir.Wide() + u"/";
  // A name present in neither folder gets the "not found" wording; a file that exists but cannot
  // be loaded gets "has not been loaded" and a reason, as below.
  EXPECT_EQ(Raised([] { LoadHelperLibrary(u"cvNothing.so"); }),
            u"The file cvNothing.so not found. The product is located in the " + folder + u" folder.");

  // A file that is no library, in both folders: no reason to give.
  fs::create_directory(dir.Path() / "Extensions");
  test::WriteFileBytes(dir.File("cvBroken.so"), "not a shared object");
  test::WriteFileBytes(dir.File("Extensions/cvBroken.so"), "not a shared object");
  EXPECT_EQ(Raised([] { LoadHelperLibrary(u"cvBroken.so"); }),
            u"The file cvBroken.so has not been loaded. The product is located in the " + folder +
                u" folder. Reason: Unknown.");

  // Only in one folder: the reason is that folder's failure.
  test::WriteFileBytes(dir.File("cvHalf.so"), "not a shared object");
  WideString message = Raised([] { LoadHelperLibrary(u"cvHalf.so"); });
  const WideString start = u"The file cvHalf.so has not been loaded. The product is located in the " + folder +
                           u" folder. Reason: ";
  ASSERT_EQ(message.substr(0, start.size()), start) << WideToUtf8(message);
  // The search begins behind the fixed start because that start already contains the file name and
  // would always match.
  EXPECT_NE(message.find(u"cvHalf.so", start.size()), WideString::npos) << "the loader's own text";
}

// ---- the module proxy -----------------------------------------------------------------------

TEST(ModuleProxy, AttachesUnloadsOnceAndRefusesLibrariesWithoutAModule) {
  ScopedHostFolder host(HostDir());
  // Kept loaded by the test, so that the module interface it holds outlives the proxy's unload.
  HMODULE pin = LoadLibrary(HostDir() + "/cvReporter.so");
  // The constructor itself loads the library: the handle is set before anything else is asked of
  // the proxy.
  auto proxy = MakeObject<TModuleProxy>(kReporterLibrary);
  EXPECT_EQ(proxy->FileName(), kReporterLibrary);
  EXPECT_NE(proxy->Handle(), nullptr);
  ComPtr<IcvModuleIntf> intf;
  ASSERT_EQ(proxy->GetModuleInterface(intf.Put()), S_OK);
  ASSERT_TRUE(intf);
  // The module asks the proxy to unload through the callback it was given.
  EXPECT_EQ(intf->DetachProxy(nullptr), E_INVALIDARG) << "only attached proxies detach";
  EXPECT_EQ(proxy->RequestUnload(), S_OK);
  EXPECT_EQ(proxy->Handle(), nullptr);
  ComPtr<IcvModuleIntf> after;
  // After the unload the call still succeeds but hands out no interface, so callers have to test
  // the pointer and not just the result code.
  EXPECT_EQ(proxy->GetModuleInterface(after.Put()), S_OK);
  EXPECT_FALSE(after);
  EXPECT_EQ(intf->DetachProxy(QueryAs<IcvModuleProxyCallback>(proxy.Get()).Get()), E_INVALIDARG)
      << "the proxy detached itself";
  EXPECT_EQ(proxy->Unload(), S_OK) << "a second unload does nothing";
  // The interface is released while the pin still keeps the library mapped; the other way round,
  // the release would call into code that is gone.
  intf = nullptr;
  FreeLibrary(pin);

  // A library that loads but has no module interface is refused in the constructor, so no
  // half-attached proxy comes into being.
  EXPECT_EQ(Raised([] { MakeObject<TModuleProxy>(kStatisticLibrary); }),
            u"The file cvStatistic.so does not provide the module interface of a helper library.");
}

// ---- regular expressions --------------------------------------------------------------------

TEST(RegExprModule, MatchesInItsDialect) {
  ScopedHostFolder host(HostDir());
  ComPtr<IcvRegExprModule> regexpr;
  GetRegExprModule(regexpr);
  ASSERT_TRUE(regexpr);
  // In this dialect \h is a hexadecimal digit, also inside a character class, and plain braces
  // form a group: ^a{b+}c$ takes the bb of abbc. Literal braces need a backslash. Match looks for
  // the pattern anywhere in the subject unless it is anchored, so \d+ finds the 42 in "room 42".
  const struct {
    const char16_t *pattern, *subject;
    bool matches;
  } cases[] = {
      {u"^a{b+}c$", u"abbc", true},
      {u"\\d+", u"room 42", true},
      {u"^\\h+$", u"0fA9", true},
      {u"^\\h+$", u"0fG9", false},
      {u"^[\\h_]+$", u"a_F", true},
      {u"^(ab)+$", u"ababab", true},
      {u"^\\{x\\}$", u"{x}", true},
      {u"Title", u"title", false},
      {u"^(x-(widget)|(auto)-.*[0-9]+)([-_]{.*})?$", u"x-widget_3", true},
  };
  for (const auto& c : cases) {
    WordBool matched = WordFalse;
    ASSERT_EQ(regexpr->Match(c.pattern, c.subject, &matched), S_OK) << WideToUtf8(c.pattern);
    EXPECT_EQ(matched != WordFalse, c.matches) << WideToUtf8(c.pattern) << " on " << WideToUtf8(c.subject);
  }

  // Braces capture, parentheses do not.
  ComPtr<IcvRegExpr> expr;
  ASSERT_EQ(regexpr->CreateRegExpr(expr.Put()), S_OK);
  ASSERT_EQ(expr->SetPattern(u"{\\d+}(-)+{\\h+}"), S_OK);
  WordBool matched = WordFalse;
  // The first braces take 12, the parentheses consume the two hyphens without being counted, and
  // the second braces take fF and stop at the exclamation mark. That leaves two captures, numbered
  // from 1.
  ASSERT_EQ(expr->Test(u"id 12--fF!", &matched), S_OK);
  EXPECT_EQ(matched, WordTrue);
  std::int32_t count = 0;
  expr->GetCaptureCount(&count);
  EXPECT_EQ(count, 2);
  BSTR one = nullptr, two = nullptr;
  expr->GetCapture(1, &one);
  expr->GetCapture(2, &two);
  EXPECT_EQ(BstrView(one), u"12");
  EXPECT_EQ(BstrView(two), u"fF");
  // The captures are handed out as strings the caller owns, so each is freed here.
  SysFreeString(one);
  SysFreeString(two);

  // An invalid pattern fails with error information.
  HRESULT hr = expr->SetPattern(u"{unclosed");
  EXPECT_TRUE(Failed(hr));
  ComPtr<IErrorInfo> info;
  // The error object is fetched before the next call into the module, as a later failure would
  // replace it.
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  // Only the 28 characters of the fixed prefix are compared; the text after them describes the
  // particular error.
  EXPECT_EQ(BstrView(text).substr(0, 28), u"Invalid regular expression: ");
  SysFreeString(text);
  EXPECT_TRUE(Failed(regexpr->Match(u"a)", u"a", &matched)));

  // The proxy is made once.
  ComPtr<IcvRegExprModule> again;
  GetRegExprModule(again);
  EXPECT_EQ(again.Get(), regexpr.Get());
  // Every interface is let go before the modules stop, so that no release runs inside a library
  // that may already be unloaded.
  regexpr = nullptr;
  again = nullptr;
  expr = nullptr;
  StopHelperModules();
}

// A pattern that backtracks without end fails with an error naming the limit instead of
// running on (or answering "no match" for a text it never finished looking at).
TEST(RegExprModule, RunawayMatchesStopAtTheLimit) {
  ScopedHostFolder host(HostDir());
  ComPtr<IcvRegExprModule> regexpr;
  GetRegExprModule(regexpr);
  ASSERT_TRUE(regexpr);
  WordBool matched = WordTrue;
  // The final b makes a match impossible, but a backtracking matcher only learns this after trying
  // the ways to split the a's among the nested groups. Their number at least doubles with each
  // further a, so 40 of them are far beyond any usable limit.
  const std::u16string subject = std::u16string(40, u'a') + u"b";
  HRESULT hr = regexpr->Match(u"^((a+)+)+$", subject.c_str(), &matched);
  EXPECT_TRUE(Failed(hr));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_NE(std::u16string(BstrView(text)).find(u"more steps than a match may take"), std::u16string::npos)
      << WideToUtf8(BstrView(text));
  SysFreeString(text);
  // The same pattern on a text it can decide quickly still answers.
  ASSERT_EQ(regexpr->Match(u"^((a+)+)+$", u"aaaa", &matched), S_OK);
  EXPECT_EQ(matched, WordTrue);
  regexpr = nullptr;
  StopHelperModules();
}

// A program that used the regular-expression library and never stopped the helper modules
// still ends cleanly: the library's own statics are gone by then, and the proxy must not reach
// into it from a static destructor.
TEST(RegExprModuleDeathTest, AProgramThatNeverStopsTheModulesEndsCleanly) {
  // In this style the child process runs the test binary afresh, so it does not inherit modules
  // that earlier tests have loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must leave through std::exit, because that runs the static destructors under test.
  // It does not unwind local variables, which is why the interface is released by hand first. A
  // failed setup leaves through std::_Exit with code 3, which skips those destructors and cannot
  // be mistaken for the expected 0.
  EXPECT_EXIT(
      {
        ScopedHostFolder host(HostDir());
        ComPtr<IcvRegExprModule> regexpr;
        GetRegExprModule(regexpr);
        WordBool matched = WordFalse;
        if (!regexpr || regexpr->Match(u"a+", u"aa", &matched) != S_OK) std::_Exit(3);
        regexpr = nullptr;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A failed lookup must not be remembered: the same function raises while the folder is empty and
// succeeds once the folder holds the library.
TEST(RegExprModule, AMissingLibraryRaisesAndIsRetried) {
  test::ScratchDir dir;
  {
    // The inner block ends this override before the next one begins; otherwise its destructor
    // would undo the second.
    ScopedHostFolder host(dir.Path().string());
    ComPtr<IcvRegExprModule> regexpr;
    EXPECT_EQ(Raised([&] { GetRegExprModule(regexpr); }).substr(0, 26), u"The file cvRegExpr.so not ");
  }
  ScopedHostFolder host(HostDir());
  ComPtr<IcvRegExprModule> regexpr;
  GetRegExprModule(regexpr);
  EXPECT_TRUE(regexpr);
  regexpr = nullptr;
  StopHelperModules();
}

// ---- counters -------------------------------------------------------------------------------

using ReadCounterProc = std::int32_t (*)(const GUID*, std::int32_t*, char16_t*, std::uint32_t);

// While the library is missing the counter functions answer false instead of raising, and the next
// call looks for the file again. The link added midway is therefore picked up without a reset.
TEST(StatCounters, ReachTheLibraryEscapedAndRetryWhileItIsMissing) {
  constexpr GUID key = MakeGuid("{0B0E58E2-6A5C-4C2A-9E0F-2D7C51A3B6E1}");
  constexpr GUID unnamed = MakeGuid("{7D3F3A10-1E2B-4C5D-8F6A-9B0C1D2E3F40}");
  ResetHelperModulesForTesting();  // counters of an earlier run in this process are gone
  test::ScratchDir dir;
  ScopedHostFolder host(dir.Path().string());
  EXPECT_FALSE(IncStatCounter(key, 1));
  EXPECT_FALSE(RegisterStatCounter(key, u"x"));
  fs::create_symlink(HostDir() + "/cvStatistic.so", dir.Path() / "cvStatistic.so");
  EXPECT_TRUE(RegisterStatCounter(key, u"<Web & \"Forms\">'s"));
  EXPECT_TRUE(IncStatCounter(key, 1));
  EXPECT_TRUE(IncStatCounter(key, 1));
  EXPECT_TRUE(RegisterStatCounter(unnamed, nullptr));

  // The counters live in the library, so the test loads the very path the helper used, to read
  // from the instance that is already mapped.
  HMODULE lib = LoadLibrary((dir.Path() / "cvStatistic.so").string());
  auto read = reinterpret_cast<ReadCounterProc>(GetProcAddress(lib, "ReadCounter"));
  ASSERT_NE(read, nullptr);
  std::int32_t value = 0;
  char16_t name[64] = {};
  ASSERT_EQ(read(&key, &value, name, 64), 0);
  // Only the two increments made after the library appeared count; the one that returned false is
  // lost and not caught up later.
  EXPECT_EQ(value, 2);
  // Angle brackets, the ampersand and double quotes are stored as entities, while the apostrophe
  // stays as it is.
  EXPECT_EQ(WideString(name), u"&lt;Web &amp; &quot;Forms&quot;&gt;'s");
  ASSERT_EQ(read(&unnamed, &value, name, 64), 0);
  EXPECT_EQ(WideString(name), u"");
  // The test's own handle goes first; the reset then lets go of the helper's.
  FreeLibrary(lib);
  ResetHelperModulesForTesting();
}

// A host folder whose name is not ASCII (nor Windows-1252) serves the libraries as any other.
TEST(HelperLibraries, LoadFromAFolderWithANonAsciiName) {
  // Without the reset, a library already loaded from another folder could answer, and the name
  // below would never be used.
  ResetHelperModulesForTesting();
  test::ScratchDir dir;
  const fs::path host = dir.Path() / fs::path(u8"Pr\u00FCfung \u540D\u524D \u0418\u043C\u044F");
  fs::create_directories(host / "Extensions");
  fs::create_symlink(HostDir() + "/cvStatistic.so", host / "cvStatistic.so");
  // One library lies in the host folder and the other in Extensions, so both lookup paths have to
  // cope with the name.
  fs::create_symlink(HostDir() + "/Extensions/cvRegExpr.so", host / "Extensions" / "cvRegExpr.so");
  {
    ScopedHostFolder folder(host.string());
    constexpr GUID key = MakeGuid("{5E1C0D2A-3B4F-4A6E-8D7C-9F0A1B2C3D4E}");
    EXPECT_TRUE(RegisterStatCounter(key, u"\u540D\u524D"));
    EXPECT_TRUE(IncStatCounter(key, 1));
    ComPtr<IcvRegExprModule> regexpr;
    GetRegExprModule(regexpr);
    EXPECT_TRUE(regexpr);
  }
  ResetHelperModulesForTesting();
}

// A truncated copy of a library is refused with a clear error before the system loader maps
// it (which would fault past the file's end); the whole copy loads.
TEST(HelperLibraries, DamagedLibraryFilesAreRefusedBeforeLoading) {
  test::ScratchDir dir;
  const std::string original = test::ReadFileBytes(HostDir() + "/cvStatistic.so");
  // The minimum size keeps the four cuts inside the file and in rising order: half of it is more
  // than 2048 and so beyond the cut at 1000.
  ASSERT_GT(original.size(), 4096u);
  // The cuts go from a file too short for an ELF header to one that lacks just its last 64 bytes,
  // which a check of the header alone would let through.
  for (std::size_t cut : {std::size_t{32}, std::size_t{1000}, original.size() / 2, original.size() - 64}) {
    const std::string copy = dir.Utf8File("cut" + std::to_string(cut) + ".so");
    test::WriteFileBytes(copy, original.substr(0, cut));
    EXPECT_EQ(LoadLibrary(copy), nullptr) << cut;
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    // Only the code is passed, yet the message names the copy, so the text belongs to the latest
    // refused load and must be fetched before another one is tried.
    const std::string message = WideToUtf8(LibraryErrorMessage(ERROR_BAD_EXE_FORMAT));
    EXPECT_NE(message.find("The file " + copy + " is damaged: "), std::string::npos) << message;
  }
  // This is the counterpart to the cuts: a full copy under another name loads, so the refusals
  // above are due to the missing bytes.
  const std::string whole = dir.Utf8File("whole.so");
  test::WriteFileBytes(whole, original);
  HMODULE lib = LoadLibrary(whole);
  EXPECT_NE(lib, nullptr) << WideToUtf8(LibraryErrorMessage(GetLastError()));
  if (lib) FreeLibrary(lib);
}

// ---- the reporter ---------------------------------------------------------------------------

// The reporter library loaded for one test, its record emptied; unloaded afterwards.
class LoadedReporter {
 public:
  LoadedReporter() : lib_(LoadLibrary(HostDir() + "/cvReporter.so")) {
    // Each step needs the one before it, so a failed load leaves the interface empty and the
    // destructor still works.
    if (lib_) GetReporterModule(reporter_);
    if (reporter_) reporter_->ClearRecord();
  }
  ~LoadedReporter() {
    // The order matters: first the interface, then the helper's proxy, and last the handle that
    // keeps the library mapped while the other two are released.
    reporter_ = nullptr;
    ResetHelperModulesForTesting();  // the next test finds the library unloaded
    if (lib_) FreeLibrary(lib_);
  }
  bool Ready() const { return reporter_ != nullptr; }
  // Uses the interface unchecked, so a test has to assert Ready() first. The text is copied before
  // the string it views is freed.
  WideString Record() const {
    BSTR record = nullptr;
    reporter_->GetRecord(&record);
    WideString text(BstrView(record));
    SysFreeString(record);
    return text;
  }

 private:
  HMODULE lib_;
  ComPtr<IcvReporterModule> reporter_;
};

TEST(Reporter, BracketsAreRecordedOnlyOnceTheLibraryIsLoaded) {
  ReporterBeginForeignCall();  // not loaded: nothing happens, nothing is loaded
  // GetModuleHandle only looks and never loads. The check relies on earlier tests having unloaded
  // the reporter.
  EXPECT_EQ(GetModuleHandle("cvReporter.so"), nullptr);

  LoadedReporter reporter;
  ASSERT_TRUE(reporter.Ready());
  ReporterBeginForeignCall();
  ReporterEndForeignCall();
  ReporterBeginNetworkRead();
  ReporterEndNetworkRead();
  EXPECT_EQ(reporter.Record(), u"BeginForeignCall\nEndForeignCall\nBeginNetworkRead\nEndNetworkRead\n");
}

// A property read of a foreign object is bracketed as a foreign call, also when it fails.
class TOneProperty final : public TUntypedDispatch<Implements<ComObject, IDispatch>> {
 public:
  // Answers 42 for id 1, whatever the kind of call or its arguments, and fails for every other id.
  // The detached value passes to the caller, who has to clear it.
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    *result = OleVariant(std::int32_t{42}).Detach();
    return S_OK;
  }
};

TEST(Reporter, PropertyReadsOfForeignObjectsAreBracketed) {
  LoadedReporter reporter;
  ASSERT_TRUE(reporter.Ready());
  auto object = MakeObject<TOneProperty>();
  EXPECT_EQ(GetAxPropertyValue(object.Get(), 1, nullptr, u"Value").Get().lVal, 42);
  // A failed read does not raise; its error text becomes the property's value. The record below
  // must therefore show a second complete pair for it.
  EXPECT_EQ(GetAxPropertyValue(object.Get(), 2, nullptr, u"Other").AsString(), u"Error: Member not found");
  EXPECT_EQ(reporter.Record(), u"BeginForeignCall\nEndForeignCall\nBeginForeignCall\nEndForeignCall\n");
}

// ---- identifiers ----------------------------------------------------------------------------

TEST(UniqueIdentGenerator, MakesIdentifiers) {
  // Leading characters that are not ASCII letters are dropped, and each later run of characters
  // that cannot stay becomes a single underscore. So "3 Click me!" loses "3 " and ends as
  // Click_me_, and the two letters between Gr and e in the sixth case give one underscore. If
  // nothing is left, the default is returned.
  const struct {
    const char16_t *text, *expected;
  } cases[] = {
      {u"3 Click me!", u"Click_me_"}, {u"--", u"Default"},      {u"a  b", u"a_b"},
      {u"9lives", u"lives"},          {u"_x__y", u"x_y"},        {u"Gr\u00F6\u00DFe", u"Gr_e"},
      {u"", u"Default"},              {u"\u4E2D\u6587", u"Default"}, {u"Ok1", u"Ok1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TcvUniqueIdentGenerator::MakeIdentifier(c.text, u"Default"), c.expected) << WideToUtf8(c.text);
}

// ---- the COM helper library -----------------------------------------------------------------

struct Seen {
  // Thread 0 stands for "never run"; the checks on detached proxies depend on this starting value.
  DWORD thread = 0;
  AptType type = AptType::None;
};

// Runs on the thread under test and writes into the caller's Seen. The tests read it right after
// Invoke returns, so Invoke has to wait until the procedure is done.
void Record(void* param) {
  auto* seen = static_cast<Seen*>(param);
  seen->thread = GetCurrentThreadId();
  CoGetApartmentType(&seen->type);
}

class TPlain : public TcvInterfacedObject {};

TEST(ComHelp, LendsApartmentThreadsAndTheTable) {
  ScopedHostFolder host(HostDir());
  // The test thread joins the multithreaded apartment itself, so the apartment type alone would
  // not show that the MTA proxy uses another thread; the thread ids are compared as well.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto help = MakeObject<TcvComHelpProxy>(kComHelpLibrary);

  ComPtr<IcvSTA1> sta1, sta1Again, privateSta;
  ASSERT_EQ(help->GetSTA1(sta1.Put()), S_OK);
  ASSERT_EQ(help->GetSTA1(sta1Again.Put()), S_OK);
  EXPECT_EQ(sta1.Get(), sta1Again.Get()) << "the shared STA proxy is made once";
  ASSERT_EQ(help->GetPrivateSTA(privateSta.Put()), S_OK);
  ComPtr<IcvMTA> mta;
  ASSERT_EQ(help->GetMTA(mta.Put()), S_OK);

  Seen a, b, m;
  ASSERT_EQ(sta1->Invoke(Record, &a), S_OK);
  ASSERT_EQ(privateSta->Invoke(Record, &b), S_OK);
  ASSERT_EQ(mta->Invoke(Record, &m), S_OK);
  EXPECT_EQ(a.type, AptType::STA);
  EXPECT_EQ(b.type, AptType::STA);
  EXPECT_EQ(m.type, AptType::MTA);
  // The shared and the private apartment are both STAs and differ only in their thread.
  EXPECT_NE(a.thread, b.thread);
  EXPECT_NE(a.thread, GetCurrentThreadId());
  EXPECT_NE(m.thread, GetCurrentThreadId());

  ComPtr<IcvInvoker> first, second;
  ASSERT_EQ(help->CreateInvoker(first.Put()), S_OK);
  ASSERT_EQ(help->CreateInvoker(second.Put()), S_OK);
  Seen i1, i2;
  first->Invoke(Record, &i1);
  second->Invoke(Record, &i2);
  EXPECT_NE(i1.thread, i2.thread) << "every invoker has a thread of its own";
  EXPECT_EQ(i1.type, AptType::STA);

  ComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(help->GetGlobalInterfaceTable(table.Put()), S_OK);
  ASSERT_TRUE(table);
  ComPtr<IcvGlobalInterfaceTableProxy> tableProxy = table.As<IcvGlobalInterfaceTableProxy>();
  ASSERT_TRUE(tableProxy);

  // An object made in an invoker's apartment and registered there dies with the apartment when
  // the apartments are released; the thread stays usable meanwhile.
  struct Made {
    // A plain pointer is enough here, since the outer ComPtr holds the table for the whole of the
    // waiting Invoke call.
    IGlobalInterfaceTable* table;
    DWORD cookie = 0;
  } made{table.Get()};
  first->Invoke(
      [](void* p) {
        auto* m = static_cast<Made*>(p);
        auto obj = MakeObject<TPlain>();
        // The local reference ends with this procedure, so from here on only the registration in
        // the table keeps the object alive.
        m->table->RegisterInterfaceInGlobal(obj->Identity(), IUnknown::iid, &m->cookie);
      },
      &made);
  ComPtr<IUnknown> fetched;
  EXPECT_EQ(table->GetInterfaceFromGlobal(made.cookie, IUnknown::iid, fetched.PutVoid()), S_OK);
  // The fetched reference is dropped before the apartments go, so the test holds nothing of the
  // object itself when its apartment ends.
  fetched = nullptr;
  ASSERT_EQ(help->ReleaseApartments(), S_OK);
  // The cookie is still known to the table, but the apartment behind it is gone. This gives
  // "disconnected", and the entry still has to be revoked.
  EXPECT_EQ(table->GetInterfaceFromGlobal(made.cookie, IUnknown::iid, fetched.PutVoid()), RPC_E_DISCONNECTED);
  table->RevokeInterfaceFromGlobal(made.cookie);

  // Released proxies are detached: they answer without running anything.
  Seen none;
  EXPECT_EQ(first->Invoke(Record, &none), S_OK);
  EXPECT_EQ(sta1->Invoke(Record, &none), S_OK);
  EXPECT_EQ(mta->Invoke(Record, &none), S_OK);
  // The calls above return S_OK without doing their work, so only the untouched thread id shows
  // that the procedure did not run.
  EXPECT_EQ(none.thread, 0u);

  // Unloading detaches the table proxy too.
  ASSERT_EQ(help->Unload(), S_OK);
  DWORD cookie = 0;
  // A detached table refuses new registrations, since it could not keep them, but accepts a
  // revoke, so that late cleanup does not fail.
  EXPECT_EQ(table->RegisterInterfaceInGlobal(help->Identity(), IUnknown::iid, &cookie), E_FAIL);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(1), S_OK);
  CoUninitialize();
}

TEST(ComHelp, AProcedureThatRaisesFailsItsCallAndTheThreadGoesOn) {
  ScopedHostFolder host(HostDir());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto help = MakeObject<TcvComHelpProxy>(kComHelpLibrary);
  ComPtr<IcvSTA1> sta;
  ComPtr<IcvMTA> mta;
  ASSERT_EQ(help->GetSTA1(sta.Put()), S_OK);
  ASSERT_EQ(help->GetMTA(mta.Put()), S_OK);
  // The exception must not leave the thread it is thrown on; Invoke turns it into E_UNEXPECTED for
  // the caller.
  InvokerProc raise = [](void*) { throw Exception(u"procedure failed"); };
  // Run on a thread object's own thread, the procedure calls that object again.
  struct Nested {
    IcvInvoker* thread;
    InvokerProc proc;
    // Starts with a code other than the expected one, so a nested call that never ran would show.
    HRESULT result = E_FAIL;
  };
  // Here the caller already is the object's own thread. If Invoke queued the work and waited, it
  // would wait for itself for ever, so the nested call has to run directly.
  InvokerProc nested = [](void* p) {
    auto* n = static_cast<Nested*>(p);
    n->result = n->thread->Invoke(n->proc, nullptr);
  };
  // The casts to the shared base give the list a single element type, so both kinds of thread go
  // through the same checks.
  for (IcvInvoker* thread : {static_cast<IcvInvoker*>(sta.Get()), static_cast<IcvInvoker*>(mta.Get())}) {
    EXPECT_EQ(thread->Invoke(raise, nullptr), E_UNEXPECTED);
    Nested inner{thread, raise};
    // The outer procedure only stores the inner failure and returns normally, so the outer call
    // succeeds.
    EXPECT_EQ(thread->Invoke(nested, &inner), S_OK);
    EXPECT_EQ(inner.result, E_UNEXPECTED) << "called from its own thread";
    Seen seen;
    EXPECT_EQ(thread->Invoke(Record, &seen), S_OK);
    EXPECT_NE(seen.thread, 0u) << "the thread serves on";
  }
  EXPECT_EQ(help->Unload(), S_OK);
  CoUninitialize();
}

TEST(ComHelp, TheModulesProxyNeedsTheLibrary) {
  test::ScratchDir dir;
  ScopedHostFolder host(dir.Path().string());
  EXPECT_EQ(Raised([] { StartComHelp(); }).substr(0, 26), u"The file cvComHelp.so not ");
  // A failed start leaves no proxy behind, and stopping afterwards is still allowed.
  EXPECT_EQ(ComHelp(), nullptr);
  StopComHelp();
}

}  // namespace
}  // namespace pw
