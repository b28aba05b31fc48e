// Reading and writing picture files.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "imaging/image.h"
#include "imaging/luminance.h"
#include "picture_files/luminance_band.h"
#include "picture_files/replacing_file.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// The format that the first bytes of the file at `path` (and, failing them,
// its name) select, or -1 when none does or the file cannot be opened.
// Prints "Found SAFVR Image\n" on `err` when the SAFVR rule matches.
int detect_format(const std::string& path, std::ostream& err);

// Reads the picture at `path`. Decoders print their loading lines on `err`
// when `verbose` is 1. On failure every message has been printed on `err`
// (ending with the "read_Image" report where the format is not decoded) and
// the result is null.
ImagePtr read_Image(const std::string& path, int verbose, std::ostream& err);

// Why a picture could not be read, in the terms a user can act on.
struct ReadProblem {
  enum Kind {
    none,             // it was read
    cannot_open,      // the file cannot be opened: `error_number` says why
    not_a_file,       // a directory, a device, a FIFO or a socket
    empty_file,       // a file of no bytes
    unknown_format,   // no format we decode begins the file
    decoder_refused,  // its decoder could not read it: damaged, or beyond our limits
  };
  Kind kind = none;
  int error_number = 0;  // errno, for cannot_open
  int format = -1;       // the format detected, for decoder_refused
};

// The reason `problem` gives, as it ends the line "cannot read PICTURE: ...".
std::string read_problem_reason(const ReadProblem& problem);

// As read_Image, except that a picture whose decoder can form the luminance
// while it reads (a raw PPM file of byte samples) comes back as its one-band
// luminance, exactly as CVIPluminance computes it, with `luminance` set; the
// three-band picture then never exists. The luminance line is left to the
// caller (announce_luminance). Otherwise `luminance` is cleared.
// When `problem` is given it tells why a read failed (kind none after a read
// that succeeded).
ImagePtr read_Image_luminance(const std::string& path, int verbose, std::ostream& err, bool& luminance,
                              ReadProblem* problem = nullptr);

// Writes `image` as a JPEG file at `path` (quality 75), replacing any
// earlier file only once the new one is complete. Prints the three size
// lines on `out`. Returns 1 after writing, 0 when the file cannot be
// written (messages on `err`; an earlier file at `path` stays intact).
// The image is released unless `retain` is 1.
int write_Image(ImagePtr image, const std::string& path, int retain, int setup,
                ImageFormat format, int verbose, std::ostream& out, std::ostream& err);

// Fills `scanline` with row `row` of a picture: cols x bands bytes, the
// samples of each pixel side by side (red, green, blue for three bands).
using ScanlineSource = std::function<void(int32_t row, uint8_t* scanline)>;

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
