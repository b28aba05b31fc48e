#include "driver/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/interrupt_cleanup.h"

namespace polyarc::detail {

namespace {

// Longest part of the target's name carried into the temporary file's name,
// in bytes, so that ".<name>.XXXXXX" stays within a file name's limit.
constexpr size_t kMaxTempStem = 200;

// The directory part of `path` ("." for none) and its last name.
void split_path(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.assign(1, '.');  // not = ".": GCC 12 at -O3 warns falsely (-Wrestrict)
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// The permission bits of the file at `target` when it is a regular file
// (it keeps them when replaced), else 0666 less the umask.
mode_t creation_mode(const std::string& target) {
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Opens the device, FIFO or socket at `path` for writing (a FIFO waits for
// its reader). The descriptor, or -1 with errno set.
int open_in_place(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  if (S_ISSOCK(st.st_mode)) {
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  int fd = -1;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Copies the bytes of the open file `from`, from its start, to `to`. 0, or
// the errno of the failure.
int copy_bytes(int from, int to) {
  char buffer[1 << 16];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

void sync_directory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the file itself is already on disk
  close(fd);
}

}  // namespace

std::string link_destination(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char text[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), text, sizeof text - 1);
    if (n <= 0) return at;
    const std::string link(text, static_cast<size_t>(n));
    std::string dir, name;
    split_path(at, dir, name);
    at = link[0] == '/' ? link : dir + "/" + link;
  }
  return path;
}

bool written_in_place(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

ReplacingFile::~ReplacingFile() {
  if (file != nullptr) std::fclose(file);
  if (!kept && !temp_name.empty()) unlink(temp_name.c_str());
  forget_on_interrupt(interrupt_slot);
}

int begin_replace(ReplacingFile& f, const std::string& target) {
  f.target = target;
  // A device reached through a link (/dev/stdout, say) may have no name of
  // its own to follow the link to: it is opened by the name given.
  f.in_place = written_in_place(target);
  f.destination = f.in_place ? target : link_destination(target);
  if (f.in_place) {
    // The bytes wait in a file of no name, which nothing has to remove.
    f.file = std::tmpfile();
    return f.file == nullptr ? errno : 0;
  }
  std::string dir, name;
  split_path(f.destination, dir, name);
  std::string temp = dir + "/." + name.substr(0, kMaxTempStem) + ".XXXXXX";
  int fd = -1;
  {
    const InterruptsHeld held;  // no interrupt between creating the file and listing it
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    f.temp_name = temp;
    f.interrupt_slot = remove_on_interrupt(temp.c_str());
  }
  if (fchmod(fd, creation_mode(f.destination)) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  f.file = fdopen(fd, "wb");
  if (f.file == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  return 0;
}

int complete_replace(ReplacingFile& f, long& size) {
  struct stat st {};
  const int fd = fileno(f.file);
  if (f.in_place) {
    if (std::fflush(f.file) != 0 || fstat(fd, &st) != 0) return errno;
    size = static_cast<long>(st.st_size);
    return 0;
  }
  if (std::fflush(f.file) != 0 || fsync(fd) != 0 || fstat(fd, &st) != 0) return errno;
  std::FILE* file = f.file;
  f.file = nullptr;
  if (std::fclose(file) != 0) return errno;
  size = static_cast<long>(st.st_size);
  return 0;
}

int commit_replace(ReplacingFile& f) {
  if (f.in_place) {
    const int fd = open_in_place(f.destination);
    if (fd < 0) return errno;
    int error = copy_bytes(fileno(f.file), fd);
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) return error;
    f.kept = true;
    std::fclose(f.file);
    f.file = nullptr;
    return 0;
  }
  if (std::rename(f.temp_name.c_str(), f.destination.c_str()) != 0) return errno;
  f.kept = true;
  forget_on_interrupt(f.interrupt_slot);
  f.interrupt_slot = -1;
  std::string dir, name;
  split_path(f.destination, dir, name);
  sync_directory(dir);
  return 0;
}

ReplaceStep finish_replace(ReplacingFile& f, long& size, int& error) {
  if ((error = complete_replace(f, size)) != 0) return ReplaceStep::write;
  if ((error = commit_replace(f)) != 0) return ReplaceStep::rename;
  return ReplaceStep::none;
}

std::string replace_file_with(const std::string& target, const std::string& bytes) {
  ReplacingFile f;
  if (int error = begin_replace(f, target); error != 0) return target + ": " + std::strerror(error);
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.file) != bytes.size())
    return target + ": " + std::strerror(errno);
  long size = 0;
  int error = 0;
  if (finish_replace(f, size, error) != ReplaceStep::none) return target + ": " + std::strerror(error);
  return "";
}

}  // namespace polyarc::detail
