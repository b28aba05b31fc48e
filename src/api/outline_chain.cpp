/*
 * Converts between the library's public types and the records the stages work with. Going in,
 * contour_of checks an outline's pixels, rewrites them as a closed chain of steps and has
 * chain_to_points make the contour. Coming out, events_of installs tell_caller, which turns each
 * stage event into a public Event through public_event, and stage_error maps a stage's failure to
 * an Error. The hook keeps a pointer to the caller's Progress, not a copy.
 */
#include "api/outline_chain.h"

#include <new>
#include <variant>

#include "contour/chain_code.h"
#include "contour/contour.h"
#include "contour/outlines.h"

namespace polyarc::detail {

namespace {

// A stage's event as the library hands it out; false for those it keeps to
// itself (memory reports: the call's error says it).
bool public_event(const StageEvent& told, Event& event) {
  // Tries each known kind of stage event in turn and fills in the fields that this kind has; the
  // others keep what Event starts with. The caller must pass a fresh Event, because the thinning
  // count is added to rather than set.
  if (const auto* pass = std::get_if<ThinningPass>(&told)) {
    event.kind = EventKind::thinning_pass;
    event.number = pass->pass;
    // Sums the pixels erased over the entries from 3 to k: for k of 5 that is erased[3] +
    // erased[4] + erased[5].
    for (int n = 3; n <= pass->k; ++n) event.count += pass->erased[n];
  } else if (const auto* summary = std::get_if<ThinningSummary>(&told)) {
    event.kind = EventKind::thinning_done;
    event.count = summary->left;
    event.total = summary->figure;
  } else if (std::holds_alternative<ThinningAtLimit>(told)) {
    event.kind = EventKind::thinning_at_limit;
  } else if (std::holds_alternative<FigureTooThick>(told)) {
    event.kind = EventKind::figure_too_thick;
  } else if (const auto* generation = std::get_if<Generation>(&told)) {
    event.kind = EventKind::generation;
    event.number = generation->number;
  } else if (const auto* genetic = std::get_if<GeneticError>(&told)) {
    event.kind = EventKind::genetic_error;
    event.value = genetic->ise;
  } else if (const auto* progress = std::get_if<SearchProgress>(&told)) {
    event.kind = EventKind::search_progress;
    event.search = progress->search;
    event.stage = progress->stage;
    event.value = progress->fraction;
    event.seconds = progress->seconds;
    event.seconds_left = progress->seconds_left;
  } else {
    return false;
  }
  return true;
}

// `user` is the Progress that events_of stored, not the caller's own user pointer, which is passed
// on from inside it. The events callback needs no null test here, because events_of installs this
// function only when there is one.
void tell_caller(const StageEvent& told, void* user) {
  const Progress& progress = *static_cast<const Progress*>(user);
  Event event;
  if (public_event(told, event)) progress.events(event, progress.user);
}

// The code of the step from a to its 8-neighbour b, or -1.
int step_code(const Point& a, const Point& b) {
  // Chain codes number the eight directions, so the first offset that leads from a to b is the
  // only one. Pixels further apart match none, which is how contour_of finds gaps.
  for (int k = 0; k < 8; ++k)
    if (a.row + kChainRowStep[k] == b.row && a.col + kChainColStep[k] == b.col) return k;
  return -1;
}

}  // namespace

Result<ContourPoints> contour_of(const Outline& outline, bool every_corner) {
  const std::vector<Point>& pixels = outline.pixels;
  const size_t n = pixels.size();
  if (n < 3) return Error{ErrorCode::invalid_argument, "an outline needs at least 3 pixels, got " + std::to_string(n)};
  // Checked before the casts to unsigned below, which would turn a negative coordinate into a very
  // large one.
  for (size_t j = 0; j < n; ++j)
    if (pixels[j].row < 0 || pixels[j].col < 0)
      return Error{ErrorCode::invalid_argument, "outline pixel " + std::to_string(j) + " lies outside the picture"};
  try {
    ChainCode chain;
    chain.start_row = static_cast<uint32_t>(pixels[0].row);
    chain.start_col = static_cast<uint32_t>(pixels[0].col);
    // Room for n steps, counting the one that closes the outline, and the terminator.
    chain.codes.reserve(n + 1);
    for (size_t j = 0; j < n; ++j) {
      // The remainder closes the walk: with 4 pixels, pixel 3 steps back to pixel 0, so the first
      // pixel must not be repeated at the end of the list.
      const int code = step_code(pixels[j], pixels[(j + 1) % n]);
      if (code < 0)
        return Error{ErrorCode::invalid_argument, "outline pixels " + std::to_string(j) + " and " +
                                                      std::to_string((j + 1) % n) + " are not neighbours"};
      // Opposite directions differ by 4 modulo 8, so a step 5 after a step 1, or 2 after 6, goes
      // straight back. Such a pair is reserved to mark the end of a chain, so it must not occur
      // between two steps of the walk. The first step has no predecessor to compare with.
      if (j > 0 && code == (chain.codes.back() + 4) % 8)
        return Error{ErrorCode::invalid_argument,
                     "the outline turns straight back on itself at pixel " + std::to_string(j)};
      chain.codes.push_back(static_cast<uint8_t>(code));
    }
    // Ends the chain by reversing its last step: a last code of 6 is followed by 2.
    chain.codes.push_back(static_cast<uint8_t>((chain.codes.back() + 4) % 8));  // the terminator
    StageResult<ContourPoints> points = chain_to_points(chain);
    if (!points) return Error{ErrorCode::out_of_memory, "not enough memory for the outline"};
    if (points->corner_count == 0)
      return Error{ErrorCode::no_outline, "the outline has no corner point to place a vertex on"};
    // Corners other than the walk's own: those of a boundary or loop traced
    // among several outlines, where every corner (the walk's last too) can
    // be a vertex, and the start closes the list of points.
    const std::vector<uint32_t>& corners = outline.corners;
    points->on_pixel_edges = outline.figure == Figure::filled;
    // Corners that equal the walk's own count as not given, so a traced stroke goes the same way
    // as bare pixels, and here `every_corner` has its effect.
    if (corners.empty() || corners == points->pixel_index)
      return every_corner ? with_every_corner(*points) : std::move(*points);
    // The first corner must be pixel 0 and each later one strictly greater, so duplicates are
    // refused: {0, 4, 4} fails at its third entry. The bound on n is tested too, because the
    // corners index the pixels below.
    for (size_t i = 0; i < corners.size(); ++i)
      if (corners[i] >= n || (i == 0 ? corners[i] != 0 : corners[i] <= corners[i - 1]))
        return Error{ErrorCode::invalid_argument, "outline corners must ascend from 0 below the pixel count"};
    ContourPoints given;
    given.on_pixel_edges = points->on_pixel_edges;
    given.pixels = std::move(points->pixels);
    given.pixel_index = corners;
    for (uint32_t c : corners) given.points.push_back(given.pixels[c]);
    given.corner_count = static_cast<uint32_t>(corners.size());
    // The start is added once more to close the list, but corner_count leaves it out: corners {0,
    // 3, 7} give a count of 3 and 4 points.
    given.points.push_back(given.pixels[0]);
    return given;
  } catch (const std::bad_alloc&) {
    return Error{ErrorCode::out_of_memory, "not enough memory for the outline"};
  }
}

StageReport events_of(const Progress& progress) {
  StageReport report;
  if (progress.events != nullptr) {
    report.callback = tell_caller;
    // The cast is needed because the hook carries a plain void pointer; tell_caller turns it back
    // into a const Progress and does not modify it.
    report.user = const_cast<Progress*>(&progress);
  }
  return report;
}

// Failures without a code of their own become invalid_argument, the value that `code` starts with.
// Cancelling returns at once with a fixed text, so neither the stage's message nor `otherwise` is
// used for it.
Error stage_error(const StageError& failure, const std::string& otherwise) {
  ErrorCode code = ErrorCode::invalid_argument;
  switch (failure.failure) {
    case StageFailure::no_outline:
      code = ErrorCode::no_outline;
      break;
    case StageFailure::out_of_memory:
      code = ErrorCode::out_of_memory;
      break;
    case StageFailure::cancelled:
      return Error{ErrorCode::cancelled, "cancelled by the progress callback"};
    case StageFailure::unusable_picture:
    case StageFailure::unwritable_output:
    case StageFailure::refused:
      break;
  }
  return Error{code, failure.message.empty() ? otherwise : failure.message};
}

}  // namespace polyarc::detail
