// pwhost's "forms" command: the sample form of every control kind under the user-interface
// schemes (checkpoints/ui/sample/forms_sample.h).
//
//   pwhost forms sample [--scheme 0-6] [--then-scheme N] [--font FACE,SIZE] [--do ACTION]... [--ui FILE] [--png FILE]
//
// The command reads its arguments and runs the sample (RunFormsSample). Exit codes: those of the
// sample (0, 1), and 2 for bad arguments or an action text that does not parse (nothing runs
// then, no picture).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::uihost {

int RunFormsCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pw::uihost
