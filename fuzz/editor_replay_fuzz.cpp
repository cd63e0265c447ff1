// Fuzz target: the scripts of `pwhost editor replay`. The input is a script; one of at most 1000
// events is refused with the number of its line, or runs (pictures left out) on an editor over a
// text with trailing blanks, tabs, CJK and emoji without raising, and reports its state; a step
// that cannot run on that text ends the run with its line number. After every input the editor
// never lost text: undoing every step gives back the loaded text byte for byte, redoing every
// step the edited text, and no surrogate pair is split.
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
    pw::WriteFileAtomically(path,
                            "\xEF\xBB\xBF"
                            "int f(int a) {  \r\n\treturn a + 1;\t \r\n}  \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80x");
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
  TateReplayOptions options;
  options.UndoAll = true;
  const int code = ReplayEditorFile(pw::Utf8ToWide(file), view, options, steps, result);
  // A step that cannot run on this text (a fold past its last line) ends the replay with its line.
  if (code == 2 ? result.Error.rfind("line ", 0) != 0 : code != 0) std::abort();
  if (result.Report.empty()) std::abort();
  if (result.Undone != result.Loaded || result.Redone != result.Edited) std::abort();
  for (std::size_t i = 0; i < result.Edited.size(); ++i) {
    const char16_t c = result.Edited[i];
    if (c >= 0xDC00 && c <= 0xDFFF) std::abort();
    if (c >= 0xD800 && c <= 0xDBFF &&
        (++i >= result.Edited.size() || result.Edited[i] < 0xDC00 || result.Edited[i] > 0xDFFF))
      std::abort();
  }
  return 0;
}
