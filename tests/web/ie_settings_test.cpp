// The Internet Explorer settings object and the security zone settings over the registry
// stand-in: every property's default and stored form, the special encodings, wrong types, the
// version rule and class choice, the setting-change broadcast; zone policies, URL zones, unknown
// zones and failing stores.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

#include "core/automation/dispatch_helpers.h"
#include "host/test_host.h"
#include "platform/com/registry.h"
#include "platform/com/url_zones.h"
#include "platform/kernel/processes.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/window_messages.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/module_library.h"
#include "web/navigation/node_facts.h"
#include "web/settings/ie_settings.h"
#include "web/settings/ie_settings_objects.h"
#include "web/settings/ie_zone_settings.h"

namespace pw::web {
namespace {

// Each zone has a subkey named by its number, so the tests append "\\3" for zone 3.
constexpr char16_t kZones[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones";

// A host for the library list, the module's library, and an empty in-memory registry.
class IESettingsTest : public ::testing::Test {
 protected:
  IESettingsTest() {
    // Comes before the host and the library are created, so neither can pick up values from
    // registry files on disk.
    SetRegistryFilesEnabled(false);  // empty HKCU and HKLM
    host::TestHostOptions options;
    options.interactive = false;
    host_ = std::make_unique<host::TestHost>(options);
    library_ = std::make_unique<test::ScopedModuleLibrary>();
  }
  ~IESettingsTest() override {
    // Torn down in the reverse order of creation, the library before its host. The registry is
    // then emptied again for the next test.
    library_.reset();
    host_.reset();
    SetRegistryFilesEnabled(false);
  }

  static OleVariant Get(IDispatch* object, const char16_t* name) { return DispInvoke(object, name, {}); }
  static void Put(IDispatch* object, const char16_t* name, const OleVariant& value) {
    const char16_t* names[] = {name};
    DISPID id = 0;
    // The name is resolved first, so an unknown property raises here and nothing is invoked.
    OleCheck(object->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
    OleVariant copy(value);
    // A property put passes its value as an argument named DISPID_PROPERTYPUT, which is why the
    // parameters below count one argument and one named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{copy.Ptr(), &named, 1, 1};
    EXCEPINFO info{};
    const HRESULT hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr);
    if (hr == DISP_E_EXCEPTION) {
      // The text and the code are copied out before ClearExcepInfo frees the strings. Throwing
      // them as EOleSysError lets Failure report both.
      const WideString message = info.bstrDescription ? WideString(info.bstrDescription) : WideString();
      const HRESULT code = info.scode;
      ClearExcepInfo(info);
      throw EOleSysError(message, code);
    }
    // Failures that come without exception details raise here from the bare HRESULT.
    OleCheck(hr);
  }
  // The failure code and message of a call, or S_OK.
  static std::pair<HRESULT, WideString> Failure(const std::function<void()>& f) {
    // Catches EOleSysError alone. An exception of another type passes through and fails the test
    // instead of looking like an expected error.
    try {
      f();
    } catch (const EOleSysError& e) {
      return {e.ErrorCode(), e.Message()};
    }
    return {S_OK, u""};
  }

  // A stored value of HKCU: nothing, a DWORD or a text.
  struct Stored {
    // Empty means absent or of another type, so a test can tell a stored 0 from nothing stored.
    std::optional<std::uint32_t> number;
    std::optional<WideString> text;
  };
  static Stored Read(RootKey root, const WideString& key, const WideString& name) {
    TRegistry reg(root);
    Stored s;
    // A missing key leaves both fields empty, the same as a missing value.
    if (!reg.OpenKeyReadOnly(key)) return s;
    // The type is checked before reading, so a text under this name leaves number empty and does
    // not raise.
    if (reg.GetDataType(name) == TRegDataType::rdInteger) s.number = static_cast<std::uint32_t>(reg.ReadInteger(name));
    if (reg.GetDataType(name) == TRegDataType::rdString) s.text = reg.ReadString(name);
    return s;
  }
  static void StoreDWord(RootKey root, const WideString& key, const WideString& name, std::uint32_t v) {
    TRegistry reg(root);
    // Creates the key if it is missing. A fatal check here ends only this helper, and the test
    // goes on without the value.
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, static_cast<std::int32_t>(v));
  }
  static void StoreText(const WideString& key, const WideString& name, const WideString& v) {
    TRegistry reg(RootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, v);
  }
  // Removes the user's values only. What a test stored in HKLM stays.
  static void ClearUser() { TRegistry(RootKey::CurrentUser).DeleteKey(u"Software"); }

  std::unique_ptr<host::TestHost> host_;
  std::unique_ptr<test::ScopedModuleLibrary> library_;
};

std::vector<IESettingsProperty> AllProperties() {
  std::vector<IESettingsProperty> all = IESettingsProperties();
  // Taking begin and end from two separate calls works only because both refer to the same list.
  // If these functions returned copies, the range would be invalid.
  all.insert(all.end(), IE7SettingsProperties().begin(), IE7SettingsProperties().end());
  all.insert(all.end(), IE8SettingsProperties().begin(), IE8SettingsProperties().end());
  return all;
}

TEST_F(IESettingsTest, EveryPropertyDefaultsWritesAndReadsBack) {
  // The version 8 object carries all three groups, so this one object can answer every name in the
  // list.
  auto settings = CreateIESettingsObject(8);
  // 76 in all. The count is fixed, so a property added to a table or lost from it shows up here.
  ASSERT_EQ(AllProperties().size(), 54u + 14u + 8u);
  for (const auto& p : AllProperties()) {
    SCOPED_TRACE(WideToUtf8(p.name));
    // Several properties share one registry value, such as the bits of "SecureProtocols". Without
    // this, the previous property's write would change the default seen by the next.
    ClearUser();
    const OleVariant missing = Get(settings.Get(), p.name);
    if (p.boolean) {
      // With nothing stored, the negated encodings read True: D1Not asks whether the value is
      // something other than 1, and a missing value is. The others read False.
      const bool defaultTrue = p.encoding == IEEncoding::D1Not || p.encoding == IEEncoding::YNNot ||
                               p.encoding == IEEncoding::PublisherRevocation || p.encoding == IEEncoding::AutoRecover;
      EXPECT_EQ(missing.Get().vt, VT_BOOL);
      EXPECT_EQ(missing.AsBool(), defaultTrue);
      if (p.encoding == IEEncoding::PublisherRevocation) {
        Put(settings.Get(), p.name, OleVariant(false));  // no "State": nothing written
        EXPECT_FALSE(Read(RootKey::CurrentUser, p.key, p.value).number);
        // Without "State" a write has no effect, so the write and read-back loop cannot apply.
        // Writes to an existing "State" are tested in SpecialEncodings.
        continue;
      }
      // The order matters for encodings that change a stored number: True starts from nothing
      // stored, and False then starts from what True left.
      for (bool value : {true, false}) {
        Put(settings.Get(), p.name, OleVariant(value));
        EXPECT_EQ(Get(settings.Get(), p.name).AsBool(), value);
        const Stored s = Read(RootKey::CurrentUser, p.key, p.value);
        switch (p.encoding) {
          case IEEncoding::D1: EXPECT_EQ(s.number, value ? 1u : 0u); break;
          case IEEncoding::D1Not: EXPECT_EQ(s.number, value ? 0u : 1u); break;
          case IEEncoding::YN: EXPECT_EQ(s.text, value ? u"yes" : u"no"); break;
          case IEEncoding::YNNot: EXPECT_EQ(s.text, value ? u"no" : u"yes"); break;
          // With nothing stored, a write starts from 0x28. For the bit 0x80, True gives 0xA8 and
          // False goes back to 0x28. For the bit 0x20, which 0x28 already holds, True leaves 0x28
          // and False gives 0x08.
          case IEEncoding::SecureProtocol: EXPECT_EQ(s.number, value ? (0x28u | p.bit) : (0x28u & ~p.bit)); break;
          // The first write starts from nothing, so only the property's own bit is stored, and
          // clearing it leaves 0.
          case IEEncoding::Punycode: EXPECT_EQ(s.number, value ? p.bit : 0u); break;
          case IEEncoding::AutoRecover: EXPECT_EQ(s.number, value ? 0u : 2u); break;
          // An encoding without a case fails the test, so a new one cannot slip through unchecked.
          default: ADD_FAILURE() << "no expectation";
        }
      }
    } else {
      EXPECT_EQ(missing.Get().vt, VT_I4);
      EXPECT_EQ(missing.AsInt(), 0);
      // The value 2 reaches both special mappings: "hover" for the underline and 5 for the address
      // bar search. The other integer properties store it as it is.
      Put(settings.Get(), p.name, OleVariant(2));
      EXPECT_EQ(Get(settings.Get(), p.name).AsInt(), 2);
      const Stored s = Read(RootKey::CurrentUser, p.key, p.value);
      if (p.encoding == IEEncoding::Underline) {
        EXPECT_EQ(s.text, u"hover");
      } else {
        EXPECT_EQ(s.number, p.encoding == IEEncoding::AutoSearch ? 5u : 2u);
      }
    }
  }
}

TEST_F(IESettingsTest, SpecialEncodings) {
  auto s = CreateIESettingsObject(8);
  const WideString main = u"\\Software\\Microsoft\\Internet Explorer\\Main";
  const WideString inet = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  // AutoSearch: 5 is taken as 0; 2 stores 5; stored 6 reads 3; a negative value is kept.
  Put(s.Get(), u"AddressBarAutoSearch", OleVariant(5));
  // Had 5 been stored unchanged it would read back as 2, since 5 is the stored form of 2.
  EXPECT_EQ(Read(RootKey::CurrentUser, main, u"AutoSearch").number, 0u);
  EXPECT_EQ(Get(s.Get(), u"AddressBarAutoSearch").AsInt(), 0);
  Put(s.Get(), u"AddressBarAutoSearch", OleVariant(2));
  EXPECT_EQ(Read(RootKey::CurrentUser, main, u"AutoSearch").number, 5u);
  // Written straight to the registry, because this checks the reading direction by itself.
  StoreDWord(RootKey::CurrentUser, main, u"AutoSearch", 6);
  EXPECT_EQ(Get(s.Get(), u"AddressBarAutoSearch").AsInt(), 3);
  // "Anchor Underline": "YES" reads 1, another word 0; other numbers write "no".
  for (const auto& [text, expected] : std::map<WideString, int>{{u"YES", 1}, {u"Hover", 2}, {u"maybe", 0}}) {
    // The stored words differ in case from what the object writes, which shows that reading
    // ignores case.
    StoreText(main, u"Anchor Underline", text);
    EXPECT_EQ(Get(s.Get(), u"UnderlineLinks").AsInt(), expected) << WideToUtf8(text);
  }
  Put(s.Get(), u"UnderlineLinks", OleVariant(7));
  EXPECT_EQ(Read(RootKey::CurrentUser, main, u"Anchor Underline").text, u"no");
  // "yes" in any case reads True for YN.
  StoreText(main, u"Expand Alt Text", u"Yes");
  EXPECT_TRUE(Get(s.Get(), u"ExpandAltText").AsBool());
  // D1: only exactly 1 is True; D1-not: True for anything else.
  StoreDWord(RootKey::CurrentUser, main, u"NoUpdateCheck", 2);
  // The stored 2 is not exactly 1, so "NoUpdateCheck" does not count as set and the negated
  // property reads True.
  EXPECT_TRUE(Get(s.Get(), u"UpdatesCheck").AsBool());
  // TLS1 without "SecureProtocols" stores $A8; SSL2 off keeps the other bits.
  Put(s.Get(), u"TLS1Enabled", OleVariant(true));
  // Nothing is stored yet, so the write starts from 0x28 and adds 0x80, which makes 0xA8.
  EXPECT_EQ(Read(RootKey::CurrentUser, inet, u"SecureProtocols").number, 0xA8u);
  Put(s.Get(), u"SSL3Enabled", OleVariant(false));
  // 0xA8 without the bit 0x20 is 0x88. The TLS bit set just before survives.
  EXPECT_EQ(Read(RootKey::CurrentUser, inet, u"SecureProtocols").number, 0x88u);
  // "State": without it nothing is written and it reads True; with it bit $200 is cleared or set.
  const WideString pub =
      u"\\Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing";
  Put(s.Get(), u"CheckPublisherCertificateRevocation", OleVariant(false));
  EXPECT_FALSE(Read(RootKey::CurrentUser, pub, u"State").number);
  EXPECT_TRUE(Get(s.Get(), u"CheckPublisherCertificateRevocation").AsBool());
  // 0x23e00 contains the bit 0x200, and that bit turns the check off. Setting the property to True
  // clears it: 0x23e00 - 0x200 = 0x23c00, with the other bits unchanged.
  StoreDWord(RootKey::CurrentUser, pub, u"State", 0x23e00);
  EXPECT_FALSE(Get(s.Get(), u"CheckPublisherCertificateRevocation").AsBool());
  Put(s.Get(), u"CheckPublisherCertificateRevocation", OleVariant(true));
  EXPECT_EQ(Read(RootKey::CurrentUser, pub, u"State").number, 0x23c00u);
  // Punycode: False while the intranet flag is set stores 2; other bits are dropped.
  StoreDWord(RootKey::CurrentUser, inet, u"EnablePunycode", 0x13);
  // 0x13 is 0x10 + 2 + 1. Turning the property off removes the 1, the intranet flag 2 stays, and
  // the unrelated 0x10 is not carried over.
  Put(s.Get(), u"SendIDNServerNames", OleVariant(false));
  EXPECT_EQ(Read(RootKey::CurrentUser, inet, u"EnablePunycode").number, 2u);
  Put(s.Get(), u"SendIDNServerNamesForIntranet", OleVariant(false));
  // Only the 2 was left, so clearing the intranet flag ends at 0.
  EXPECT_EQ(Read(RootKey::CurrentUser, inet, u"EnablePunycode").number, 0u);
  Put(s.Get(), u"SendIDNServerNames", OleVariant(true));
  EXPECT_EQ(Read(RootKey::CurrentUser, inet, u"EnablePunycode").number, 1u);
  // AutoRecover: only 0 is True.
  StoreDWord(RootKey::CurrentUser, u"\\Software\\Microsoft\\Internet Explorer\\Recovery", u"AutoRecover", 1);
  // The object itself writes 0 or 2, so a stored 1 comes from elsewhere. It still reads False.
  EXPECT_FALSE(Get(s.Get(), u"EnableAutomaticCrashRecovery").AsBool());
}

TEST_F(IESettingsTest, AValueOfAnotherTypeRaises) {
  auto s = CreateIESettingsObject(8);
  // Crosses the types on purpose: a number where "yes" or "no" is expected, and the text "1" where
  // a DWORD is expected. The text is not converted, even though it looks like the right number.
  StoreDWord(RootKey::CurrentUser, u"Software\\Microsoft\\Internet Explorer\\Main", u"Expand Alt Text", 1);
  StoreText(u"Software\\Microsoft\\Internet Explorer\\Main", u"NoUpdateCheck", u"1");
  const auto [code, message] = Failure([&] { Get(s.Get(), u"ExpandAltText"); });
  EXPECT_TRUE(Failed(code));
  // The message names the registry value, with its spaces, and not the property ExpandAltText.
  EXPECT_EQ(message, u"Invalid data type for 'Expand Alt Text'");
  EXPECT_EQ(Failure([&] { Get(s.Get(), u"UpdatesCheck"); }).second, u"Invalid data type for 'NoUpdateCheck'");
  // A write replaces the value with its own type.
  Put(s.Get(), u"ExpandAltText", OleVariant(true));
  EXPECT_TRUE(Get(s.Get(), u"ExpandAltText").AsBool());
}

TEST_F(IESettingsTest, VersionsChooseTheClass) {
  const struct {
    const char16_t* text;
    int major;
  } cases[] = {{u"11.0.9600.16428", 11}, {u"", 6}, {u"5.5", 6}, {u"7", 7}, {u"x.1", 6}, {u"-8.0", 6}, {u"8.0", 8}};
  // 6 is the lowest answer: an empty, non-numeric, negative or smaller version all give 6. A
  // number without a dot, such as "7", is accepted.
  for (const auto& c : cases) EXPECT_EQ(IEMajorVersionOf(c.text), c.major) << WideToUtf8(c.text);
  // The registry's text: "svcVersion" over "Version"; a described file version over both.
  EXPECT_EQ(GetIEVersionString(), u"");
  // With nothing in the registry the text is empty, and the rule for unreadable versions gives 6.
  EXPECT_EQ(GetIEMajorVersion(), 6);
  TRegistry lm(RootKey::LocalMachine);
  ASSERT_TRUE(lm.OpenKey(u"Software\\Microsoft\\Internet Explorer", true));
  // Only "Version" exists so far, so its text is used. Adding "svcVersion" below takes over
  // without "Version" being removed.
  lm.WriteString(u"Version", u"9.11.9600.0");
  EXPECT_EQ(GetIEVersionString(), u"9.11.9600.0");
  lm.WriteString(u"svcVersion", u"11.0.9600.0");
  EXPECT_EQ(GetIEMajorVersion(), 11);
  ASSERT_TRUE(lm.OpenKey(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", true));
  // The empty name is the key's default value, which holds the path of the program whose file
  // version is looked up.
  lm.WriteString(u"", u"C:\\Program Files\\Internet Explorer\\iexplore.exe");
  EXPECT_EQ(GetIEVersionString(), u"11.0.9600.0");  // no version resource: the text stays
  // The four numbers are joined with dots, and this text now wins over the 11.0.9600.0 in the
  // registry.
  SetDescribedFileVersion("C:\\Program Files\\Internet Explorer\\iexplore.exe", {7, 0, 6000, 16386});
  EXPECT_EQ(GetIEVersionString(), u"7.0.6000.16386");
  // Without an argument the class follows the detected version. That is 7 here, so the version 7
  // member UseClearType is present and the version 8 member EnableDOMStorage is not.
  auto byVersion = CreateIESettingsObject();
  EXPECT_EQ(Get(byVersion.Get(), u"GetInternetExplorerVersion").AsString(), u"7.0.6000.16386");
  EXPECT_EQ(Get(byVersion.Get(), u"GetInternetExplorerMajorVersion").AsInt(), 7);
  EXPECT_TRUE(DispHasMember(byVersion.Get(), u"UseClearType"));
  EXPECT_FALSE(DispHasMember(byVersion.Get(), u"EnableDOMStorage"));
  // The description is kept outside this fixture, so it is removed here and does not decide the
  // version in later tests.
  RemoveDescribedFileVersion("C:\\Program Files\\Internet Explorer\\iexplore.exe");
  // 6: base members only; 9 and later: the version 8 class.
  auto six = CreateIESettingsObject(6);
  EXPECT_TRUE(DispHasMember(six.Get(), u"ExpandAltText"));
  EXPECT_FALSE(DispHasMember(six.Get(), u"UseClearType"));
  auto eleven = CreateIESettingsObject(11);
  // There is no separate class for 11. The version 8 class answers, and it includes the version 7
  // members.
  EXPECT_TRUE(DispHasMember(eleven.Get(), u"UseClearType"));
  EXPECT_TRUE(DispHasMember(eleven.Get(), u"EnableDOMStorage"));
}

TEST_F(IESettingsTest, SettingChangeReachesTheWindowTable) {
  constexpr HWND kWindow = 0x5A0010;
  // The broadcast goes to the windows of described processes, so this one has to exist before a
  // handler can be set on it.
  DescribeProcess({0x5A01, u"tested.exe", {}, {{kWindow, u"Frame"}}});
  std::vector<std::tuple<unsigned, WPARAM, LPARAM>> got;
  ASSERT_TRUE(SetWindowMessageHandler(kWindow, [&](HWND, unsigned m, WPARAM w, LPARAM l) -> LRESULT {
    got.emplace_back(m, w, l);
    return 0;
  }));
  auto s = CreateIESettingsObject(6);
  Get(s.Get(), u"SendSettingChangeMessage");
  // The handler refers to the local list, so it is taken off before the fatal check below, which
  // could leave the test early.
  SetWindowMessageHandler(kWindow, nullptr);
  RemoveProcessDescription(0x5A01);
  // Exactly one message must arrive: a repeated broadcast would fail here just like a missing one.
  ASSERT_EQ(got.size(), 1u);
  // 0x1A is WM_SETTINGCHANGE, and both parameters are 0, so no particular setting is named.
  EXPECT_EQ(got[0], std::make_tuple(0x1Au, WPARAM{0}, LPARAM{0}));
}

// ---- Zones ----------------------------------------------------------------------------------

TEST_F(IESettingsTest, ZonePoliciesReadAndWrite) {
  auto manager = CreateIEZoneSettingsObject(8);
  const OleVariant id[] = {OleVariant(3)};
  OleVariant zoneVar = DispInvoke(manager.Get(), u"GetZoneSettingsById", id);
  // Takes its own reference, next to the one that zoneVar holds.
  ComPtr<IDispatch> zone(zoneVar.Get().pdispVal);
  EXPECT_EQ(Get(zone.Get(), u"ZoneId").AsInt(), 3);
  EXPECT_EQ(Get(zone.Get(), u"ZoneName").AsString(), u"Internet");
  const WideString key = WideString(kZones) + u"\\3";
  // A Boolean member: 0 reads True, 1 and 3 read False; True writes 0, False writes 3.
  for (const auto& [stored, expected] : std::map<std::uint32_t, bool>{{0, true}, {1, false}, {3, false}}) {
    // The zone object was created before these writes, so each read must go to the registry again
    // and not use a value kept from earlier.
    StoreDWord(RootKey::CurrentUser, key, u"2201", stored);
    EXPECT_EQ(Get(zone.Get(), u"AutoPromptForActiveXControls").AsBool(), expected) << stored;
  }
  Put(zone.Get(), u"AutoPromptForActiveXControls", OleVariant(false));
  EXPECT_EQ(Read(RootKey::CurrentUser, key, u"2201").number, 3u);
  Put(zone.Get(), u"AutoPromptForActiveXControls", OleVariant(true));
  EXPECT_EQ(Read(RootKey::CurrentUser, key, u"2201").number, 0u);
  // An Integer member as stored; HKLM when HKCU has none; else 0.
  EXPECT_EQ(Get(zone.Get(), u"ActiveScripting").AsInt(), 0);
  StoreDWord(RootKey::LocalMachine, key, u"1400", 1);
  EXPECT_EQ(Get(zone.Get(), u"ActiveScripting").AsInt(), 1);
  Put(zone.Get(), u"ActiveScripting", OleVariant(3));
  // The write goes to HKCU and leaves the machine's 1 alone. The next read gives 3, because HKCU
  // is asked first.
  EXPECT_EQ(Read(RootKey::CurrentUser, key, u"1400").number, 3u);
  EXPECT_EQ(Read(RootKey::LocalMachine, key, u"1400").number, 1u);
  EXPECT_EQ(Get(zone.Get(), u"ActiveScripting").AsInt(), 3);
  // Every member reads and writes its own action.
  for (const auto& p : IEZonePolicyProperties()) {
    // Empties HKCU each time, so the number found below can only come from the write of this
    // round.
    ClearUser();
    // Both choices store a nonzero number: False becomes 3 and the integer stays 1.
    Put(zone.Get(), p.name, p.boolean ? OleVariant(false) : OleVariant(1));
    wchar_t name[8];
    // The value's name is the action as four hexadecimal digits, so 0x1400 becomes "1400". The
    // buffer has room for these and the terminator, and only the four digits are copied into the
    // name.
    std::swprintf(name, 8, L"%04X", static_cast<unsigned>(p.action));
    EXPECT_EQ(Read(RootKey::CurrentUser, key, WideString(name, name + 4)).number, p.boolean ? 3u : 1u)
        << WideToUtf8(p.name);
  }
}

TEST_F(IESettingsTest, ZoneClassesFollowTheVersion) {
  // 50 in all: the base policies, those added by version 7 and those added by version 8.
  ASSERT_EQ(IEZonePolicyProperties().size(), 33u + 15u + 2u);
  const OleVariant id[] = {OleVariant(1)};
  const struct {
    int major;
    bool ie7, ie8;
  } cases[] = {{6, false, false}, {7, true, false}, {8, true, true}, {11, true, true}};
  for (const auto& c : cases) {
    auto manager = CreateIEZoneSettingsObject(c.major);
    OleVariant zone = DispInvoke(manager.Get(), u"GetZoneSettingsById", id);
    // A base policy, present for each version. The two checks below use one member from each later
    // group.
    EXPECT_TRUE(DispHasMember(zone.Get().pdispVal, u"UserAuthentication"));
    EXPECT_EQ(DispHasMember(zone.Get().pdispVal, u"ProtectedMode"), c.ie7) << c.major;
    EXPECT_EQ(DispHasMember(zone.Get().pdispVal, u"EnableXSSFilter"), c.ie8) << c.major;
  }
}

TEST_F(IESettingsTest, UrlsMapToZones) {
  const WideString domains = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains";
  // A domain is a key, a host below it is a subkey, and the value's name is the scheme, with "*"
  // for all schemes. So example.com is zone 2 for all schemes, and its host "secure" is zone 4 for
  // https only.
  StoreDWord(RootKey::CurrentUser, domains + u"\\example.com", u"*", 2);
  StoreDWord(RootKey::CurrentUser, domains + u"\\example.com\\secure", u"https", 4);
  StoreDWord(RootKey::LocalMachine, domains + u"\\corp.org", u"http", 1);
  const struct {
    const char16_t* url;
    std::optional<DWORD> zone;
  } cases[] = {
      {u"file:///tmp/page.html", 0},
      {u"FILE://C:/x", 0},
      {u"http://127.0.0.1/", 1},
      {u"http://127.0.0.1:8080/a", 1},
      {u"http://localhost/", 1},
      {u"http://[::1]:81/", 1},
      {u"http://[0:0:0:0:0:0:0:1]/", 1},
      {u"http://u@[::FFFF:127.0.0.2]:8/", 1},
      {u"http://[::ffff:8.8.8.8]/", 3},
      {u"http://intranet/x", 1},
      {u"https://user@build-server:443/", 1},
      {u"http://example.com/", 2},
      {u"http://www.Example.com./", 2},
      {u"https://secure.example.com/", 4},
      {u"http://secure.example.com/", 2},
      {u"http://corp.org/", 1},
      {u"https://corp.org/", 3},
      {u"http://notexample.com/", 3},
      {u"https://www.w3.org/", 3},
      {u"ftp://ftp.debian.org/", 3},
      {u"http://127.0.0.1.evil.net/", 3},
      {u"http://127.1/", 1},
      {u"http://0x7f.0.0.1/", 1},
      {u"http://2130706433/", 1},
      {u"http://192.168.0.1/", 3},
      {u"http://3232235521/", 3},
      {u"http://www..example.com/", 3},
      {u"http://.example.com/", 3},
      {u"http://[2001:db8::1]/", 3},
      {u"no scheme here", std::nullopt},
      {u"://x", std::nullopt},
      {u"", std::nullopt},
  };
  auto manager = CreateIEZoneSettingsObject(8);
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.url));
    // Not one of the expected zones, so a success that forgot to set the result would be noticed.
    DWORD zone = 99;
    EXPECT_EQ(Succeeded(MapUrlToZone(c.url, zone)), c.zone.has_value());
    const OleVariant url[] = {OleVariant(c.url)};
    OleVariant object = DispInvoke(manager.Get(), u"GetZoneSettingsForUrl", url);
    if (!c.zone) {
      // For an unmappable URL the manager returns no object and does not raise. An empty value, a
      // null or a nil object all count as that.
      EXPECT_TRUE(object.Get().vt == VT_EMPTY || object.Get().vt == VT_NULL ||
                  (object.Get().vt == VT_DISPATCH && !object.Get().pdispVal));
      continue;
    }
    EXPECT_EQ(zone, *c.zone);
    // The object must agree with the direct mapping, so both ways of asking give the same zone.
    EXPECT_EQ(Get(object.Get().pdispVal, u"ZoneId").AsInt(), static_cast<std::int32_t>(*c.zone));
  }
  const OleVariant loopback[] = {OleVariant(u"http://127.0.0.1/")};
  OleVariant intranet = DispInvoke(manager.Get(), u"GetZoneSettingsForUrl", loopback);
  EXPECT_EQ(Get(intranet.Get().pdispVal, u"ZoneName").AsString(), u"Local intranet");
}

TEST_F(IESettingsTest, UnknownZonesAndFailingStoresRaise) {
  auto manager = CreateIEZoneSettingsObject(8);
  const OleVariant id[] = {OleVariant(7)};
  // An id without a zone still yields an object, with its id and an empty name. The error comes
  // only when a policy is read or written.
  OleVariant unknown = DispInvoke(manager.Get(), u"GetZoneSettingsById", id);
  // Borrowed from unknown, which must stay in scope while this pointer is used.
  IDispatch* zone = unknown.Get().pdispVal;
  EXPECT_EQ(Get(zone, u"ZoneId").AsInt(), 7);
  EXPECT_EQ(Get(zone, u"ZoneName").AsString(), u"");
  EXPECT_EQ(Failure([&] { Get(zone, u"ActiveScripting"); }).first, E_INVALIDARG);
  EXPECT_EQ(Failure([&] { Get(zone, u"UsePopupBlocker"); }).first, E_INVALIDARG);  // never "allowed"
  EXPECT_EQ(Failure([&] { Put(zone, u"UsePopupBlocker", OleVariant(true)); }).first, E_INVALIDARG);
  // A policy of another type, then a broken HKCU file: reads and writes fail with E_FAIL.
  const OleVariant internet[] = {OleVariant(3)};
  OleVariant known = DispInvoke(manager.Get(), u"GetZoneSettingsById", internet);
  // A text where a DWORD belongs. It must raise, since treating "0" or a missing number as 0 would
  // read as a permitted action.
  StoreText(WideString(kZones) + u"\\3", u"1400", u"0");
  const auto [code, message] = Failure([&] { Get(known.Get().pdispVal, u"ActiveScripting"); });
  EXPECT_EQ(code, E_FAIL);
  // The message has to name the action, so that a user can find the offending value.
  EXPECT_NE(message.find(u"0x1400"), WideString::npos) << WideToUtf8(message);
  pw::test::ScratchDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied before setenv is called, because the pointer from getenv may no longer be valid after
  // the variable changes.
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  // The folders must exist before the broken file can be written into them.
  std::filesystem::create_directories(dir.Path() / "probewright" / "registry");
  const std::string file = (dir.Path() / "probewright" / "registry" / "HKCU.reg").string();
  pw::test::WriteFileBytes(file, "not a registry file");
  // Switched on only now, when the variable points to the scratch folder and the file is in place,
  // so the user's own registry files are not touched.
  SetRegistryFilesEnabled(true);
  EXPECT_EQ(Failure([&] { Get(known.Get().pdispVal, u"ActiveScripting"); }).first, E_FAIL);
  // The write has to fail as well: going on with an empty registry would replace the unreadable
  // file.
  EXPECT_EQ(Failure([&] { Put(known.Get().pdispVal, u"ActiveScripting", OleVariant(3)); }).first, E_FAIL);
  // The IE settings raise the registry's own error; the file is kept.
  auto settings = CreateIESettingsObject(6);
  EXPECT_NE(Failure([&] { Put(settings.Get(), u"ExpandAltText", OleVariant(true)); }).second.find(u"HKCU.reg"),
            WideString::npos);
  // Byte for byte the same text, after both failed writes.
  EXPECT_EQ(pw::test::ReadFileBytes(file), "not a registry file");
  // Files are switched off before the variable is restored, so the registry does not turn to the
  // user's real folder in between. The checks since setenv are non-fatal, because a fatal one
  // would skip this cleanup.
  SetRegistryFilesEnabled(false);
  if (kept) ::setenv("XDG_CONFIG_HOME", kept->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pw::web
