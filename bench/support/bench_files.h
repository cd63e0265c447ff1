// The files a benchmark program writes for its rows (pages, texts) live in a folder of its own
// process, made once below the temporary folder and removed with everything in it when the
// program ends: two programs, or two runs of one, that run at once never write, read or remove
// each other's files.
#pragma once

#include <filesystem>
#include <string_view>

namespace pw::bench {

// The path of `name` in this process's folder (made at the first call; the folder throws a
// std::filesystem::filesystem_error when it cannot be made).
std::filesystem::path BenchFile(std::string_view name);

}  // namespace pw::bench
