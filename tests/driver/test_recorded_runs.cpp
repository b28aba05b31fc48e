// Seeded runs whose console text and files must stay byte for byte as
// recorded. Any change that should not move a result is checked here.
//
// To record anew (only when a change is meant to move results):
//   POLYARC_RECORD=1 ./test_recorded_runs
// writes tests/driver/recorded/<case>/ from the current build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

struct RecordedCase {
  const char* id;                      // folder under tests/driver/recorded
  const char* picture;                 // from examples/, copied into the sandbox
  std::vector<std::string> args;       // options and the five arguments; "PICTURE" stands for the picture
  std::vector<std::string> outputs;    // files the run writes, in the sandbox
};

// A failing run names its case, not a dump of the record's bytes.
void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.id; }

// With --corner-error --draw circles a run sums each piece's error at the
// corner points and draws arcs as whole circles: these records were made
// before every outline pixel counted, and must never move.
const std::vector<std::string> kCornerRun = {"--corner-error", "--draw", "circles"};

std::vector<std::string> corner_run(std::vector<std::string> args) {
  args.insert(args.begin(), kCornerRun.begin(), kCornerRun.end());
  return args;
}

const std::vector<RecordedCase>& cases() {
  static const std::vector<RecordedCase> table = {
      {"shield_m0", "shield.ppm", corner_run({"--seed", "7", "8", "PICTURE", "60", "40", "0"}), {"color.jpg"}},
      {"shield_m1_vectors", "shield.ppm",
       corner_run({"--seed", "7", "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode", "8", "PICTURE", "40", "30",
                   "1"}),
       {"color.jpg", "p.svg", "p.dxf", "p.gcode"}},
      {"ring_m0_vectors", "ring.ppm",
       corner_run({"--seed", "1", "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode", "5", "PICTURE", "30", "20",
                   "0"}),
       {"color.jpg", "p.svg", "p.dxf", "p.gcode"}},
      {"ring_m1", "ring.ppm", corner_run({"--seed", "2", "6", "PICTURE", "25", "24", "1"}), {"color.jpg"}},
      {"star_m1_output", "star.ppm",
       corner_run({"--seed", "12345", "--output", "s.jpg", "10", "PICTURE", "30", "16", "1"}), {"s.jpg"}},
      {"star_m0_report", "star.ppm", corner_run({"--seed", "5", "--report-optimum", "10", "PICTURE", "20", "20", "0"}),
       {"color.jpg"}},
      {"blob_m0_optimal", "blob.ppm", corner_run({"--optimal", "--svg", "p.svg", "12", "PICTURE", "1", "2", "0"}),
       {"color.jpg", "p.svg"}},
      {"blob_m1_optimal", "blob.ppm", corner_run({"--optimal", "8", "PICTURE", "1", "2", "1"}), {"color.jpg"}},
      {"blob_m1", "blob.ppm", corner_run({"--seed", "99", "20", "PICTURE", "15", "40", "1"}), {"color.jpg"}},
      {"shield_m_too_large", "shield.ppm", corner_run({"--seed", "1", "100000", "PICTURE", "5", "10", "0"}), {}},
      // Every outline pixel counts (the default).
      {"pixels_shield_m0_vectors", "shield.ppm",
       {"--seed", "7", "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode", "8", "PICTURE", "60", "40", "0"},
       {"color.jpg", "p.svg", "p.dxf", "p.gcode"}},
      {"pixels_ring_m1", "ring.ppm", {"--seed", "2", "--svg", "p.svg", "6", "PICTURE", "25", "24", "1"},
       {"color.jpg", "p.svg"}},
      {"pixels_star_m0_report", "star.ppm", {"--seed", "5", "--report-optimum", "10", "PICTURE", "20", "20", "0"},
       {"color.jpg"}},
      {"pixels_blob_m1_optimal", "blob.ppm", {"--optimal", "--svg", "p.svg", "8", "PICTURE", "1", "2", "1"},
       {"color.jpg", "p.svg"}},
      // Several outlines of a filled figure within a tolerance: every block
      // follows the total, and the files hold every outline in order (the
      // G-code in its cutting order).
      {"plate_filled_within_vectors", "plate.png",
       {"--gray", "--figure", "filled", "--outlines", "all", "--tolerance", "1", "--svg", "p.svg", "--dxf", "p.dxf",
        "--gcode", "p.gcode", "1", "PICTURE", "1", "2", "0"},
       {"color.jpg", "p.svg", "p.dxf", "p.gcode"}},
  };
  return table;
}

fs::path recorded_dir(const RecordedCase& c) {
  return fs::path(POLYARC_SOURCE_DIR) / "tests" / "driver" / "recorded" / c.id;
}

struct Observed {
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

// The optimum's progress lines, and its estimate of a long run, depend on
// how long the run takes on this machine at this moment (a loaded machine,
// a sanitized build); they are left out of the comparison.
std::string without_progress(const std::string& err) {
  std::string kept;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    const bool estimate =
        line.rfind("polyarc: the optimum of ", 0) == 0 && line.find(" will take about ") != std::string::npos;
    if (line.rfind("polyarc: optimum: ", 0) != 0 && !estimate) kept += line;
    at = end;
  }
  return kept;
}

Observed run_case(const RecordedCase& c) {
  Sandbox box;
  fs::copy_file(example(c.picture), box.dir / c.picture);
  std::vector<std::string> args;
  args.push_back("--no-view");
  for (const std::string& a : c.args) args.push_back(a == "PICTURE" ? c.picture : a);
  RunResult r = box.run(args);
  Observed o;
  o.files.push_back({"status", std::to_string(r.status) + "\n"});
  o.files.push_back({"stdout", r.out});
  o.files.push_back({"stderr", without_progress(r.err)});
  for (const std::string& name : c.outputs) {
    const fs::path p = box.dir / name;
    o.files.push_back({name, fs::exists(p) ? read_file(p) : std::string("<missing>")});
  }
  return o;
}

class RecordedRuns : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedRuns, ConsoleAndFilesAreByteForByteAsRecorded) {
  const RecordedCase& c = GetParam();
  const Observed o = run_case(c);
  const fs::path dir = recorded_dir(c);
  if (std::getenv("POLYARC_RECORD")) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : o.files) write_file(dir / name, bytes);
    GTEST_SKIP() << "recorded " << dir;
  }
  for (const auto& [name, bytes] : o.files) {
    const fs::path p = dir / name;
    ASSERT_TRUE(fs::exists(p)) << c.id << ": nothing recorded at " << p;
    const std::string want = read_file(p);
    if (name == "stdout" || name == "stderr" || name == "status" || name.ends_with(".svg") ||
        name.ends_with(".dxf") || name.ends_with(".gcode"))
      EXPECT_EQ(bytes, want) << c.id << ": " << name << " differs";
    else
      EXPECT_TRUE(bytes == want) << c.id << ": " << name << " differs (" << bytes.size() << " bytes against "
                                 << want.size() << " recorded)";
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, RecordedRuns, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.id); });

}  // namespace
