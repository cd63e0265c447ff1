// The one status of a library entry that does a whole job for a caller (a pwhost command, a
// test): a code and the reasons behind it, in the order found. The entry prints nothing itself;
// the caller reports the reasons and ends with the code (a command's exit code). Where the entry
// also hands back what it made (an element, a count), that comes through its own out-parameters.
//
// Reasons are whole sentences in UTF-8, meant for the error stream (browser/errors.h words its
// messages so too). A reason is the entry's own, or quoted: worded by another party (a script's
// error as its engine words it), which the caller shows as it stands, without a prefix of its own.
// A reason may break its lines with CR LF, as a dialog shows it; PrintReasons prints it with LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/types.h"
#include "platform/rtl/strings.h"

namespace pw {

enum class StatusCode : std::int32_t {
  Done = 0,     // the job was done
  Failed = 1,   // refused or failed: the reasons say why
  Misused = 2,  // the request itself was wrong (a folder given for a file, ...)
  // The job did not run to its end: it could not start, broke off or was stopped (a test run
  // tells this from a run that ended and failed, host/script_run.h).
  Unfinished = 3,
};

struct TStatusReason {
  std::string text;
  bool quoted = false;
};

struct TStatus {
  StatusCode code = StatusCode::Done;
  std::vector<TStatusReason> reasons;

  bool IsDone() const { return code == StatusCode::Done; }
  int ExitCode() const { return static_cast<int>(code); }

  // A reason; the code stays.
  void Add(std::string text, bool quoted = false) { reasons.push_back({std::move(text), quoted}); }
  void Add(WideStringView text) { Add(WideToUtf8(text)); }
  // Each of the reasons, in order; the code stays.
  void Add(const std::vector<WideString>& texts) {
    for (const auto& text : texts) Add(text);
  }
  // The job failed (or was misused) for the reason; an empty reason adds none (the reason was
  // said elsewhere, such as the host's messenger).
  void Fail(std::string text, StatusCode failure = StatusCode::Failed, bool quoted = false) {
    code = failure;
    if (!text.empty()) Add(std::move(text), quoted);
  }
  void Fail(WideStringView text, StatusCode failure = StatusCode::Failed) { Fail(WideToUtf8(text), failure); }

  // Each reason on lines of its own, as a file or a pipe takes them (WithLineFeeds): the entry's
  // own after Lead (the command's name, "pwhost run: "), a quoted one as it stands.
  void PrintReasons(std::FILE* to, const char* lead = "") const {
    for (const auto& reason : reasons)
      std::fprintf(to, "%s%s\n", reason.quoted ? "" : lead, WithLineFeeds(reason.text).c_str());
  }

  static TStatus Failure(std::string text, StatusCode failure = StatusCode::Failed, bool quoted = false) {
    TStatus status;
    status.Fail(std::move(text), failure, quoted);
    return status;
  }
  static TStatus Failure(WideStringView text, StatusCode failure = StatusCode::Failed) {
    return Failure(WideToUtf8(text), failure);
  }
};

}  // namespace pw
