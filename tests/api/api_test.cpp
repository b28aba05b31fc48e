// The library's entries: trace, outlines from points, fit, the error curve,
// the writers, errors as values and cancellation from the progress callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "api/api_support.h"

using namespace polyarc;

namespace {

// Two pixels count as neighbours when they touch by a side or a diagonal. A pixel is not its own
// neighbour, so a walk that holds the same pixel twice in a row fails the check.
bool neighbours(const Point& a, const Point& b) {
  return std::abs(a.row - b.row) <= 1 && std::abs(a.col - b.col) <= 1 && !(a == b);
}

// A closed walk of neighbouring pixels, corners ascending from 0.
void expect_closed_outline(const Outline& outline, const std::string& id) {
  // These fatal checks leave only this helper, not the test that called it, so a caller goes on
  // after a failure here. They stand first because the lines after them index into both lists.
  ASSERT_GE(outline.pixels.size(), 3u) << id;
  // The modulo pairs the last pixel with the first, which is what proves the walk closed. It also
  // means the start may not be repeated at the end, since equal pixels are no neighbours.
  for (size_t j = 0; j < outline.pixels.size(); ++j)
    ASSERT_TRUE(neighbours(outline.pixels[j], outline.pixels[(j + 1) % outline.pixels.size()])) << id << " at " << j;
  ASSERT_FALSE(outline.corners.empty()) << id;
  EXPECT_EQ(outline.corners[0], 0u) << id;
  // Strictly ascending, so no corner index occurs twice, and the last one is then the largest:
  // checking it alone against the pixel count covers the whole list.
  for (size_t k = 1; k < outline.corners.size(); ++k) EXPECT_LT(outline.corners[k - 1], outline.corners[k]) << id;
  EXPECT_LT(outline.corners.back(), outline.pixels.size()) << id;
}

TEST(Trace, RingInEveryLayout) {
  // The centre is (64 - 1) / 2 = 31.5 and the stroke runs from radius 18 to 22, so its middle is
  // at 20. The 1.6 allowed further down is less than the half width of 2: a path along either edge
  // of the stroke would fail.
  const Drawing ring = ring_drawing(64, 18, 22);
  // The same ring as gray, as RGB in rows with padding, and as light on dark.
  Rgb rgb;
  rgb.rows = rgb.cols = 64;
  // Five bytes more than the 192 that a row of 64 RGB pixels needs. They keep the fill value 7,
  // dark against the ground of 255, so a trace that took padding for samples would see a different
  // picture.
  const int32_t stride = 3 * 64 + 5;
  std::vector<uint8_t> padded(size_t(stride) * 64, 7);
  std::vector<uint8_t> light(ring.gray.size());
  for (int32_t r = 0; r < 64; ++r)
    for (int32_t c = 0; c < 64; ++c) {
      const uint8_t g = ring.gray[size_t(r) * 64 + c];
      for (int b = 0; b < 3; ++b) padded[size_t(r) * stride + 3 * c + b] = g;
      // Ring pixels of 0 become 255 and the ground of 255 becomes 0, so inverting while tracing
      // has to give back the same figure.
      light[size_t(r) * 64 + c] = 255 - g;
    }
  struct Layout {
    const char* id;
    BitmapView view;
    bool invert;
  };
  const std::vector<Layout> layouts = {
      {"gray", ring.view(), false},
      {"rgb with padded rows", {padded.data(), 64, 64, stride, 3}, false},
      {"light on dark, inverted", {light.data(), 64, 64, 64, 1}, true},
  };
  // The plain gray trace with default parameters is the reference. The other layouts must match it
  // pixel for pixel, in the same order and from the same start.
  Result<std::vector<Outline>> first = trace(ring.view());
  ASSERT_TRUE(first) << first.error().message;
  for (const Layout& layout : layouts) {
    TraceParams params;
    params.invert = layout.invert;
    Result<std::vector<Outline>> traced = trace(layout.view, params);
    ASSERT_TRUE(traced) << layout.id << ": " << traced.error().message;
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(traced->size(), 1u) << layout.id;
    const Outline& outline = traced->front();
    expect_closed_outline(outline, layout.id);
    EXPECT_EQ(outline.rows, 64) << layout.id;
    EXPECT_EQ(outline.pixels, first->front().pixels) << layout.id;
    // The skeleton runs along the middle of the stroke.
    for (const Point& p : outline.pixels)
      EXPECT_NEAR(std::hypot(p.row - 31.5, p.col - 31.5), 20, 1.6) << layout.id << " at " << p.row << "," << p.col;
  }
}

TEST(Trace, ErrorsAsValues) {
  const Drawing ring = ring_drawing(32, 8, 10);
  const std::vector<uint8_t> blank(32 * 32, 255);
  struct Bad {
    const char* id;
    BitmapView view;
    TraceParams params;
    ErrorCode code;
    const char* words;  // in the message
  };
  TraceParams high, specks;
  high.threshold = 256;
  specks.min_pixels = -1;
  // Each request is wrong in one respect only, so the words looked for can come from one check.
  // The two-band case, for instance, has a stride of 32 that suits 16 columns of 2 bytes. The
  // blank picture is a valid request with nothing to find, hence its different code.
  const std::vector<Bad> cases = {
      {"no data", {nullptr, 32, 32, 32, 1}, {}, ErrorCode::invalid_argument, "no data"},
      {"two bands", {ring.gray.data(), 16, 16, 32, 2}, {}, ErrorCode::invalid_argument, "1 or 3 bands"},
      {"short stride", {ring.gray.data(), 32, 32, 31, 1}, {}, ErrorCode::invalid_argument, "stride"},
      {"empty", {ring.gray.data(), 0, 32, 32, 1}, {}, ErrorCode::invalid_argument, "at least one row"},
      {"threshold", ring.view(), high, ErrorCode::invalid_argument, "between 0 and 255"},
      {"blank picture", {blank.data(), 32, 32, 32, 1}, {}, ErrorCode::no_outline, "no dark figure"},
      {"negative min_pixels", ring.view(), specks, ErrorCode::invalid_argument, "min_pixels"},
  };
  for (const Bad& c : cases) {
    Result<std::vector<Outline>> traced = trace(c.view, c.params);
    ASSERT_FALSE(traced) << c.id;
    EXPECT_EQ(traced.error().code, c.code) << c.id;
    EXPECT_NE(traced.error().message.find(c.words), std::string::npos) << c.id << ": " << traced.error().message;
  }
}

// A filled plate with two round holes of other sizes: three boundaries as
// a filled figure with every outline, the longest alone otherwise; each
// fitted within a tolerance keeps every pixel within it.
TEST(Trace, FilledPlateGivesThreeBoundariesFittedWithinATolerance) {
  // The plate covers rows 4 to 36 and columns 5 to 61. The holes span columns 13 to 27 and 36 to
  // 56, apart from each other and from the edge, so there are three separate boundaries: the
  // plate's edge and one for each hole.
  Drawing plate;
  plate.rows = 41, plate.cols = 67;
  plate.gray.assign(size_t(plate.rows) * plate.cols, 255);
  for (int32_t r = 4; r < 37; ++r)
    for (int32_t k = 5; k < 62; ++k) {
      const bool hole = std::hypot(r - 20, k - 20) <= 7 || std::hypot(r - 19, k - 46) <= 10;
      if (!hole) plate.gray[size_t(r) * plate.cols + k] = 0;
    }
  TraceParams filled;
  filled.figure = Figure::filled;
  filled.outlines = Outlines::all;
  Result<std::vector<Outline>> all = trace(plate.view(), filled);
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 3u);
  // Only the choice of outlines changes; the figure stays filled, so both traces see the same
  // boundaries.
  filled.outlines = Outlines::largest;
  Result<std::vector<Outline>> largest = trace(plate.view(), filled);
  ASSERT_TRUE(largest) << largest.error().message;
  ASSERT_EQ(largest->size(), 1u);
  // The greatest length is searched for, so the test does not depend on the order in which the
  // outlines come.
  size_t longest = 0;
  for (const Outline& o : *all) longest = std::max(longest, o.pixels.size());
  EXPECT_EQ((*largest)[0].pixels.size(), longest);
  for (size_t i = 0; i < all->size(); ++i) {
    FitParams params;
    params.tolerance = 1.0;
    // With a tolerance given, the test does not expect exactly this many pieces, only that there
    // are no fewer.
    params.pieces = 2;
    Result<Approximation> fitted = fit((*all)[i], params);
    ASSERT_TRUE(fitted) << "outline " << i << ": " << fitted.error().message;
    EXPECT_LE(fitted->max_deviation, 1.0) << "outline " << i;
    EXPECT_GE(fitted->pieces.size(), 2u) << "outline " << i;
  }
}

