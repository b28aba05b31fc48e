#include "imaging/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void sync_directory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the file itself is already on disk
  close(fd);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  if (file != nullptr) std::fclose(file);
  if (!kept && !temp_name.empty()) unlink(temp_name.c_str());
}

int begin_replace(ReplacingFile& f, const std::string& target) {
  std::string dir, name;
  split_path(target, dir, name);
  f.target = target;
  std::string temp = dir + "/." + name.substr(0, kMaxTempStem) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  f.temp_name = temp;
  if (fchmod(fd, creation_mode(target)) != 0) {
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
  if (std::fflush(f.file) != 0 || fsync(fd) != 0 || fstat(fd, &st) != 0) return errno;
  std::FILE* file = f.file;
  f.file = nullptr;
  if (std::fclose(file) != 0) return errno;
  size = static_cast<long>(st.st_size);
  return 0;
}

int commit_replace(ReplacingFile& f) {
  if (std::rename(f.temp_name.c_str(), f.target.c_str()) != 0) return errno;
  f.kept = true;
  std::string dir, name;
  split_path(f.target, dir, name);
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
