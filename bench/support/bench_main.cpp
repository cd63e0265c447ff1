// The main of every benchmark program. It runs the registered benchmarks as the library's own
// main does, except that a CSV report (on the console or in the --benchmark_out file) is written
// once at the end with the union of every row's counters as its columns, a row leaving the
// columns of counters it does not have empty. The library's CSV reporter writes its header from
// the first benchmark and stops the program at the first row with a counter the header lacks, so
// a program whose rows count different things could not report in CSV at all.
//
// It also checks the program's declared goals (bench_goals.h):
//   --pw_goals                 lists them, one a line, and runs nothing;
//   --pw_check                 runs the rows they name (the library's other flags apply: give
//                              --benchmark_repetitions and --benchmark_enable_random_interleaving
//                              for medians of rows run in turns) and prints each goal with its
//                              figure and verdict; the exit status is 1 when one is missed or its
//                              rows did not run;
//   --pw_check_filter=REGEX    with --pw_check, only the goals whose line (the program's name,
//                              the rows, the counter) REGEX finds something in.
// A first-run row (first_run.h) reads its figures from a child started with PW_BENCH_FIRST_RUN_OUT
// set: this main then writes its one row's figures to that file and shows nothing. In a check,
// such a row's CPU time is the child's (its counter cpu_seconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/bench_goals.h"
#include "bench/support/first_run.h"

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

// Takes "--NAME" or "--NAME=VALUE" out of the arguments: whether it was there, and its value.
bool TakeFlag(int& argc, char** argv, std::string_view name, std::string* value = nullptr) {
  bool found = false;
  int w = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.substr(0, 2) == "--" && a.substr(2, name.size()) == name &&
        (a.size() == name.size() + 2 || a[2 + name.size()] == '=')) {
      found = true;
      if (value && a.size() > name.size() + 2) *value = std::string(a.substr(3 + name.size()));
      continue;
    }
    argv[w++] = argv[i];
  }
  argc = w;
  return found;
}

using pw::bench::TGoal;

// A goal's line: the program, the rows or the counter, the goal.
std::string GoalText(const TGoal& g) {
  std::string text = g.measured;
  if (g.kind == TGoal::Kind::Counter) text += " [" + g.baseline + "]";
  else if (g.kind == TGoal::Kind::Growth) text += " / " + g.baseline + " over " + g.floorLarge + " / " + g.floorSmall;
  else text += " / " + g.baseline + (g.kind == TGoal::Kind::CpuRatio ? " (cpu)" : "");
  return text;
}

std::string GoalBound(const TGoal& g) {
  char b[64];
  std::snprintf(b, sizeof b, "<= %g%s", g.most, g.kind == TGoal::Kind::Counter ? "" : "x");
  return b;
}

std::string RegexEscaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Every repetition of the rows run, by name; the library's aggregates are left aside. The rows
// go to the standard error as the console shows them, the verdicts alone to the standard output.
class TCheckReporter final : public benchmark::ConsoleReporter {
 public:
  TCheckReporter() { SetOutputStream(&std::cerr); }

  struct Row {
    std::vector<double> real, cpu;  // seconds per iteration, one per repetition
    std::map<std::string, std::vector<double>> counters;
    std::string error;
  };

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& r : reports) {
      if (r.run_type != Run::RT_Iteration) continue;
      Row& row = rows[r.benchmark_name()];
      if (r.error_occurred) {
        row.error = r.error_message.empty() ? "error" : r.error_message;
        continue;
      }
      const double n = r.iterations > 0 ? static_cast<double>(r.iterations) : 1.0;
      row.real.push_back(r.real_accumulated_time / n);
      row.cpu.push_back(r.cpu_accumulated_time / n);
      for (const auto& [name, counter] : r.counters) row.counters[name].push_back(counter.value);
      if (const auto c = r.counters.find(pw::bench::kFirstRunCpuCounter); c != r.counters.end())
        row.cpu.back() = c->second.value;
    }
    ConsoleReporter::ReportRuns(reports);
  }

  std::map<std::string, Row> rows;
};

// In a first run's child: the row's one iteration written to the parent's file, as lines
// "real SECONDS", "cpu SECONDS", "counter NAME VALUE", or "error MESSAGE".
class TFirstRunReporter final : public benchmark::BenchmarkReporter {
 public:
  explicit TFirstRunReporter(const char* path) : out_(std::fopen(path, "w")) {}
  ~TFirstRunReporter() override {
    if (out_) std::fclose(out_);
  }
  bool ReportContext(const Context&) override { return out_ != nullptr; }
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& r : reports) {
      if (r.run_type != Run::RT_Iteration || reported_) continue;
      reported_ = true;
      if (r.error_occurred) {
        std::fprintf(out_, "error %s\n", r.error_message.empty() ? "error" : r.error_message.c_str());
        continue;
      }
      const double n = r.iterations > 0 ? static_cast<double>(r.iterations) : 1.0;
      std::fprintf(out_, "real %.9g\ncpu %.9g\n", r.real_accumulated_time / n, r.cpu_accumulated_time / n);
      for (const auto& [name, counter] : r.counters)
        std::fprintf(out_, "counter %s %.9g\n", name.c_str(), counter.value);
    }
  }

 private:
  std::FILE* out_;
  bool reported_ = false;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Duration(double seconds) {
  char b[32];
  if (seconds >= 1) std::snprintf(b, sizeof b, "%.3g s", seconds);
  else if (seconds >= 1e-3) std::snprintf(b, sizeof b, "%.3g ms", seconds * 1e3);
  else if (seconds >= 1e-6) std::snprintf(b, sizeof b, "%.3g us", seconds * 1e6);
  else std::snprintf(b, sizeof b, "%.3g ns", seconds * 1e9);
  return b;
}

