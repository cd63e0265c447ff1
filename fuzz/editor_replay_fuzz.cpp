// Fuzz target: the scripts of `pwhost editor replay`. The input is a script; one of at most 1000
// events is refused with the number of its line, or runs (pictures left out) on an editor over a
// three-line text without raising, and reports its state; a step that cannot run on that text
// ends the run with its line number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/control/editor_replay.h"
#include "openapps/module_resources.h"
#include "platform/kernel/atomic_file.h"
#include "platform/rtl/strings.h"
#include "platform/ui/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pw::editor;
  static const std::string file = [] {
    pw::RegisterModuleResources(&pw::ModuleResourceTable());
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pw_replay_fuzz.txt";
    pw::WriteFileAtomically(path, "int f(int a) {\r\n\treturn a + 1;\r\n}");
    return path;
  }();
  std::vector<TateReplayStep> steps;
  std::string error;
  if (!ParseReplayScript(std::string(reinterpret_cast<const char*>(data), size), steps, error, 1000)) {
    if (error.rfind("line ", 0) != 0) std::abort();
  }
  std::erase_if(steps, [](const TateReplayStep& s) { return s.kind == TateReplayStep::Kind::Shot; });
  TateRenderSettings view;
  view.Width = 200;
  view.Height = 100;
  TateReplayResult result;
  const int code = ReplayEditorFile(pw::Utf8ToWide(file), view, TateReplayOptions{}, steps, result);
  // A step that cannot run on this text (a fold past its last line) ends the replay with its line.
  if (code == 2 ? result.Error.rfind("line ", 0) != 0 : code != 0) std::abort();
  if (result.Report.empty()) std::abort();
  return 0;
}
