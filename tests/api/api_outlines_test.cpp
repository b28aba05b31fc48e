// fit_outlines shares M among a picture's outlines as the program does (the
// fewest pieces in all for an error too), and
// the writers' feed reaches the G-code.
#include <gtest/gtest.h>

#include <optional>

#include "api/api_support.h"
#include "driver/run_program.h"

using namespace polyarc;

namespace {

// Gives both outlines to a single fit_outlines call with one total of pieces, and compares the
// files with those of one program run on the same picture.
TEST(FitOutlines, SharesPiecesAsTheProgram) {
  struct Case {
    const char* id;
    std::vector<std::string> options;  // before the five arguments
    Method method;
    int32_t pieces, generations, population, mode;
    uint64_t seed;
    std::optional<double> max_error;
  };
  // `pieces` is the total for both outlines, not a count for each. The seed 9 and the error 110
  // stand once as option text and once as a value, and must be changed together.
  const std::vector<Case> cases = {
      {"optimum, least total error", {"--optimal"}, Method::optimum, 11, 1, 2, 1, 0, {}},
      {"genetic, one random sequence", {"--seed", "9"}, Method::genetic, 9, 12, 10, 0, 9, {}},
      {"fewest pieces in all", {"--max-error", "110"}, Method::optimum, 16, 1, 2, 0, 0, 110.0},
  };
  // The filled ring: its outer boundary and its hole.
  const std::string picture = std::string(POLYARC_SOURCE_DIR) + "/examples/ring.ppm";
  TraceParams trace_params;
  trace_params.figure = Figure::filled;
  trace_params.outlines = Outlines::all;
  // The picture is a temporary that lives until the end of this statement, so its view is valid
  // during the trace. The outlines are traced once and reused by every case.
  Result<std::vector<Outline>> outlines = trace(read_ppm(picture).view(), trace_params);
  ASSERT_TRUE(outlines) << outlines.error().message;
  ASSERT_EQ(outlines->size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Sandbox box;
    std::vector<std::string> args = c.options;
    // The feed of 450 has to equal `units.feed` below, or the G-code files differ.
    for (const char* a : {"--no-view", "--figure", "filled", "--outlines", "all", "--feed", "450", "--svg", "a.svg",
                          "--gcode", "a.nc"})
      args.push_back(a);
    for (const std::string& a : {std::to_string(c.pieces), picture, std::to_string(c.generations),
                                 std::to_string(c.population), std::to_string(c.mode)})
      args.push_back(a);
    const RunResult run = box.run(args);
    ASSERT_EQ(run.status, 0) << run.err;

    FitParams params;
    params.method = c.method;
    params.pieces = c.pieces;
    params.generations = c.generations;
    params.population = c.population;
    params.mode = c.mode;
    params.seed = c.seed;
    params.max_error = c.max_error;
    Result<std::vector<Approximation>> fitted = fit_outlines(*outlines, params);
    ASSERT_TRUE(fitted) << fitted.error().message;
    // Checked for each outline separately, so one that misses its target cannot hide behind the
    // other.
    for (const Approximation& a : *fitted) EXPECT_TRUE(a.target_met);
    OutputUnits units;
    units.feed = 450;
    EXPECT_EQ(*to_svg(*fitted, units), read_file(box.dir / "a.svg"));
    EXPECT_EQ(*to_gcode(*fitted, units), read_file(box.dir / "a.nc"));
  }
}

// A total of 3 and one of 100000 must both fail with invalid_argument for the two outlines of the
// ring.
TEST(FitOutlines, RefusesWhatCannotBeShared) {
  TraceParams trace_params;
  trace_params.figure = Figure::filled;
  trace_params.outlines = Outlines::all;
  Result<std::vector<Outline>> outlines =
      trace(read_ppm(std::string(POLYARC_SOURCE_DIR) + "/examples/ring.ppm").view(), trace_params);
  ASSERT_TRUE(outlines);
  FitParams params;
  params.method = Method::optimum;
  for (int32_t pieces : {3, 100000}) {
    params.pieces = pieces;
    Result<std::vector<Approximation>> fitted = fit_outlines(*outlines, params);
    ASSERT_FALSE(fitted);
    EXPECT_EQ(fitted.error().code, ErrorCode::invalid_argument);
    // The 2 in the expected text is the number of outlines traced from the ring, so another
    // picture would need another text.
    EXPECT_NE(fitted.error().message.find("for these 2 outlines"), std::string::npos) << fitted.error().message;
  }
  // An empty list of outlines is refused too; `params` still holds the 100000 pieces of the last
  // loop step.
  EXPECT_FALSE(fit_outlines({}, params));
}

}  // namespace
