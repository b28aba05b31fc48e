// Choosing the pieces of each outline, and the lines that tell them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "driver/run_steps.h"
#include "engine/outline_search.h"
#include "ga/evolve.h"
#include "ga/random_source.h"
#include "optimum/optimum.h"
#include "optimum/optimum_curve.h"
#include "optimum/tolerance.h"

namespace polyarc::detail {

namespace {

void report_optimum(std::ostream& out, float genetic, float optimum) {
  double ratio = optimum > 0 ? double(genetic) / double(optimum) : genetic > 0 ? INFINITY : 1.0;
  char line[128];
  std::snprintf(line, sizeof line, "optimum ISE: %f (genetic / optimum = %.3f)\n", static_cast<double>(optimum), ratio);
  out << line;
}

// What the search of one outline is asked for `pieces`.
OutlineRequest request_of(const Run& run, Search search, int32_t pieces) {
  const CommandLine& cl = run.cl;
  OutlineRequest request;
  request.search = search;
  request.pieces = pieces;
  request.max_error = cl.max_error;
  if (cl.tolerance) request.tolerance = tolerance_pixels(cl);
  request.mode = cl.mode;
  request.generations = cl.generations;
  request.population = cl.population_size;
  request.threads = run.threads;
  return request;
}

// The optimum of every count, from which --max-error takes its count.
StepEnd choose_from_curve(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  RunOutline& o = run.outlines[0];
  StageResult<OutlineChoice> choice =
      search_outline(o.points, request_of(run, Search::every_count, cl.M), o.memo, nullptr, nullptr, run.said);
  if (!choice) return print_failure(choice.error(), out, err);
  o.curve = std::move(choice->curve);
  if (cl.max_error) {
    if (choice->met) {
      o.count = choice->count;
      out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << o.count;  // the ISE line follows
    } else {
      char least[64];
      std::snprintf(least, sizeof least, "%f", static_cast<double>(o.curve->back().total_error));
      out.flush();
      err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
          << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
    }
  }
  print_ise(out, choice->total_error);
  o.best = std::move(choice->segments);
  o.vertices = std::move(choice->vertices);
  return std::nullopt;
}

// The exact optimum of M pieces.
StepEnd choose_optimal(Run& run, std::ostream& out, std::ostream& err) {
  RunOutline& o = run.outlines[0];
  StageResult<OutlineChoice> optimum =
      search_outline(o.points, request_of(run, Search::optimum, run.cl.M), o.memo, nullptr, nullptr, run.said);
  if (!optimum) return print_failure(optimum.error(), out, err);
  print_ise(out, optimum->total_error);
  o.best = std::move(optimum->segments);
  o.vertices = std::move(optimum->vertices);
  return std::nullopt;
}

// The genetic search of outline `o` with its count, then the optimum it is
// compared with or the curve.
StepEnd evolve_outline(Run& run, RunOutline& o, RandomSource& random, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  StageResult<OutlineChoice> genetic =
      search_outline(o.points, request_of(run, Search::genetic, o.count), o.memo, &random, nullptr, run.said);
  if (!genetic) return print_failure(genetic.error(), out, err);
  o.best = std::move(genetic->segments);
  o.vertices.clear();
  if (wants_curve(cl)) {
    StageResult<OptimumCurve> found = optimum_curve(o.points, o.count, cl.mode, o.memo, run.threads, run.said);
    if (!found) return print_failure(found.error(), out, err);
    o.curve = std::move(*found);
  }
  if (cl.report_optimum && o.curve) {
    report_optimum(out, sum_piece_errors(o.best), o.curve->back().total_error);
  } else if (cl.report_optimum) {
    StageResult<OptimumResult> optimum = optimal_polygon(o.points, o.count, cl.mode, o.memo, run.threads, run.said);
    if (!optimum) return print_failure(optimum.error(), out, err);
    report_optimum(out, sum_piece_errors(o.best), optimum->total_error);
  }
  return std::nullopt;
}

RandomSource run_random_source(const CommandLine& cl) {
  return seeded_random_source(cl.seed ? *cl.seed : static_cast<uint64_t>(std::time(nullptr)));
}

// The line of the largest distance of an outline pixel from its piece.
void print_deviation(std::ostream& out, double deviation) {
  char line[64];
  std::snprintf(line, sizeof line, "max deviation: %.2f px\n", deviation);
  out << line;
}

// The head of outline i's block when there are several.
void print_block_head(const Run& run, size_t i, int32_t count, std::ostream& out) {
  const PackedOutlines::Entry& e = run.traced.entries[i];
  // --corner-error counts the corner points only.
  const uint32_t pixels = run.cl.corner_error ? e.corner_count : e.size;
  out << "outline " << i + 1 << " of " << outline_count(run) << ": " << e.corner_count << " corner points, " << pixels
      << " pixels, " << count << (count == 1 ? " piece" : " pieces") << "\n";
}

// Outline `o`'s pieces are chosen: they are placed, measured, told in
// run.told, drawn and added to the vector files.
void finish_outline(Run& run, const RunOutline& o) {
  const std::vector<VectorPiece> pieces = vector_pieces(o.best, o.points, o.vertices);
  OutlineTold told;
  told.count = o.count;
  told.ise = sum_piece_errors(o.best);
  if (!run.cl.corner_error) told.deviation = max_deviation(pieces, o.points);
  run.told.push_back(told);
  add_to_outputs(run, o, pieces);
}

// The end of an outline's block: its deviation, when every pixel counts.
void print_deviation_line(const Run& run, const OutlineTold& told, std::ostream& out) {
  if (!run.cl.corner_error) print_deviation(out, told.deviation);
}

// The end of outline i's block: it is finished and its deviation told.
// One of several outlines is then done with its points, its fits and its
// curve: they are let go, so that a picture of many outlines does not hold
// them all while the files are written.
void print_block_end(Run& run, size_t i, std::ostream& out) {
  RunOutline& o = run.outlines[i];
  finish_outline(run, o);
  print_deviation_line(run, run.told.back(), out);
  if (run.outlines.size() > 1) o = RunOutline{};
}

// Several outlines: the genetic search of each with its share of M, in
// proportion to its pixels (share_by_size), one after another on the one
// random source, each in its own block.
StepEnd choose_genetic_shares(Run& run, std::ostream& out, std::ostream& err) {
  const std::vector<int32_t> counts = genetic_shares(planned_outlines(run), run.cl.M);
  RandomSource random = run_random_source(run.cl);
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    run.outlines[i].count = counts[i];
    print_block_head(run, i, counts[i], out);
    if (const StepEnd end = evolve_outline(run, run.outlines[i], random, out, err)) return end;
    print_block_end(run, i, out);
  }
  return std::nullopt;
}

// Several outlines under --optimal or --max-error: each outline's optimum
// of every count it can take, and the least total error of every way of
// sharing the pieces (least_error_splits); --max-error takes the fewest in
// all that reach its ISE.
StepEnd choose_exact_shares(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  StageResult<ExactShares> shares = exact_shares(planned_outlines(run), cl.M, cl.mode, run.threads, run.said);
  if (!shares) return print_failure(shares.error(), out, err);
  for (size_t i = 0; i < run.outlines.size(); ++i) run.outlines[i].curve = std::move(shares->curves[i]);
  const std::vector<OutlineSplit>& splits = shares->splits;
  size_t chosen = splits.size() - 1;
  if (cl.max_error) {
    const size_t fewest = fewest_split(splits, *cl.max_error);
    if (fewest != splits.size()) {
      chosen = fewest;
      int32_t total = 0;
      for (int32_t c : splits[chosen].counts) total += c;
      out << "\nfewest pieces for ISE <= " << cl.max_error_text << ": " << total << "\n";
    } else {
      char least[64];
      std::snprintf(least, sizeof least, "%f", splits.back().total);
      out.flush();
      err << "polyarc: no count of pieces up to " << cl.M << " reaches ISE <= " << cl.max_error_text
          << "; the least at " << cl.M << " is " << least << ", going on with " << cl.M << "\n";
    }
  }
  for (size_t i = 0; i < run.outlines.size(); ++i) {
    RunOutline& o = run.outlines[i];
    o.count = splits[chosen].counts[i];
    const OptimumResult& r = (*o.curve)[static_cast<size_t>(o.count - fewest_share(o.points))];
    o.best = r.segments;
    o.vertices = r.vertices;
    print_block_head(run, i, o.count, out);
    print_ise(out, r.total_error);
    print_block_end(run, i, out);
  }
  return std::nullopt;
}

// --tolerance: the fewest pieces of each outline within D of it both ways
// (fewest_within), summed over the outlines. The outlines are taken out
// one at a time and finished; their blocks follow the sum.
StepEnd choose_within_tolerance(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  const char* unit = cl.mm_per_pixel > 0 ? " mm" : " px";
  int32_t total = 0;
  const size_t n = outline_count(run);
  for (size_t i = 0; i < n; ++i) {
    RunOutline o;
    o.points = traced_points(run, i);
    const auto kept = run.windows.find(i);
    if (kept != run.windows.end()) o.windows = std::move(kept->second), run.windows.erase(kept);
    StageResult<OutlineChoice> found = search_outline(o.points, request_of(run, Search::within_tolerance, cl.M),
                                                      o.memo, nullptr, &o.windows, run.said);
    o.windows = {};
    if (!found) return print_failure(found.error(), out, err);
    OutlineChoice& r = *found;
    if (!r.met) {
      out.flush();
      err << "polyarc: no choice of pieces keeps every pixel of outline " << i + 1 << " within " << cl.tolerance_text
          << unit << "\n";
      return StageFailure::refused;
    }
    o.count = r.count;
    o.best = std::move(r.segments);
    o.vertices = std::move(r.vertices);
    total += o.count;
    finish_outline(run, o);
  }
  out << "\nfewest pieces within " << cl.tolerance_text << unit << ": " << total;  // the ISE line follows
  if (n == 1) {
    print_ise(out, run.told[0].ise);
    print_deviation_line(run, run.told[0], out);
    return std::nullopt;
  }
  out << "\n";
  for (size_t i = 0; i < n; ++i) {
    print_block_head(run, i, run.told[i].count, out);
    print_ise(out, run.told[i].ise);
    print_deviation_line(run, run.told[i], out);
  }
  return std::nullopt;
}

}  // namespace