TEST(OutlineFromPoints, JoinsCornersIntoAClosedWalk) {
  // A 20 x 12 rectangle given by its corners, the first repeated at the end
  // as many contour formats do.
  Result<Outline> box = outline_from_points({{0, 0}, {0, 20}, {12, 20}, {12, 0}, {0, 0}});
  ASSERT_TRUE(box) << box.error().message;
  expect_closed_outline(*box, "rectangle");
  // One pixel for each step of the way round: 2 * (20 + 12) = 64. The repeated first point adds
  // none.
  EXPECT_EQ(box->pixels.size(), 64u);
  // Sizes count pixels, not steps: rows 0 to 12 make 13, and columns 0 to 20 make 21.
  EXPECT_EQ(box->rows, 13);
  EXPECT_EQ(box->cols, 21);
  // The corner points are the ends of the runs, as a traced outline's are:
  // the walk's last run, back into the start, gives none.
  ASSERT_EQ(box->corners.size(), 3u);
  EXPECT_EQ(box->pixels[box->corners[0]], (Point{0, 0}));
  EXPECT_EQ(box->pixels[box->corners[1]], (Point{0, 20}));
  EXPECT_EQ(box->pixels[box->corners[2]], (Point{12, 20}));
  FitParams params;
  // Three pieces on three corner points leave no choice of vertices, so the result is known
  // exactly. The last piece runs from (12,20) back to (0,0) by way of (12,0), which is no corner
  // point.
  params.pieces = 3;
  params.method = Method::optimum;
  Result<Approximation> fitted = fit(*box, params);
  ASSERT_TRUE(fitted) << fitted.error().message;
  EXPECT_EQ(fitted->vertices, (std::vector<Point>{{0, 0}, {0, 20}, {12, 20}}));
  // The same points without the repeated end, given in any run lengths,
  // make the same outline.
  Result<Outline> again = outline_from_points({{0, 0}, {0, 7}, {0, 20}, {12, 20}, {12, 0}});
  ASSERT_TRUE(again);
  // The extra point (0,7) lies on a straight side, so it must change neither the pixels nor their
  // order.
  EXPECT_EQ(again->pixels, box->pixels);
}

