/*
 * Measures a row's first run by starting the same program again and letting the child run just
 * that row. The environment variable kReportVariable decides which side a process is on:
 * RegisterFirstRun registers the row function itself when it is set, and otherwise a parent row
 * that calls RunChild. The two sides meet in a temporary file of text lines, whose path the parent
 * passes in that variable and which RunChild parses and deletes. The name the parent asks for must
 * match the one the library gives the child's row, so both are built from the same family.
 */
#include "bench/support/first_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

extern char** environ;

namespace pw::bench {
namespace {

constexpr const char* kReportVariable = "PW_BENCH_FIRST_RUN_OUT";

// Puts a backslash before each character that has a meaning in a regular expression, so that a row
// name matches itself: "BM_A/x:1.5" becomes "BM_A/x:1\.5".
std::string RegexEscaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (std::strchr(".[]()*+?{}|^$\\", c)) out += '\\';
    out += c;
  }
  return out;
}

// What the child reported: its iteration's real and CPU seconds and its counters, or an error.
struct TChildFigures {
  double real = 0, cpu = 0;
  std::map<std::string, double> counters;
  std::string error;
};

// Runs `row` once in a new process of this program and reads back its figures.
TChildFigures RunChild(const std::string& row) {
  TChildFigures figures;
  // A writable array, since mkstemp puts the real name over the X's.
  char report[] = "/tmp/pwbench-first-run-XXXXXX";
  const int fd = ::mkstemp(report);
  if (fd < 0) {
    figures.error = std::string("no file for the child's figures: ") + std::strerror(errno);
    return figures;
  }
  ::close(fd);
  std::vector<char> self(4096);
  // readlink writes no terminating zero, so one byte is held back for the zero set below.
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) {
    figures.error = "this program's path (/proc/self/exe) did not read";
    ::unlink(report);
    return figures;
  }
  self[static_cast<std::size_t>(length)] = 0;
  // Anchored at both ends, because the library's filter also accepts a match inside a name:
  // without the "$", a row ending in "iterations:1" would also pick one ending in "iterations:10".
  std::string filter = "--benchmark_filter=^" + RegexEscaped(row) + "$";
  std::string repetitions = "--benchmark_repetitions=1";
  std::string interleaving = "--benchmark_enable_random_interleaving=false";
  std::vector<char*> argv = {self.data(), filter.data(), repetitions.data(), interleaving.data(), nullptr};
  std::string variable = std::string(kReportVariable) + "=" + report;
  // The strings stay owned by environ and `variable`; the vector holds bare pointers that must
  // last until the spawn. An inherited report path is left out, so the child finds the new one.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kReportVariable, std::strlen(kReportVariable)) != 0) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  // posix_spawn returns its error number and does not set errno.
  if (const int e = ::posix_spawn(&child, self.data(), nullptr, nullptr, argv.data(), env.data()); e != 0) {
    figures.error = std::string("the child did not start: ") + std::strerror(e);
  } else if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    figures.error = "the child for " + row + " ended with status " + std::to_string(status);
  } else {
    std::ifstream in(report);
    std::string line;
    bool timed = false;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      // Without a readable "real" line the child counts as not having run the row, even if it
      // exited with 0.
      if (key == "real") timed = static_cast<bool>(words >> figures.real);
      else if (key == "cpu") words >> figures.cpu;
      else if (key == "counter") {
        std::string name;
        double value = 0;
        if (words >> name >> value) figures.counters[name] = value;
      } else if (key == "error") {
        std::getline(words >> std::ws, figures.error);
        // An error line without text must still count as an error, since an empty string stands
        // for success.
        if (figures.error.empty()) figures.error = "error";
      }
    }
    if (!timed && figures.error.empty()) figures.error = "the child ran no row " + row;
  }
  ::unlink(report);
  return figures;
}

}  // namespace

const char* FirstRunReportPath() { return std::getenv(kReportVariable); }

benchmark::internal::Benchmark* RegisterFirstRun(const char* name, TRowFunction function, const char* argName) {
  const std::string family = std::string(name) + "/first_run";
  benchmark::internal::Benchmark* row = nullptr;
  if (FirstRunReportPath()) {
    row = benchmark::RegisterBenchmark(family.c_str(), function)->Iterations(1);
  } else {
    row = benchmark::RegisterBenchmark(family.c_str(),
                                       [family, argName](benchmark::State& state) {
                                         // Rebuilds the name the child's row has: argName "" with
                                         // the argument 1000 gives
                                         // ".../first_run/1000/iterations:1". The child does not
                                         // use manual time, so "/manual_time" is no part of it.
                                         std::string child = family;
                                         if (argName) {
                                           child += "/";
                                           if (*argName) child += std::string(argName) + ":";
                                           child += std::to_string(state.range(0));
                                         }
                                         child += "/iterations:1";
                                         std::map<std::string, double> counters;
                                         double cpu = 0;
                                         for (auto _ : state) {
                                           const TChildFigures f = RunChild(child);
                                           if (!f.error.empty()) {
                                             state.SkipWithError(f.error.c_str());
                                             break;
                                           }
                                           state.SetIterationTime(f.real);
                                           cpu += f.cpu;
                                           for (const auto& [k, v] : f.counters) counters[k] += v;
                                         }
                                         // An iteration count of 0 would make the divisions below
                                         // divide by zero, so it is taken as 1.
                                         const auto n =
                                             static_cast<double>(state.iterations() ? state.iterations() : 1);
                                         for (const auto& [k, v] : counters) state.counters[k] = v / n;
                                         state.counters[kFirstRunCpuCounter] = cpu / n;
                                       })
              ->Iterations(1)
              ->UseManualTime();
  }
  if (argName && *argName) row->ArgName(argName);
  return row;
}

}  // namespace pw::bench
