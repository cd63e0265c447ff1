/*
 * Carries work from other threads to the main thread, and holds the host's registry of event
 * handlers, subscriptions and objects. PostAndWait and Post queue a job; it runs when the main
 * thread calls ProcessPending, directly or through RunUntil. TObjectBroker::PostAndWait uses that
 * path to run its event handlers on the main thread. The broker's tables share one lock, and
 * handlers and listeners are called after it is released, so they may call the broker again.
 */
#include "host/main_thread.h"

#include <algorithm>
#include <iterator>

#include "interfaces/ProbewrightHost.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// A job goes from Queued to Running to Done, or from Queued to Dropped, with each change made
// under its lock. It is shared by the queue and the waiting thread, so it outlives whichever lets
// go first.
struct MainThread::Job {
  enum State { Queued, Running, Done, Dropped };
  std::function<HRESULT()> work;
  std::mutex lock;
  State state = Queued;
  HRESULT result = S_OK;
  Event done{true, false};
};

HRESULT MainThread::PostAndWait(std::function<HRESULT()> work, DWORD timeoutMs) {
  // On the main thread the work runs at once; queueing it and waiting would block the only thread
  // that can run it.
  if (IsMainThread()) return work();
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  {
    std::lock_guard guard(lock_);
    queue_.push_back(job);
  }
  queued_.Set();
  if (job->done.Wait(timeoutMs) == WAIT_OBJECT_0) return job->result;
  {
    std::lock_guard guard(job->lock);
    // The timeout can withdraw only a job that has not started. Under the job's lock either this
    // thread marks it Dropped or ProcessPending has already marked it Running, never both.
    if (job->state == Job::Queued) {
      job->state = Job::Dropped;
      return RPC_E_TIMEOUT;
    }
  }
  // A started job is waited for without limit, so the work never runs on after this call has
  // returned. Callers rely on that when their work captures locals by reference.
  job->done.Wait(INFINITE);
  return job->result;
}

// Queues even when called on the main thread, and nobody reads the result: an exception from the
// work ends in ProcessPending.
void MainThread::Post(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = [w = std::move(work)] {
    w();
    return S_OK;
  };
  {
    std::lock_guard guard(lock_);
    queue_.push_back(job);
  }
  queued_.Set();
}

std::shared_ptr<MainThread::Job> MainThread::Take() {
  std::lock_guard guard(lock_);
  if (queue_.empty()) return nullptr;
  auto job = queue_.front();
  queue_.pop_front();
  return job;
}

std::size_t MainThread::ProcessPending() {
  if (!IsMainThread()) throw Exception(u"Posted work runs on the main thread only");
  std::size_t count = 0;
  // With three jobs queued, of which the first posts a fourth, the limit stays 3 and the fourth is
  // left in the queue, so work that keeps posting cannot hold this loop forever.
  std::size_t limit = QueuedCount();  // work posted by the jobs themselves waits for the next round
  while (limit-- > 0) {
    auto job = Take();
    if (!job) break;
    {
      std::lock_guard guard(job->lock);
      // Its waiter has already returned with RPC_E_TIMEOUT, so the work must not run; it is not
      // counted either.
      if (job->state == Job::Dropped) continue;
      job->state = Job::Running;
    }
    HRESULT hr;
    // The job's lock is not held while the work runs. Exceptions become result codes, so one
    // failing job neither stops the round nor leaves its waiter without a signal.
    try {
      hr = job->work();
    } catch (const EOleSysError& e) {
      hr = e.ErrorCode();
    } catch (...) {
      hr = E_UNEXPECTED;
    }
    {
      std::lock_guard guard(job->lock);
      job->result = hr;
      job->state = Job::Done;
    }
    // Set after the result is stored, because the waiter reads the result without the lock once
    // this event wakes it.
    job->done.Set();
    ++count;
  }
  return count;
}

bool MainThread::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  std::uint64_t start = CurrentClock().NowMs();
  for (;;) {
    ProcessPending();
    if (done()) return true;
    std::uint64_t elapsed = CurrentClock().NowMs() - start;
    if (timeoutMs != INFINITE && elapsed >= timeoutMs) return done();
    // Waits are cut to 10 ms at most so that done is asked again even if nothing is queued. With a
    // timeout of 25 and 18 ms gone, the wait is 7.
    DWORD slice = timeoutMs == INFINITE ? 10 : static_cast<DWORD>(std::min<std::uint64_t>(10, timeoutMs - elapsed));
    queued_.Wait(slice);
  }
}

