#include "driver/output_plan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "driver/interrupt_cleanup.h"

namespace polyarc::detail {

namespace {

namespace fs = std::filesystem;

// What a path names: the device and inode of an existing file, or the
// path resolved through the folders that exist.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;  // when it does not exist
};

// An output is identified as the file it will write, its links followed
// (a link that leads nowhere as the path it leads to).
FileIdentity identify(const std::string& path, bool follow_link) {
  FileIdentity id;
  struct stat st {};
  if ((follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  const std::string leads_to = follow_link ? link_destination(path) : path;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(leads_to, ec), ec);
  id.resolved = ec ? fs::absolute(leads_to, ec).lexically_normal().string() : resolved.string();
  return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

std::string named(const OutputRequest& o) { return o.label + " " + o.path; }

// The folder part of `path` ("." for none).
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Advisory locks (flock) on the folders the files are put in, taken in
// the order of their device and inode so that two runs cannot wait for
// each other; released when the value ends.
struct FolderLocks {
  std::vector<int> fds;
  FolderLocks() = default;
  FolderLocks(FolderLocks&& other) noexcept : fds(std::move(other.fds)) { other.fds.clear(); }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;
  ~FolderLocks() {
    for (int fd : fds) close(fd);  // closing releases the lock
  }
};

FolderLocks lock_folders(const std::vector<ReplacingFile*>& files) {
  struct Folder {
    dev_t device;
    ino_t inode;
    std::string path;
  };
  std::vector<Folder> folders;
  for (const ReplacingFile* f : files) {
    const std::string path = folder_of(f->destination);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;  // the rename reports it
    folders.push_back({st.st_dev, st.st_ino, path});
  }
  std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  FolderLocks locks;
  for (size_t k = 0; k < folders.size(); ++k) {
    if (k > 0 && folders[k].device == folders[k - 1].device && folders[k].inode == folders[k - 1].inode) continue;
    const int fd = open(folders[k].path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // a folder that cannot be opened is not locked; the renames go on
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    locks.fds.push_back(fd);
  }
  return locks;
}

}  // namespace

std::vector<OutputRequest> requested_outputs(const CommandLine& cl) {
  std::vector<OutputRequest> outputs = {{"the output picture", cl.output}};
  if (!cl.svg.empty()) outputs.push_back({"--svg", cl.svg});
  if (!cl.dxf.empty()) outputs.push_back({"--dxf", cl.dxf});
  if (!cl.gcode.empty()) outputs.push_back({"--gcode", cl.gcode});
  if (!cl.curve.empty()) outputs.push_back({"--curve", cl.curve});
  return outputs;
}

std::string output_collision(const std::vector<OutputRequest>& outputs, const std::string& picture) {
  const FileIdentity input = identify(picture, true), input_link = identify(picture, false);
  std::vector<FileIdentity> ids;
  for (const OutputRequest& o : outputs) {
    const FileIdentity id = identify(o.path, true);
    if (same_file(id, input) || same_file(id, input_link) || same_file(identify(o.path, false), input_link))
      return "polyarc: " + named(o) + " would overwrite the input picture " + picture;
    for (size_t k = 0; k < ids.size(); ++k)
      if (same_file(id, ids[k])) return "polyarc: " + named(outputs[k]) + " and " + named(o) + " name the same file";
    ids.push_back(id);
  }
  return "";
}

std::string unwritable_output(const std::vector<OutputRequest>& outputs) {
  for (const OutputRequest& o : outputs) {
    const std::string head = "polyarc: cannot write " + o.path + ": ";
    struct stat st {};
    if (written_in_place(o.path)) {  // a device, FIFO or socket: written into, not replaced
      if (access(o.path.c_str(), W_OK) != 0) return head + std::strerror(errno);
      continue;
    }
    const std::string folder = folder_of(link_destination(o.path));
    if (stat(folder.c_str(), &st) != 0) return head + "the folder " + folder + " does not exist";
    if (!S_ISDIR(st.st_mode)) return head + folder + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
      return head + "the folder " + folder + " cannot be written to (" + std::strerror(errno) + ")";
    if (o.path.back() == '/' || (stat(o.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return head + "it is a folder";
  }
  return "";
}

ReplacingFile& add_staged(StagedOutputs& staged) {
  staged.files.push_back(std::make_unique<ReplacingFile>());
  return *staged.files.back();
}

std::string stage_bytes(StagedOutputs& staged, const std::string& target, const std::string& bytes) {
  ReplacingFile& f = add_staged(staged);
  int error = begin_replace(f, target);
  if (error == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f.file) != bytes.size()) error = errno;
  long size = 0;
  if (error == 0) error = complete_replace(f, size);
  return error == 0 ? "" : target + ": " + std::strerror(error);
}

std::string commit_outputs(StagedOutputs& staged) {
  // Devices, FIFOs and sockets first: what they are given cannot be taken
  // back, so they get it only while no file has been replaced yet.
  std::vector<ReplacingFile*> renamed;
  for (const std::unique_ptr<ReplacingFile>& f : staged.files) {
    if (!f->in_place) {
      renamed.push_back(f.get());
    } else if (const int error = commit_replace(*f); error != 0) {
      return f->target + ": " + std::strerror(error);
    }
  }
  // Another run putting files of the same names in place waits for this
  // one to finish, and an interrupt waits for the whole set to be in place
  // (or put back).
  const FolderLocks locks = lock_folders(renamed);
  const InterruptsHeld held;

  // A second name for every file about to be replaced, so that it can be
  // put back. Where the file system has no hard links, that file cannot.
  struct Earlier {
    bool existed = false;
    std::string keep;  // its second name; empty when there is none
  };
  const size_t n = renamed.size();
  std::vector<Earlier> earlier(n);
  for (size_t i = 0; i < n; ++i) {
    const ReplacingFile& f = *renamed[i];
    struct stat st {};
    if (lstat(f.destination.c_str(), &st) != 0) continue;
    earlier[i].existed = true;
    const std::string keep = f.temp_name + ".old";
    if (linkat(AT_FDCWD, f.destination.c_str(), AT_FDCWD, keep.c_str(), 0) == 0) earlier[i].keep = keep;
  }
  std::string failure;
  size_t done = 0;
  for (; done < n; ++done) {
    if (const int error = commit_replace(*renamed[done]); error != 0) {
      failure = renamed[done]->target + ": " + std::strerror(error);
      break;
    }
  }
  if (!failure.empty()) {
    for (size_t i = 0; i < done; ++i) {
      const std::string& destination = renamed[i]->destination;
      if (!earlier[i].keep.empty()) {
        if (std::rename(earlier[i].keep.c_str(), destination.c_str()) == 0) earlier[i].keep.clear();
      } else if (!earlier[i].existed) {
        unlink(destination.c_str());
      }
    }
  }
  for (const Earlier& e : earlier)
    if (!e.keep.empty()) unlink(e.keep.c_str());
  return failure;
}

}  // namespace polyarc::detail
