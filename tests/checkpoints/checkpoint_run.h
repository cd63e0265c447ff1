// `pwhost checkpoint ARGS` run in this process for the checkpoint tests: its exit code and what it
// printed to its output and its error stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pwhost/checkpoint_command.h"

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
  const int code = host::RunCheckpointCommand(args, PW_TEST_HOST_DIR "/pwOpenApps2.so", out, err);
  std::fclose(out);
  std::fclose(err);
  CommandRun r{code, outText ? outText : "", errText ? errText : ""};
  std::free(outText);
  std::free(errText);
  return r;
}

}  // namespace pw::checkpoints
