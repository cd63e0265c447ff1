/*
 * Keeps one table entry per lower-cased name and stores the number of its users in the entry's
 * value pointer, as a plain integer. Add and Release move that count under the pool's lock, and
 * the entry's address is the handle callers hold in between. A separate lock and a start counter
 * decide when the single pool is made and deleted, so a start has to come before the first use.
 */
#include "core/options/options_name_pool.h"

#include <iterator>
#include <mutex>

#include "platform/rtl/strings.h"

namespace pw {

namespace {
TcvWideStringPool* gPool = nullptr;

// The lower-cased name, in `buffer` when it fits (names are short: no string is made for each
// look-up), else in `spill`.
WideStringView Lowered(WideStringView name, char16_t (&buffer)[64], WideString& spill) {
  // A name of exactly 64 characters still fits, since the view carries its length and needs no
  // terminator.
  if (name.size() > std::size(buffer)) {
    spill = WideLowerCase(name);
    return spill;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    buffer[i] = c < 0x80 ? static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c) : WideLowerChar(c);
  }
  return WideStringView(buffer, name.size());
}
int gStarts = 0;
std::mutex gStartLock;
}  // namespace

TcvWideStringPool::TcvWideStringPool() : TcvWideStringTable(0, 11) {}

TcvWideStringPool::~TcvWideStringPool() { Clear(); }

TcvNameHandle TcvWideStringPool::Add(WideStringView name) {
  char16_t buffer[64];
  WideString spill;
  const WideStringView lower = Lowered(name, buffer, spill);
  std::lock_guard guard(lock_);
  Entry* e = FindEntry(lower);
  if (!e) {
    SetValue(lower, nullptr);
    e = FindEntry(lower);
  }
  // The pointer field is used as a number: a new name goes from 0 to 1, a name with two users from
  // 2 to 3.
  e->value = reinterpret_cast<void*>(reinterpret_cast<std::intptr_t>(e->value) + 1);
  return e;
}

void TcvWideStringPool::Release(TcvNameHandle handle) {
  if (!handle) return;
  std::lock_guard guard(lock_);
  auto* e = const_cast<Entry*>(handle);
  const std::intptr_t count = reinterpret_cast<std::intptr_t>(e->value) - 1;
  // With 3 users the count becomes 2 and the entry stays; from 1 it falls to 0 and the entry is
  // removed.
  if (count > 0) {
    e->value = reinterpret_cast<void*>(count);
    return;
  }
  const WideString key = e->key;  // the entry goes away with the removal
  Remove(key);
}

TcvNameHandle TcvWideStringPool::Find(WideStringView name) {
  char16_t buffer[64];
  WideString spill;
  const WideStringView lower = Lowered(name, buffer, spill);
  std::lock_guard guard(lock_);
  return FindEntry(lower);
}

std::intptr_t TcvWideStringPool::UseCount(WideStringView name) {
  const WideString lower = WideLowerCase(name);
  std::lock_guard guard(lock_);
  Entry* e = FindEntry(lower);
  return e ? reinterpret_cast<std::intptr_t>(e->value) : 0;
}

TcvWideStringPool* OptionsNamePool() { return gPool; }

TcvWideStringPool& RequireOptionsNamePool() {
  if (!gPool) throw EcvOptionsException(u"The options name pool has not been started");
  return *gPool;
}

void StartOptionsNamePool() {
  std::lock_guard guard(gStartLock);
  if (gStarts++ == 0) gPool = new TcvWideStringPool();
}

void StopOptionsNamePool() {
  std::lock_guard guard(gStartLock);
  // A stop without a matching start is ignored, which keeps the counter from going below 0.
  if (gStarts == 0) return;
  if (--gStarts == 0) {
    delete gPool;
    gPool = nullptr;
  }
}

}  // namespace pw