TEST(OutlineFromPoints, Refusals) {
  struct Bad {
    const char* id;
    std::vector<Point> points;
    const char* words;
  };
  // The two picture limits are tried apart. Columns 0 to 65500 make a side of 65501, but only 4
  // rows; 20001 x 20001 is about 400 million pixels, though each side is well under 65500.
  const std::vector<Bad> cases = {
      {"two pixels", {{0, 0}, {0, 1}}, "at least 3"},
      {"negative", {{0, 0}, {-1, 4}, {5, 5}}, "outside"},
      {"there and back", {{0, 0}, {0, 5}, {0, 2}}, "back on itself"},
      // Refused before any pixel is joined.
      {"a picture side over 65500", {{0, 0}, {0, 65500}, {3, 65500}}, "span a picture of 4 x 65501 pixels"},
      {"a picture over 2^28 pixels", {{0, 0}, {0, 20000}, {20000, 0}}, "over the limit of 65500 a side and 268435456"},
      {"a walk over 2^28 pixels",
       [] {
         // The picture is only 11 x 65001, so it is the length of the walk that is over. The 6000
         // points need 5999 runs of 65000 steps, the step to (10,0) another 65000 and the way back
         // to the start 10: 390000010. The walk also turns back on itself, so the length has to be
         // tested before that.
         std::vector<Point> zigzag;
         for (int k = 0; k < 3000; ++k) zigzag.insert(zigzag.end(), {{0, 0}, {0, 65000}});
         zigzag.push_back({10, 0});
         return zigzag;
       }(),
       "would be 390000010 pixels long"},
  };
  for (const Bad& c : cases) {
    Result<Outline> outline = outline_from_points(c.points);
    ASSERT_FALSE(outline) << c.id;
    EXPECT_EQ(outline.error().code, ErrorCode::invalid_argument) << c.id;
    EXPECT_NE(outline.error().message.find(c.words), std::string::npos) << c.id << ": " << outline.error().message;
  }
}

