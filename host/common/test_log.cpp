/*
 * Keeps the log of a test run in memory and prints a line for each entry, and holds two
 * registries: runtime objects by name and object descriptions by key, both divided by project key.
 * The log's COM methods come in several signatures; they turn their arguments into texts and
 * numbers and meet in the longer Add, which builds, stores and prints the entry. The lists are
 * read and changed under their owner's lock, and readers get copies. Where references are dropped
 * in bulk or replaced through COM, they move into a local declared before the guard, so that their
 * release, which may run other objects' code, comes after the unlock.
 */
#include "host/common/test_log.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/automation/bstr.h"
#include "platform/automation/out_params.h"
#include "platform/com/guid.h"
#include "platform/com/safecall.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/strings.h"

namespace pw::host {

// The name starts the printed line, as in "Error: text"; a value outside the enumeration gives an
// empty name.
const char16_t* LogKindName(LogEntry::Kind kind) {
  switch (kind) {
    case LogEntry::Message: return u"Message";
    case LogEntry::Warning: return u"Warning";
    case LogEntry::Error: return u"Error";
    case LogEntry::Event: return u"Event";
    case LogEntry::Checkpoint: return u"Checkpoint";
  }
  return u"";
}

namespace {

// An optional argument left out by a caller arrives as VT_ERROR with DISP_E_PARAMNOTFOUND. Empty
// and null count the same, and a variant that refers to another is followed first.
bool Missing(const VARIANT& v) {
  const VARIANT& d = VariantDeref(v);
  return d.vt == VT_EMPTY || d.vt == VT_NULL || (d.vt == VT_ERROR && d.scode == DISP_E_PARAMNOTFOUND);
}

// The size of a picture object (IpwPicture); nothing when it tells none.
std::optional<std::pair<std::int32_t, std::int32_t>> PictureSize(IUnknown* object) {
  // Any step that fails gives no size, and Add then still logs the picture, marked "[picture]"
  // without numbers.
  auto picture = QueryAs<IpwPicture>(object);
  if (!picture) return std::nullopt;
  ComPtr<IpwSize> size;
  std::int32_t width = 0, height = 0;
  if (Failed(picture->get_Size(size.Put())) || !size || Failed(size->get_Width(&width)) ||
      Failed(size->get_Height(&height)))
    return std::nullopt;
  return std::pair{width, height};
}

WideString VariantText(const VARIANT& v) { return Missing(v) ? WideString() : OleVariant(VariantDeref(v)).AsString(); }

}  // namespace

TTestLog::TTestLog(std::shared_ptr<HostConfig> config)
    : AutoImplements({IpwScriptLog::iid}), config_(std::move(config)) {}

// A copy, so the caller can walk it while other threads go on logging.
std::vector<LogEntry> TTestLog::Entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

std::int32_t TTestLog::CountOf(LogEntry::Kind kind) const {
  std::lock_guard guard(lock_);
  return static_cast<std::int32_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.kind == kind; }));
}

// The -1 stands for the present time, see the longer Add.
void TTestLog::Add(LogEntry::Kind kind, WideString text, WideString additionalText, std::int32_t priority) {
  Add(kind, std::move(text), std::move(additionalText), priority, nullptr, -1);
}

