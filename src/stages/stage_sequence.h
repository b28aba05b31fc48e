// The stages from a binary picture to the corner points of its outlines:
// thinning and tracing (a picture file becomes a binary picture in
// picture_files/binarize_file.h).
#pragma once

#include "records/contour_point.h"
#include "records/image.h"
#include "records/stage_report.h"
#include "records/stage_result.h"
#include "contour/outlines.h"
#include <optional>
#include <vector>

namespace polyarc::detail {

// Thinning and tracing: thins band 0 of `binary` (0 dark, 255 light) in
// place to the skeleton (0 on the curve, 255 elsewhere; the passes told to
// `report`) and gives the corner points of the closed curve traced on it.
// The skeleton stays in `binary`, and the points hold at least one piece
// (corner_count >= 1). Fails with its line: out_of_memory after the
// thinning's or the tracing's MemoryShort ("not enough memory to thin the
// figure", "... to trace the outline"); no_outline with "the picture holds
// no dark figure to trace" when no skeleton pixel is left, or "no closed
// outline found: ..." when the skeleton gives no corner point beyond the
// first. A figure too thick for the thinning's pass limit is told as
// FigureTooThick, and is traced all the same.
StageResult<ContourPoints> skeleton_points(Image& binary, const StageReport& report = {});

// Which outlines of the figure a run approximates.
struct OutlineSearch {
  FigureKind kind = FigureKind::stroke;  // a stroke is thinned first; a filled figure is not
  bool all = false;                      // every outline; else only the largest
  // Outlines smaller than this are dropped: a stroke's loops of fewer
  // pixels, a filled figure's boundaries round fewer pixels. None: the
  // figure's default (default_min_pixels).
  std::optional<uint32_t> min_pixels;
  // A stroke's largest outline offers every corner of its walk as a vertex,
  // the last one too (with_every_corner), as every outline of --outlines all
  // does; else the walk's last corner is no vertex.
  bool every_corner = false;
};

// The least size of an outline kept unless asked otherwise: 16 pixels of a
// stroke's loop; a filled figure's boundaries round 3 pixels, so that only
// specks and holes of one or two pixels are dropped.
inline uint32_t default_min_pixels(FigureKind kind) { return kind == FigureKind::filled ? 3 : 16; }

// The outlines of `binary` (0 dark, 255 light) as `search` asks for them:
//  - a stroke, largest only: skeleton_points, as one outline;
//  - a stroke, all: thinned in place as skeleton_points thins it (the same
//    passes and thick figure told), then every loop of the skeleton
//    (find_outlines);
//  - a filled figure: not thinned; every boundary of its dark regions and
//    their holes (find_outlines), or only the longest one (the first of
//    equal ones). Band 0 is then left holding the figure pixels along the
//    boundaries' edges (0) on ground (255), which is what the drawing shows
//    in black.
// Outlines smaller than search.min_pixels are dropped, except on the first
// path. Fails as skeleton_points does; with no outline left, no_outline
// with "no closed outline found: ..." naming --min-pixels.
StageResult<std::vector<ContourPoints>> figure_outlines(Image& binary, const OutlineSearch& search,
                                                        const StageReport& report = {});

// The same outlines, each handed to `take` as it is found (with every
// outline, a filled figure's boundary drawn into band 0 first): a picture of
// many outlines is never held whole here. The count handed on, at least 1;
// fails as figure_outlines does.
StageResult<size_t> figure_outlines(Image& binary, const OutlineSearch& search, const OutlineSink& take,
                                    const StageReport& report = {});

}  // namespace polyarc::detail
