// The main of every benchmark program. It runs the registered benchmarks as the library's own
// main does, except that a CSV report (on the console or in the --benchmark_out file) is written
// once at the end with the union of every row's counters as its columns, a row leaving the
// columns of counters it does not have empty. The library's CSV reporter writes its header from
// the first benchmark and stops the program at the first row with a counter the header lacks, so
// a program whose rows count different things could not report in CSV at all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// The library marks its CSV reporter as to be removed; it is the one that writes the format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class TCsvAllRowsReporter final : public benchmark::CSVReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    rows_.insert(rows_.end(), reports.begin(), reports.end());
  }
  void Finalize() override {
    if (!rows_.empty()) CSVReporter::ReportRuns(rows_);
    CSVReporter::Finalize();
  }

 private:
  std::vector<Run> rows_;
};
#pragma GCC diagnostic pop

// The value of "--NAME=VALUE" among the arguments, or of the environment variable the library
// reads for it, or "".
std::string_view FlagValue(int argc, char** argv, std::string_view name, const char* environment) {
  std::string_view value;
  if (const char* e = std::getenv(environment)) value = e;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a.size() > name.size() + 3 && a.substr(0, 2) == "--" && a.substr(2, name.size()) == name &&
        a[2 + name.size()] == '=')
      value = a.substr(3 + name.size());
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const bool csvConsole = FlagValue(argc, argv, "benchmark_format", "BENCHMARK_FORMAT") == "csv";
  const bool csvFile = FlagValue(argc, argv, "benchmark_out_format", "BENCHMARK_OUT_FORMAT") == "csv";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCsvAllRowsReporter console, file;
  if (csvFile) benchmark::RunSpecifiedBenchmarks(csvConsole ? &console : nullptr, &file);
  else if (csvConsole) benchmark::RunSpecifiedBenchmarks(&console);
  else benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