// Gives each test a freshly traced ring of its own, so no test can disturb another's input. A
// fatal failure in SetUp keeps the test body from running on an empty outline.
class FitRing : public testing::Test {
 protected:
  void SetUp() override {
    // The drawing is a temporary that lives to the end of this statement, long enough for the
    // trace to read its samples.
    Result<std::vector<Outline>> traced = trace(ring_drawing(64, 18, 22).view());
    ASSERT_TRUE(traced) << traced.error().message;
    ring = traced->front();
  }
  Outline ring;
};

TEST_F(FitRing, PiecesLieOnTheOutline) {
  double optimum_ise = 0;
  // The optimum has to come first: its error is kept as the floor that the genetic result may not
  // go below.
  for (Method method : {Method::optimum, Method::genetic}) {
    const std::string id = method == Method::genetic ? "genetic" : "optimum";
    FitParams params;
    params.pieces = 5;
    params.method = method;
    params.seed = 3;
    params.generations = 40;
    params.population = 30;
    Result<Approximation> fitted = fit(ring, params);
    ASSERT_TRUE(fitted) << id << ": " << fitted.error().message;
    ASSERT_EQ(fitted->pieces.size(), 5u) << id;
    // Summed in the same order and rounded to float after each piece, because the total is
    // compared exactly with the reported one. A sum kept in double could differ in the last
    // digits.
    float total = 0;
    for (size_t k = 0; k < 5; ++k) {
      const Piece& piece = fitted->pieces[k];
      total = static_cast<float>(double(total) + piece.error);
      EXPECT_EQ(piece.start, ring.pixels[piece.start_index]) << id << " piece " << k;
      EXPECT_EQ(piece.end, ring.pixels[piece.end_index]) << id << " piece " << k;
      // Each piece ends where the next begins, and the modulo joins the last to the first, so the
      // pieces close around the outline without a gap.
      EXPECT_EQ(piece.end, fitted->pieces[(k + 1) % 5].start) << id << " piece " << k;
      EXPECT_EQ(fitted->vertices[k], piece.start) << id;
      // Centre and radius are checked for arcs alone: the start must lie on the circle, to within
      // rounding.
      if (piece.kind == PieceKind::arc) {
        EXPECT_GT(piece.radius, 0) << id << " piece " << k;
        EXPECT_NEAR(std::hypot(piece.start.row - piece.center_row, piece.start.col - piece.center_col), piece.radius,
                    1e-9)
            << id << " piece " << k;
      }
    }
    EXPECT_EQ(fitted->ise, total) << id;
    EXPECT_LT(fitted->max_deviation, 3) << id;
    if (method == Method::optimum) optimum_ise = fitted->ise;
    EXPECT_GE(fitted->ise, optimum_ise) << id;
  }
}

// The results are compared exactly, with no allowance. Both fits run in one process, so anything
// the first left behind to influence the second would show as well.
TEST_F(FitRing, SameSeedSameResult) {
  FitParams params;
  params.seed = 42;
  params.generations = 20;
  params.population = 20;
  Result<Approximation> a = fit(ring, params), b = fit(ring, params);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->ise, b->ise);
  EXPECT_EQ(a->vertices, b->vertices);
}

TEST_F(FitRing, ErrorCurveAndFewestPieces) {
  FitParams params;
  params.pieces = 6;
  Result<std::vector<CurvePoint>> curve = error_curve(ring, params);
  ASSERT_TRUE(curve) << curve.error().message;
  // The curve begins at 2 pieces, so a limit of 6 gives the counts 2, 3, 4, 5 and 6, and entry i
  // stands for i + 2 pieces.
  ASSERT_EQ(curve->size(), 5u);
  for (size_t i = 0; i < curve->size(); ++i) {
    EXPECT_EQ((*curve)[i].pieces, int32_t(i + 2));
    EXPECT_EQ((*curve)[i].vertices.size(), i + 2);
    if (i > 0) {
      EXPECT_LE((*curve)[i].ise, (*curve)[i - 1].ise) << i;
    }
  }
  // Each count's own total is the fewest for it; nothing below the last
  // count's total is reached, and the fit goes on with the most pieces.
  for (size_t i = 0; i < curve->size(); ++i) {
    // The limit is inclusive: an error equal to it meets the target. The count found may be below
    // i + 2, since fewer pieces can reach the same total.
    params.max_error = (*curve)[i].ise;
    Result<Approximation> fewest = fit(ring, params);
    ASSERT_TRUE(fewest) << i;
    EXPECT_TRUE(fewest->target_met) << i;
    EXPECT_LE(fewest->pieces.size(), i + 2) << i;
    EXPECT_LE(fewest->ise, (*curve)[i].ise) << i;
  }
  // Half of the smallest total is out of reach for up to 6 pieces, provided that total is above 0.
  // Missing the target is no error: the call still succeeds and says so in target_met.
  params.max_error = curve->back().ise / 2;
  Result<Approximation> unmet = fit(ring, params);
  ASSERT_TRUE(unmet);
  EXPECT_FALSE(unmet->target_met);
  EXPECT_EQ(unmet->pieces.size(), 6u);
}

