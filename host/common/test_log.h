// The host's test log (the runtime object "Log") and the runtime-object service that publishes
// script-visible objects by name.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/automation/automation.h"
#include "host/common/com_support.h"
#include "host/common/host_config.h"
#include "interfaces/ProbewrightHost.h"

namespace pw::host {

struct LogEntry {
  enum Kind { Message, Warning, Error, Event, Checkpoint };
  Kind kind = Message;
  WideString text;
  WideString additionalText;
  std::int32_t priority = 0;
  std::uint64_t timeMs = 0;  // the host clock when the entry was posted
  // A picture posted with the entry (the extended log), kept as given, and its size when it
  // is a picture object (0 otherwise).
  ComPtr<IUnknown> picture;
  std::int32_t pictureWidth = 0, pictureHeight = 0;
  // The attributes posted with the entry (the extended log; nil: none) and their font style as
  // it was when the entry was posted (nullopt without attributes).
  ComPtr<IpwLogAttributes> attributes;
  std::optional<std::int32_t> fontStyle;
  // The report page attached to the entry (extended log slot 44 before it); empty: none.
  WideString report;
};

// The attributes of a log entry that the extended log makes (slot 30): a font style, 0 (plain)
// when made.
class TLogAttributes final : public Implements<ComObject, IpwLogAttributes> {
 public:
  HRESULT GetFontStyle(std::int32_t* style) override;
  // clang-format off
  PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7) PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9) PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13)
  PW_HOST_RESERVED(14) PW_HOST_RESERVED(15) PW_HOST_RESERVED(16) PW_HOST_RESERVED(17) PW_HOST_RESERVED(18) PW_HOST_RESERVED(19)
  // clang-format on
  HRESULT SetFontStyle(std::int32_t style) override;

 private:
  std::atomic<std::int32_t> style_{0};
};

const char16_t* LogKindName(LogEntry::Kind kind);

// Priority of entries that scripts post without one.
inline constexpr std::int32_t kNormalPriority = 300;

// The test log: IpwTestLog and IpwExtendedTestLog for plug-ins, IpwScriptLog for scripts.
// Entries are printed (through the host's printer) as they arrive; an entry with a picture
// ends in "[picture W×H]" ("[picture]" when the object tells no size).
class TTestLog final : public AutoImplements<TCVAAutoIntfObject, IpwScriptLog, IpwTestLog, IpwExtendedTestLog> {
 public:
  explicit TTestLog(std::shared_ptr<HostConfig> config);

  std::vector<LogEntry> Entries() const;
  std::int32_t CountOf(LogEntry::Kind kind) const;
  void Add(LogEntry::Kind kind, WideString text, WideString additionalText, std::int32_t priority);
  // Lets the entries' pictures go (their sizes stay): a picture may hold the host's manager.
  void DropPictures();
  // Where report pages go: the writer gets each report with its entry's number (from 1) and
  // answers the path it wrote (printed "[report PATH]"); without one a report prints "[report]".
  using ReportWriter = std::function<WideString(const WideString& report, std::int32_t number)>;
  void SetReportWriter(ReportWriter writer);
  // An entry with a picture (nil: none) at a time (-1: now), with attributes (nil: none).
  void Add(LogEntry::Kind kind, WideString text, WideString additionalText, std::int32_t priority,
           ComPtr<IUnknown> picture, std::int64_t timeMs, ComPtr<IpwLogAttributes> attributes = nullptr);

  // IpwTestLog
  HRESULT Message(BSTR text, BSTR additionalText, std::int32_t priority) override;
  HRESULT Error(BSTR text, BSTR additionalText, std::int32_t priority) override;
  HRESULT Warning(BSTR text, BSTR additionalText, std::int32_t priority) override;
  HRESULT Event(BSTR text, BSTR additionalText, std::int32_t priority) override;
  // IpwScriptLog
  HRESULT Message(BSTR text, const VARIANT& additionalText, const VARIANT& priority) override;
  HRESULT Warning(BSTR text, const VARIANT& additionalText, const VARIANT& priority) override;
  HRESULT Error(BSTR text, const VARIANT& additionalText, const VARIANT& priority) override;
  HRESULT Event(BSTR text, const VARIANT& additionalText, const VARIANT& priority) override;
  HRESULT get_ErrCount(std::int32_t* count) override;
  // IpwExtendedTestLog: texts as variants (Null, empty or missing: no text), the attributes an
  // IpwLogAttributes kept with the entry (anything else: none), the picture an object or
  // anything else for none, time -1 now, else the host clock's milliseconds.
  HRESULT Message(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority, const VARIANT& attributes,
                  const VARIANT& picture, std::int32_t time) override;
  HRESULT Warning(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority, const VARIANT& attributes,
                  const VARIANT& picture, std::int32_t time) override;
  HRESULT Error(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority, const VARIANT& attributes,
                const VARIANT& picture, std::int32_t time) override;
  HRESULT Event(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority, const VARIANT& attributes,
                const VARIANT& picture, std::int32_t time) override;
  // The interface's unused slots.
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  // clang-format off
  PW_HOST_RESERVED(14) PW_HOST_RESERVED(15) PW_HOST_RESERVED(16) PW_HOST_RESERVED(17) PW_HOST_RESERVED(18)
  PW_HOST_RESERVED(19) PW_HOST_RESERVED(20) PW_HOST_RESERVED(21) PW_HOST_RESERVED(22) PW_HOST_RESERVED(23)
  PW_HOST_RESERVED(24) PW_HOST_RESERVED(25) PW_HOST_RESERVED(26) PW_HOST_RESERVED(27) PW_HOST_RESERVED(28) PW_HOST_RESERVED(29)
  // clang-format on
  // Slot 30: new attributes (TLogAttributes).
  HRESULT CreateAttributes(IpwLogAttributes** attributes) override;
  // clang-format off
  PW_HOST_RESERVED(31) PW_HOST_RESERVED(32) PW_HOST_RESERVED(33) PW_HOST_RESERVED(34) PW_HOST_RESERVED(35)
  PW_HOST_RESERVED(36) PW_HOST_RESERVED(37) PW_HOST_RESERVED(38) PW_HOST_RESERVED(39) PW_HOST_RESERVED(40)
  PW_HOST_RESERVED(41) PW_HOST_RESERVED(42)
  // clang-format on
  // Slot 43: a checkpoint entry (kind Checkpoint, printed "Checkpoint: ...").
  HRESULT Checkpoint(const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                     const VARIANT& attributes, const VARIANT& picture, std::int32_t time) override;
  // Slot 44: the report page of the next entry (an empty text: none).
  HRESULT AttachReport(BSTR report) override;

