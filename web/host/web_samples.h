// The runs behind `pwhost web`: the web testing settings and the dynamic identifier table, each
// built in-process on a test host with dialogs as a project load builds it.
//
// RunDynamicIdSample: the table of dynamic identifiers, the steps (row=N, add-group, add-item,
// remove, up, down, yes, no, test=ID) run in order (yes and no answer the next question; a
// question without one is answered no), then the table and its hook text printed; test=ID runs
// "Test..." and prints the matching row and the stable ID, "not used" or "no match".
//
// RunWebSettingsSample: the web testing settings of a sample project (its name mapping holds one
// mapped page, whose re-mapping a change of the dynamic URL parameters offers; answered no),
// each CAPTION=VALUE change applied as the user's with the publications and messages it causes,
// then the values and the key and value arrays the hook of an "iexplore.exe" gets.
//
// Args are the words after "web" (the first names the run); every step or change is checked
// before any runs. Answers the exit code: 0 done, 1 an action was disabled or failed, 2 misused
// (an unknown step or value, said on `err` after "pwhost web: ").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pw::host {

int RunDynamicIdSample(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int RunWebSettingsSample(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pw::host
