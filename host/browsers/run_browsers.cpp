/*
 * Keeps the browsers of a run, the current one and the links made by web code, and answers them
 * over COM. A run item's data is const, so its getters take no lock, while the list, the current
 * item, the linked item and the links share one mutex. AddItem and SetCurrentItem fill that state,
 * LinkRunItem sets the linked item that GetCurrentProcessId prefers, and Clear empties all of it.
 * GetRunItems hands a copy of the list to an enumerator with its own lock and position, so a walk
 * does not depend on later changes.
 */
#include "host/browsers/run_browsers.h"

#include "platform/com/safecall.h"

namespace pw::host {

namespace {

// A run item's version: major and minor part; the third and fourth are 0.
class TRunItemVersion final : public AutoImplements<TCVAAutoIntfObject, IpwFileVersionInfo> {
 public:
  TRunItemVersion(std::int32_t major, std::int32_t minor)
      : AutoImplements({IpwFileVersionInfo::iid}), major_(major), minor_(minor) {}
  HRESULT get_MajorPart(std::int32_t* value) override {
    return SafeCall([&] { SetOutValue(value, major_); });
  }
  HRESULT get_MinorPart(std::int32_t* value) override {
    return SafeCall([&] { SetOutValue(value, minor_); });
  }
  HRESULT get_BuildPart(std::int32_t* value) override {
    return SafeCall([&] { SetOutValue(value, 0); });
  }
  HRESULT get_ReleasePart(std::int32_t* value) override {
    return SafeCall([&] { SetOutValue(value, 0); });
  }

 private:
  const std::int32_t major_, minor_;
};

// The run's items as they were when the walk was asked for.
class TRunItemEnumerator final : public Implements<ComObject, IpwVariantEnumerator> {
 public:
  explicit TRunItemEnumerator(std::vector<ComPtr<TBrowserRunItem>> items) : items_(std::move(items)) {}
  HRESULT Next(VARIANT* item, VARIANT_BOOL* fetched) override {
    return SafeCall([&] {
      CheckOut(item);
      CheckOut(fetched);
      // Set to empty before the end test, so the caller gets an empty Variant when there is no
      // further item.
      VariantInit(item);
      std::lock_guard guard(lock_);
      // The end is told by fetched alone. With two items, the calls move next_ to 1 and then 2;
      // the third finds 2 >= 2, and so does each later call until Reset.
      if (next_ >= items_.size()) {
        *fetched = VARIANT_FALSE;
        return;
      }
      *item = OleVariant(static_cast<IDispatch*>(items_[next_++].Get())).Detach();
      *fetched = VARIANT_TRUE;
    });
  }
  HRESULT Reset() override {
    std::lock_guard guard(lock_);
    next_ = 0;
    return S_OK;
  }

 private:
  std::mutex lock_;
  // These references keep the items alive for the walk even if the run's list is cleared
  // meanwhile.
  const std::vector<ComPtr<TBrowserRunItem>> items_;
  std::size_t next_ = 0;
};

}  // namespace

// ---- TBrowserRunItem ------------------------------------------------------------------------

HRESULT TBrowserRunItem::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT TBrowserRunItem::GetBrowserKind(std::int32_t* kind) {
  return SafeCall([&] { SetOutValue(kind, data_.kind); });
}

HRESULT TBrowserRunItem::GetBrowserVersion(IDispatch** version) {
  return SafeCall([&] {
    CheckOut(version);
    *version = nullptr;
    // An unknown version is a success with a null object, not an error.
    if (!data_.version) return;
    // made holds its own reference before the temporary goes at the end of the statement; Detach
    // then passes that reference to the caller.
    ComPtr<IDispatch> made(MakeObject<TRunItemVersion>(data_.version->first, data_.version->second)->Dispatch());
    *version = made.Detach();
  });
}

HRESULT TBrowserRunItem::GetBrowserPath(BSTR* path) {
  return SafeCall([&] { SetOut(path, data_.path); });
}

HRESULT TBrowserRunItem::GetBrowserProcessId(std::int32_t* processId) {
  return SafeCall([&] { SetOutValue(processId, data_.processId); });
}

// ---- TRunBrowsers ---------------------------------------------------------------------------

ComPtr<TBrowserRunItem> TRunBrowsers::AddItem(BrowserRunItemData data) {
  auto item = MakeObject<TBrowserRunItem>(std::move(data));
  std::lock_guard guard(lock_);
  items_.push_back(item);
  return item;
}

void TRunBrowsers::SetCurrentItem(ComPtr<TBrowserRunItem> item) {
  std::lock_guard guard(lock_);
  current_ = std::move(item);
}

void TRunBrowsers::Clear() {
  // Declared outside the locked block, so the old references are released after the mutex is free.
  // Releasing a linked object may run code that calls back in here, and std::mutex cannot be
  // locked twice by one thread.
  std::vector<ComPtr<TBrowserRunItem>> items;
  std::vector<RunItemLink> links;
  ComPtr<TBrowserRunItem> current;
  ComPtr<IpwBrowserRunItem> linked;
  {
    std::lock_guard guard(lock_);
    items.swap(items_);
    links.swap(links_);
    current.Swap(current_);
    linked.Swap(linked_);
  }
}

std::vector<ComPtr<TBrowserRunItem>> TRunBrowsers::Items() const {
  std::lock_guard guard(lock_);
  return items_;
}

std::vector<RunItemLink> TRunBrowsers::Links() const {
  std::lock_guard guard(lock_);
  return links_;
}

HRESULT TRunBrowsers::GetCurrentProcessId(std::int32_t* processId, VARIANT_BOOL* found) {
  return SafeCall([&] {
    CheckOut(processId);
    CheckOut(found);
    ComPtr<IpwBrowserRunItem> item;
    {
      std::lock_guard guard(lock_);
      // The linked item wins: with process 300 linked and 200 current, the answer is 300. The copy
      // lets the call below run without the lock.
      item = linked_ ? linked_ : ComPtr<IpwBrowserRunItem>(current_.Get());
    }
    *processId = 0;
    *found = VARIANT_FALSE;
    if (!item) return;
    // found turns True after this call, so a failing item leaves it False.
    SafeCallCheck(item->GetBrowserProcessId(processId));
    *found = VARIANT_TRUE;
  });
}

HRESULT TRunBrowsers::GetRunItem(IDispatch** item) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Links play no part here: this stays the current item even while GetCurrentProcessId answers
    // for a linked one.
    SetOut(item, ComPtr<IDispatch>(static_cast<IDispatch*>(current_.Get())));
  });
}

HRESULT TRunBrowsers::GetRunItems(IpwVariantEnumerator** items) {
  return SafeCall([&] { SetOut(items, MakeObject<TRunItemEnumerator>(Items())); });
}

HRESULT TRunBrowsers::LinkRunItem(IDispatch* item, std::int32_t kind) {
  return SafeCall([&] {
    auto runItem = QueryAs<IpwBrowserRunItem>(item);
    // Taken after QueryAs, which calls into the object handed over. The comparison below looks at
    // the last entry alone: linking A, A, B leaves two entries, and A, B, A leaves three.
    std::lock_guard guard(lock_);
    // A script that looks its browser up again and again links the same item each time: the
    // list keeps one entry per change.
    if (links_.empty() || links_.back().item.Get() != item || links_.back().kind != kind)
      links_.push_back({ComPtr<IDispatch>(item), kind});
    // A repeated link still sets this; an item without the interface leaves the earlier linked one
    // in place.
    if (runItem) linked_ = runItem;
  });
}

}  // namespace pw::host
