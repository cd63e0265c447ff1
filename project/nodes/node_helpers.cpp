/*
 * Reports errors and diagnostics, prepares files and folders for writing, tells projects about
 * joining or leaving nodes, and marks nodes whose changed file was not reloaded. Project notices
 * climb the parent links to the enclosing project. The mark has two halves, a bitmap part and a
 * comment sentence, and the sentence alone decides whether a node counts as marked. Marks share
 * one lazily loaded bitmap, guarded by a mutex, and clearing finds it again by its handle.
 */
#include "project/nodes/node_helpers.h"

#include <sys/stat.h>

#include <exception>

#include "core/files/file_utils.h"
#include "core/host/host_services.h"
#include "platform/automation/bstr.h"
#include "platform/com/safecall.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "project/nodes/project_helpers.h"

namespace pw::project {

WideString CurrentExceptionMessage() {
  auto e = std::current_exception();
  if (!e) return {};
  try {
    // Rethrown only to sort it by type. An exception of another type gives an empty message, so
    // ShowCurrentException then shows nothing.
    std::rethrow_exception(e);
  } catch (const Exception& x) {
    return x.Message();
  } catch (const std::exception& x) {
    return Utf8ToWide(x.what());
  } catch (...) {
  }
  return {};
}

void ShowCurrentException(IcvBaseManager* manager) {
  WideString message = CurrentExceptionMessage();
  if (!message.empty()) ShowProjectError(manager, message, 0);
}

// Without a log service the text is dropped silently, but a failed write raises.
void WriteDiagnostic(IcvBaseManager* manager, WideStringView text) {
  auto log = GetHostService<IpwDiagnosticLog>(manager, services::kDiagnosticLog);
  if (log) SafeCallCheck(log->Write(BString(text).Get()));
}

bool ClearReadOnly(WideStringView fileName) {
  if (fileName.empty()) return false;
  std::string name = WideToUtf8(fileName);
  struct stat st {};
  // A symbolic link is never followed: the mode of the file it leads to is that file's owner's.
  if (::lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // One write bit of owner, group or others is enough to leave the mode alone. Otherwise the
  // owner's is added: 0444 becomes 0644.
  if (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) return true;
  return ::chmod(name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Works from the top down by recursion: for "/a/b/c" with only "/a" present, created receives
// "/a/b" and then "/a/b/c". After a failure it still lists the folders made so far, so the caller
// can remove them.
bool ForceFolders(WideStringView path, std::vector<WideString>& created) {
  if (path.empty()) throw EOSError(u"Unable to create directory", 0);
  WideString dir = RemoveTrailingDelimiter(path);
  if (dir.empty()) return true;  // the root
  struct stat st {};
  std::string name = WideToUtf8(dir);
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  WideString parent = RemoveTrailingDelimiter(WideExtractFilePath(dir));
  // Ends the recursion when the path gets no shorter.
  if (parent == dir) return true;
  if (!parent.empty() && !ForceFolders(parent, created)) return false;
  if (::mkdir(name.c_str(), 0777) != 0) {
    // Made meanwhile by another program (another project's new item in the same folder): there,
    // and not this call's to remove.
    return errno == EEXIST && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  created.push_back(dir);
  return true;
}

}  // namespace pw::project

#include <mutex>

#include "platform/automation/variant.h"
#include "platform/ui/resources.h"

namespace pw::project {

namespace {
bool IsPersistentNonProject(IpwProjectNode* node) {
  if (!node) return false;
  ComPtr<IpwFileNameCollection> persistent;
  if (Failed(node->QueryInterface(IpwFileNameCollection::iid, persistent.PutVoid())) || !persistent) return false;
  GUID type{};
  SafeCallCheck(node->GetTypeKey(&type));
  return type != keys::kProjectNodeType;
}

ComPtr<IpwProject> AsProject(IpwProjectNode* node) {
  ComPtr<IpwProject> project;
  if (node && Succeeded(node->QueryInterface(IpwProject::iid, project.PutVoid()))) return project;
  return nullptr;
}
}  // namespace

void NotifyProjectNodeAttached(IpwProjectNode* node) {
  if (!IsPersistentNonProject(node)) return;
  auto project = AsProject(FindParentProject(node).Get());
  if (project) SafeCallCheck(project->NodeAttached(node));
}

// Call it while the node's parent link still stands, because the climb starts there. The nearest
// project is told and the climb ends; projects further up hear nothing from here.
void NotifyProjectNodeDetached(IpwProjectNode* node, bool checkLinked) {
  if (!IsPersistentNonProject(node)) return;
  ComPtr<IpwProjectNode> current(node);
  for (auto parent = NodeParent(node); parent; parent = NodeParent(parent.Get())) {
    if (checkLinked && !HasChildWithInstance(parent.Get(), current.Get())) return;
    if (NodeTypeKey(parent.Get()) == keys::kProjectNodeType) {
      if (auto project = AsProject(parent.Get())) SafeCallCheck(project->NodeDetached(node));
      return;
    }
    // Trails one step behind parent, so the next check asks whether the grandparent lists this
    // parent.
    current = parent;
  }
}

namespace {
std::mutex gMarkerLock;
HBITMAP gMarker = 0;

HBITMAP Marker() {
  std::lock_guard guard(gMarkerLock);
  // A failed load leaves 0 behind, so the next call tries again.
  if (!gMarker) gMarker = LoadModuleBitmap("ICON_NONRELOADED_MARKER");
  return gMarker;
}

WideString Comment(IpwProjectNode* node) {
  OleVariant v;
  SafeCallCheck(node->GetAttribute(5, v.Put()));
  return v.IsEmpty() || v.IsNull() ? WideString() : v.AsString();
}

ComPtr<IpwNodeBitmapAccess> Bitmaps(IpwProjectNode* node) {
  ComPtr<IpwNodeBitmapAccess> access;
  if (Succeeded(node->QueryInterface(IpwNodeBitmapAccess::iid, access.PutVoid()))) return access;
  return nullptr;
}

constexpr std::int32_t kPartOrder[] = {2, 0, 1, 3};

// The search resumes at the erased position, so adjacent copies go too: removing "ab" from "abab"
// leaves nothing. The text to remove must not be empty, or the loop would not end.
void RemoveAll(WideString& text, WideStringView what) {
  for (auto at = text.find(what); at != WideString::npos; at = text.find(what, at)) text.erase(at, what.size());
}
}  // namespace

bool HasNotReloadedMark(IpwProjectNode* node) {
  return node && Comment(node).find(kNotReloadedSentence) != WideString::npos;
}

void SetNotReloadedMark(IpwProjectNode* node) {
  if (!node || HasNotReloadedMark(node)) return;
  auto bitmaps = Bitmaps(node);
  // A node without bitmap access gets no sentence either, so it stays unmarked.
  if (!bitmaps) return;
  // Used when all four parts are taken; the marker then replaces the overlay in part 2.
  std::int32_t target = 2;
  for (std::int32_t part : kPartOrder) {
    std::int32_t handle = 0;
    SafeCallCheck(bitmaps->GetBitmapPart(part, &handle));
    if (handle == 0) {
      target = part;
      break;
    }
  }
  SafeCallCheck(bitmaps->SetBitmapPart(target, Marker()));
  WideString text = Comment(node);
  text = text.empty() ? WideString(kNotReloadedSentence) : text + u"\r\n" + WideString(kNotReloadedSentence);
  SafeCallCheck(node->SetAttribute(5, OleVariant(text).Get()));
}

void ClearNotReloadedMark(IpwProjectNode* node) {
  if (!HasNotReloadedMark(node)) return;
  if (auto bitmaps = Bitmaps(node)) {
    HBITMAP marker = Marker();
    for (std::int32_t part : kPartOrder) {
      std::int32_t handle = 0;
      SafeCallCheck(bitmaps->GetBitmapPart(part, &handle));
      // Only the part holding the shared marker is emptied; other overlays stay.
      if (handle == marker) {
        SafeCallCheck(bitmaps->SetBitmapPart(part, 0));
        break;
      }
    }
  }
  WideString text = Comment(node);
  WideString withBreak = u"\r\n" + WideString(kNotReloadedSentence);
  // The break goes with the sentence, so "Note", a line break and the sentence become just "Note".
  // The bare sentence is removed only when no copy follows a break.
  if (text.find(withBreak) != WideString::npos)
    RemoveAll(text, withBreak);
  else
    RemoveAll(text, kNotReloadedSentence);
  SafeCallCheck(node->SetAttribute(5, OleVariant(text).Get()));
}

// Call it once no node carries the mark: a marker loaded later may have another handle, which
// clearing would not match to the old one.
void ReleaseNotReloadedMarker() {
  std::lock_guard guard(gMarkerLock);
  if (gMarker) DeleteGdiObject(gMarker);
  gMarker = 0;
}

}  // namespace pw::project