TEST_F(FitRing, ErrorsAsValues) {
  // The most pieces allowed depends on the traced ring, so the limit and the expected message are
  // taken from it and not written as numbers.
  const int32_t corners = static_cast<int32_t>(ring.corners.size());
  struct Bad {
    const char* id;
    FitParams params;
    ErrorCode code;
    std::string words;
  };
  std::vector<Bad> cases;
  // Each case starts from default parameters and changes only what its lambda sets, so no case
  // carries over a setting from the one before.
  auto add = [&](const char* id, auto change, ErrorCode code, std::string words) {
    FitParams p;
    change(p);
    cases.push_back({id, p, code, words});
  };
  const std::string range = "between 1 and " + std::to_string(corners);
  add("no pieces", [](FitParams& p) { p.pieces = 0; }, ErrorCode::invalid_argument, range);
  add("more pieces than corners", [&](FitParams& p) { p.pieces = corners + 1; }, ErrorCode::invalid_argument, range);
  // One piece is within the plain range, but a search for the fewest pieces starts at 2, so a
  // maximum error raises the lower limit.
  add("one piece for an error", [](FitParams& p) { p.pieces = 1, p.max_error = 5; }, ErrorCode::invalid_argument,
      "between 2 and");
  add("mode", [](FitParams& p) { p.mode = 2; }, ErrorCode::invalid_argument, "mode");
  add("odd population", [](FitParams& p) { p.population = 7; }, ErrorCode::invalid_argument, "even");
  add("negative generations", [](FitParams& p) { p.generations = -1; }, ErrorCode::invalid_argument, "generations");
  add("negative tolerance", [](FitParams& p) { p.tolerance = -1.0; }, ErrorCode::invalid_argument, "tolerance");
  add("no time", [](FitParams& p) { p.time_limit = 0; }, ErrorCode::invalid_argument, "time limit");
  // Estimated before any work: over the limit, refused with the estimate.
  add("optimum over its time limit", [](FitParams& p) { p.method = Method::optimum, p.time_limit = 1e-9; },
      ErrorCode::invalid_argument, "the optimum of ");
  add("fewest pieces over the time limit", [](FitParams& p) { p.max_error = 1.0, p.time_limit = 1e-9; },
      ErrorCode::invalid_argument, "s, over the time limit of 1e-09 s");
  for (const Bad& c : cases) {
    Result<Approximation> fitted = fit(ring, c.params);
    ASSERT_FALSE(fitted) << c.id;
    EXPECT_EQ(fitted.error().code, c.code) << c.id;
    EXPECT_NE(fitted.error().message.find(c.words), std::string::npos) << c.id << ": " << fitted.error().message;
  }
}

// Counts the calls, checks the fractions, and cancels at call `stop_at`.
struct Watch {
  // A plain counter with no lock, so the calls must not overlap, even when the fit is given two
  // threads.
  int calls = 0;
  int stop_at = 0;  // 0: never
  bool in_range = true;
  // Static, so that it can be handed over as a plain function; the Watch to update comes back
  // through the user pointer.
  static bool on_progress(double fraction, void* user) {
    Watch& w = *static_cast<Watch*>(user);
    ++w.calls;
    // Once false it stays false, so one bad fraction among many is not lost. A NaN fails both
    // comparisons and counts as out of range.
    w.in_range = w.in_range && fraction >= 0 && fraction <= 1;
    // Returning false asks for the cancellation. The count is already at least 1 here, so a
    // stop_at of 0 never matches; with 2, the first call goes on and the second stops.
    return w.calls != w.stop_at;
  }
};