std::size_t MainThread::QueuedCount() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

// ---- TObjectBroker ------------------------------------------------------------------------

void TObjectBroker::SetEventHandler(const GUID& eventClass, Handler handler) {
  std::lock_guard guard(lock_);
  // An empty handler removes the entry, so PostAndWait then reports the event as having none.
  if (handler)
    handlers_[eventClass] = std::move(handler);
  else
    handlers_.erase(eventClass);
}

std::vector<PostedEvent> TObjectBroker::PostedEvents() const {
  std::lock_guard guard(lock_);
  return posted_;
}

std::vector<ComPtr<IUnknown>> TObjectBroker::Objects(const GUID& iid) const {
  std::lock_guard guard(lock_);
  auto at = objects_.find(iid);
  return at == objects_.end() ? std::vector<ComPtr<IUnknown>>{} : at->second;
}

void TObjectBroker::Clear() {
  // Declared before the guard and so destroyed after it: the swapped-out references are released
  // with the lock free, and an object's destructor may call the broker. The posted events are
  // kept.
  std::map<GUID, std::vector<ComPtr<IUnknown>>> objects;
  std::list<Subscription> subscriptions;
  std::lock_guard guard(lock_);
  handlers_.clear();
  objects.swap(objects_);
  subscriptions.swap(subscriptions_);
  subscriptionIndex_.clear();
  unkeyedSubscriptions_ = 0;
}

HRESULT TObjectBroker::GetObject(const GUID& iid, std::int32_t index, IUnknown** object) {
  return SafeCall([&] {
    auto list = Objects(iid);
    // A negative index means the first object. Past the end, or with nothing registered, the
    // answer is a null object without an error.
    std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index);
    ComPtr<IUnknown> found = i < list.size() ? list[i] : nullptr;
    SetOut(object, ComPtr<IUnknown>());
    if (found) OleCheck(found->QueryInterface(iid, reinterpret_cast<void**>(object)));
  });
}

HRESULT TObjectBroker::PostAndWait(const GUID& eventClass, std::int64_t data, std::int32_t size,
                                   std::int32_t timeout) {
  return SafeCall([&] {
    Handler handler;
    {
      // The handler is copied out so that it runs without the lock.
      std::lock_guard guard(lock_);
      auto at = handlers_.find(eventClass);
      if (at != handlers_.end()) handler = at->second;
    }
    bool onMain = mainThread_.IsMainThread();
    HRESULT hr;
    if (!handler) {
      hr = E_INVALIDARG;
    } else {
      void* block = reinterpret_cast<void*>(static_cast<std::intptr_t>(data));
      // A negative timeout waits without limit. The reference capture holds because the main
      // thread's PostAndWait returns only after the work has finished or been withdrawn.
      DWORD wait = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
      hr = mainThread_.PostAndWait([&] { return handler(block, size); }, wait);
    }
    {
      std::lock_guard guard(lock_);
      // Recorded before the raises below, so a missing handler and a failure code show up in
      // PostedEvents too.
      posted_.push_back({eventClass, size, onMain, hr});
    }
    if (!handler) throw EOleSysError(u"The host has no handler for the event " + GuidToWideString(eventClass), hr);
    if (Failed(hr)) throw EOleSysError(HResultMessage(hr), hr);
  });
}

HRESULT TObjectBroker::RegisterSubscription(IpwEventSubscription* subscription) {
  return SafeCall([&] {
    if (!subscription) throw EOleSysError(u"No subscription", E_INVALIDARG);
    GUID key{};
    // The key is asked for before the lock is taken. A subscription that cannot give one yet is
    // still accepted, but stays out of the index and is counted instead.
    const bool keyed = Succeeded(subscription->GetKey(&key));
    std::lock_guard guard(lock_);
    subscriptions_.push_back({subscription, key, keyed});
    if (!keyed) {
      ++unkeyedSubscriptions_;
      return;
    }
    try {
      // The index stores list iterators, which stay valid while other entries come and go. If the
      // insertion raises, the list entry is taken back so that the two stay in step.
      subscriptionIndex_.emplace(key, std::prev(subscriptions_.end()));
    } catch (...) {
      subscriptions_.pop_back();
      throw;
    }
  });
}

