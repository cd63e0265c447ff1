// Reading a file that a command was given, only when it is a regular file. The file is opened
// without waiting (O_NONBLOCK: a FIFO without a writer, or a device, never blocks the open) and
// checked on the open descriptor (fstat), so what was checked is what is read; a directory, a
// FIFO, a socket or a device is refused at once. A size limit is checked before memory is taken.
// The settings files of the registry stand-in, every file a pwhost command is given to read (its
// action files, scripts, editor files, pictures, pages) and the checkpoints' data files are read
// through it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pw {

// What() is the reason alone, without the file's name: "it is not a regular file" (also for
// a folder), "it is larger than N bytes", or the system's message for a failed open or read.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file, when it is a regular file of at most maxBytes bytes (UTF-8 name).
std::vector<std::uint8_t> ReadRegularFile(const std::string& path, std::uintmax_t maxBytes = UINTMAX_MAX);
// The same, as text bytes.
std::string ReadRegularTextFile(const std::string& path, std::uintmax_t maxBytes = UINTMAX_MAX);
// A UTF-8 text file (an action file, an input script): ReadRegularTextFile less the UTF-8 mark
// (EF BB BF) it may begin with, so that its first line reads from its first character.
std::string ReadRegularUtf8File(const std::string& path, std::uintmax_t maxBytes = UINTMAX_MAX);
// The file `name` (one name, no "/") of the folder open as `folder`, not followed when it is a
// symbolic link (refused with the system's reason for that).
std::vector<std::uint8_t> ReadRegularFileAt(int folder, const std::string& name, std::uintmax_t maxBytes = UINTMAX_MAX);

}  // namespace pw