TEST_F(FitRing, ProgressReportsAndCancels) {
  // Much larger than the fixture's ring, to give the searches enough work to report on several
  // times.
  Drawing big = ring_drawing(400, 150, 154);
  Result<std::vector<Outline>> traced = trace(big.view());
  ASSERT_TRUE(traced);
  struct Case {
    const char* id;
    Method method;
    std::optional<double> max_error;
  };
  for (const Case& c : {Case{"genetic", Method::genetic, {}}, Case{"optimum", Method::optimum, {}},
                        Case{"fewest pieces", Method::optimum, 1.0}}) {
    FitParams params;
    params.pieces = 12;
    params.method = c.method;
    params.max_error = c.max_error;
    params.generations = 50;
    params.population = 10;
    params.threads = 2;
    // Watched to the end: the same result as unwatched.
    Watch all;
    Result<Approximation> watched = fit(traced->front(), params, Progress{Watch::on_progress, &all});
    Result<Approximation> plain = fit(traced->front(), params);
    ASSERT_TRUE(watched && plain) << c.id;
    EXPECT_EQ(watched->ise, plain->ise) << c.id;
    EXPECT_EQ(watched->vertices, plain->vertices) << c.id;
    EXPECT_TRUE(all.in_range) << c.id;
    // At least 3 calls make the half used below at least 1. A half of 0 would mean never stopping,
    // and the cancellation would go untested.
    ASSERT_GE(all.calls, 3) << c.id;
    // Cancelled halfway.
    Watch stop;
    stop.stop_at = all.calls / 2;
    Result<Approximation> cancelled = fit(traced->front(), params, Progress{Watch::on_progress, &stop});
    ASSERT_FALSE(cancelled) << c.id;
    EXPECT_EQ(cancelled.error().code, ErrorCode::cancelled) << c.id;
    EXPECT_LE(stop.calls, all.calls) << c.id;
  }
  // A large population is told of and stopped within its scoring, even
  // with no generation to run.
  FitParams large;
  large.pieces = 12;
  large.generations = 0;
  large.population = 1000;
  Watch within;
  within.stop_at = 2;
  Result<Approximation> stopped = fit(traced->front(), large, Progress{Watch::on_progress, &within});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, ErrorCode::cancelled);
  // Exactly 2: once the callback has asked to stop, it is not called again.
  EXPECT_EQ(within.calls, 2);
  Watch at_once;
  at_once.stop_at = 1;
  Result<std::vector<Outline>> untraced = trace(big.view(), {}, Progress{Watch::on_progress, &at_once});
  ASSERT_FALSE(untraced);
  EXPECT_EQ(untraced.error().code, ErrorCode::cancelled);
}

// The events a call tells, as the program prints them: the thinning's
// passes and its end, then each generation and the genetic search's total.
TEST_F(FitRing, EventsAsTheProgramTellsThem) {
  std::vector<Event> told;
  // Captures nothing: the list to fill arrives through the same user pointer that a progress
  // callback would get. The callback itself stays null in these calls, so events are told without
  // it.
  const EventFunction keep = [](const Event& event, void* user) {
    static_cast<std::vector<Event>*>(user)->push_back(event);
  };
  Result<std::vector<Outline>> traced = trace(ring_drawing(64, 18, 22).view(), {}, Progress{nullptr, &told, keep});
  ASSERT_TRUE(traced) << traced.error().message;
  ASSERT_GE(told.size(), 3u);
  int64_t erased = 0;
  // Every event but the last is a pass, numbered from 1. Writing i + 1 < size() avoids subtracting
  // from an unsigned size.
  for (size_t i = 0; i + 1 < told.size(); ++i) {
    EXPECT_EQ(told[i].kind, EventKind::thinning_pass) << i;
    EXPECT_EQ(told[i].number, static_cast<int64_t>(i + 1));
    erased += told[i].count;
  }
  const Event& done = told.back();
  ASSERT_EQ(done.kind, EventKind::thinning_done);
  EXPECT_GT(done.count, 0);
  // The pixels before thinning less those left must equal the sum erased by the passes, so no pass
  // goes untold or is told twice.
  EXPECT_EQ(done.total - done.count, erased);

  // The same list is used for the next call, so the events of the trace have to go before the new
  // ones are counted.
  told.clear();
  FitParams params;
  params.generations = 4;
  params.population = 10;
  Result<Approximation> fitted = fit(ring, params, Progress{nullptr, &told, keep});
  ASSERT_TRUE(fitted) << fitted.error().message;
  // Four generations and the closing total; a fit tells nothing else here.
  ASSERT_EQ(told.size(), 5u);
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(told[g].kind, EventKind::generation);
    EXPECT_EQ(told[g].number, g + 1);
  }
  EXPECT_EQ(told[4].kind, EventKind::genetic_error);
  EXPECT_EQ(told[4].value, fitted->ise);

  // The optimum is estimated before it starts, and the estimate told.
  told.clear();
  params.method = Method::optimum;
  fitted = fit(ring, params, Progress{nullptr, &told, keep});
  ASSERT_TRUE(fitted) << fitted.error().message;
  // The generation count of 4 is still set, yet the optimum must tell of no generation.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, EventKind::search_estimate);
  EXPECT_STREQ(told[0].search, "the optimum");
  EXPECT_EQ(told[0].count, static_cast<int64_t>(ring.corners.size()));
  EXPECT_GT(told[0].seconds, 0);
}