// Builds the printed line and the entry side by side. Error with the text "Failed", the details
// "step 2" and a picture of 640 by 480 prints "Error: Failed (step 2) [picture 640×480]". The
// picture and the report writer are called without the lock held.
void TTestLog::Add(LogEntry::Kind kind, WideString text, WideString additionalText, std::int32_t priority,
                   ComPtr<IUnknown> picture, std::int64_t timeMs, ComPtr<IpwLogAttributes> attributes) {
  // The line has to be composed here, before both texts are moved into the entry.
  WideString line = WideString(LogKindName(kind)) + u": " + text;
  if (!additionalText.empty()) line += u" (" + additionalText + u")";
  LogEntry entry;
  entry.kind = kind;
  entry.text = std::move(text);
  entry.additionalText = std::move(additionalText);
  entry.priority = priority;
  // Only a negative time means now; 0 is kept as a given time.
  entry.timeMs = timeMs < 0 ? CurrentClock().NowMs() : static_cast<std::uint64_t>(timeMs);
  if (picture) {
    if (auto size = PictureSize(picture.Get())) {
      entry.pictureWidth = size->first;
      entry.pictureHeight = size->second;
      line += u" [picture " + IntToWide(size->first) + u"\u00D7" + IntToWide(size->second) + u"]";
    } else {
      line += u" [picture]";
    }
    entry.picture = std::move(picture);
  }
  if (attributes) {
    std::int32_t style = 0;
    // The style is read before the pending report is taken, so an exception here leaves the report
    // for the next entry.
    SafeCallCheck(attributes->GetFontStyle(&style));
    entry.fontStyle = style;
    entry.attributes = std::move(attributes);
  }
  ReportWriter writer;
  std::int32_t number = 0;
  {
    std::lock_guard guard(lock_);
    // Taking and clearing the report under one lock gives it to a single entry even when two
    // threads log at once. The number is drawn here too, so it counts entries with a report and no
    // two of them share one.
    entry.report = std::move(pendingReport_);
    pendingReport_.clear();
    if (!entry.report.empty()) {
      writer = reportWriter_;
      number = ++reports_;
    }
  }
  if (!entry.report.empty()) {
    // Runs on a copy of the writer outside the lock, so a slow writer does not hold up other
    // threads. Without a writer, or when it answers an empty path, the line just says "[report]".
    const WideString path = writer ? writer(entry.report, number) : WideString();
    line += path.empty() ? WideString(u" [report]") : u" [report " + path + u"]";
  }
  {
    std::lock_guard guard(lock_);
    // Stored only after the writer has run, so entries of different threads may stand in another
    // order than their report numbers. Printing comes last and unlocked: a printer that reads the
    // log finds this entry in it.
    entries_.push_back(std::move(entry));
  }
  config_->Print(line);
}

// An Add that has already copied the earlier writer still uses that one.
void TTestLog::SetReportWriter(ReportWriter writer) {
  std::lock_guard guard(lock_);
  reportWriter_ = std::move(writer);
}

// Only holds the report until the next Add, of whatever kind and from whatever thread. A second
// call before then replaces the first, and an empty text withdraws it.
HRESULT TTestLog::AttachReport(BSTR report) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    pendingReport_ = WideString(BstrView(report));
  });
}

HRESULT TTestLog::Message(BSTR text, BSTR additionalText, std::int32_t priority) {
  return SafeCall([&] { Add(LogEntry::Message, WideString(BstrView(text)), WideString(BstrView(additionalText)), priority); });
}
HRESULT TTestLog::Error(BSTR text, BSTR additionalText, std::int32_t priority) {
  return SafeCall([&] { Add(LogEntry::Error, WideString(BstrView(text)), WideString(BstrView(additionalText)), priority); });
}
HRESULT TTestLog::Warning(BSTR text, BSTR additionalText, std::int32_t priority) {
  return SafeCall([&] { Add(LogEntry::Warning, WideString(BstrView(text)), WideString(BstrView(additionalText)), priority); });
}
HRESULT TTestLog::Event(BSTR text, BSTR additionalText, std::int32_t priority) {
  return SafeCall([&] { Add(LogEntry::Event, WideString(BstrView(text)), WideString(BstrView(additionalText)), priority); });
}

// Serves the overloads with optional arguments: missing details become an empty text and a missing
// priority becomes kNormalPriority; other values are converted from their variant.
HRESULT TTestLog::Post(LogEntry::Kind kind, BSTR text, const VARIANT& additionalText, const VARIANT& priority) {
  return SafeCall([&] {
    WideString details = Missing(additionalText) ? WideString() : OleVariant(VariantDeref(additionalText)).AsString();
    std::int32_t prio = Missing(priority) ? kNormalPriority : OleVariant(VariantDeref(priority)).AsInt();
    Add(kind, WideString(BstrView(text)), std::move(details), prio);
  });
}

