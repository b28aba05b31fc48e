// The files a run writes: checked before the work starts, then written under
// temporary names and put in place together, so that a run either writes
// every file it was asked for or leaves every existing file as it was.
// Devices, FIFOs and sockets are written into instead, so the promise
// holds for regular files only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/replacing_file.h"

namespace polyarc::detail {

// One file the command line asks for.
struct OutputRequest {
  std::string label;  // how the message names it: "the output picture", "--svg", ...
  std::string path;
};

// The picture first, then the SVG, DXF and G-code files and the curve that
// are asked for.
std::vector<OutputRequest> requested_outputs(const CommandLine& cl);

// "" when every output names a file of its own that is not the input
// picture, else the refusal line (without newline). Two paths name the same
// file when both exist and have the same device and inode (an output is
// taken as the file it writes, its symbolic links followed; the picture
// both as the link and as the file it leads to), or when neither exists
// and both resolve to the same path.
std::string output_collision(const std::vector<OutputRequest>& outputs, const std::string& picture);

// "" when every output can be created as far as a cheap look tells (the
// folder of the file it writes exists, is a folder and may be written to,
// and the output is not a folder itself; a device, FIFO or socket may be
// written to), else the line saying why the first that cannot be written
// cannot (without newline).
std::string unwritable_output(const std::vector<OutputRequest>& outputs);

// Completed temporary files waiting to be put in place; whatever is not
// committed is removed with them.
struct StagedOutputs {
  std::vector<std::unique_ptr<ReplacingFile>> files;
};

// A new temporary file for `target`, begun by the caller.
ReplacingFile& add_staged(StagedOutputs& staged);

// Writes `bytes` to a completed temporary file for `target`. "" on
// success, else the reason ("<path>: <system's reason>").
std::string stage_bytes(StagedOutputs& staged, const std::string& target, const std::string& bytes);

// Puts every staged file in place: first the bytes for devices, FIFOs and
// sockets are written into them, then the other files are renamed over
// their targets, in order, holding an advisory lock on their folders (so
// that two runs writing the same names leave one run's whole set) and
// holding back interrupts. When one rename fails, the targets already
// replaced get their earlier file back (or are removed when there was
// none) and the reason is returned ("<path>: <system's reason>"); "" on
// success. What a device was given stays given.
std::string commit_outputs(StagedOutputs& staged);

}  // namespace polyarc::detail
