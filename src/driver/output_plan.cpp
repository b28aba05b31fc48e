#include "driver/output_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

FileIdentity identify(const std::string& path, bool follow_link) {
  FileIdentity id;
  struct stat st {};
  if ((follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  id.resolved = ec ? fs::absolute(path, ec).lexically_normal().string() : resolved.string();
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
    const FileIdentity id = identify(o.path, false);
    if (same_file(id, input) || same_file(id, input_link))
      return "polyarc: " + named(o) + " would overwrite the input picture " + picture;
    for (size_t k = 0; k < ids.size(); ++k)
      if (same_file(id, ids[k])) return "polyarc: " + named(outputs[k]) + " and " + named(o) + " name the same file";
    ids.push_back(id);
  }
  return "";
}

std::string unwritable_output(const std::vector<OutputRequest>& outputs) {
  for (const OutputRequest& o : outputs) {
    const std::string folder = folder_of(o.path);
    const std::string head = "polyarc: cannot write " + o.path + ": ";
    struct stat st {};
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
  // A second name for every file about to be replaced, so that it can be
  // put back. Where the file system has no hard links, that file cannot.
  struct Earlier {
    bool existed = false;
    std::string keep;  // its second name; empty when there is none
  };
  const size_t n = staged.files.size();
  std::vector<Earlier> earlier(n);
  for (size_t i = 0; i < n; ++i) {
    const ReplacingFile& f = *staged.files[i];
    struct stat st {};
    if (lstat(f.target.c_str(), &st) != 0) continue;
    earlier[i].existed = true;
    const std::string keep = f.temp_name + ".old";
    if (linkat(AT_FDCWD, f.target.c_str(), AT_FDCWD, keep.c_str(), 0) == 0) earlier[i].keep = keep;
  }
  std::string failure;
  size_t done = 0;
  for (; done < n; ++done) {
    if (const int error = commit_replace(*staged.files[done]); error != 0) {
      failure = staged.files[done]->target + ": " + std::strerror(error);
      break;
    }
  }
  if (!failure.empty()) {
    for (size_t i = 0; i < done; ++i) {
      const std::string& target = staged.files[i]->target;
      if (!earlier[i].keep.empty()) {
        if (std::rename(earlier[i].keep.c_str(), target.c_str()) == 0) earlier[i].keep.clear();
      } else if (!earlier[i].existed) {
        unlink(target.c_str());
      }
    }
  }
  for (const Earlier& e : earlier)
    if (!e.keep.empty()) unlink(e.keep.c_str());
  return failure;
}
