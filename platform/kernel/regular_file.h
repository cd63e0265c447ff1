// Reading a file that a command was given, only when it is a regular file. The file is opened
// without waiting (O_NONBLOCK: a FIFO without a writer, or a device, never blocks the open) and
// checked on the open descriptor (fstat), so what was checked is what is read; a directory, a
// FIFO, a socket or a device is refused at once. A size limit is checked before memory is taken.
// The size the file gave is a hint: it is read to its end, so a file whose size says 0 but that
// has content (a /proc file) is read whole, and one that grew is read as far as it goes (up to
// the limit); one that got shorter than it was at the open (cut while it was read) is refused,
// "it changed while it was read", rather than read as what was left. A symbolic link loop is the
// system's "Too many levels of symbolic links". Every read stops at a limit (kMaxInputFileBytes
// unless the caller gives its own), so a file that never ends (a file of a FUSE volume, a /proc-like
// file whose size says 0) is refused once that much is read, and a read that finds no memory
// for what it read is refused with that reason: neither runs until memory runs out.
// The settings files of the registry stand-in, every file a pwhost command is given to read (its
// action files, scripts, editor files, pictures, pages, options files, project and item files)
// and the checkpoints' data files are read through it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// The most of a file that a command is given (a script, an action file, an editor text, an
// options, project or item file, a recording) is read to: 256 MB. A file that holds more, or never
// ends, is refused once this much is read: "it is larger than 268435456 bytes". (Pictures and
// pages have caps of their own.)
inline constexpr std::uintmax_t kMaxInputFileBytes = std::uintmax_t{256} << 20;

// The whole file, when it is a regular file of at most maxBytes bytes (UTF-8 name).
std::vector<std::uint8_t> ReadRegularFile(const std::string& path, std::uintmax_t maxBytes = kMaxInputFileBytes);
// The same, as text bytes.
std::string ReadRegularTextFile(const std::string& path, std::uintmax_t maxBytes = kMaxInputFileBytes);
// A UTF-8 text file (an action file, an input script): ReadRegularTextFile less the UTF-8 mark
// (EF BB BF) it may begin with, so that its first line reads from its first character.
std::string ReadRegularUtf8File(const std::string& path, std::uintmax_t maxBytes = kMaxInputFileBytes);
// The file `name` (one name, no "/") of the folder open as `folder`, not followed when it is a
// symbolic link (refused with the system's reason for that).
std::vector<std::uint8_t> ReadRegularFileAt(int folder, const std::string& name,
                                            std::uintmax_t maxBytes = kMaxInputFileBytes);

// The pieces of those reads, for a reader that opened the file itself (the options storage reads
// into its parser's buffer, the project's files are read with their snapshot). ReadUpTo reads
// until `room` bytes are there or the file ends: the count read. ReadRest appends what is left of
// the file to `bytes`, past `maxBytes` in all refused. CheckNotCutShort refuses a file that gave
// fewer bytes (`read`) than its size at the open (`sizeAtOpen`) and is shorter now; a file whose
// size says more than it holds and that kept its size (some /sys files) passes. CheckSizeLimit
// refuses a size past `maxBytes` before memory is taken for it. All raise FileReadError.
std::size_t ReadUpTo(int fd, void* into, std::size_t room);
// Called by ReadUpTo in place of each read of the system, with the descriptor and the room left:
// an answer is the count that read gave (the hook put the bytes there, or left what the room held),
// nothing lets the system's read run. Tests stand in for a file that never ends (a file of a FUSE
// volume whose size says 0). Nil (the default) calls nothing.
using TFileReadStandIn = std::function<std::optional<std::size_t>(int fd, void* into, std::size_t room)>;
void SetFileReadStandIn(TFileReadStandIn standIn);
// Called by ReadUpTo before each piece it reads (a megabyte at most), with the descriptor and the
// bytes that call read so far: a test holds a reader between its pieces (to cut the file then).
// Nil (the default) calls nothing.
using TFilePieceHook = std::function<void(int fd, std::size_t readSoFar)>;
void SetFilePieceHook(TFilePieceHook hook);
void ReadRest(int fd, std::string& bytes, std::uintmax_t maxBytes = kMaxInputFileBytes);
void CheckNotCutShort(int fd, std::uintmax_t sizeAtOpen, std::uintmax_t read);
void CheckSizeLimit(std::uintmax_t size, std::uintmax_t maxBytes = kMaxInputFileBytes);

}  // namespace pw