TEST_F(FitRing, Writers) {
  FitParams params;
  params.pieces = 4;
  params.method = Method::optimum;
  Result<Approximation> fitted = fit(ring, params);
  ASSERT_TRUE(fitted);
  Result<std::string> svg = to_svg(*fitted), dxf = to_dxf(*fitted), gcode = to_gcode(*fitted);
  ASSERT_TRUE(svg && dxf && gcode);
  EXPECT_NE(svg->find("<svg"), std::string::npos);
  size_t arcs = 0, drawn_arcs = 0;
  for (const Piece& piece : fitted->pieces) arcs += piece.kind == PieceKind::arc;
  // Each hit is counted and the search goes on one character later, until none is left. The spaces
  // keep the letter from matching inside a word.
  for (size_t at = 0; (at = svg->find(" A ", at)) != std::string::npos; ++at) ++drawn_arcs;
  EXPECT_EQ(drawn_arcs, arcs) << *svg;
  EXPECT_NE(dxf->find("ARC"), std::string::npos);
  // An arc may run either way round, so one of the two direction codes is enough.
  EXPECT_TRUE(gcode->find("G02") != std::string::npos || gcode->find("G03") != std::string::npos) << *gcode;
  // Millimetres, and several outlines in one file.
  OutputUnits mm;
  // The picture is 64 pixels wide, so at half a millimetre each the drawing must state 32mm.
  mm.mm_per_pixel = 0.5;
  Result<std::string> scaled = to_svg(*fitted, mm);
  Result<std::string> two = to_dxf(std::vector<Approximation>{*fitted, *fitted});
  ASSERT_TRUE(scaled && two);
  EXPECT_NE(scaled->find("32mm"), std::string::npos) << *scaled;
  EXPECT_NE(two->find("OUTLINE2"), std::string::npos);
  // An empty list is refused rather than written as an empty drawing.
  EXPECT_FALSE(to_svg(std::vector<Approximation>{}));
  // Sizes whose numbers would not stay finite with 4 decimals of meaning.
  for (const double scale : {1e-300, 9e-5, 1.1e6, 1e308, double(INFINITY), double(NAN), -1.0}) {
    // The values 9e-5 and 1.1e6 lie just outside the two limits. NaN compares false with
    // everything, so a range check has to be written in a way that turns it down too.
    mm.mm_per_pixel = scale;
    Result<std::string> refused = to_gcode(*fitted, mm);
    ASSERT_FALSE(refused) << scale;
    EXPECT_NE(refused.error().message.find("from 0.0001 to 1000000"), std::string::npos) << refused.error().message;
  }
}

TEST(Params, DefaultsAreTheProgramsDefaults) {
  // The expected values are written out as numbers, so changing a default in the library fails
  // here until this test is changed with it.
  const Params p = default_params();
  EXPECT_EQ(p.trace.threshold, 128);
  EXPECT_FALSE(p.trace.invert);
  EXPECT_EQ(p.fit.generations, 100);
  EXPECT_EQ(p.fit.population, 100);
  EXPECT_EQ(p.fit.mode, 0);
  EXPECT_EQ(p.fit.method, Method::genetic);
  EXPECT_EQ(p.progress.callback, nullptr);
}

}  // namespace
