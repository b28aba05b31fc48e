// The stages from a picture file to the corner points of its outline, in
// their one order: decode, luminance, threshold, thinning, tracing. The
// program, its benchmarks, its fuzz target and its tests all run them from
// here.
#pragma once

#include <ostream>
#include <string>

#include "records/contour_point.h"
#include "records/image.h"
#include "records/stage_result.h"
#include "imaging/threshold.h"
#include "contour/outlines.h"
#include <vector>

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

// Thinning and tracing: thins band 0 of `binary` (0 dark, 255 light) in
// place to the skeleton (0 on the curve, 255 elsewhere; the pass lines on
// `out`) and gives the corner points of the closed curve traced on it. The
// skeleton stays in `binary`, and the points hold at least one piece
// (contour_length >= 1). Fails after its messages: out_of_memory after the
// thinning's or the tracing's memory report on `out` and a line on `err`;
// no_outline after "polyarc: the picture holds no dark figure to trace" on
// `err` when no skeleton pixel is left, or "polyarc: no closed outline
// found: ..." when the skeleton gives no corner point beyond the first. A
// figure too thick for the thinning's pass limit gets a line on `err` saying
// so, and is traced all the same.
StageResult<ContourPoints> skeleton_points(Image& binary, std::ostream& out, std::ostream& err);

// Which outlines of the figure a run approximates.
struct OutlineSearch {
  FigureKind kind = FigureKind::stroke;  // a stroke is thinned first; a filled figure is not
  bool all = false;                      // every outline; else only the largest
  uint32_t min_pixels = 16;              // outlines of fewer pixels are dropped
};

// The outlines of `binary` (0 dark, 255 light) as `search` asks for them:
//  - a stroke, largest only: skeleton_points, as one outline;
//  - a stroke, all: thinned in place as skeleton_points thins it (the same
//    pass lines and thick-figure line), then every loop of the skeleton
//    (find_outlines);
//  - a filled figure: not thinned; every boundary of its dark regions and
//    their holes (find_outlines), or only the longest one (the first of
//    equal ones). Band 0 is then left holding the boundaries' pixels (0)
//    on ground (255), which is what the drawing shows in black.
// Outlines of fewer than search.min_pixels pixels are dropped, except on
// the first path. Fails after its messages, as skeleton_points does; with
// no outline left, no_outline after "polyarc: no closed outline found: ..."
// naming --min-pixels.
StageResult<std::vector<ContourPoints>> figure_outlines(Image& binary, const OutlineSearch& search, std::ostream& out,
                                                        std::ostream& err);

}  // namespace polyarc::detail
