// The UI runner's `answer` actions to the host's messenger: yes or no is the answer of the
// messenger's next confirmation, as the web steps' answers are. Header only, for binaries that
// link the host's services beside the UI runner.
#pragma once

#include "host/messenger.h"
#include "host/ui/ui_runner.h"

namespace pw::uihost {

inline void SendAnswersTo(UiRunner& runner, host::TMessenger& messenger) {
  runner.SetAnswerSink([&messenger](bool yes) { messenger.QueueConfirmation(yes); });
}

}  // namespace pw::uihost
