// The entries of `pwhost checkpoint types|add|update|list` over a project file: each works in a
// host without dialogs with the web checkpoints' plug-in made from the module's file
// (TCheckpointSession), prints what it did on `out` and why not on `err`, and answers the exit
// code (0 done, 1 refused or failed). The command parses the arguments (2 for bad ones) first.
//
// - types: the plug-in's three item types (key and name, properties 0-13, parent, default file,
//   extension, category).
// - add: the name is checked before anything is made (an identifier not starting with "_"; a
//   refused name writes nothing); the project is made when missing, its turn taken, the element
//   added (checkpoints/checkpoint_commands.h, compare/comparison_commands.h) and the project
//   saved ("added NAME", "saved N"). A refused element leaves no project file that was not there;
//   a question the command cannot ask (a file that is there: overwrite it?) refuses the element
//   and keeps the file.
// - update: the element a report's update link names takes the saved page ("updated NAME (N
//   characters)", "saved N").
// - list: each element on a line (name, type, file and, for an accessibility element, its page
//   and checks, for a comparison element its fields); a control character in a stored text is
//   written "\xHH"; a damaged element prints "damaged", its reason goes to `err`, the exit is 1.
//   It reads the project in the host as a run does: the elements' loads take their data version
//   (the host's), the type captions of their damage reasons and their nodes (the Stores item, the
//   elements, the Unavailable stand-in of a damaged one) from the host's registry, and a missing
//   element file fails the project's load without dialogs; read apart from the host, a sound
//   element file is refused as of an unknown version.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/browsers/browsers.h"

namespace pw::host {

int PrintCheckpointTypes(const std::string& modulePath, std::FILE* out);

// Checks: the indexes of the checks stored, in order.
int AddAccessibilityToProjectFile(const std::string& projectFile, const std::string& name, const std::string& page,
                                  const std::vector<std::size_t>& checks, const std::string& modulePath, std::FILE* out,
                                  std::FILE* err);

// Where a new comparison element's page comes from: a browser of that kind opened at the URL (a
// URL without a scheme is a file), read by the document road or, raw, by the server road; or an
// HTML file (checkpoints::ReadPageFile).
struct TComparisonPageSource {
  std::optional<BrowserKind> browser;
  std::string url;
  std::string htmlFile;  // without a browser
};
int AddComparisonToProjectFile(const std::string& projectFile, const std::string& name, const std::string& page,
                               const TComparisonPageSource& source, bool raw, std::int32_t mode,
                               const std::string& modulePath, std::FILE* out, std::FILE* err);

int UpdateProjectFileCheckpoint(const std::string& projectFile, const std::string& link, const std::string& modulePath,
                                std::FILE* out, std::FILE* err);

int ListProjectFileCheckpoints(const std::string& projectFile, const std::string& modulePath, std::FILE* out,
                               std::FILE* err);

}  // namespace pw::host
