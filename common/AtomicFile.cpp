#include "common/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "common/Error.h"

namespace kestrelo {
namespace {

std::string SystemReason() { return std::strerror(errno); }

// The file a name stands for: a symbolic link is followed to its target
// (which need not exist yet), so that writing replaces the target and keeps
// the link.
std::filesystem::path FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(p, ec);
    if (ec || st.type() != std::filesystem::file_type::symlink) return p;
    if (hops == 40) throw FileError(path.string(), "too many levels of symbolic links");
    const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) throw FileError(path.string(), "cannot follow the link: " + ec.message());
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path resolved = FollowLinks(path);
  const std::string target = resolved.string();
  const std::string shown = path.string();

  // Only a regular file is replaced: renaming over a device such as
  // /dev/full would put a plain file in its place.
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    throw FileError(shown, S_ISDIR(old.st_mode) ? "is a folder, not a file"
                                                : "is not a regular file");
  }

  // Created with 0666 so that the umask decides a new file's permissions, as
  // for any file a program creates.
  std::string tmpl;
  int fd = -1;
  std::random_device random;
  for (int attempt = 0; fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    tmpl = target + suffix;
    fd = open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100))
      throw FileError(shown, "cannot create a temporary file: " + SystemReason());
  }

  const auto fail = [&](const std::string& what) {
    const std::string reason = what + ": " + SystemReason();
    close(fd);
    unlink(tmpl.c_str());
    throw FileError(shown, reason);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // A file that is replaced keeps its permissions (and, where allowed, its owner).
  if (exists) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed for an ordinary user; the permissions still carry over.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) fail("cannot set permissions");
  }
  if (fsync(fd) != 0) fail("cannot flush");
  if (close(fd) != 0) {
    const std::string reason = "cannot close: " + SystemReason();
    unlink(tmpl.c_str());
    throw FileError(shown, reason);
  }
  if (std::rename(tmpl.c_str(), target.c_str()) != 0) {
    const std::string reason = "cannot replace: " + SystemReason();
    unlink(tmpl.c_str());
    throw FileError(shown, reason);
  }
}

bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  // Non-blocking only for the open: a FIFO would otherwise wait here for a
  // writer before it could be refused.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError(path.string(), "cannot open: " + SystemReason());
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const std::string reason = "cannot open: " + SystemReason();
    close(fd);
    throw FileError(path.string(), reason);
  }
  // A device (/dev/zero), a FIFO or a socket may never end.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw FileError(path.string(), S_ISDIR(st.st_mode) ? "is a folder, not a file"
                                                       : "is not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Read in large pieces: a sheet picture is a megabyte or more.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, off_t{1} << 26)));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string reason = "cannot read: " + SystemReason();
      close(fd);
      throw FileError(path.string(), reason);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

}  // namespace kestrelo
