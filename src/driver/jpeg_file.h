// Writing a picture as a JPEG file. The file is encoded into a temporary
// file beside the target and renamed over it only once it is complete and
// on disk, so a failed write leaves an earlier file untouched (see
// driver/replacing_file.h for links, devices and FIFOs).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "driver/replacing_file.h"
#include "imaging/image.h"
#include "picture_files/picture_files.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// Writes `image` as a JPEG file at `path` (quality 75), replacing any
// earlier file only once the new one is complete. Prints the three size
// lines on `out`. Returns 1 after writing, 0 when the file cannot be
// written (messages on `err`; an earlier file at `path` stays intact).
// The image is released unless `retain` is 1.
int write_Image(ImagePtr image, const std::string& path, int retain, int setup,
                ImageFormat format, int verbose, std::ostream& out, std::ostream& err);

// write_Image of a picture of rows x cols pixels of `bands` samples (1 or 3)
// that `source` hands over row by row, top row first, so that the picture
// need not exist as a whole. Same file, messages and result.
int write_jpeg_rows(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, const std::string& path,
                    std::ostream& out, std::ostream& err);

// The first half of write_jpeg_rows, for a caller that puts several files in
// place together: encodes the picture into a temporary file begun in
// `target` for `path`, and completes it without renaming it. Gives its size
// in bytes; fails after the messages on `err` (nothing left behind) as
// out_of_memory when memory runs out, as unwritable_output otherwise. The
// caller renames it with commit_replace, then prints print_write_sizes.
StageResult<long> stage_jpeg_rows(int32_t rows, int32_t cols, int bands, const ScanlineSource& source,
                                  const std::string& path, ReplacingFile& target, std::ostream& err);

// The writer's three size lines on `out`: `raw` bytes (rows x bands x cols)
// written as `compressed` bytes.
void print_write_sizes(std::ostream& out, long raw, long compressed);

}  // namespace polyarc::detail