HRESULT TTestLog::Message(BSTR text, const VARIANT& additionalText, const VARIANT& priority) {
  return Post(LogEntry::Message, text, additionalText, priority);
}
HRESULT TTestLog::Warning(BSTR text, const VARIANT& additionalText, const VARIANT& priority) {
  return Post(LogEntry::Warning, text, additionalText, priority);
}
HRESULT TTestLog::Error(BSTR text, const VARIANT& additionalText, const VARIANT& priority) {
  return Post(LogEntry::Error, text, additionalText, priority);
}
HRESULT TTestLog::Event(BSTR text, const VARIANT& additionalText, const VARIANT& priority) {
  return Post(LogEntry::Event, text, additionalText, priority);
}

// Counts the stored entries anew on each call, so errors logged through any overload are included;
// warnings and checkpoints are not.
HRESULT TTestLog::get_ErrCount(std::int32_t* count) {
  return SafeCall([&] { SetOutValue(count, CountOf(LogEntry::Error)); });
}

// The entries stay, with the width and height recorded when they were added. Locals are destroyed
// in reverse order, so the vector, declared before the guard, lets go of the pictures after the
// unlock.
void TTestLog::DropPictures() {
  std::vector<ComPtr<IUnknown>> pictures;  // released outside the lock
  std::lock_guard guard(lock_);
  for (auto& e : entries_)
    if (e.picture) pictures.push_back(std::move(e.picture));
}

// Serves the overloads with attributes, picture and time. Here the text itself may be missing too
// and is then empty; a negative time reaches Add as now.
HRESULT TTestLog::PostExtended(LogEntry::Kind kind, const VARIANT& text, const VARIANT& additionalText,
                               std::int32_t priority, const VARIANT& attributes, const VARIANT& picture,
                               std::int32_t time) {
  return SafeCall([&] {
    auto objectOf = [](const VARIANT& v) {
      const VARIANT& d = VariantDeref(v);
      // Both object types share one pointer in the variant, and IDispatch derives from IUnknown,
      // so punkVal serves for either. Anything else, such as a number or a left-out argument, is
      // no object.
      return (d.vt == VT_DISPATCH || d.vt == VT_UNKNOWN) ? ComPtr<IUnknown>(d.punkVal) : nullptr;
    };
    Add(kind, VariantText(text), VariantText(additionalText), priority, objectOf(picture), time,
        QueryAs<IpwLogAttributes>(objectOf(attributes).Get()));
  });
}

// Each call makes a new object, which the caller fills and passes to a logging method. Add copies
// the font style at that moment, so a later SetFontStyle leaves the entry's fontStyle as it was.
HRESULT TTestLog::CreateAttributes(IpwLogAttributes** attributes) {
  return SafeCall([&] { SetOut(attributes, MakeObject<TLogAttributes>()); });
}

HRESULT TLogAttributes::GetFontStyle(std::int32_t* style) {
  return SafeCall([&] { SetOutValue(style, style_.load()); });
}

HRESULT TLogAttributes::SetFontStyle(std::int32_t style) {
  style_.store(style);
  return S_OK;
}

HRESULT TTestLog::Message(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                          const VARIANT& attributes, const VARIANT& picture, std::int32_t time) {
  return PostExtended(LogEntry::Message, text, additionalText, priority, attributes, picture, time);
}
HRESULT TTestLog::Warning(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                          const VARIANT& attributes, const VARIANT& picture, std::int32_t time) {
  return PostExtended(LogEntry::Warning, text, additionalText, priority, attributes, picture, time);
}
HRESULT TTestLog::Error(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                        const VARIANT& attributes, const VARIANT& picture, std::int32_t time) {
  return PostExtended(LogEntry::Error, text, additionalText, priority, attributes, picture, time);
}
HRESULT TTestLog::Event(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                        const VARIANT& attributes, const VARIANT& picture, std::int32_t time) {
  return PostExtended(LogEntry::Event, text, additionalText, priority, attributes, picture, time);
}