StepEnd choose_pieces(Run& run, std::ostream& out, std::ostream& err) {
  const CommandLine& cl = run.cl;
  begin_vector_files(run);
  const bool several = outline_count(run) > 1;
  const Search search = choose_search(cl.tolerance.has_value(), cl.max_error.has_value(), !cl.curve.empty(),
                                      wants_optimal(cl));
  StepEnd end;
  if (search == Search::within_tolerance) {
    end = choose_within_tolerance(run, out, err);
    if (end || !several) return end;
  } else if (several) {
    end = search == Search::genetic ? choose_genetic_shares(run, out, err) : choose_exact_shares(run, out, err);
  } else {
    run.outlines[0].count = cl.M;
    if (search == Search::every_count) {
      end = choose_from_curve(run, out, err);
    } else if (search == Search::optimum) {
      end = choose_optimal(run, out, err);
    } else {
      RandomSource random = run_random_source(cl);
      end = evolve_outline(run, run.outlines[0], random, out, err);
    }
  }
  if (end) return end;
  if (!several) {
    print_block_end(run, 0, out);
    return std::nullopt;
  }
  int32_t pieces = 0;
  float ise = 0.0f;
  double deviation = 0;
  for (const OutlineTold& told : run.told) {
    pieces += told.count;
    ise = add_piece_error(ise, told.ise);
    deviation = std::max(deviation, told.deviation);
  }
  char line[160];
  if (cl.corner_error)
    std::snprintf(line, sizeof line, "\ntotal: %zu outlines, %d pieces, ISE: %f\n", run.told.size(), pieces,
                  static_cast<double>(ise));
  else
    std::snprintf(line, sizeof line, "\ntotal: %zu outlines, %d pieces, ISE: %f, max deviation: %.2f px\n",
                  run.told.size(), pieces, static_cast<double>(ise), deviation);
  out << line;
  return std::nullopt;
}

}  // namespace polyarc::detail
