/*
 * Answers questions about processes, their modules and windows, the search path and module file
 * versions from tables in memory that callers fill, not from the system; only the PATH variable
 * and the file test in SearchPathA reach outside. Processes and search path share one lock, file
 * versions have another. Public functions take the lock and hand out copies, while the window
 * helpers return pointers into the table and so rely on the caller holding it.
 */
#include "platform/kernel/processes.h"
#include "platform/rtl/strings.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <mutex>

namespace pw {

// The lock guards every other field. Processes stay in the order in which they were first
// described.
struct ProcessModel {
  std::mutex lock;
  std::vector<ProcessDescription> processes;
  bool searchPathSet = false;
  std::vector<std::string> searchPath;
};

namespace {

ProcessModel& Model() {
  static ProcessModel* model = new ProcessModel;  // lives until exit: modules read it at unload
  return *model;
}

std::vector<std::string> PathFolders() {
  std::vector<std::string> folders;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  std::size_t start = 0;
  // With "/bin::/usr/bin" the passes start at 0, 5 and 6: the first adds "/bin", the second finds
  // end == start and adds nothing, the third adds "/usr/bin" and moves start to 15, past the size
  // of 14. An unset PATH gives one empty pass and no folders.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) folders.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The window with that handle among `windows` and their descendants; its parent in `parent`.
const WindowDescription* FindIn(const std::vector<WindowDescription>& windows, HWND window, HWND* parent, HWND above) {
  // Depth first: a window's whole subtree is searched before its next sibling. The result points
  // into the vectors and is good only until they change or the lock is released.
  for (const auto& w : windows) {
    if (w.window == window) {
      if (parent) *parent = above;
      return &w;
    }
    // This window's own handle goes down as `above`, so a match among its children reports it as
    // the parent; top-level windows get the 0 that FindWindow passes in.
    if (const auto* found = FindIn(w.children, window, parent, w.window)) return found;
  }
  return nullptr;
}

// Finds a window of any process under the model's lock; its process in `process`.
const WindowDescription* FindWindow(ProcessModel& m, HWND window, HWND* parent = nullptr, DWORD* process = nullptr) {
  // 0 stands for "no window" in the answers, so it must not match an entry.
  if (window == 0) return nullptr;
  for (const auto& p : m.processes)
    if (const auto* found = FindIn(p.windows, window, parent, 0)) {
      if (process) *process = p.id;
      return found;
    }
  return nullptr;
}

bool EraseIn(std::vector<WindowDescription>& windows, HWND window) {
  // Children are stored inside their parent, so erasing a window drops its whole subtree as well.
  // The search ends at the first level that held the handle.
  if (std::erase_if(windows, [&](const WindowDescription& w) { return w.window == window; }) > 0) return true;
  for (auto& w : windows)
    if (EraseIn(w.children, window)) return true;
  return false;
}

void AppendDescendants(const WindowDescription& w, std::vector<HWND>& out) {
  for (const auto& c : w.children) {
    // Parents come before their own children: with children B and C, and D below B, the order is
    // B, D, C.
    out.push_back(c.window);
    AppendDescendants(c, out);
  }
}

}  // namespace

void DescribeProcess(const ProcessDescription& process) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  for (auto& p : m.processes)
    if (p.id == process.id) {
      // Replaces the whole description, windows and modules included, and keeps its place in the
      // order; nothing is merged with the old one.
      p = process;
      return;
    }
  m.processes.push_back(process);
}

bool RemoveProcessDescription(DWORD id) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  auto at = std::find_if(m.processes.begin(), m.processes.end(), [&](const auto& p) { return p.id == id; });
  if (at == m.processes.end()) return false;
  m.processes.erase(at);
  return true;
}

void ClearProcessDescriptions() {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  m.processes.clear();
}

std::optional<ProcessDescription> FindProcessDescription(DWORD id) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  for (const auto& p : m.processes)
    if (p.id == id) return p;
  return std::nullopt;
}

std::vector<ProcessDescription> ProcessDescriptions() {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  return m.processes;
}

std::vector<WideString> GetProcessModuleNames(DWORD id) {
  // FindProcessDescription locks the model itself, so it must not be called with the lock held.
  // Working on its copy needs no lock.
  auto p = FindProcessDescription(id);
  return p ? p->modules : std::vector<WideString>{};
}

