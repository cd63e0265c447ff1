// Damaged elements of the WebTesting collection (and a damaged Stores item or collection). An
// element whose file cannot be loaded (cut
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
  WideString typeName;  // "WebComparison" or "WebAccessibility" ("Stores", "WebTesting")
  WideString file;      // the element's file as the project names it
  WideString problem;   // what the load found wrong
  WideString kind = u"element";  // "element" ("item" for the Stores, "collection" for the collection)
  // "The WebComparison element "Cmp1" (file "FILE") is damaged: PROBLEM"
  WideString Text() const;
};

// The damage of a node of the collection: a stand-in for an element of one of the two checkpoint
// types; nullopt for any other node (a loaded element among them).
std::optional<TDamagedElement> DamagedElementOf(IpwProjectNode* node);

// The damage of the project's Stores item or of its WebTesting collection, whose file did not load
// (garbage, empty, cut short) and which a stand-in keeps in its place: "The Stores item "Stores"
// (file "FILE") is damaged: PROBLEM", "The WebTesting collection "WebTesting" (file "FILE") is
// damaged: PROBLEM". Nothing below them is known then, so the checkpoint commands and the wizard
// refuse with the text; nullopt when neither is damaged.
std::optional<TDamagedElement> DamagedStoresOf(IpwProjectNode* project);

}  // namespace pw::checkpoints
