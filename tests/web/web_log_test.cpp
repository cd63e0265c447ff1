// Web test-log entries: each kind to a log with and without the extended interface, with and
// without a picture.
#include "web/navigation/web_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/test_host.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/com/comobject.h"
#include "platform/rtl/exceptions.h"

namespace pw::web {
namespace {

// Checks how one web log entry is turned into a call on a test log, using two fake logs that
// record what they receive. TExtendedLog builds on TBasicLog, so both append to the same list of
// calls and return the same preset result, and the "Ex" prefix of a recorded name tells which
// interface was used. Write sends one fixed entry whose kind, picture and details vary, and the
// tests compare the record it leaves. Numeric fields start at -99 so that a value that was not
// passed differs from the expected 0 and -1. The last test goes through LogNamedMessage and reads
// the test host's own log instead.
struct Call {
  std::string op;
  WideString text, additional;
  std::int32_t priority = 0;
  VARTYPE attributesType = VT_EMPTY;
  std::int32_t attributes = -99;
  IUnknown* picture = nullptr;    // VT_UNKNOWN or VT_DISPATCH
  std::int32_t pictureInt = -99;  // VT_I4
  std::int32_t time = -99;
};

// The type is checked before bstrVal is read, since another variant type keeps something else in
// that union. The marker text then fails the comparison and shows the wrong type.
WideString VariantText(const VARIANT& v) { return v.vt == VT_BSTR ? WideString(BstrView(v.bstrVal)) : u"<not text>"; }

class TBasicLog : public Implements<ComObject, IpwTestLog> {
 public:
  std::vector<Call> calls;
  // Returned after the call is recorded, so a refused entry still shows up in calls.
  HRESULT failWith = S_OK;
  HRESULT Message(BSTR t, BSTR a, std::int32_t p) override { return Add("Message", t, a, p); }
  HRESULT Error(BSTR t, BSTR a, std::int32_t p) override { return Add("Error", t, a, p); }
  HRESULT Warning(BSTR t, BSTR a, std::int32_t p) override { return Add("Warning", t, a, p); }
  HRESULT Event(BSTR t, BSTR a, std::int32_t p) override { return Add("Event", t, a, p); }

 protected:
  // Fills the first four fields alone; the attribute, picture and time fields keep their defaults,
  // which marks the entry as one from the basic interface.
  HRESULT Add(const char* op, BSTR t, BSTR a, std::int32_t p) {
    // The texts are copied because the BSTRs belong to the caller and may be freed once the call
    // returns.
    calls.push_back({op, WideString(BstrView(t)), WideString(BstrView(a)), p});
    return failWith;
  }
};

// Being a TBasicLog as well, it fits the same ComPtr and is handed over as a plain IpwTestLog, so
// the extended interface has to be discovered by the code under test.
class TExtendedLog : public Implements<TBasicLog, IpwExtendedTestLog> {
 public:
// A call to one of these slots answers E_NOTIMPL and leaves no record, so an entry sent there
// would fail the check on the number of calls.
#define PW_RESERVED(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  // clang-format off
  PW_RESERVED(3) PW_RESERVED(4) PW_RESERVED(5) PW_RESERVED(6) PW_RESERVED(8) PW_RESERVED(10) PW_RESERVED(12)
  PW_RESERVED(14) PW_RESERVED(15) PW_RESERVED(16) PW_RESERVED(17) PW_RESERVED(18) PW_RESERVED(19) PW_RESERVED(20)
  PW_RESERVED(21) PW_RESERVED(22) PW_RESERVED(23) PW_RESERVED(24) PW_RESERVED(25) PW_RESERVED(26) PW_RESERVED(27)
  PW_RESERVED(28) PW_RESERVED(29) PW_RESERVED(31) PW_RESERVED(32) PW_RESERVED(33) PW_RESERVED(34)
  PW_RESERVED(35) PW_RESERVED(36) PW_RESERVED(37) PW_RESERVED(38) PW_RESERVED(39) PW_RESERVED(40)
  PW_RESERVED(41) PW_RESERVED(42)
  // clang-format on
#undef PW_RESERVED
  HRESULT CreateAttributes(IpwLogAttributes** attributes) override {
    *attributes = nullptr;
    return E_NOTIMPL;
  }
  // Recorded under a name that no row of the kinds table expects, so an entry wrongly sent as a
  // checkpoint fails on its op.
  HRESULT Checkpoint(const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at, const VARIANT& pic,
                     std::int32_t time) override {
    return AddEx("ExCheckpoint", t, a, p, at, pic, time);
  }
  HRESULT AttachReport(BSTR) override { return E_NOTIMPL; }
  // This overload would hide the BSTR version of the same name; the using declarations further
  // down keep both callable on this class.
  HRESULT Message(const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at, const VARIANT& pic,
                  std::int32_t time) override {
    return AddEx("ExMessage", t, a, p, at, pic, time);
  }
  HRESULT Warning(const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at, const VARIANT& pic,
                  std::int32_t time) override {
    return AddEx("ExWarning", t, a, p, at, pic, time);
  }
  HRESULT Error(const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at, const VARIANT& pic,
                std::int32_t time) override {
    return AddEx("ExError", t, a, p, at, pic, time);
  }
  HRESULT Event(const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at, const VARIANT& pic,
                std::int32_t time) override {
    return AddEx("ExEvent", t, a, p, at, pic, time);
  }
  using TBasicLog::Error;
  using TBasicLog::Event;
  using TBasicLog::Message;
  using TBasicLog::Warning;

