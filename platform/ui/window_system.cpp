/*
 * Forwards window-system calls through atomically held function pointers, which an upper layer or
 * a test can replace while other threads are calling. The lock and key pointers start at
 * do-nothing functions and fall back to them on null, so they are called untested. The window
 * table's two start null, and a lookup or destroy that the layer does not answer goes on to the
 * process model.
 */
#include "platform/ui/window_system.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/processes.h"

namespace pw {

namespace {

bool NoWindowSystem(HWND) { return true; }

std::atomic<LockWindowUpdateProc> gLockWindowUpdate{NoWindowSystem};

bool NoKeys(int) { return false; }

std::atomic<KeyStateProc> gKeyState{NoKeys};

std::atomic<bool (*)(HWND)> gLayerIsWindow{nullptr};
std::atomic<bool (*)(HWND)> gLayerDestroyWindow{nullptr};

}  // namespace

bool LockWindowUpdate(HWND wnd) { return gLockWindowUpdate.load()(wnd); }

void SetLockWindowUpdateProc(LockWindowUpdateProc proc) { gLockWindowUpdate.store(proc ? proc : NoWindowSystem); }

unsigned RegisterWindowMessageA(const char* name) {
  static std::mutex lock;
  // Never deleted, so the map stays usable during static destruction.
  static std::map<std::string, unsigned>* numbers = new std::map<std::string, unsigned>;  // process-wide
  if (!name || !*name) return 0;
  std::lock_guard g(lock);
  // The size is read before insertion, so the first name gets 0xC000 and the second 0xC001; a
  // repeated name keeps its entry.
  auto [it, added] = numbers->emplace(name, 0xC000u + static_cast<unsigned>(numbers->size()));
  return it->second;
}

bool UnhookWindowsHookEx(HHOOK hook) { return hook != 0; }

void DispatchPaintMessages() {}

void SetWindowTableProcs(WindowTableProcs procs) {
  gLayerIsWindow.store(procs.isWindow);
  gLayerDestroyWindow.store(procs.destroyWindow);
}

bool IsWindow(HWND window) {
  if (auto* isWindow = gLayerIsWindow.load(); isWindow && isWindow(window)) return true;
  return IsDescribedWindow(window);
}

bool DestroyWindow(HWND window) {
  if (window == 0) return false;
  if (auto* destroy = gLayerDestroyWindow.load(); destroy && destroy(window)) return true;
  return RemoveDescribedWindow(window);
}

bool GetAsyncKeyDown(int virtualKey) { return gKeyState.load()(virtualKey); }

void SetKeyStateProc(KeyStateProc proc) { gKeyState.store(proc ? proc : NoKeys); }

}  // namespace pw