std::vector<HWND> GetProcessWindowHandles(DWORD id) {
  std::vector<HWND> handles;
  if (auto p = FindProcessDescription(id))
    for (const auto& w : p->windows) handles.push_back(w.window);
  return handles;
}

bool IsDescribedWindow(HWND window) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  return FindWindow(m, window) != nullptr;
}

bool RemoveDescribedWindow(HWND window) {
  // EraseIn does not check for 0 itself, unlike FindWindow.
  if (window == 0) return false;
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  for (auto& p : m.processes)
    if (EraseIn(p.windows, window)) return true;
  return false;
}

WideString GetWindowClassName(HWND window) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  const auto* w = FindWindow(m, window);
  return w ? w->className : WideString{};
}

std::vector<HWND> GetChildWindowHandles(HWND window) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  std::vector<HWND> out;
  if (const auto* w = FindWindow(m, window)) AppendDescendants(*w, out);
  return out;
}

HWND GetParentWindow(HWND window) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  HWND parent = 0;
  // A top-level window and an unknown one both answer 0; IsDescribedWindow tells them apart.
  return FindWindow(m, window, &parent) ? parent : 0;
}

DWORD GetWindowProcessId(HWND window) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  DWORD process = 0;
  return FindWindow(m, window, nullptr, &process) ? process : 0;
}

void SetSystemSearchPath(std::vector<std::string> folders) {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  m.searchPath = std::move(folders);
  // A separate flag, so that an empty list that was set means "search nowhere" and does not fall
  // back to PATH.
  m.searchPathSet = true;
}

std::vector<std::string> SystemSearchPath() {
  ProcessModel& m = Model();
  std::lock_guard guard(m.lock);
  // Until a path is set, PATH is read anew at each call, so later changes to the variable are
  // seen.
  return m.searchPathSet ? m.searchPath : PathFolders();
}

std::string SearchPathA(const std::string& fileName, std::size_t bufferLength) {
  // Only bare names are searched for; a name with a folder finds nothing, even when that file
  // exists.
  if (fileName.empty() || fileName.find('/') != std::string::npos) return {};
  // Goes through a copy of the list, so the model is not locked during the file tests.
  for (const auto& folder : SystemSearchPath()) {
    if (folder.empty()) continue;  // an empty entry names no folder
    std::string full = folder;
    if (full.back() != '/') full += '/';
    full += fileName;
    struct stat st {};
    // The first regular file of that name decides, even when it does not fit: "/bin/ls" has 7
    // characters and needs a bufferLength of at least 8, and with 7 the answer is empty without
    // trying later folders.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return full.size() < bufferLength ? full : std::string();
  }
  return {};
}

// ---- Module file versions -------------------------------------------------------------------

namespace {

// By file name: '\\' read as '/', names compared ignoring case, so one file named in both
// spellings is one entry.
std::string FileVersionKey(std::string_view fileName) {
  // Only the slashes are changed here; case is left to FileNameLess. Every access to the table
  // must build its key this way, or an entry stored with '\\' would not be found.
  std::string key(fileName);
  for (char& c : key)
    if (c == '\\') c = '/';
  return key;
}

struct FileNameLess {
  // The map takes two names as the same key when neither is less than the other, so names that
  // compare as 0 share an entry.
  bool operator()(const std::string& a, const std::string& b) const { return CompareTextIgnoringCase(a, b) < 0; }
};

struct ModuleFileVersions {
  std::mutex lock;
  std::map<std::string, ModuleFileVersion, FileNameLess> versions;
};

ModuleFileVersions& FileVersions() {
  static ModuleFileVersions table;
  return table;
}

}  // namespace

void DescribeModuleFileVersion(const std::string& fileName, const ModuleFileVersion& version) {
  auto& table = FileVersions();
  std::lock_guard guard(table.lock);
  // Describing a file again overwrites its version, under whichever spelling it comes.
  table.versions[FileVersionKey(fileName)] = version;
}

void RemoveModuleFileVersion(const std::string& fileName) {
  auto& table = FileVersions();
  std::lock_guard guard(table.lock);
  table.versions.erase(FileVersionKey(fileName));
}

std::optional<ModuleFileVersion> FindModuleFileVersion(const std::string& fileName) {
  auto& table = FileVersions();
  std::lock_guard guard(table.lock);
  auto it = table.versions.find(FileVersionKey(fileName));
  if (it == table.versions.end()) return std::nullopt;
  // Copied while the guard still holds the lock, so a later change or removal does not touch the
  // caller's value.
  return it->second;
}

}  // namespace pw