HRESULT TTestLog::Checkpoint(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                             const VARIANT& attributes, const VARIANT& picture, std::int32_t time) {
  return PostExtended(LogEntry::Checkpoint, text, additionalText, priority, attributes, picture, time);
}

// ---- TRuntimeObjectService ----------------------------------------------------------------

void TRuntimeObjectService::Register(WideStringView name, IUnknown* object, const GUID& projectKey) {
  // A name is unique within its project key, ignoring case: "Main" and "MAIN" under one key are
  // one entry. Registering again swaps the object in place and keeps the entry's cookie, so a
  // cookie given out earlier then removes the new object.
  std::lock_guard guard(lock_);
  for (auto& e : objects_)
    if (e.projectKey == projectKey && SameTextIgnoringCase(e.name, name)) {
      e.object = object;
      return;
    }
  objects_.push_back({WideString(name), projectKey, object});
}

void TRuntimeObjectService::Unregister(WideStringView name, const GUID& projectKey) {
  // An unknown name is no failure, and the removal is not noted in Registrations.
  std::lock_guard guard(lock_);
  std::erase_if(objects_,
                [&](const Entry& e) { return e.projectKey == projectKey && SameTextIgnoringCase(e.name, name); });
}

ComPtr<IUnknown> TRuntimeObjectService::Find(WideStringView name, const GUID& projectKey) const {
  std::lock_guard guard(lock_);
  // An object of the project itself wins over one under GUID_NULL, which serves every project. The
  // search goes on after finding the shared one because the project's own may come later: with
  // "Log" under GUID_NULL first and under project P second, P gets the second and any other
  // project the first.
  ComPtr<IUnknown> own;
  for (const auto& e : objects_) {
    if (!SameTextIgnoringCase(e.name, name)) continue;
    if (e.projectKey == projectKey) return e.object;
    if (e.projectKey == GUID_NULL) own = e.object;
  }
  return own;
}

std::vector<WideString> TRuntimeObjectService::Names() const {
  std::lock_guard guard(lock_);
  std::vector<WideString> names;
  for (const auto& e : objects_)
    if (e.projectKey == GUID_NULL) names.push_back(e.name);
  return names;
}

std::vector<WideString> TRuntimeObjectService::ProjectNames(const GUID& projectKey) const {
  std::lock_guard guard(lock_);
  std::vector<WideString> names;
  // Asked for GUID_NULL this stays empty; the shared names come from Names.
  for (const auto& e : objects_)
    if (e.projectKey == projectKey && projectKey != GUID_NULL) names.push_back(e.name);
  return names;
}

std::vector<WideString> TRuntimeObjectService::Registrations() const {
  std::lock_guard guard(lock_);
  return registrations_;
}

// The record of registrations and the cookie counter stay, so a cookie from before is not handed
// out again to a new object.
void TRuntimeObjectService::Clear() {
  std::vector<Entry> old;
  std::lock_guard guard(lock_);
  old.swap(objects_);
}

