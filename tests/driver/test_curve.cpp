// --curve and --max-error as a user runs them: the curve's numbers against
// --optimal per count, the count --max-error picks for a table of
// thresholds, and the files read by independent readers (Python's csv
// module, rsvg-convert and a check of the plot's marks).
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

constexpr int kM = 10;

std::string checker() { return (fs::path(POLYARC_SOURCE_DIR) / "tests" / "driver" / "check_curve.py").string(); }

// The "ISE: x" line of a run, "" when there is none.
std::string ise_line(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ISE: ", 0) == 0) return line.substr(5);
  return "";
}

std::string six_decimals(float e) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(e));
  return text;
}

// The totals of a CSV curve by count, read by the checker.
std::map<int, std::string> read_csv(const Sandbox& box, const std::string& name) {
  const RunResult r = box.run_script("/usr/bin/python3 '" + checker() + "' csv " + name + " " + std::to_string(kM));
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<int, std::string> totals;
  std::istringstream in(r.out);
  int m;
  std::string e;
  while (in >> m >> e) totals[m] = e;
  return totals;
}

// Both modes on the shield: each count's entry is what --optimal gives for
// that count, and --max-error picks the first count within the threshold
// and goes on with it.
TEST(Curve, EntriesAreTheOptimumOfEachCountAndMaxErrorPicksTheFewest) {
  Sandbox box;
  for (const char* mode : {"0", "1"}) {
    RunResult r = box.run({"--no-view", "--optimal", "--curve", "c.csv", std::to_string(kM), example("shield.ppm"), "0",
                           "2", mode});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<int, std::string> totals = read_csv(box, "c.csv");
    ASSERT_EQ(totals.size(), size_t(kM - 1));
    EXPECT_EQ(ise_line(r.out), six_decimals(std::stof(totals.at(kM)))) << "mode " << mode;
    for (const auto& [m, e] : totals) {
      r = box.run({"--no-view", "--optimal", std::to_string(m), example("shield.ppm"), "0", "2", mode});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ise_line(r.out), six_decimals(std::stof(e))) << "mode " << mode << " m " << m;
    }

    // Thresholds: at an entry, just below it, 0, above every entry.
    const auto fewest = [&](float limit) {
      for (const auto& [m, e] : totals)
        if (std::stof(e) <= limit) return m;
      return 0;
    };
    char below[32];
    std::snprintf(below, sizeof below, "%.9g", double(std::nextafter(std::stof(totals.at(4)), 0.0f)));
    for (const std::string& E : {totals.at(4), std::string(below), std::string("0"), std::string("1e9")}) {
      r = box.run({"--no-view", "--max-error", E, std::to_string(kM), example("shield.ppm"), "0", "2", mode});
      ASSERT_EQ(r.status, 0) << r.err;
      const int want = fewest(std::stof(E));
      const std::string where = std::string("mode ") + mode + " E " + E;
      if (want != 0) {
        EXPECT_NE(r.out.find("fewest pieces for ISE <= " + E + ": " + std::to_string(want) + "\nISE: "),
                  std::string::npos)
            << where << "\n" << r.out;
        EXPECT_EQ(ise_line(r.out), six_decimals(std::stof(totals.at(want)))) << where;
        EXPECT_EQ(r.err.find("no count"), std::string::npos) << where;
      } else {
        EXPECT_EQ(r.out.find("fewest pieces"), std::string::npos) << where;
        EXPECT_NE(r.err.find("polyarc: no count of pieces up to 10 reaches ISE <= " + E + "; the least at 10 is " +
                             six_decimals(std::stof(totals.at(kM))) + ", going on with 10\n"),
                  std::string::npos)
            << where << r.err;
        EXPECT_EQ(ise_line(r.out), six_decimals(std::stof(totals.at(kM)))) << where;
      }
      EXPECT_TRUE(fs::exists(box.dir / "color.jpg"));
    }
  }
}

