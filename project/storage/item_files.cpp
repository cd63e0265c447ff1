/*
 * Reads item files and their metadata through POSIX calls and turns them into the answers the
 * project tree needs: format, change snapshot, kind of name, identity and data version. Content is
 * read only from regular files, checked on the open descriptor, while the questions about a name
 * use stat and so follow symbolic links. SnapshotsEqual compares the snapshots that
 * ReadFileSnapshot or ReadFileWithSnapshot took. Failures come back as values such as False, a
 * zero snapshot or 0xFFFFFFFF.
 */
#include "project/storage/item_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/files/crc32.h"
#include "platform/kernel/regular_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::project {

namespace {

// Owns one descriptor and closes it on every way out of a function, including exceptions. It
// accepts -1 for a failed open; copying is forbidden because two owners would close the same
// number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

int OpenRegularForReading(WideStringView fileName) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the check below
  // then refuses the pipe.
  int fd = ::open(WideToUtf8(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  // The type is checked on the descriptor, not the name, so the file checked is the file later
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::int64_t Nanoseconds(const struct statx_timestamp& t) {
  // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// "major" or "major.minor", digits only; nullopt otherwise.
std::optional<std::pair<std::int64_t, std::int64_t>> ParseVersion(WideStringView text) {
  std::int64_t parts[2] = {0, 0};
  int part = 0;
  bool digit = false;
  for (char16_t c : text) {
    if (c == u'.') {
      // Refuses a dot without a digit before it (".5") and a second dot ("1.2.3").
      if (!digit || part == 1) return std::nullopt;
      part = 1;
      digit = false;
    } else if (c >= u'0' && c <= u'9') {
      // Checked before the next digit is added, so a part never exceeds 1000000009 and cannot
      // overflow.
      if (parts[part] > 100000000) return std::nullopt;
      parts[part] = parts[part] * 10 + (c - u'0');
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // Catches empty text and a trailing dot, as in "4.".
  if (!digit) return std::nullopt;
  return std::make_pair(parts[0], parts[1]);
}

}  // namespace

bool IsProjectItemFileText(std::string_view tail) {
  return tail.find("<Prp name=\"signature\" type=\"S\" value=\"{") != std::string_view::npos &&
         tail.find("<Prp name=\"version\" type=\"S\" value=\"") != std::string_view::npos;
}

bool IsProjectItemFileFormat(WideStringView fileName) {
  Fd fd(OpenRegularForReading(fileName));
  if (fd.Get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return false;
  std::int64_t size = st.st_size;
  // A file of 1000 bytes is read from offset 820; one of 180 bytes or fewer from its start.
  off_t offset = size > kItemFileTailSize ? static_cast<off_t>(size - kItemFileTailSize) : 0;
  char buffer[kItemFileTailSize];
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so it is repeated until the buffer is full or the
  // file ends.
  while (got < sizeof buffer) {
    ssize_t n = ::pread(fd.Get(), buffer + got, sizeof buffer - got, offset + static_cast<off_t>(got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return IsProjectItemFileText(std::string_view(buffer, got));
}

std::uint32_t FileCRC32(WideStringView fileName) {
  Fd fd(OpenRegularForReading(fileName));
  if (fd.Get() < 0) return 0xFFFFFFFFu;
  ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint32_t crc = 0;
  Crc32Init(crc);
  // Blocks of 256 KiB, or one block a little larger than the file: a small item file costs no
  // large allocation (which the allocator would map and unmap for every file) and nothing is
  // cleared before it is read into.
  struct stat st {};
  // A file of 10000 bytes gets a buffer of 14096, so the first read comes up short and ends the
  // loop. One of 262144 bytes or more is read in full blocks.
  std::size_t size = 1 << 18;
  if (::fstat(fd.Get(), &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) < size)
    size = static_cast<std::size_t>(st.st_size) + 4096;
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  // No further than the limit of a file to read: one that never ends cannot be read.
  std::uintmax_t read = 0;
  try {
    for (;;) {
      const std::size_t n = ReadUpTo(fd.Get(), buffer.get(), size);
      if (n == 0) break;
      read += n;
      if (read > kMaxInputFileBytes) return 0xFFFFFFFFu;
      crc = Crc32Update(crc, buffer.get(), static_cast<std::int32_t>(n));
      if (n < size) break;
    }
  } catch (const FileReadError&) {
    return 0xFFFFFFFFu;
  }
  return ~crc;
}

TFileSnapshot ReadFileSnapshot(WideStringView fileName) {
  TFileSnapshot snapshot;
  struct statx sx {};
  std::string name = WideToUtf8(fileName);
  // STATX_BTIME is only a request: the mask in the answer tells whether the file system supplied a
  // birth time, and without it creationTime stays 0.
  if (name.empty() || ::statx(AT_FDCWD, name.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode))
    return snapshot;
  if (sx.stx_mask & STATX_BTIME) snapshot.creationTime = Nanoseconds(sx.stx_btime);
  snapshot.accessTime = Nanoseconds(sx.stx_atime);
  snapshot.writeTime = Nanoseconds(sx.stx_mtime);
  snapshot.sizeHigh = static_cast<std::uint32_t>(sx.stx_size >> 32);
  snapshot.sizeLow = static_cast<std::uint32_t>(sx.stx_size & 0xFFFFFFFFu);
  // This opens the file again by name after the statx above. Where times, size and CRC must belong
  // to the same bytes, ReadFileWithSnapshot is the one to use.
  snapshot.crc = FileCRC32(fileName);
  return snapshot;
}

bool ReadFileWithSnapshot(WideStringView fileName, std::string& bytes, TFileSnapshot& snapshot, std::string* failure) {
  // One statx on the open file tells both that it is a regular file and its snapshot fields.
  Fd fd(::open(WideToUtf8(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return false;
  struct statx sx {};
  if (::statx(fd.Get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_TYPE) ||
      !S_ISREG(sx.stx_mode))
    return false;
  // The size it gave and a byte more: a file that holds no more ends within the first read; one
  // that grew while it was read (or whose size says 0) is read on to its end, no further than the
  // limit of a file to read (one that never ends cannot be read: the reader of the file's data
  // then says why).
  std::string content;
  try {
    CheckSizeLimit(sx.stx_size);
    content.resize(static_cast<std::size_t>(sx.stx_size) + 1);
    content.resize(ReadUpTo(fd.Get(), content.data(), content.size()));
    // More bytes than statx reported means the spare byte was filled, so the file may go on. For a
    // reported size of 100 the first read asks for 101, and only a full 101 leads to ReadRest.
    if (content.size() > sx.stx_size) ReadRest(fd.Get(), content);
  } catch (const FileReadError& e) {
    if (failure) *failure = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    if (failure) *failure = "there is not enough memory to read it";
    return false;
  }
  TFileSnapshot result;
  if (sx.stx_mask & STATX_BTIME) result.creationTime = Nanoseconds(sx.stx_btime);
  result.accessTime = Nanoseconds(sx.stx_atime);
  result.writeTime = Nanoseconds(sx.stx_mtime);
  // The size is that of the bytes read, not the one statx gave, which may be out of date if the
  // file changed meanwhile.
  const std::uint64_t size = content.size();
  result.sizeHigh = static_cast<std::uint32_t>(size >> 32);
  result.sizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
  std::uint32_t crc = 0;
  Crc32Init(crc);
  // Crc32Update takes a 32-bit signed length, so the content is fed in pieces of at most 1 GiB:
  // 2.5 GiB takes three calls.
  for (std::size_t at = 0; at < content.size(); at += 1 << 30) {
    const std::size_t n = std::min<std::size_t>(content.size() - at, 1 << 30);
    crc = Crc32Update(crc, content.data() + at, static_cast<std::int32_t>(n));
  }
  result.crc = ~crc;
  // The outputs are set only here, after everything that can fail, so a False answer leaves them
  // as they were.
  bytes = std::move(content);
  snapshot = result;
  return true;
}

bool SnapshotsEqual(const TFileSnapshot& a, const TFileSnapshot& b) {
  if (a.crc != b.crc) return false;
  // A non-zero CRC decides alone, so a file that was merely touched still counts as unchanged.
  if (a.crc != 0) return true;
  return a.creationTime == b.creationTime && a.writeTime == b.writeTime && a.sizeHigh == b.sizeHigh &&
         a.sizeLow == b.sizeLow;
}

bool FileExistsName(WideStringView fileName) { return KindOfName(fileName) == TNameKind::File; }

WideString FolderInPlaceText(WideStringView fileName) {
  return WideFormat(u"The '%s' file is a folder, not a file.", {fileName});
}

bool IsFolderName(WideStringView fileName) { return KindOfName(fileName) == TNameKind::Folder; }

TNameKind KindOfName(WideStringView fileName) {
  if (fileName.empty()) return TNameKind::Missing;
  struct stat st {};
  // Failures other than a link loop, such as a denied folder, also count as Missing.
  if (::stat(WideToUtf8(fileName).c_str(), &st) != 0) return errno == ELOOP ? TNameKind::Unusable : TNameKind::Missing;
  // File covers whatever is not a folder, devices and pipes included, though the reading functions
  // accept regular files only.
  return S_ISDIR(st.st_mode) ? TNameKind::Folder : TNameKind::File;
}

WideString UnusableNameText(WideStringView fileName) {
  return WideFormat(u"Cannot open the '%s' file: %s.", {fileName, SysErrorMessage(static_cast<DWORD>(ELOOP))});
}

bool IsFileReadOnlyName(WideStringView fileName) {
  if (fileName.empty()) return false;
  struct stat st {};
  if (::stat(WideToUtf8(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Looks at the mode bits alone, not at whether this process may write.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool SameFileName(WideStringView a, WideStringView b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  // stat follows links, so a symbolic link and its target, or two hard links, are the same file.
  if (::stat(WideToUtf8(a).c_str(), &sa) != 0 || ::stat(WideToUtf8(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

WideString FileExtension(WideStringView fileName) {
  std::size_t slash = fileName.rfind(u'/');
  std::size_t dot = fileName.rfind(u'.');
  // A dot inside a folder name does not count: "a.b/c" has no extension, while "a/b.tar.gz" gives
  // ".gz".
  if (dot == WideStringView::npos || (slash != WideStringView::npos && dot < slash)) return {};
  return WideString(fileName.substr(dot));
}

WideString FileBaseName(WideStringView fileName) {
  std::size_t slash = fileName.rfind(u'/');
  WideStringView name = slash == WideStringView::npos ? fileName : fileName.substr(slash + 1);
  // Only the last extension goes: "a/b.tar.gz" gives "b.tar", and ".cfg" gives an empty name.
  std::size_t dot = name.rfind(u'.');
  return WideString(dot == WideStringView::npos ? name : name.substr(0, dot));
}

std::int32_t CheckVersionText(WideStringView stored, WideStringView current) {
  if (stored.empty()) return kVersionUnknown;
  // Equal text passes before any parsing, even when it is not a number.
  if (SameTextIgnoringCase(stored, current)) return kVersionOk;
  auto s = ParseVersion(stored);
  auto c = ParseVersion(current);
  if (!s || !c) return kVersionUnknown;
  // Numbers are compared, not text: "5.02" equals "5.2", and "4.10" is newer than "4.9".
  if (*s == *c) return kVersionOk;
  if (*s > *c) return kVersionNewer;
  // With "5.2" as current version, "4.0" passes, but "4.1", "3.0" and a bare "4" do not.
  if (s->first >= 4 && s->second == 0 && stored.find(u'.') != WideStringView::npos) return kVersionOk;
  return kVersionUnknown;
}

}  // namespace pw::project
