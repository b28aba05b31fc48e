// A file written beside its target under a temporary name and renamed over
// the target only once it is complete and on disk: a failed write leaves an
// earlier file intact. A symbolic link at the target is followed: the file
// it leads to is the one replaced, in its own folder, and the link stays.
// A target that is a device, a FIFO or a socket is not replaced but
// written into: the bytes wait in an unnamed temporary file until the
// commit, and are then copied into it.
#pragma once

#include <cstdio>
#include <string>

namespace polyarc::detail {

struct ReplacingFile {
  std::string target;       // the path as given, which messages name
  std::string destination;  // the file written: the target with its symbolic links followed
  std::string temp_name;    // the temporary file beside it, ".<name>.XXXXXX"; empty when written into
  std::FILE* file = nullptr;  // open for writing between begin and finish (till the commit when written into)
  bool in_place = false;    // the destination is a device, FIFO or socket: written into, never replaced
  bool kept = false;        // set once the temporary file has become the target (or been copied into it)
  int interrupt_slot = -1;  // the temporary file's place on the list removed by an interrupt

  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();         // closes and removes the temporary file unless kept
};

// `path` with its symbolic links followed to the last one, which need not
// lead anywhere that exists. `path` itself when it is no link (or when the
// links go round in a loop, which the write then reports).
std::string link_destination(const std::string& path);

// Whether `path`, links followed, is an existing file other than a regular
// file or a folder: a device, a FIFO or a socket, which is written into.
bool written_in_place(const std::string& path);

// Creates the temporary file for `target`, with the permission bits of the
// regular file it will replace, or 0666 less the umask when there is none.
// Returns 0, or the errno of the failure; then nothing is left behind.
int begin_replace(ReplacingFile& f, const std::string& target);

// Where finish_replace failed.
enum class ReplaceStep { none, write, rename };

// Flushes and syncs the temporary file, and closes it unless its bytes
// wait to be written into the target; `size` receives its size in bytes.
// 0, or the errno of the failure.
int complete_replace(ReplacingFile& f, long& size);

// Renames the completed temporary file over the target, or writes its bytes
// into a target that is written into. 0, or the errno of the failure (a
// renamed target then stays as it was).
int commit_replace(ReplacingFile& f);

// Flushes, syncs and closes the file and renames it over the target; `size`
// receives the file's size in bytes. On failure returns the step and sets
// `error` to its errno; the temporary file is then removed and the target
// untouched.
ReplaceStep finish_replace(ReplacingFile& f, long& size, int& error);

// Writes `bytes` to `target` through a ReplacingFile. Returns "" on success,
// else the reason ("<path>: <system's reason>").
std::string replace_file_with(const std::string& target, const std::string& bytes);

}  // namespace polyarc::detail
