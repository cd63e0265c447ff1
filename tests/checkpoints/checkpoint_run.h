// `pwhost checkpoint ARGS` run in this process for the checkpoint tests: its exit code and what it
// printed to its output and its error stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_process.h"
#include "tools/pwhost/command_line.h"
#include "tools/pwhost/checkpoint_command.h"
#include "tests/support/build_paths.h"

namespace pw::checkpoints {

struct CommandRun {
  int code;
  std::string out, err;
};

inline CommandRun Command(const std::vector<std::string>& args) {
  char* outText = nullptr;
  char* errText = nullptr;
  std::size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  const int code = host::RunPwhostCommand("checkpoint", args, out, err, test::HostDir() + "/pwOpenApps2.so");
  std::fclose(out);
  std::fclose(err);
  CommandRun r{code, outText ? outText : "", errText ? errText : ""};
  std::free(outText);
  std::free(errText);
  return r;
}

// Runs `pwhost checkpoint add PROJECT accessibility NAME` as a fresh process of this test program
// (CheckpointTurns.KilledAddProcess) that dies, as by a kill, at the first step of a save of a file
// whose name ends in `fileEnd`; true when it died there. `environment`: more variables for it
// ("PW_KILLED_ADD_NO_BIRTH_TIMES=1": its files read as on a file system that keeps no birth times).
inline bool AddKilledBeforeSaveOf(const std::string& project, const std::string& name, const std::string& fileEnd,
                                  const std::string& environment = {}) {
  int code = -1;
  test::RunCommand(environment + " PW_KILLED_ADD_PROJECT='" + project + "' PW_KILLED_ADD_NAME='" + name +
                       "' PW_KILLED_ADD_BEFORE='" + fileEnd + "' " +
                       test::SelfTestCommand("CheckpointTurns.KilledAddProcess"),
                   code);
  return code == 77;
}

}  // namespace pw::checkpoints
