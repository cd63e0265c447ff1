// Every row of every benchmark program runs guarded: an exception that leaves a row, from its
// set-up or from its measured loop, ends that row as a row that reports its own error ends
// (State::SkipWithError, with "it threw: " and the exception's text), and the program goes on to
// its next row. Left to the library, such an exception leaves through the library's runner and
// ends the program (std::terminate, SIGABRT) with the rows after it not run.
//
// The library runs each row through the object registered for it, and every registration
// (BENCHMARK, BENCHMARK_TEMPLATE, benchmark::RegisterBenchmark, a first-run row) goes through
// benchmark::internal::RegisterBenchmarkInternal. The linker hands each program's calls of it to
// the function below instead (its --wrap option, set on pwbenchmain in bench/CMakeLists.txt),
// which registers in the row's place a row of the same name that runs it inside a try.
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

namespace pw::bench {
namespace {

using TRow = benchmark::internal::Benchmark;

// The name a row was made with. The library keeps it private and gives no reader for it, so it is
// read through a pointer to the member, taken where access is not checked: in an explicit
// instantiation.
using TRowName = std::string TRow::*;
TRowName RowNameMember();
template <TRowName Member>
struct TRowNameOf {
  friend TRowName RowNameMember() { return Member; }
};
template struct TRowNameOf<&TRow::name_>;

class TGuardedRow final : public TRow {
 public:
  explicit TGuardedRow(TRow* row) : TRow((row->*RowNameMember()).c_str()), row_(row) {}

  void Run(benchmark::State& state) override {
    try {
      row_->Run(state);
    } catch (const std::exception& e) {
      Fail(state, e.what());
    } catch (...) {
      Fail(state, "an exception that is no std::exception");
    }
  }

 private:
  // A row that reported its own error before it threw keeps that error.
  static void Fail(benchmark::State& state, const char* what) {
    if (!state.error_occurred()) state.SkipWithError(("it threw: " + std::string(what)).c_str());
  }

  std::unique_ptr<TRow> row_;
};

}  // namespace
}  // namespace pw::bench

// The library's registration, and the guard the linker puts in its place.
extern "C" benchmark::internal::Benchmark* __real__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(
    benchmark::internal::Benchmark* row);

extern "C" benchmark::internal::Benchmark* __wrap__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(
    benchmark::internal::Benchmark* row) {
  return __real__ZN9benchmark8internal25RegisterBenchmarkInternalEPNS0_9BenchmarkE(new pw::bench::TGuardedRow(row));
}
