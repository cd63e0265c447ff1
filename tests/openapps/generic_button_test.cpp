// The generic button: checks before the click, the click point, the wait time-out around the
// click, and the entries written after it; the disconnected object when the control is gone.
#include "host/common/com_support.h"
#include "openapps/extensions/controls.h"
#include "tests/openapps/test_extensions.h"
#include "tests/support/stub_node_objects.h"

namespace pw {
namespace {

namespace m = control_members;

// Plays both the control and its wait time-out, so the click handler in Invoke can note the
// time-out in force at the very moment of the click.
class TButtonObject final : public Implements<ComObject, IDispatch, IpwWaitTimeoutValue> {
 public:
  bool enabled = true, visible = true, failClick = false;
  // waitDuringClick starts at -1, which tells a click that never arrived from one that ran with a
  // time-out of 0.
  std::int32_t width = 40, height = 16, waitTimeout = 5000, waitDuringClick = -1;
  std::vector<std::vector<std::int32_t>> clicks;

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t, LCID, DISPID* ids) override {
    // Click is the one member looked up by name. The properties are answered in Invoke under the
    // fixed ids of control_members, and 500 here must match the click's case label there.
    if (WideStringView(names[0]) != u"Click") return DISP_E_UNKNOWNNAME;
    ids[0] = 500;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    auto boolean = [&](bool v) {
      result->vt = VT_BOOL;
      result->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    };
    auto integer = [&](std::int32_t v) {
      result->vt = VT_I4;
      result->lVal = v;
      return S_OK;
    };
    switch (id) {
      case m::kEnabled:
        return boolean(enabled);
      case m::kVisible:
        return boolean(visible);
      case m::kWidth:
        return integer(width);
      case m::kHeight:
        return integer(height);
      case 500: {
        // Noted before failClick is looked at, so a failing click leaves its time-out behind as
        // well.
        waitDuringClick = waitTimeout;
        if (failClick) return E_ACCESSDENIED;
        std::vector<std::int32_t> args;
        // IDispatch hands arguments over last first. Walking down from cArgs - 1 puts them back in
        // call order: rgvarg {0, 8, 8} is stored as {8, 8, 0}.
        for (int i = static_cast<int>(params->cArgs) - 1; i >= 0; --i) {
          // The click must pass 32-bit integers by reference. Anything else fails the call, and
          // the click is not recorded.
          if (params->rgvarg[i].vt != (VT_BYREF | VT_I4)) return DISP_E_TYPEMISMATCH;
          args.push_back(*static_cast<std::int32_t*>(params->rgvarg[i].byref));
        }
        clicks.push_back(args);
        return S_OK;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
  HRESULT GetValue(std::int32_t* v) override {
    *v = waitTimeout;
    return S_OK;
  }
  HRESULT SetValue(std::int32_t v) override {
    waitTimeout = v;
    return S_OK;
  }
};

class GenericButtonTest : public ExtensionTest {
 protected:
  ComPtr<TpwGenericButton> Make(bool radio, bool attach = true) {
    // Set on each call, so a test that needs the control gone can't build its button with Make.
    context->object = static_cast<IDispatch*>(object.Get());
    auto button = MakeObject<TpwGenericButton>(Manager(), context.Get(), radio);
    if (attach) OleCheck(button->AttachNode(static_cast<IpwSysNodeEx*>(node.Get())));
    return button;
  }
  std::vector<WideString> Texts() {
    std::vector<WideString> texts;
    for (const auto& e : host->Log().Entries()) texts.push_back(e.text);
    return texts;
  }
  // These two levels, with the argument "app", give the path Sys.Process("app").Button that the
  // log entry is checked for.
  ComPtr<host::TSysNode> node = host->Sys().AddChild(u"Process", {OleVariant(u"app")})->AddChild(u"Button");
  ComPtr<TButtonObject> object = MakeObject<TButtonObject>();
  ComPtr<web::test::TElementContext> context = MakeObject<web::test::TElementContext>();
};

TEST_F(GenericButtonTest, ButtonAndRadioClickPoints) {
  ASSERT_EQ(Make(false)->Click(), S_OK);
  ASSERT_EQ(Make(true)->Click(), S_OK);  // 40 x 16: the smaller half, both ways
  // The plain button leaves the point open with -1, -1. The radio button takes half of the smaller
  // side, 16 / 2 = 8, for both x and y, and not 20 across.
  EXPECT_EQ(object->clicks, (std::vector<std::vector<std::int32_t>>{{-1, -1, 0}, {8, 8, 0}}));
  EXPECT_EQ(Texts(), (std::vector<WideString>{u"[Event] The button was clicked with the left mouse button.",
                                              u"[Event] The radio button was clicked with the left mouse button."}));
  EXPECT_NE(host->Log().Entries()[0].additionalText.find(u"Tested object:\r\nSys.Process(\"app\").Button"),
            WideString::npos);
  // The time-out is 5000 before the click, 0 while it runs and 5000 again afterwards, so the
  // button must both lower and restore it.
  EXPECT_EQ(object->waitDuringClick, 0);
  EXPECT_EQ(object->waitTimeout, 5000);
}

TEST_F(GenericButtonTest, DisabledAndInvisible) {
  object->enabled = false;
  // A disabled control is reported in the log and not by the result: Click still returns S_OK, but
  // the object is not clicked.
  ASSERT_EQ(Make(false)->Click(), S_OK);
  EXPECT_TRUE(object->clicks.empty());
  ASSERT_EQ(host->Log().Entries().size(), 1u);
  EXPECT_EQ(host->Log().Entries()[0].kind, host::LogEntry::Error);
  EXPECT_EQ(host->Log().Entries()[0].text, kControlDisabledText);

  object->enabled = true;
  object->visible = false;
  ASSERT_EQ(Make(false)->Click(), S_OK);
  EXPECT_EQ(object->clicks.size(), 1u);
  // The log is shared by both clicks of this test: the first one's error, then the warning and the
  // event of the second. Being invisible only warns, and the click goes on.
  ASSERT_EQ(host->Log().Entries().size(), 3u);
  EXPECT_EQ(host->Log().Entries()[1].kind, host::LogEntry::Warning);
  EXPECT_EQ(host->Log().Entries()[1].text, kControlInvisibleText);
}

TEST_F(GenericButtonTest, FailingClickRestoresTheTimeOutAndWritesNoAction) {
  object->failClick = true;
  object->visible = false;
  // The object's own error code comes back unchanged. The warning is written before the click and
  // so stays, while the event entry needs a click that succeeded.
  EXPECT_EQ(Make(false)->Click(), E_ACCESSDENIED);
  EXPECT_EQ(object->waitTimeout, 5000);
  EXPECT_EQ(Texts(), std::vector<WideString>{kControlInvisibleText});
}

TEST_F(GenericButtonTest, UnattachedOrGone) {
  // Not attached: the click happens, nothing is written.
  ASSERT_EQ(Make(false, false)->Click(), S_OK);
  EXPECT_EQ(object->clicks.size(), 1u);
  EXPECT_TRUE(host->Log().Entries().empty());
  // The control object is gone: the disconnected object fails the first call in order.
  context->object = nullptr;
  // Built directly because Make would put the control object back into the context.
  auto button = MakeObject<TpwGenericButton>(Manager(), context.Get(), false);
  EXPECT_EQ(button->Click(), DISP_E_EXCEPTION);  // the record carries RPC_E_DISCONNECTED
  // The window helper comes with the first attach.
  EXPECT_FALSE(button->ControlWindow());
  OleCheck(button->AttachNode(static_cast<IpwSysNodeEx*>(node.Get())));
  EXPECT_TRUE(button->ControlWindow());
}

}  // namespace
}  // namespace pw
