// Reading a file that a command was given, only when it is a regular file. The file is opened
// without waiting (O_NONBLOCK: a FIFO without a writer, or a device, never blocks the open) and
// checked on the open descriptor (fstat), so what was checked is what is read; a directory, a
// FIFO, a socket or a device is refused at once. A size limit is checked before memory is taken.
// The size the file gave is a hint: it is read to its end, so a file whose size says 0 but that
// has content (a /proc file) is read whole, and one that grew is read as far as it goes (up to
// the limit); one that got shorter than it was at the open (cut while it was read) is refused,
// "it changed while it was read", rather than read as what was left. A symbolic link loop is the
// system's "Too many levels of symbolic links".
// The settings files of the registry stand-in, every file a pwhost command is given to read (its
// action files, scripts, editor files, pictures, pages) and the checkpoints' data files are read
// through it.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pw {

// What() is the reason alone, without the file's name: "it is not a regular file" (also for
// a folder), "it is larger than N bytes", "it changed while it was read", or the system's message
// for a failed open or read.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// "it changed while it was read": the file got shorter than it was at the open.
class FileChangedError : public FileReadError {
 public:
  FileChangedError() : FileReadError("it changed while it was read") {}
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

// The pieces of those reads, for a reader that opened the file itself (the options storage reads
// into its parser's buffer). ReadUpTo reads until `room` bytes are there or the file ends: the
// count read. ReadRest appends what is left of the file to `bytes`, past `maxBytes` in all
// refused. CheckNotCutShort refuses a file that gave fewer bytes (`read`) than its size at the
// open (`sizeAtOpen`) and is shorter now; a file whose size says more than it holds and that kept
// its size (some /sys files) passes. All raise FileReadError.
std::size_t ReadUpTo(int fd, void* into, std::size_t room);
// Called by ReadUpTo before each piece it reads (a megabyte at most), with the descriptor and the
// bytes that call read so far: a test holds a reader between its pieces (to cut the file then).
// Nil (the default) calls nothing.
using TFilePieceHook = std::function<void(int fd, std::size_t readSoFar)>;
void SetFilePieceHook(TFilePieceHook hook);
void ReadRest(int fd, std::string& bytes, std::uintmax_t maxBytes = UINTMAX_MAX);
void CheckNotCutShort(int fd, std::uintmax_t sizeAtOpen, std::uintmax_t read);

}  // namespace pw
