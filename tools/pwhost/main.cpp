// pwhost: the test host's command-line front. It loads the module as the host does and runs
// one of its commands (command_line.h: the line parsed once and the command run; each command lives
// in a file of its own, its arguments are declared in arguments.cpp).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "platform/com/apartment.h"
#include "platform/com/registry.h"
#include "platform/rtl/strings.h"
#include "tools/pwhost/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Names and values cross into the host as UTF-16: bytes that are not UTF-8 would become
  // U+FFFD and name another file, so they are refused before anything is read or written.
  // The first bad byte is named by its line and column, as a text of lines (an action text of
  // --do) says where its faults are.
  for (std::size_t n = 0; n < args.size(); ++n) {
    const std::size_t bad = pw::FirstNonUtf8Byte(args[n]);
    if (bad == std::string::npos) continue;
    const std::size_t lineStart = bad == 0 ? std::string::npos : args[n].rfind('\n', bad - 1);
    const auto before = args[n].begin() + static_cast<std::ptrdiff_t>(bad);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(args[n].begin(), before, '\n'));
    const std::size_t column = lineStart == std::string::npos ? bad + 1 : bad - lineStart;
    std::fprintf(stderr,
                 "pwhost: argument %zu is not valid UTF-8 (line %zu, column %zu); file names and values must be "
                 "UTF-8 (a name in another encoding would stand for another file)\n",
                 n + 1, line, column);
    return 2;
  }
  // The host's main thread is a single-threaded apartment, as a desktop host's is.
  pw::CoInitializeEx(nullptr, pw::COINIT_APARTMENTTHREADED);
  struct LeaveApartment {
    ~LeaveApartment() { pw::CoUninitialize(); }
  } leave;
  // The registry keeps HKCU in the user's configuration folder across runs (HKLM is read there).
  pw::SetRegistryFilesEnabled(true);
  // The whole line is parsed once, by the commands' declaration; the command named gets it.
  return pw::host::RunPwhost(args, stdout, stderr, pw::host::DefaultModulePath());
}