HRESULT TObjectBroker::UnregisterSubscription(GUID* key) {
  return SafeCall([&] {
    if (!key) throw EOleSysError(u"No key", E_INVALIDARG);
    std::list<Subscription> gone;  // released outside the lock
    std::lock_guard guard(lock_);
    auto [first, last] = subscriptionIndex_.equal_range(*key);
    // Splicing moves the entries without releasing them; the index range is erased next, before
    // its iterators could be used again.
    for (auto at = first; at != last; ++at) gone.splice(gone.end(), subscriptions_, at->second);
    subscriptionIndex_.erase(first, last);
    // The full scan is needed only for entries that had no key when registered; they are asked
    // again, since they may have one now.
    if (unkeyedSubscriptions_ == 0) return;
    for (auto at = subscriptions_.begin(); at != subscriptions_.end();) {
      auto next = std::next(at);
      GUID k{};
      if (!at->keyed && Succeeded(at->subscription->GetKey(&k)) && k == *key) {
        gone.splice(gone.end(), subscriptions_, at);
        --unkeyedSubscriptions_;
      }
      at = next;
    }
  });
}

std::size_t TObjectBroker::SubscriptionCount() const {
  std::lock_guard guard(lock_);
  return subscriptions_.size();
}

template <class Handler>
std::vector<ComPtr<Handler>> TObjectBroker::Listeners(const GUID& item) {
  // The references are copied under the lock and the subscriptions questioned after it, so they
  // may call back into the broker. One is chosen if its items include the wanted GUID and it
  // answers the handler interface itself; others are passed over.
  std::vector<ComPtr<IpwEventSubscription>> subscriptions;
  {
    std::lock_guard guard(lock_);
    subscriptions.reserve(subscriptions_.size());
    for (const auto& s : subscriptions_) subscriptions.push_back(s.subscription);
  }
  std::vector<ComPtr<Handler>> out;
  for (const auto& s : subscriptions) {
    std::int32_t count = 0;
    if (Failed(s->GetCount(&count))) continue;
    bool listens = false;
    for (std::int32_t i = 0; i < count && !listens; ++i) {
      GUID iid{};
      std::int32_t value = 0;
      listens = Succeeded(s->GetItem(i, &iid, &value)) && iid == item;
    }
    ComPtr<Handler> handler;
    if (listens && Succeeded(s->QueryInterface(Handler::iid, handler.PutVoid())) && handler)
      out.push_back(std::move(handler));
  }
  return out;
}

std::size_t TObjectBroker::FireTestEngineEvent(std::int32_t id, const OleVariant& param, bool valueOnly) {
  auto listeners = Listeners<IpwTestEngineEvents>();
  // A listener's failure raises here, so those after it are not told. The other two Fire methods
  // behave the same way.
  for (const auto& l : listeners) OleCheck(valueOnly ? l->OnEvent2(id) : l->OnEvent(id, param.Get()));
  return listeners.size();
}

std::size_t TObjectBroker::FireNodeChanged(IUnknown* node) {
  static constexpr GUID kNodeEvents = IpwProjectNodeEvents::iid;
  auto listeners = Listeners<IpwHostEventListener>(kNodeEvents);
  for (const auto& l : listeners) OleCheck(l->NodeChanged(node));
  return listeners.size();
}

std::size_t TObjectBroker::FireProjectNodeEvent(std::int32_t which, const OleVariant& arg) {
  auto listeners = Listeners<IpwProjectNodeEventHandler>();
  for (const auto& l : listeners) OleCheck(which == 1 ? l->Event1(arg.Get()) : l->Event2(arg.Get()));
  return listeners.size();
}

HRESULT TObjectBroker::RegisterObject(const GUID& iid, IUnknown* object) {
  return SafeCall([&] {
    if (!object) throw EOleSysError(u"No object", E_INVALIDARG);
    std::lock_guard guard(lock_);
    objects_[iid].emplace_back(object);
  });
}

HRESULT TObjectBroker::UnregisterObject(const GUID& iid, IUnknown* object) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    auto& list = objects_[iid];
    // Compares plain pointers, so the caller must pass the same interface pointer it registered.
    // Only one entry goes per call, and an unknown object is no error.
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& o) { return o.Get() == object; });
    if (at != list.end()) list.erase(at);
  });
}

}  // namespace pw::host
