#include "bench/support/bench_files.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace pw::bench {
namespace {

// The process's folder, removed when the program ends.
struct TProcessFolder {
  std::filesystem::path path;
  TProcessFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pwbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::filesystem::filesystem_error("cannot make the benchmark's folder", pattern,
                                              std::error_code(errno, std::generic_category()));
    path = pattern;
  }
  ~TProcessFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::filesystem::path BenchFile(std::string_view name) {
  static const TProcessFolder folder;
  return folder.path / name;
}

}  // namespace pw::bench
