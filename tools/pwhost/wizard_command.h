// pwhost's "wizard" command: the test host's sample data-driven wizard (checkpoints/wizard/sample/).
//
//   pwhost wizard sample [--do ACTION]... [--ui FILE] [--png-dir DIR] [--customize]
//
// The command reads its arguments and runs the sample (RunWizardSample). Exit codes: those of
// the sample (0, 1), and 2 for bad arguments or an action text that does not parse (nothing
// runs then).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

int RunWizardCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pw::host