 private:
  HRESULT Post(LogEntry::Kind kind, BSTR text, const VARIANT& additionalText, const VARIANT& priority);
  HRESULT PostExtended(LogEntry::Kind kind, const VARIANT& text, const VARIANT& additionalText, std::int32_t priority,
                       const VARIANT& attributes, const VARIANT& picture, std::int32_t time);

  std::shared_ptr<HostConfig> config_;
  mutable std::mutex lock_;
  std::vector<LogEntry> entries_;
  WideString pendingReport_;
  ReportWriter reportWriter_;
  std::int32_t reports_ = 0;
};

// The runtime objects that scripts see by name. The host registers its own ("Log", "Sys") under
// GUID_NULL; objects of one project are registered under the project's key. Names compare
// ignoring case. Plug-ins register theirs through slot 11 (name, flags, project key, an
// IpwRuntimeObjectSource whose object is taken at once; a cookie, never 0) and withdraw them
// through slot 15 (the cookie; an unknown cookie is E_INVALIDARG). Both are recorded.
class TRuntimeObjectService final : public Implements<ComObject, IpwRuntimeObjectService> {
 public:
  // Replaces an object of the same name and project.
  void Register(WideStringView name, IUnknown* object, const GUID& projectKey = GUID_NULL);
  void Unregister(WideStringView name, const GUID& projectKey = GUID_NULL);
  // The project's object of that name, else the host's own; nil when neither exists.
  ComPtr<IUnknown> Find(WideStringView name, const GUID& projectKey = GUID_NULL) const;
  // The names of the host's own objects in the order they were registered.
  std::vector<WideString> Names() const;
  // The names of one project's objects (not the host's own) in the order they were registered.
  std::vector<WideString> ProjectNames(const GUID& projectKey) const;
  // "register NAME" and "unregister NAME" for each call of slots 11 and 15, in order.
  std::vector<WideString> Registrations() const;
  void Clear();

  PW_HOST_RESERVED(3) PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(8) PW_HOST_RESERVED(9) PW_HOST_RESERVED(10)
  HRESULT RegisterRuntimeObject(BSTR name, std::int32_t flags, const GUID& projectKey, IUnknown* source,
                                std::int32_t* cookie) override;
  PW_HOST_RESERVED(12)
  HRESULT GetRuntimeObject(BSTR name, const GUID& projectKey, IUnknown** result) override;
  PW_HOST_RESERVED(14)
  HRESULT UnregisterRuntimeObject(std::int32_t cookie) override;

 private:
  struct Entry {
    WideString name;
    GUID projectKey;
    ComPtr<IUnknown> object;
    std::int32_t cookie = 0;
  };
  mutable std::mutex lock_;
  std::vector<Entry> objects_;
  std::vector<WideString> registrations_;
  std::int32_t nextCookie_ = 1;
};

// The descriptions of plug-ins' runtime objects (service {940EF6C7-...}): slot 12 adds one for a
// project (kept by its object key), slot 13 removes it by (object key, project key). Each call is
// recorded: "add NAME", "remove KEY" (KEY the braced GUID; "remove KEY (none)" when nothing was
// there).
class TObjectInformationService final : public Implements<ComObject, IpwObjectInformationService> {
 public:
  std::vector<WideString> Records() const;
  // The description kept for an object key and project; nil when none.
  ComPtr<IpwRuntimeObjectInfo> Find(const GUID& objectKey, const GUID& projectKey) const;
  void Clear();

  PW_HOST_RESERVED(3) PW_HOST_RESERVED(4) PW_HOST_RESERVED(5) PW_HOST_RESERVED(6) PW_HOST_RESERVED(7)
  PW_HOST_RESERVED(8) PW_HOST_RESERVED(9) PW_HOST_RESERVED(10) PW_HOST_RESERVED(11)
  HRESULT AddObjectInfo(IpwRuntimeObjectInfo* info, const GUID& projectKey) override;
  HRESULT RemoveObjectInfo(const GUID& key, const GUID& projectKey) override;

 private:
  struct Entry {
    GUID key, projectKey;
    ComPtr<IpwRuntimeObjectInfo> info;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::vector<WideString> records_;
};

}  // namespace pw::host