// The plot after a genetic run marks M and the genetic result beside it;
// after --max-error it marks the count chosen.
TEST(Curve, PlotRendersWithItsMarksInPlace) {
  Sandbox box;
  RunResult r = box.run({"--no-view", "--seed", "5", "--curve", "g.svg", std::to_string(kM), example("star.ppm"), "30",
                         "20", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult check = box.run_script("/usr/bin/python3 '" + checker() + "' svg g.svg " + std::to_string(kM) + " " +
                                   std::to_string(kM) + " " + ise_line(r.out));
  EXPECT_EQ(check.status, 0) << check.err;

  r = box.run({"--no-view", "--max-error", "1e9", "--curve", "m.svg", std::to_string(kM), example("star.ppm"), "0",
               "2", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  check = box.run_script("/usr/bin/python3 '" + checker() + "' svg m.svg " + std::to_string(kM) + " 2");
  EXPECT_EQ(check.status, 0) << check.err;
}

// A threshold far above every total (up to the largest double) gives
// finite numbers only: the axis spans the totals, and the threshold is
// named in the legend instead of stretching it over hundreds of decades.
TEST(Curve, ThresholdFarAboveTheTotalsKeepsTheAxisAndEveryNumberFinite) {
  Sandbox box;
  for (const char* E : {"1.7e308", "1e300"}) {
    for (const char* file : {"c.svg", "c.csv"}) {
      RunResult r = box.run({"--no-view", "--max-error", E, "--curve", file, std::to_string(kM), example("star.ppm"),
                             "0", "2", "0"});
      ASSERT_EQ(r.status, 0) << E << " " << file << "\n" << r.err;
      std::string text = read_file(box.dir / file);
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(text.find("inf"), std::string::npos) << E << " " << file;
      EXPECT_EQ(text.find("nan"), std::string::npos) << E << " " << file;
      if (std::string(file) == "c.csv") continue;
      size_t ticks = 0;
      for (size_t at = 0; (at = text.find("class=\"error-tick\"", at)) != std::string::npos; ++at) ++ticks;
      EXPECT_LE(ticks, 10u) << E;
      EXPECT_NE(text.find("off the scale"), std::string::npos) << E;
      RunResult check = box.run_script("/usr/bin/python3 '" + checker() + "' svg c.svg " + std::to_string(kM) + " 2");
      EXPECT_EQ(check.status, 0) << E << "\n" << check.err;
    }
  }
}

// Refused before any work: a curve file of another kind, a curve that is
// another output, M below 2, a negative threshold.
TEST(Curve, RefusedCommandLines) {
  Sandbox box;
  struct Case {
    std::vector<std::string> options;
    std::string M, message;
  };
  const Case cases[] = {
      {{"--curve", "c.txt"}, "5", "polyarc: --curve needs a file name ending in .csv or .svg (got c.txt)\n"},
      {{"--curve", "a.svg", "--svg", "a.svg"}, "5", "polyarc: --svg a.svg and --curve a.svg name the same file\n"},
      {{"--curve", "color.svg", "--output", "color.svg"}, "5",
       "polyarc: the output picture color.svg and --curve color.svg name the same file\n"},
      {{"--curve", "c.csv"}, "1", "polyarc: M must be at least 2 for --curve (got 1)\n"},
      {{"--max-error", "3"}, "1", "polyarc: M must be at least 2 for --max-error (got 1)\n"},
      {{"--max-error", "-1"}, "5", "polyarc: --max-error needs a number of 0 or more (got -1)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-view"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& a : {c.M, example("star.ppm"), std::string("0"), std::string("2"), std::string("0")})
      args.push_back(a);
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));

  // The estimate covers the curve: over the limit, refused before the
  // genetic run or any file.
  for (const char* option : {"--max-error", "--curve"}) {
    const RunResult r = box.run({"--no-view", "--optimum-limit", "1e-9", option,
                                 option == std::string("--curve") ? "c.svg" : "1", "5", example("star.ppm"), "3", "2",
                                 "0"});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find(" corner points would take about "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("generacion"), std::string::npos) << option;
    EXPECT_FALSE(fs::exists(box.dir / "c.svg"));
  }
}

}  // namespace
