// Damaged elements of the WebTesting collection. An element whose file cannot be loaded (cut
// short, a stored page whose length does not match its bytes, ...) stays in the project as the
// host's stand-in (an Unavailable node that keeps the entry and never writes the element's file),
// so nothing of it is lost; this unit says what is wrong with it, by name, file and reason, for the
// run (the element's name in a script fails with the text), `checkpoint list` and the editor.
#pragma once

#include <optional>

#include "interfaces/ProbewrightHost.h"
#include "platform/com/types.h"

namespace pw::checkpoints {

struct TDamagedElement {
  WideString name;      // the element's name ("Cmp1")
  WideString typeName;  // "WebComparison" or "WebAccessibility"
  WideString file;      // the element's file as the project names it
  WideString problem;   // what the load found wrong
  // "The WebComparison element "Cmp1" (file "FILE") is damaged: PROBLEM"
  WideString Text() const;
};

// The damage of a node of the collection: a stand-in for an element of one of the two checkpoint
// types; nullopt for any other node (a loaded element among them).
std::optional<TDamagedElement> DamagedElementOf(IpwProjectNode* node);

}  // namespace pw::checkpoints