std::string ProgramName(const char* argv0) {
  const std::string_view s(argv0);
  const std::size_t slash = s.rfind('/');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

// --pw_check: the selected goals' rows run, each goal printed with its figure and verdict.
int Check(int argc, char** argv, const std::string& program, const std::string& filter) {
  std::vector<const TGoal*> goals;
  const std::regex select(filter.empty() ? std::string(".") : filter);
  for (const TGoal& g : pw::bench::Goals())
    if (std::regex_search(program + " " + GoalText(g), select)) goals.push_back(&g);
  if (goals.empty()) {
    std::printf("%s: no goal selected\n", program.c_str());
    return 0;
  }
  std::vector<std::string> names;
  for (const TGoal* g : goals) {
    names.push_back(g->measured);
    if (g->kind != TGoal::Kind::Counter) names.push_back(g->baseline);
    if (g->kind == TGoal::Kind::Growth) {
      names.push_back(g->floorLarge);
      names.push_back(g->floorSmall);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string rows = "--benchmark_filter=^(";
  for (std::size_t i = 0; i < names.size(); ++i) rows += (i ? "|" : "") + RegexEscaped(names[i]);
  rows += ")$";
  std::vector<char*> args(argv, argv + argc);
  args.push_back(rows.data());
  args.push_back(nullptr);
  int n = argc + 1;
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  TCheckReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  int failed = 0;
  for (const TGoal* g : goals) {
    std::string figure, verdict;
    const auto m = reporter.rows.find(g->measured);
    const auto b = g->kind == TGoal::Kind::Counter ? reporter.rows.end() : reporter.rows.find(g->baseline);
    auto notRun = [&](const std::string& name, const TCheckReporter::Row* row) {
      verdict = "NOT RUN (" + name + (row && !row->error.empty() ? ": " + row->error : ": no repetition") + ")";
    };
    if (m == reporter.rows.end() || m->second.real.empty()) {
      notRun(g->measured, m == reporter.rows.end() ? nullptr : &m->second);
    } else if (g->kind == TGoal::Kind::Counter) {
      const auto c = m->second.counters.find(g->baseline);
      if (c == m->second.counters.end()) {
        verdict = "NOT RUN (no counter " + g->baseline + ")";
      } else {
        const double value = Median(c->second);
        char f[64];
        std::snprintf(f, sizeof f, "%.3g", value);
        figure = f;
        verdict = value <= g->most ? "met" : "MISSED";
      }
    } else if (b == reporter.rows.end() || b->second.real.empty()) {
      notRun(g->baseline, b == reporter.rows.end() ? nullptr : &b->second);
    } else if (g->kind == TGoal::Kind::Growth) {
      const auto fl = reporter.rows.find(g->floorLarge), fs = reporter.rows.find(g->floorSmall);
      if (fl == reporter.rows.end() || fl->second.real.empty()) {
        notRun(g->floorLarge, fl == reporter.rows.end() ? nullptr : &fl->second);
      } else if (fs == reporter.rows.end() || fs->second.real.empty()) {
        notRun(g->floorSmall, fs == reporter.rows.end() ? nullptr : &fs->second);
      } else {
        const double grows = Median(m->second.real) / Median(b->second.real);
        const double floorGrows = Median(fl->second.real) / Median(fs->second.real);
        const double ratio = grows / floorGrows;
        char f[96];
        std::snprintf(f, sizeof f, "%.2fx (%.3gx / %.3gx)", ratio, grows, floorGrows);
        figure = f;
        verdict = std::isfinite(ratio) && ratio <= g->most ? "met" : "MISSED";
      }
    } else {
      const bool cpu = g->kind == TGoal::Kind::CpuRatio;
      const double mt = Median(cpu ? m->second.cpu : m->second.real);
      const double bt = Median(cpu ? b->second.cpu : b->second.real);
      const double ratio = mt / bt;
      char f[96];
      std::snprintf(f, sizeof f, "%.2fx (%s / %s)", ratio, Duration(mt).c_str(), Duration(bt).c_str());
      figure = f;
      verdict = std::isfinite(ratio) && ratio <= g->most ? "met" : "MISSED";
    }
    if (verdict != "met") ++failed;
    std::printf("%-19s %-70s %-32s %-8s %s\n", program.c_str(), GoalText(*g).c_str(), figure.c_str(),
                GoalBound(*g).c_str(), verdict.c_str());
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = ProgramName(argv[0]);
  std::string filter;
  const bool listGoals = TakeFlag(argc, argv, "pw_goals");
  const bool check = TakeFlag(argc, argv, "pw_check");
  TakeFlag(argc, argv, "pw_check_filter", &filter);
  if (listGoals) {
    for (const TGoal& g : pw::bench::Goals())
      std::printf("%s %s %s\n", program.c_str(), GoalText(g).c_str(), GoalBound(g).c_str());
    return 0;
  }
  if (check) return Check(argc, argv, program, filter);
  if (const char* path = pw::bench::FirstRunReportPath()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TFirstRunReporter reporter(path);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
  }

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