 private:
  HRESULT AddEx(const char* op, const VARIANT& t, const VARIANT& a, std::int32_t p, const VARIANT& at,
                const VARIANT& pic, std::int32_t time) {
    // lVal is read for VT_I4 alone. With another type the field stays -99 and cannot pass for the
    // expected 0.
    Call c{op, VariantText(t), VariantText(a), p, at.vt, at.vt == VT_I4 ? at.lVal : -99};
    // Kept without a reference, which is enough to compare addresses: the picture in the kinds
    // table is created before the logs and outlives them.
    if (pic.vt == VT_UNKNOWN) c.picture = pic.punkVal;
    if (pic.vt == VT_I4) c.pictureInt = pic.lVal;
    c.time = time;
    calls.push_back(c);
    return failWith;
  }
};

// In the order of the ops columns below, because the same index k picks the kind and its expected
// call.
constexpr TpwWebLogKind kKinds[] = {TpwWebLogKind::Message, TpwWebLogKind::Error, TpwWebLogKind::Warning,
                                    TpwWebLogKind::Event};

// With the default details the argument "why" gives "Info: why"; empty details leave the object
// name alone in the additional text.
void Write(IpwTestLog* log, TpwWebLogKind kind, IUnknown* picture, WideStringView details = u"Info: %s") {
  WriteWebLogTo(log, u"Sys.Browser(\"chrome\")", u"Navigating to the %s page.", {u"http://a/"}, details, {u"why"}, kind,
                picture);
}

TEST(WriteWebLog, KindsTable) {
  auto picture = MakeObject<TBasicLog>();  // any object stands for the picture
  // The address itself is compared later, so the same IUnknown pointer must serve both the call
  // and the check.
  IUnknown* pic = static_cast<IpwTestLog*>(picture.Get());
  // The extended interface is used for a picture or an event. Without a picture the other three
  // kinds stay on the basic calls even when the extended ones exist, and a basic log gets events
  // as messages.
  struct Expect {
    bool extended;
    bool withPicture;
    const char* ops[4];  // per kind: message, error, warning, event
  } rows[] = {
      {false, false, {"Message", "Error", "Warning", "Message"}},
      {false, true, {"Message", "Error", "Warning", "Message"}},
      {true, false, {"Message", "Error", "Warning", "ExEvent"}},
      {true, true, {"ExMessage", "ExError", "ExWarning", "ExEvent"}},
  };
  for (const auto& row : rows) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(::testing::Message() << "extended " << row.extended << ", picture " << row.withPicture << ", kind "
                                        << k + 1);
      // A new log for each combination, so exactly one recorded call is expected every time.
      ComPtr<TBasicLog> log = row.extended ? ComPtr<TBasicLog>(MakeObject<TExtendedLog>()) : MakeObject<TBasicLog>();
      Write(log.Get(), kKinds[k], row.withPicture ? pic : nullptr);
      ASSERT_EQ(log->calls.size(), 1u);
      const Call& c = log->calls[0];
      EXPECT_EQ(c.op, row.ops[k]);
      EXPECT_EQ(c.additional, u"Info: why\r\n\r\nSys.Browser(\"chrome\")");
      // A log without the extended interface gets the event as a message with "[Event] " in front
      // and priority 100 in place of 300.
      bool fallbackEvent = !row.extended && kKinds[k] == TpwWebLogKind::Event;
      EXPECT_EQ(c.text,
                fallbackEvent ? u"[Event] Navigating to the http://a/ page." : u"Navigating to the http://a/ page.");
      EXPECT_EQ(c.priority, fallbackEvent ? 100 : 300);
      // The basic calls carry none of these values, so their fields would still hold the defaults.
      if (c.op.starts_with("Ex")) {
        EXPECT_EQ(c.attributesType, VT_I4);
        EXPECT_EQ(c.attributes, 0);
        EXPECT_EQ(c.time, -1);
        if (row.withPicture) {
          EXPECT_EQ(c.picture, pic);
        } else {
          EXPECT_EQ(c.picture, nullptr);
          // An absent picture arrives as the integer 0, not as a null object pointer.
          EXPECT_EQ(c.pictureInt, 0);
        }
      }
    }
  }
}

