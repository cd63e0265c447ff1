// The browsers of the test run: the host's runtime object "Browsers" (IpwBrowserList).
//
// A run item (IpwBrowserRunItem) is a browser the run works with: its kind by number (-1
// "iexplore", -2 "firefox", -3 "chrome", -4 "opera", -5 "safari"), its version (an
// IpwFileVersionInfo; nil when not known), its program file and its process id. The run has a
// list of items and, while one is being run, a current item (`pwhost run --browser` makes the
// browser it opens both). An item the web code links to the run (slot 21, with its kind) is
// recorded and becomes the run's current browser: slot 3 answers its process id, else the
// current item's, else nothing.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "core/automation/automation.h"
#include "host/common/com_support.h"
#include "interfaces/ProbewrightHost.h"
#include "platform/automation/untyped_dispatch.h"

namespace pw::host {

struct BrowserRunItemData {
  std::int32_t kind = 0;
  WideString path;
  std::int32_t processId = 0;
  // Major and minor version; nullopt: the item gives no version object.
  std::optional<std::pair<std::int32_t, std::int32_t>> version;
};

// A run item. Its IDispatch has no members of its own (scripts do not see run items).
class TBrowserRunItem final : public TUntypedDispatch<Implements<ComObject, IpwBrowserRunItem>> {
 public:
  explicit TBrowserRunItem(BrowserRunItemData data) : data_(std::move(data)) {}
  const BrowserRunItemData& Data() const { return data_; }

  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override;
  HRESULT GetBrowserKind(std::int32_t* kind) override;
  HRESULT GetBrowserVersion(IDispatch** version) override;
  // clang-format off
  PW_HOST_RESERVED(9) PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13)
  // clang-format on
  HRESULT GetBrowserPath(BSTR* path) override;
  HRESULT GetBrowserProcessId(std::int32_t* processId) override;

 private:
  const BrowserRunItemData data_;
};

// One link the web code made (slot 21): the item as handed over and the kind passed with it.
struct RunItemLink {
  ComPtr<IDispatch> item;
  std::int32_t kind = 0;
};

class TRunBrowsers final : public Implements<ComObject, IpwBrowserList> {
 public:
  // Adds an item to the run's list and answers it.
  ComPtr<TBrowserRunItem> AddItem(BrowserRunItemData data);
  // The current run item (nil: none; it need not be in the list).
  void SetCurrentItem(ComPtr<TBrowserRunItem> item);
  // Forgets the items, the current item and the links.
  void Clear();
  std::vector<ComPtr<TBrowserRunItem>> Items() const;
  std::vector<RunItemLink> Links() const;

  // Slot 3: the linked item's process id, else the current item's; Found False with neither.
  HRESULT GetCurrentProcessId(std::int32_t* processId, VARIANT_BOOL* found) override;
  // clang-format off
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9) PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13)
  // clang-format on
  // Slot 14: the current run item; nil while there is none.
  HRESULT GetRunItem(IDispatch** item) override;
  // Slot 15: the items as they are now, each a Variant holding the item's IDispatch.
  HRESULT GetRunItems(IpwVariantEnumerator** items) override;
  // clang-format off
  PW_HOST_RESERVED(16) PW_HOST_RESERVED(17) PW_HOST_RESERVED(18) PW_HOST_RESERVED(19) PW_HOST_RESERVED(20)
  // clang-format on
  // Slot 21: records the link (a link equal to the last one is not recorded again); an item that
  // is no run item is recorded but changes nothing else.
  HRESULT LinkRunItem(IDispatch* item, std::int32_t kind) override;

 private:
  mutable std::mutex lock_;
  std::vector<ComPtr<TBrowserRunItem>> items_;
  ComPtr<TBrowserRunItem> current_;
  ComPtr<IpwBrowserRunItem> linked_;
  std::vector<RunItemLink> links_;
};

}  // namespace pw::host
