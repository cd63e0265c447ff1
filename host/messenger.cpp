/*
 * Records what is said to the user and answers questions from scripted queues. Confirm and Ask
 * take the same path: refuse when the configuration is not interactive, take the next answer, add
 * the record, then hand the answer out. Yes-or-no answers and numbered ones wait in separate
 * queues, so the two kinds of question do not use up each other's answers. One lock guards the
 * queues, records and status text, and it is not held while printing.
 */
#include "host/messenger.h"

#include "platform/rtl/strings.h"

namespace pw::host {

namespace {
const char16_t* KindName(MessageRecord::Kind k) {
  switch (k) {
    case MessageRecord::Error: return u"Error";
    case MessageRecord::Information: return u"Information";
    case MessageRecord::Confirmation: return u"Confirmation";
    case MessageRecord::Question: return u"Question";
    case MessageRecord::Status: return u"Status";
    case MessageRecord::Report: return u"Report";
    case MessageRecord::Message: return u"Message";
  }
  return u"";
}
}  // namespace

void TMessenger::QueueConfirmation(bool yes) {
  std::lock_guard guard(lock_);
  confirmations_.push_back(yes ? 1 : 0);
}

void TMessenger::QueueAnswer(std::int32_t answer) {
  std::lock_guard guard(lock_);
  answers_.push_back(answer);
}

void TMessenger::SetDefaultConfirmation(std::optional<bool> yes) {
  std::lock_guard guard(lock_);
  defaultConfirmation_ = yes;
}

std::size_t TMessenger::PendingAnswers() const {
  std::lock_guard guard(lock_);
  // Counts both queues but not the default confirmation, which is never used up.
  return confirmations_.size() + answers_.size();
}

std::vector<MessageRecord> TMessenger::Messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

void TMessenger::PrintTexts(std::FILE* to, const char* lead) const {
  // Messages() returns a copy made under the lock, so messages added during the printing do not
  // disturb the loop.
  for (const auto& m : Messages()) std::fprintf(to, "%s%s\n", lead, WideToUtf8(WithLineFeeds(m.text)).c_str());
}

WideString TMessenger::StatusText() const {
  std::lock_guard guard(lock_);
  return status_;
}

// Callers run this before they take an answer or add a record, so a refused message leaves both
// untouched.
void TMessenger::RaiseWhenWithoutDialogs(const WideString& text, std::int32_t helpContext) const {
  if (config_->Interactive()) return;
  EOleSysError e(text, E_FAIL);
  e.SetHelpContext(helpContext);
  throw e;
}

std::int32_t TMessenger::TakeAnswer(std::deque<std::int32_t>& queue, const WideString& text) {
  std::lock_guard guard(lock_);
  // The queue's address tells confirmations from questions, since the default serves confirmations
  // only. A scripted answer goes first: with a default of yes and one queued no, the first
  // confirmation gets 0 and the next gets 1.
  if (queue.empty() && &queue == &confirmations_ && defaultConfirmation_) return *defaultConfirmation_ ? 1 : 0;
  if (queue.empty()) throw EOleSysError(u"The test host has no answer for the question: " + text, E_FAIL);
  std::int32_t a = queue.front();
  queue.pop_front();
  return a;
}

void TMessenger::Add(MessageRecord record) {
  // Printed before the lock is taken and before the record is moved into the list, which would
  // leave its text unusable here.
  config_->Print(WideString(KindName(record.kind)) + u": " + record.text);
  std::lock_guard guard(lock_);
  messages_.push_back(std::move(record));
}

HRESULT TMessenger::Confirm(BSTR text, std::int32_t helpContext, std::int32_t, std::int32_t, VARIANT_BOOL* yes) {
  return SafeCall([&] {
    WideString t(BstrView(text));
    RaiseWhenWithoutDialogs(t, helpContext);
    // Taken before the record is added, so the record can hold the answer; when none is available,
    // the raise leaves no record.
    std::int32_t a = TakeAnswer(confirmations_, t);
    Add({MessageRecord::Confirmation, t, helpContext, a});
    SetOutValue<VARIANT_BOOL>(yes, ToWordBool(a != 0));
  });
}

HRESULT TMessenger::ShowMessage(BSTR text, std::int32_t helpContext) {
  return SafeCall([&] { Add({MessageRecord::Message, WideString(BstrView(text)), helpContext, 0}); });
}

HRESULT TMessenger::ShowError(BSTR text, std::int32_t helpContext, std::int32_t) {
  return SafeCall([&] {
    WideString t(BstrView(text));
    RaiseWhenWithoutDialogs(t, helpContext);
    Add({MessageRecord::Error, t, helpContext, 0});
  });
}

HRESULT TMessenger::ShowInformation(BSTR text, std::int32_t helpContext, std::int32_t) {
  return SafeCall([&] {
    WideString t(BstrView(text));
    RaiseWhenWithoutDialogs(t, helpContext);
    Add({MessageRecord::Information, t, helpContext, 0});
  });
}

HRESULT TMessenger::Report(BSTR text, std::int32_t style, std::int32_t helpContext) {
  return SafeCall([&] { Add({MessageRecord::Report, WideString(BstrView(text)), helpContext, style}); });
}

HRESULT TMessenger::SetStatusText(BSTR text) {
  return SafeCall([&] {
    std::lock_guard guard(lock_);
    // Only the latest text is kept, and no message record is added.
    status_ = WideString(BstrView(text));
  });
}

HRESULT TMessenger::ClearStatusText() {
  std::lock_guard guard(lock_);
  status_.clear();
  return S_OK;
}

HRESULT TMessenger::Ask(BSTR text, std::int32_t, std::int32_t, std::int32_t, std::int32_t helpContext, std::int32_t,
                        std::int32_t* answer) {
  return SafeCall([&] {
    WideString t(BstrView(text));
    RaiseWhenWithoutDialogs(t, helpContext);
    // The scripted number is passed on as it is, without regard to the buttons asked for.
    std::int32_t a = TakeAnswer(answers_, t);
    Add({MessageRecord::Question, t, helpContext, a});
    SetOutValue(answer, a);
  });
}

}  // namespace pw::host
