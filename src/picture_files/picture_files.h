// Reading picture files, and encoding the JPEG stream of a written one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "imaging/image.h"
#include "imaging/luminance.h"
#include "picture_files/luminance_band.h"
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

// Fills `scanline` with row `row` of a picture: cols x bands bytes, the
// samples of each pixel side by side (red, green, blue for three bands).
using ScanlineSource = std::function<void(int32_t row, uint8_t* scanline)>;

// Why a picture of rows x cols pixels of `bands` samples cannot be encoded
// as a JPEG stream, or "" when it can.
std::string jpeg_unwritable_size(int32_t rows, int32_t cols, int bands);

// The same for `image`, whose bands must also agree with one another.
std::string jpeg_unwritable(const Image& image);

// What encoding a JPEG stream came to.
struct JpegEncoding {
  bool written = false;        // the whole stream is in the file
  bool out_of_memory = false;  // not written: memory ran out
  std::string reason;          // not written otherwise: the encoder's reason
};

// Encodes, at quality 75, the picture of rows x cols pixels of `bands`
// samples (sizes jpeg_unwritable_size accepts) that `source` hands over
// row by row, top row first, so that the picture need not exist as a
// whole. The stream goes into `file`, open for writing, which stays open;
// after a failure it holds part of a stream.
JpegEncoding encode_jpeg(int32_t rows, int32_t cols, int bands, const ScanlineSource& source, std::FILE* file);

}  // namespace polyarc::detail
