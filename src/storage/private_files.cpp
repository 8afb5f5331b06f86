#include "storage/private_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "storage/storage_error.h"

namespace corvalt {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// Creates a new file with a fresh name in `dir`. The name does not end in
// ".json", so a listing never picks up a half-written file, and it stays short
// whatever the target's name. Created 0600: nobody else may read it even for
// the moment before its mode is settled. Returns the descriptor, or -1 with
// errno set.
constexpr std::string_view TEMP_PREFIX = ".corvalt-tmp-";

int create_temp_file(const fs::path& dir, std::string& name_out) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = std::string(TEMP_PREFIX) + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1)) + "-" +
                             std::to_string(static_cast<unsigned long long>(now) % 1000000);
    const std::string full = (dir / name).string();
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      name_out = full;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void create_private_directories(const fs::path& dir, const fs::path& for_path) {
  if (dir.empty()) return;
  const fs::path& reported = for_path.empty() ? dir : for_path;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    // Something else holds the name: a file where a directory belongs.
    throw StorageError(reported,
                       "cannot create directory " + dir.string() + ": " + errno_text(ENOTDIR));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir)
    create_private_directories(dir.parent_path(), for_path);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    if (err == EEXIST) err = ENOTDIR;
    throw StorageError(reported,
                       "cannot create directory " + dir.string() + ": " + errno_text(err));
  }
  // The umask may have taken the owner's own bits.
  ::chmod(dir.c_str(), 0700);
}

std::vector<fs::path> tighten_private_directories(const std::vector<fs::path>& dirs) {
  std::vector<fs::path> tightened;
  for (const auto& d : dirs) {
    struct stat st {};
    // Only the user's own directories: through a link to one is fine (a
    // dotfiles manager's), anything owned by someone else is not ours to change.
    if (::stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) == 0)
      continue;
    if (::chmod(d.c_str(), (st.st_mode & 07700) | 0700) == 0) tightened.push_back(d);
  }
  return tightened;
}

fs::path write_target(const fs::path& path) {
  // The kernel's own limit on links followed in one lookup.
  constexpr int MAX_LINKS = 40;
  fs::path p = path;
  for (int hops = 0; hops <= MAX_LINKS; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) throw StorageError(path, "cannot read the link " + p.string() + ": " + ec.message());
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  throw StorageError(path, errno_text(ELOOP));
}

namespace {

// Whether the process that named a temporary file (its pid follows the
// prefix) has gone: then nobody will finish or rename the file. A pid this
// system does not run may still be a writer on another machine that shares
// the home directory, so the caller also asks for a file that has not grown
// for a while.
bool writer_gone(const std::string& name) {
  const std::string rest = name.substr(TEMP_PREFIX.size());
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos) return false;
  long pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 1'000'000'000) return false;
    pid = pid * 10 + (rest[i] - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int remove_stale_temp_files(const fs::path& dir, std::chrono::seconds min_age,
                            std::chrono::seconds orphan_age) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  const auto now = std::chrono::system_clock::now();
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(TEMP_PREFIX, 0) != 0) continue;
    struct stat st {};
    // Only plain files of ours: never a link, never a directory.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto written = std::chrono::system_clock::from_time_t(st.st_mtime);
    const bool stale =
        written <= now - min_age || (written <= now - orphan_age && writer_gone(name));
    if (stale && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

void write_file_atomically(const fs::path& path, const std::string& content) {
  write_file_atomically(path, [&](const ContentSink& write) { write(content); });
}

void write_file_atomically(const fs::path& path,
                           const std::function<void(const ContentSink&)>& produce) {
  // Through a link, the file it leads to is replaced: renaming over the link
  // itself would cut it, and its target would never be written again.
  const fs::path target = write_target(path);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  create_private_directories(dir, path);

  std::string tmp;
  const int fd = create_temp_file(dir, tmp);
  if (fd < 0) throw StorageError(path, "cannot create temporary file: " + errno_text(errno));

  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw StorageError(path, what + ": " + errno_text(err));
  };

  // Files are private (macros hold whatever was typed, passwords included),
  // whatever the umask. A file reached through a link is the user's own
  // arrangement and keeps the mode it has.
  mode_t mode = 0600;
  struct stat st {};
  if (target != path && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  if (::fchmod(fd, mode) != 0) fail("cannot set permissions", errno);

  const ContentSink write = [&](std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  };
  try {
    produce(write);
  } catch (const StorageError&) {
    throw;  // the writer's own failure: already cleaned up
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  if (::fsync(fd) != 0) fail("cannot flush to disk", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw StorageError(path, "cannot write: " + errno_text(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw StorageError(path, "cannot replace the file: " + errno_text(err));
  }
  // Make the rename itself durable; the data is already safe, so this is
  // best effort.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir)
    return fs::path(result->pw_dir);
  // No home directory at all: paths are then relative to the working directory.
  return fs::path();
}

}  // namespace corvalt
