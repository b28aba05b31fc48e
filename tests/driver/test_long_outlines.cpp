// Runs at scale and pictures without an outline, as a user meets them.
#include <gtest/gtest.h>

#include <string>

#include "large_pictures.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The corner point count N the program names when M is out of range.
long corner_points(const RunResult& r) {
  const std::string key = "M must be between 1 and ";
  const size_t at = r.err.find(key);
  return at == std::string::npos ? -1 : std::stol(r.err.substr(at + key.size()));
}

// A 4000 x 4000 wavy outline has more corner points than one 15-bit draw can
// tell apart; a short genetic run on it ends in both modes.
TEST(LongOutline, RunsToTheEndInBothModes) {
  Sandbox box;
  write_file(box.dir / "wavy.ppm", wavy_outline_ppm(4000));
  const long L = corner_points(box.run({"--no-view", "2000000000", "wavy.ppm", "1", "2", "0"}));
  EXPECT_GT(L, 32768);
  for (const char* mode : {"0", "1"}) {
    RunResult r = box.run({"--no-view", "--seed", "1", "--svg", "wavy.svg", "30", "wavy.ppm", "1", "4", mode});
    ASSERT_EQ(r.status, 0) << "mode " << mode << "\n" << r.err;
    EXPECT_NE(r.out.find("generacion: 1\n\nISE: "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(box.dir / "color.jpg"));
    fs::remove(box.dir / "color.jpg");
  }
}

// A figure whose skeleton gives no corner point to place a vertex on (a
// filled square thins to a dot) is not an outline: one line says so,
// status 1, nothing written.
TEST(NoOutline, FilledSquareSaysNoClosedOutlineWasFound) {
  Sandbox box;
  std::string ppm = "P6\n40 40\n255\n";
  for (int row = 0; row < 40; ++row)
    for (int col = 0; col < 40; ++col) ppm.append(3, row >= 10 && row < 30 && col >= 10 && col < 30 ? '\x20' : '\xf0');
  write_file(box.dir / "square.ppm", ppm);
  RunResult r = box.run({"--no-view", "--svg", "square.svg", "3", "square.ppm", "2", "4", "0"});
  EXPECT_EQ(r.status, 1);
  const std::string message = "polyarc: no closed outline found: the skeleton of ";
  EXPECT_EQ(r.err.find(message), r.err.rfind('\n', r.err.size() - 2) + 1) << r.err;  // the last line
  EXPECT_NE(r.err.find(" gives no corner point to place a vertex on\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
  EXPECT_FALSE(fs::exists(box.dir / "square.svg"));
}

}  // namespace
