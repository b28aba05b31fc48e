// A file written beside its target under a temporary name and renamed over
// the target only once it is complete and on disk: a failed write leaves an
// earlier file intact, and a symbolic link at the target is replaced, not
// followed.
#pragma once

#include <cstdio>
#include <string>

struct ReplacingFile {
  std::string target;      // the path the finished file will have
  std::string temp_name;   // the temporary file beside it, ".<name>.XXXXXX"
  std::FILE* file = nullptr;  // open for writing between begin and finish
  bool kept = false;       // set once the temporary file has become the target

  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();        // closes and removes the temporary file unless kept
};

// Creates the temporary file for `target`, with the permission bits of the
// regular file it will replace, or 0666 less the umask when there is none.
// Returns 0, or the errno of the failure; then nothing is left behind.
int begin_replace(ReplacingFile& f, const std::string& target);

// Where finish_replace failed.
enum class ReplaceStep { none, write, rename };

// Flushes, syncs and closes the temporary file without renaming it; `size`
// receives its size in bytes. 0, or the errno of the failure.
int complete_replace(ReplacingFile& f, long& size);

// Renames the completed temporary file over the target. 0, or the errno of
// the failure (the target then stays as it was).
int commit_replace(ReplacingFile& f);

// Flushes, syncs and closes the file and renames it over the target; `size`
// receives the file's size in bytes. On failure returns the step and sets
// `error` to its errno; the temporary file is then removed and the target
// untouched.
ReplaceStep finish_replace(ReplacingFile& f, long& size, int& error);

// Writes `bytes` to `target` through a ReplacingFile. Returns "" on success,
// else the reason ("<path>: <system's reason>").
std::string replace_file_with(const std::string& target, const std::string& bytes);
