// The memory a stored page costs: `pwhost checkpoint add P.pwp comparison NAME --html FILE` and
// `pwhost checkpoint list P.pwp` run as processes of their own over a page of N MB (one line of
// generated HTML, ASCII), and the peak resident size of each (wait4's ru_maxrss) is read.
// A program of its own, kept small: the kernel carries the peak of the process that forks a
// child into the child's peak at its exec (fork or posix_spawn alike), so these rows read in a
// program that had grown by its other rows measured that program, not pwhost (14 per page byte
// where pwhost alone took 4).
//   BM_StoredPageFloor (baseline): the same two commands over a page of 1 KB; its peak is what a
//     command costs without a page (the module, the host, the libraries).
//   BM_StoredPageAdd/N, BM_StoredPageList/N: counter `per_page_byte`, (peak - the floor's peak) /
//     the page's bytes. Goal: at most 4 (the stored file alone holds 4 bytes per page byte as
//     hexadecimal UTF-16, the element 2 as UTF-16). Figures: bench/README.md.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_goals.h"
#include "tests/support/build_paths.h"

namespace {

const std::string kHost = pw::test::HostDir() + "/pwhost";

// Runs pwhost with the arguments (its output dropped); the peak resident size in bytes, 0 when
// it failed.
long long PeakOf(const std::vector<std::string>& args) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kHost.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// A folder with a page of `bytes` bytes and a project that stores it as element "Page".
struct StoredPage {
  std::filesystem::path dir, page, project;
  long long addPeak = 0, listPeak = 0;

  explicit StoredPage(std::size_t bytes) {
    char name[] = "/tmp/pw-bench-page-XXXXXX";
    dir = ::mkdtemp(name);
    page = dir / "page.html";
    project = dir / "P.pwp";
    std::string text = "<html><body>";
    std::mt19937 random(7);
    const char* const words[] = {"<p class=\"a\">", "text ", "more ", "</p>", "<a href=\"x.html\">link</a> "};
    while (text.size() + 14 < bytes) text += words[random() % 5];
    text.resize(bytes - 14, ' ');
    text += "</body></html>";
    std::ofstream(page, std::ios::binary) << text;
    addPeak = PeakOf(
        {"checkpoint", "add", project.string(), "comparison", "Page", "--page", "Sys.Page", "--html", page.string()});
    listPeak = PeakOf({"checkpoint", "list", project.string()});
    std::filesystem::remove(project);
    std::filesystem::remove_all(dir / "WebTesting");
    std::filesystem::remove_all(dir / "Stores.pwStores");
  }
  ~StoredPage() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const StoredPage& Floor() {
  static const StoredPage floor(1024);
  return floor;
}

void BM_StoredPageFloor(benchmark::State& state) {
  long long add = 0, list = 0;
  for (auto _ : state) {
    StoredPage page(1024);
    add = page.addPeak;
    list = page.listPeak;
  }
  state.counters["add_peak_bytes"] = static_cast<double>(add);
  state.counters["list_peak_bytes"] = static_cast<double>(list);
  if (add == 0 || list == 0) state.SkipWithError("pwhost failed");
}
BENCHMARK(BM_StoredPageFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

void StoredPageRow(benchmark::State& state, bool list) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const long long floor = list ? Floor().listPeak : Floor().addPeak;
  long long peak = 0;
  for (auto _ : state) {
    StoredPage page(bytes);
    peak = list ? page.listPeak : page.addPeak;
  }
  if (peak == 0 || floor == 0) {
    state.SkipWithError("pwhost failed");
    return;
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["per_page_byte"] = static_cast<double>(peak - floor) / static_cast<double>(bytes);
}

void BM_StoredPageAdd(benchmark::State& state) { StoredPageRow(state, false); }
void BM_StoredPageList(benchmark::State& state) { StoredPageRow(state, true); }
BENCHMARK(BM_StoredPageAdd)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoredPageList)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The goals of this program's rows (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_COUNTER("BM_StoredPageAdd/16/iterations:1", "per_page_byte", 4);
PW_GOAL_COUNTER("BM_StoredPageAdd/64/iterations:1", "per_page_byte", 4);
PW_GOAL_COUNTER("BM_StoredPageList/16/iterations:1", "per_page_byte", 4);
PW_GOAL_COUNTER("BM_StoredPageList/64/iterations:1", "per_page_byte", 4);
