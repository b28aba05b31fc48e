// What the command line refuses, every library entry refuses too: each
// parameter's range is given once, and both sides check against it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/api_support.h"
#include "driver/run_program.h"

using namespace polyarc;

namespace {

struct RefusalCase {
  const char* id;
  std::vector<std::string> options;      // before the five arguments
  std::vector<std::string> arguments;    // M, GENERATIONS, POPULATION, MODE
  std::function<void(FitParams&)> fit;   // the same request to fit(), fit_outlines() and error_curve()
  std::function<void(TraceParams&)> trace;
};

// The outcome of every library entry for one request: "" when each took it,
// else the first entry that did not refuse it with invalid_argument.
std::string library_refuses(const RefusalCase& c, const BitmapView& picture, bool refused) {
  TraceParams tp;
  if (c.trace) c.trace(tp);
  Result<std::vector<Outline>> traced = trace(picture, tp);
  if (c.trace) return !traced && traced.error().code == ErrorCode::invalid_argument ? "" : "trace";
  if (!traced) return "trace failed: " + traced.error().message;
  FitParams fp;
  fp.pieces = std::stoi(c.arguments[0]);
  fp.generations = std::stoi(c.arguments[1]);
  fp.population = std::stoi(c.arguments[2]);
  fp.mode = std::stoi(c.arguments[3]);
  if (c.fit) c.fit(fp);
  const Outline& one = traced->front();
  const auto says = [&](const auto& result, const char* entry) -> std::string {
    const bool no = !result && result.error().code == ErrorCode::invalid_argument;
    return no == refused ? "" : entry;
  };
  for (std::string missed : {says(fit(one, fp), "fit"), says(fit_outlines({one}, fp), "fit_outlines of one"),
                             says(fit_outlines({one, one}, fp), "fit_outlines of two")})
    if (!missed.empty()) return missed;
  // The error curve takes every count, and no genetic search: only the
  // requests it can take are asked of it.
  if (fp.pieces >= 2 && (refused || !fp.tolerance)) return says(error_curve(one, fp), "error_curve");
  return "";
}

TEST(ApiRefusesAsProgram, EveryRangeFromOneTable) {
  const std::vector<RefusalCase> cases = {
      {"taken", {}, {"6", "3", "8", "0"}, {}, {}},
      {"M of 0", {}, {"0", "3", "8", "0"}, {}, {}},
      {"M of 1 for the fewest pieces", {"--max-error", "5"}, {"1", "3", "8", "0"},
       [](FitParams& p) { p.max_error = 5; }, {}},
      {"GENERATIONS below 0", {}, {"6", "-1", "8", "0"}, {}, {}},
      {"POPULATION odd", {}, {"6", "3", "7", "0"}, {}, {}},
      {"POPULATION below 2", {}, {"6", "3", "0", "0"}, {}, {}},
      {"MODE of 2", {}, {"6", "3", "8", "2"}, {}, {}},
      {"--max-error below 0", {"--max-error", "-1"}, {"6", "3", "8", "0"}, [](FitParams& p) { p.max_error = -1; }, {}},
      {"--tolerance of 0", {"--tolerance", "0"}, {"6", "3", "8", "0"}, [](FitParams& p) { p.tolerance = 0; }, {}},
      {"--tolerance below 0", {"--tolerance", "-2"}, {"6", "3", "8", "0"}, [](FitParams& p) { p.tolerance = -2; }, {}},
      {"--optimum-limit of 0", {"--optimum-limit", "0"}, {"6", "3", "8", "0"},
       [](FitParams& p) { p.time_limit = 0; }, {}},
      {"--threshold above 255", {"--threshold", "256"}, {"6", "3", "8", "0"}, {},
       [](TraceParams& p) { p.threshold = 256; }},
      {"--threshold below 0", {"--threshold", "-1"}, {"6", "3", "8", "0"}, {},
       [](TraceParams& p) { p.threshold = -1; }},
      {"--min-pixels below 0", {"--min-pixels", "-1"}, {"6", "3", "8", "0"}, {},
       [](TraceParams& p) { p.min_pixels = -1; }},
  };
  const std::string picture = std::string(POLYARC_SOURCE_DIR) + "/examples/ring.ppm";
  const Rgb rgb = read_ppm(picture);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.id);
    Sandbox box;
    std::vector<std::string> args = c.options;
    args.push_back("--no-view");
    args.push_back("--seed");
    args.push_back("3");
    args.insert(args.end(), {c.arguments[0], picture, c.arguments[1], c.arguments[2], c.arguments[3]});
    const RunResult run = box.run(args);
    const bool refused = run.status == 2;
    EXPECT_EQ(refused, std::string(c.id) != "taken") << run.err;
    EXPECT_EQ(library_refuses(c, rgb.view(), refused), "");
  }
}

}  // namespace
