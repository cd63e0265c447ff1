// The UI runner's `answer` actions reach the host's messenger: a handler that asks during a
// click gets the scripted answer.
#include <gtest/gtest.h>

#include <memory>

#include "host/messenger.h"
#include "host/messenger_answers.h"
#include "host/ui/ui_actions.h"
#include "host/ui/ui_runner.h"
#include "platform/automation/bstr.h"
#include "platform/kernel/clock.h"
#include "platform/ui/forms/controls.h"

namespace pw::uihost {
namespace {

TEST(UiAnswersTest, AnswersGoToTheMessengersNextConfirmation) {
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  SetInputSource(nullptr);
  auto messenger = MakeObject<host::TMessenger>(std::make_shared<host::HostConfig>());
  forms::TForm form(nullptr);
  form.SetName(u"AskForm");
  form.SetBounds(0, 0, 200, 100);
  auto* button = new forms::TButton(&form);
  button->SetName(u"AskButton");
  button->SetCaption(u"Ask");
  button->SetBounds(8, 8, 80, 25);
  button->SetParent(&form);
  auto* label = new forms::TLabel(&form);
  label->SetName(u"Reply");
  label->SetBounds(8, 40, 100, 16);
  label->SetParent(&form);
  button->OnClick = [&](TObject*) {
    VARIANT_BOOL yes = VARIANT_FALSE;
    BString q(u"Go on?");
    label->SetCaption(messenger->Confirm(q.Get(), 0, 0, 0, &yes) == S_OK ? (yes ? u"yes" : u"no") : u"failed");
  };
  form.Show();

  UiRunner runner(form, clock);
  SendAnswersTo(runner, *messenger);
  const int code = runner.Run(ParseUiActions(
      "answer yes\nanswer no\nclick AskButton\nexpect Reply Caption yes\nclick AskButton\nexpect Reply Caption no\n"
      "click AskButton\nexpect Reply Caption failed\nanswer yes"));
  EXPECT_EQ(code, 0) << runner.Failure();
  // The last answer waits in the messenger, not in the runner.
  EXPECT_EQ(messenger->PendingAnswers(), 1u);
  EXPECT_EQ(runner.NextAnswer(), std::nullopt);
  const auto messages = messenger->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].answer, 1);
  EXPECT_EQ(messages[1].answer, 0);

  // Without a messenger the runner keeps the answers itself.
  UiRunner alone(form, clock);
  EXPECT_EQ(alone.Run(ParseUiActions("answer no")), 0);
  EXPECT_EQ(alone.NextAnswer(), false);
  UiRunner::Pump();
}

}  // namespace
}  // namespace pw::uihost
