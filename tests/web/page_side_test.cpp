// The page side's title read without the engine: an object that answers the page-side member
// is called once by DISPID; one that does not (a native object's double, a failing member) is
// read late-bound, as DispGetProperty(document, "title", default) reads it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/automation/dispatch_helpers.h"
#include "platform/com/comobject.h"
#include "platform/rtl/strings.h"
#include "web/page/page_side.h"

namespace pw::web {
namespace {

// Runs page_side::DocumentTitle over a table of document doubles and compares both the text
// returned and the exact sequence of DISPIDs that reached Invoke. Each double is built from an
// optional title and an optional callback, so a table row decides which of the two routes can
// answer. Name lookups are not recorded, so a late-bound read shows in the sequence only as
// kTitleId.
constexpr DISPID kTitleId = 7;

// A document double: "title" by name (when it has a value), and the page-side member when
// `member` answers; every call is recorded.
class TDocumentDouble final : public Implements<ComObject, IDispatch> {
 public:
  TDocumentDouble(std::optional<OleVariant> title, std::function<HRESULT(OleVariant&)> member)
      : title_(std::move(title)), member_(std::move(member)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    // Without a title the name is unknown, so a late-bound read ends here and never reaches
    // Invoke; the "neither" row therefore expects the member's DISPID alone.
    if (count != 1 || !title_ || !SameTextIgnoringCase(names[0], u"title")) return DISP_E_UNKNOWNNAME;
    ids[0] = kTitleId;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO* info,
                 std::uint32_t*) override {
    // Recorded before the outcome is known, so failed calls count too: a raising member followed
    // by the read by name leaves kDocumentTitle, then kTitleId.
    calls.push_back(id);
    OleVariant answer;
    if (id == kTitleId && title_) {
      answer = *title_;
    } else if (id == dispids::IpwPageObject::kDocumentTitle && member_) {
      const HRESULT hr = member_(answer);
      if (hr == DISP_E_EXCEPTION && info) {
        *info = EXCEPINFO{};
        // The caller that passed the EXCEPINFO owns this string and must free it, as COM requires.
        info->bstrDescription = SysAllocString(u"the read raised");
        info->scode = E_FAIL;
      }
      if (Failed(hr)) return hr;
    } else {
      // Also reached for kDocumentTitle when member_ is empty, which is how the nullptr row plays
      // an object lacking the member.
      return DISP_E_MEMBERNOTFOUND;
    }
    if (result) *result = answer.Detach();
    return S_OK;
  }
  std::vector<DISPID> calls;

 private:
  std::optional<OleVariant> title_;
  std::function<HRESULT(OleVariant&)> member_;
};

TEST(PageSideDocumentTitle, TheMemberWhereAnsweredElseTheLateBoundRead) {
  auto answers = [](OleVariant value) {
    return [value](OleVariant& out) {
      out = value;
      return S_OK;
    };
  };
  auto fails = [](HRESULT hr) { return [hr](OleVariant&) { return hr; }; };
  const std::vector<DISPID> member{dispids::IpwPageObject::kDocumentTitle},
      memberThenName{dispids::IpwPageObject::kDocumentTitle, kTitleId};
  struct Case {
    const char* what;
    std::optional<OleVariant> title;
    std::function<HRESULT(OleVariant&)> member;
    WideString answer;  // "?" the default
    std::vector<DISPID> calls;
  };
  // The second row keeps a title by name as well, so falling back on an empty answer would change
  // both the text and the calls.
  const Case cases[] = {
      {"the member answers", OleVariant(u"by name"), answers(OleVariant(u"Page")), u"Page", member},
      {"an empty title is an answer", OleVariant(u"by name"), answers(OleVariant(u"")), u"", member},
      {"a native object's double: by name", OleVariant(u"by name"), nullptr, u"by name", memberThenName},
      {"the member raised: by name", OleVariant(u"by name"), fails(DISP_E_EXCEPTION), u"by name", memberThenName},
      {"neither: the default", std::nullopt, fails(DISP_E_MEMBERNOTFOUND), u"?", member},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto document = MakeObject<TDocumentDouble>(c.title, c.member);
    // No row uses "?" as a title, so getting it back proves the default was taken.
    const OleVariant answer = page_side::DocumentTitle(document.Get(), OleVariant(u"?"));
    EXPECT_EQ(answer.AsString(), c.answer);
    EXPECT_EQ(document->calls, c.calls);
  }
  EXPECT_EQ(page_side::DocumentTitle(nullptr, OleVariant(u"?")).AsString(), u"?");
}

}  // namespace
}  // namespace pw::web