HRESULT TRuntimeObjectService::RegisterRuntimeObject(BSTR name, std::int32_t /*flags*/, const GUID& projectKey,
                                                     IUnknown* source, std::int32_t* cookie) {
  return SafeCall([&] {
    // The caller holds 0 if a later step fails, and UnregisterRuntimeObject refuses 0.
    SetOutValue(cookie, 0);
    auto objectSource = QueryAs<IpwRuntimeObjectSource>(source);
    if (!objectSource || BstrView(name).empty()) OleError(E_INVALIDARG);
    ComPtr<IDispatch> object;
    // Asked before the lock is taken, since the source is another object's code and might call
    // back into this service.
    OleCheck(objectSource->GetDispatch(object.Put()));
    if (!object) OleError(E_INVALIDARG);
    // An entry of the same name and project gives way entirely, along with its cookie.
    // Unregistering with that old cookie then fails instead of removing the newcomer.
    std::vector<Entry> replaced;
    std::lock_guard guard(lock_);
    const std::int32_t given = nextCookie_++;
    for (auto it = objects_.begin(); it != objects_.end();) {
      if (it->projectKey == projectKey && SameTextIgnoringCase(it->name, BstrView(name))) {
        replaced.push_back(std::move(*it));
        it = objects_.erase(it);
      } else {
        ++it;
      }
    }
    objects_.push_back({WideString(BstrView(name)), projectKey, ComPtr<IUnknown>(object.Get()), given});
    registrations_.push_back(u"register " + WideString(BstrView(name)));
    *cookie = given;
  });
}

HRESULT TRuntimeObjectService::UnregisterRuntimeObject(std::int32_t cookie) {
  return SafeCall([&] {
    std::vector<Entry> gone;
    std::lock_guard guard(lock_);
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const Entry& e) { return e.cookie == cookie; });
    // Zero is refused even if an entry carries it, so it can't remove an object that was
    // registered without a cookie.
    if (cookie == 0 || it == objects_.end()) OleError(E_INVALIDARG);
    // The name is read before the entry is moved away.
    registrations_.push_back(u"unregister " + it->name);
    gone.push_back(std::move(*it));
    objects_.erase(it);
  });
}

HRESULT TRuntimeObjectService::GetRuntimeObject(BSTR name, const GUID& projectKey, IUnknown** result) {
  return SafeCall([&] { SetOut(result, Find(BstrView(name), projectKey)); });  // nil: no object of that name
}

// ---- TObjectInformationService -------------------------------------------------------------

std::vector<WideString> TObjectInformationService::Records() const {
  std::lock_guard guard(lock_);
  return records_;
}

ComPtr<IpwRuntimeObjectInfo> TObjectInformationService::Find(const GUID& objectKey, const GUID& projectKey) const {
  std::lock_guard guard(lock_);
  // Both keys must match; unlike the runtime objects, there is no fallback to GUID_NULL.
  for (const auto& e : entries_)
    if (e.key == objectKey && e.projectKey == projectKey) return e.info;
  return nullptr;
}

void TObjectInformationService::Clear() {
  std::vector<Entry> old;
  std::lock_guard guard(lock_);
  // Only the entries go; the records of what was added and removed stay.
  old.swap(entries_);
}

HRESULT TObjectInformationService::AddObjectInfo(IpwRuntimeObjectInfo* info, const GUID& projectKey) {
  return SafeCall([&] {
    if (!info) OleError(E_INVALIDARG);
    GUID key{};
    // Key and name are fetched before the lock, so the described object's code never runs under
    // it, and a failure here changes nothing.
    OleCheck(info->GetObjectKey(&key));
    BString name;
    OleCheck(info->GetObjectName(name.Put()));
    std::vector<Entry> replaced;
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->key == key && it->projectKey == projectKey) {
        replaced.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    entries_.push_back({key, projectKey, ComPtr<IpwRuntimeObjectInfo>(info)});
    // A replacement is recorded as another "add", without a "remove" for the entry it displaced.
    records_.push_back(u"add " + WideString(name.View()));
  });
}

HRESULT TObjectInformationService::RemoveObjectInfo(const GUID& key, const GUID& projectKey) {
  std::vector<Entry> gone;
  std::lock_guard guard(lock_);
  const auto before = entries_.size();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->key == key && it->projectKey == projectKey) {
      gone.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // An unchanged size means nothing matched. That is still a success, recorded with " (none)"
  // behind the key.
  records_.push_back(u"remove " + GuidToWideString(key) + (entries_.size() == before ? u" (none)" : u""));
  return S_OK;
}

}  // namespace pw::host
