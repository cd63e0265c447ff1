// The form automation object: controls by name, their published properties, Click and
// SavePicture through IDispatch, failures as exceptions with error information.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "graphics/png.h"
#include "host/ui/form_automation.h"
#include "host/ui/sample_form.h"
#include "host/ui/ui_runner.h"
#include "platform/automation/bstr.h"
#include "platform/automation/variant.h"
#include "platform/rtl/strings.h"

namespace pw::uihost {
namespace {

// Drives the sample form through IDispatch alone and checks what comes back as variants, HRESULTs
// and exception information. SetUp shows the form and pumps messages before wrapping it, and Call
// turns a member name and arguments into GetIDsOfNames followed by Invoke. A test first asks the
// form's object for a control by name, then calls members on the dispatch pointer inside the
// returned variant, so that variant has to stay alive while the pointer is used.
class FormAutomationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInputSource(nullptr);
    form_ = MakeSampleForm();
    form_->Show();
    UiRunner::Pump();
    dispatch_ = MakeControlAutomation(*form_);
  }
  void TearDown() override {
    // The automation object was made from a reference to the form, so it is released first.
    dispatch_ = nullptr;
    form_.reset();
    UiRunner::Pump();
  }
  // Calls a member by name; the result in *out.
  HRESULT Call(IDispatch* d, const char16_t* name, WORD flags, std::vector<OleVariant> args, OleVariant* out,
               EXCEPINFO* info = nullptr) {
    DISPID id = 0;
    const char16_t* names[] = {name};
    HRESULT hr = d->GetIDsOfNames(IID{}, names, 1, 0, &id);
    if (Failed(hr)) return hr;
    // DISPPARAMS takes arguments last first: {a, b} is passed as {b, a}. The entries are shallow
    // copies, so args must keep its strings alive until Invoke returns.
    std::vector<VARIANTARG> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->Get());
    // A property put must name its value argument DISPID_PROPERTYPUT. Named arguments come first
    // in the array, and the reversal puts the last of args there.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags & DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<std::uint32_t>(reversed.size()), flags & DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO local{};
    hr = d->Invoke(id, IID{}, 0, flags, &params, out ? out->Ptr() : nullptr, info ? info : &local, nullptr);
    // A caller that passes info owns its strings and has to clear them before reusing the
    // structure.
    if (!info) ClearExcepInfo(local);
    return hr;
  }

  // Declared before scoped_, which refers to it, so the clock is destroyed after it.
  ManualClock clock_{1000};
  ScopedClock scoped_{clock_};
  std::unique_ptr<forms::TForm> form_;
  ComPtr<IDispatch> dispatch_;
};

TEST_F(FormAutomationTest, ControlsPropertiesAndClicks) {
  OleVariant edit, caption, checked;
  ASSERT_EQ(Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"Edit1"))}, &edit), S_OK);
  ASSERT_EQ(edit.Get().vt, VT_DISPATCH);
  // Borrowed without AddRef; valid only while edit holds the object.
  IDispatch* e = edit.Get().pdispVal;
  ASSERT_EQ(Call(e, u"text", DISPATCH_PROPERTYPUT, {OleVariant(WideString(u"Zoe"))}, nullptr), S_OK);
  OleVariant greet;
  ASSERT_EQ(Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"GreetButton"))}, &greet), S_OK);
  ASSERT_EQ(Call(greet.Get().pdispVal, u"Click", DISPATCH_METHOD, {}, nullptr), S_OK);
  OleVariant status;
  Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"StatusLabel"))}, &status);
  ASSERT_EQ(Call(status.Get().pdispVal, u"Caption", DISPATCH_PROPERTYGET, {}, &caption), S_OK);
  EXPECT_EQ(WideString(caption.Get().bstrVal), u"Hello, Zoe");
  OleVariant box;
  Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"CheckBox1"))}, &box);
  ASSERT_EQ(Call(box.Get().pdispVal, u"Checked", DISPATCH_PROPERTYPUT, {OleVariant(true)}, nullptr), S_OK);
  ASSERT_EQ(Call(box.Get().pdispVal, u"Checked", DISPATCH_PROPERTYGET, {}, &checked), S_OK);
  EXPECT_EQ(checked.Get().vt, VT_BOOL);
  // VARIANT_TRUE is -1, so a comparison with 1 would fail.
  EXPECT_EQ(checked.Get().boolVal, VARIANT_TRUE);

  // A disabled control refuses the click, with error information.
  forms::FindChildControl(form_.get(), u"GreetButton")->SetEnabled(false);
  EXCEPINFO info{};
  EXPECT_EQ(Call(greet.Get().pdispVal, u"Click", DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
  // A missing description becomes an empty string, which fails the check instead of dereferencing
  // null.
  EXPECT_NE(WideString(info.bstrDescription ? info.bstrDescription : u"").find(u"disabled"), WideString::npos);
  ClearExcepInfo(info);
  // So does a control of a form that a modal form has disabled (its own Enabled stays true).
  OleVariant clear;
  Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"ClearButton"))}, &clear);
  EnableWindow(form_->Handle(), false);
  EXPECT_EQ(Call(clear.Get().pdispVal, u"Click", DISPATCH_METHOD, {}, nullptr, &info), DISP_E_EXCEPTION);
  ClearExcepInfo(info);
  EnableWindow(form_->Handle(), true);
  // Succeeds once the window is enabled again, so the refusal came from the window's state alone.
  EXPECT_EQ(Call(clear.Get().pdispVal, u"Click", DISPATCH_METHOD, {}, nullptr), S_OK);
  EXPECT_EQ(Call(dispatch_.Get(), u"Control", DISPATCH_METHOD, {OleVariant(WideString(u"Nobody"))}, nullptr, &info),
            DISP_E_EXCEPTION);
  ClearExcepInfo(info);
  // An unknown member fails at the name lookup, before Invoke; an unknown control name fails
  // inside Invoke, as an exception.
  EXPECT_EQ(Call(dispatch_.Get(), u"NoSuchMember", DISPATCH_METHOD, {}, nullptr), DISP_E_UNKNOWNNAME);
}

TEST_F(FormAutomationTest, SavePictureWritesWhatTheFormShows) {
  const std::string file = ::testing::TempDir() + "pw_form_automation.png";
  ASSERT_EQ(Call(dispatch_.Get(), u"SavePicture", DISPATCH_METHOD, {OleVariant(Utf8ToWide(file))}, nullptr), S_OK);
  std::ifstream in(file, std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const graphics::Bitmap picture = graphics::ReadPng(bytes);
  EXPECT_EQ(picture.width(), form_->Width());
  EXPECT_EQ(picture.height(), form_->Height());
  std::remove(file.c_str());
}

}  // namespace
}  // namespace pw::uihost
