// The stages from a picture file to a binary figure, in their one order:
// decode, luminance, threshold. The program, its benchmarks, its fuzz target
// and its tests all run them from here.
#pragma once

#include <ostream>
#include <string>

#include "imaging/threshold.h"
#include "records/image.h"
#include "records/stage_result.h"

namespace polyarc::detail {

// Starts `visor` (found on PATH) with `path` as its one argument, no shell in
// between, and waits for it; a relative path that begins with '-' is passed
// as "./" + path, so that the viewer cannot take it for an option. A viewer that cannot be started is ignored.
void show_image(const std::string& path);

// How a picture becomes a binary figure.
struct Binarization {
  bool gray = false;                 // a one-band picture is its own luminance
  unsigned level = kThresholdLevel;  // samples above it are ground, the others figure
  bool otsu = false;                 // the level is otsu_level of the luminance
  bool invert = false;               // samples above the level are the figure
};

// Decode, luminance and threshold: reads the picture at `path` (loading
// lines on `err`), starts the viewer on it when `show` is 1, and gives its
// luminance binarized as `how` says, one band of 255 (ground) and 0
// (figure). With `how.gray` a one-band picture is its own luminance, and no
// luminance line is printed; the level otsu picks is told on `err`. Fails
// after the messages of the failing stage: the decoder's and the
// "init_Image" report on `err` when the picture cannot be read, the
// luminance's when it has not three bands (both unusable_picture; a
// one-band picture also gets a line naming --gray) or no memory is left
// for it (out_of_memory). The three-band picture is released as soon as
// its luminance exists; a raw PPM file of byte samples never has one, its
// decoder forms the luminance row by row.
StageResult<ImagePtr> binarized_picture(const std::string& path, int show, std::ostream& out, std::ostream& err,
                                        const Binarization& how = {});

}  // namespace polyarc::detail