// Without details the blank line that separates them from the object name is dropped too.
TEST(WriteWebLog, AnEmptyAdditionalTextCarriesTheBareObjectName) {
  auto log = MakeObject<TBasicLog>();
  Write(log.Get(), TpwWebLogKind::Error, nullptr, u"");
  ASSERT_EQ(log->calls.size(), 1u);
  EXPECT_EQ(log->calls[0].additional, u"Sys.Browser(\"chrome\")");
}

// The extended log records calls on both interfaces, so an empty list rules out either path.
TEST(WriteWebLog, OtherKindsAndNoLogWriteNothing) {
  auto log = MakeObject<TExtendedLog>();
  Write(log.Get(), static_cast<TpwWebLogKind>(0), nullptr);
  Write(log.Get(), static_cast<TpwWebLogKind>(5), nullptr);
  EXPECT_TRUE(log->calls.empty());
  Write(nullptr, TpwWebLogKind::Error, nullptr);  // no log: nothing, no failure
}

// The failure code of the log comes back to the caller unchanged inside the exception.
TEST(WriteWebLog, AFailingLogRaises) {
  auto log = MakeObject<TBasicLog>();
  log->failWith = E_ACCESSDENIED;
  try {
    Write(log.Get(), TpwWebLogKind::Warning, nullptr);
    // Without this line the test would also pass if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_ACCESSDENIED);
  }
}

TEST(WriteWebLog, WritesToTheHostsLog) {
  host::TestHost host;
  // Empty details with no arguments: the additional text is just the object name.
  LogNamedMessage(host.Manager(), u"Sys.Process(\"x\")", u"The check box is already %s.", {u"checked"}, u"", {},
                  TpwWebLogKind::Message);
  LogNamedMessage(host.Manager(), u"Sys.Process(\"x\")", u"Navigating to the %s page.", {u"u"}, u"URL: %s", {u"u"},
                  TpwWebLogKind::Event);
  auto entries = host.Log().Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, host::LogEntry::Message);
  EXPECT_EQ(entries[0].text, u"The check box is already checked.");
  EXPECT_EQ(entries[0].additionalText, u"Sys.Process(\"x\")");
  EXPECT_EQ(entries[0].priority, 300);
  // The test host's log offers the extended interface: the event is an event.
  EXPECT_EQ(entries[1].kind, host::LogEntry::Event);
  EXPECT_EQ(entries[1].text, u"Navigating to the u page.");
  EXPECT_EQ(entries[1].additionalText, u"URL: u\r\n\r\nSys.Process(\"x\")");
  EXPECT_EQ(entries[1].priority, 300);
}

}  // namespace
}  // namespace pw::web
