/*
 * Gathers error texts from any thread in one locked list; taking them empties the list, so each
 * report is delivered once.
 */
#include "core/com/background_errors.h"

#include <exception>
#include <mutex>
#include <utility>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw {

namespace {

struct Kept {
  std::mutex lock;
  std::vector<BackgroundError> errors;
};

Kept& Errors() {
  // Never deleted, so threads that report during static destruction still find it.
  static Kept* kept = new Kept;  // lives until the process ends
  return *kept;
}

}  // namespace

void ReportBackgroundError(WideString where, WideString message) {
  auto& k = Errors();
  std::lock_guard g(k.lock);
  k.errors.push_back({std::move(where), std::move(message)});
}

std::vector<BackgroundError> TakeBackgroundErrors() {
  auto& k = Errors();
  std::lock_guard g(k.lock);
  return std::exchange(k.errors, {});
}

// Valid only inside a catch handler: with no current exception, rethrowing ends the process.
WideString CurrentExceptionMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return Utf8ToWide(ExceptionText(e));
  } catch (...) {
    return u"Unknown exception";
  }
}

}  // namespace pw
