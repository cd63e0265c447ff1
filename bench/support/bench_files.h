// The files a benchmark program writes for its rows (pages, texts) live in a folder of its own
// process, made once below the temporary folder and removed with everything in it when the
// program ends, however it ends: at its normal end (main returned, std::exit) by the program
// itself, on every other road (a signal, an abort, a crash) by a small process of its own that
// waits for the program's end. Two programs, or two runs of one, that run at once never write,
// read or remove each other's files.
#pragma once

#include <filesystem>
#include <string_view>

namespace pw::bench {

// The path of `name` in this process's folder (made at the first call; the folder throws a
// std::filesystem::filesystem_error when it cannot be made).
std::filesystem::path BenchFile(std::string_view name);

}  // namespace pw::bench
