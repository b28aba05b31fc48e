// Pictures of several outlines, made with ImageMagick: every outline is
// found and followed, M is shared among them, and a picture of one outline
// prints as a run always has.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "render/gcode_reader.h"
#include "run_program.h"
#include "svg_paths.h"
#include "picture_files/binarize_file.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// The outlines the program approximates, traced by the same stages.
std::vector<ContourPoints> outlines_of(const fs::path& picture, bool filled, uint32_t min_pixels) {
  std::ostringstream out, err;
  Binarization how;
  how.gray = true;
  StageResult<ImagePtr> work = binarized_picture(picture.string(), 0, out, err, how);
  EXPECT_TRUE(work) << err.str();
  if (!work) return {};
  OutlineSearch search;
  search.kind = filled ? FigureKind::filled : FigureKind::stroke;
  search.all = true;
  search.min_pixels = min_pixels;
  StageResult<std::vector<ContourPoints>> found = figure_outlines(**work, search);
  EXPECT_TRUE(found) << found.error().message;
  return found ? *found : std::vector<ContourPoints>{};
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Picture {
  const char* id;
  const char* draw;            // ImageMagick's drawing, written to figure.png
  bool filled;                 // --figure filled
  uint32_t min_pixels;         // --min-pixels
  size_t outlines;             // how many the picture has
};

const char* const kStroke = "convert -size 200x130 xc:white -fill none -stroke black -strokewidth 3 ";
const char* const kFilled = "convert -size 220x140 xc:white -fill black ";

std::vector<Picture> pictures() {
  static const std::string two = std::string(kStroke) + "-draw 'circle 50,60 50,25' -draw 'rectangle 110,25 180,95'";
  static const std::string rings = std::string(kStroke) + "-draw 'circle 100,65 100,5' -draw 'circle 100,65 100,35'";
  static const std::string plate = std::string(kFilled) +
                                   "-draw 'roundrectangle 20,20 200,120 10,10' -fill white "
                                   "-draw 'circle 65,70 65,48' -draw 'circle 150,70 150,40'";
  static const std::string text = std::string(kFilled) + "-font DejaVu-Sans -pointsize 48 -annotate +10+80 Rob";
  static const std::string speck = std::string(kFilled) + "-draw 'circle 70,70 70,30' -draw 'rectangle 170,20 172,22'";
  return {
      {"two figures", two.c_str(), false, 16, 2},
      {"nested rings", rings.c_str(), false, 16, 2},
      {"filled plate with two holes", plate.c_str(), true, 16, 3},
      {"text of three letters, 48 px", text.c_str(), true, 16, 6},
      {"a speck below --min-pixels", speck.c_str(), true, 16, 1},
      {"the same speck kept", speck.c_str(), true, 4, 2},
  };
}

// Each picture's outlines are all found, and with --tolerance 1 every pixel
// of every one of them lies within 1 px of the pieces written to the SVG
// (the SVG's four decimals and the quarter-pixel sampling allowed for). The
// exact split and the genetic search share M among them.
TEST(EveryOutline, EachPictureGivesItsOutlinesAndTheyAreFollowed) {
  Sandbox box;
  const std::vector<Picture> all = pictures();
  for (const Picture& p : all) {
    const std::string id = p.id;
    fs::remove(box.dir / "figure.png");
    ASSERT_EQ(box.run_script(std::string(p.draw) + " figure.png").status, 0) << id;
    const std::vector<ContourPoints> outlines = outlines_of(box.dir / "figure.png", p.filled, p.min_pixels);
    ASSERT_EQ(outlines.size(), p.outlines) << id;
    std::vector<std::string> base = {"--no-view", "--gray", "--outlines", "all", "--min-pixels",
                                     std::to_string(p.min_pixels)};
    if (p.filled) base.insert(base.end(), {"--figure", "filled"});

    std::vector<std::string> args = base;
    args.insert(args.end(), {"--tolerance", "1", "--svg", "p.svg", "1", "figure.png", "1", "2", "0"});
    const RunResult r = box.run(args);
    ASSERT_EQ(r.status, 0) << id << "\n" << r.err;
    const std::string head = "outline 1 of " + std::to_string(p.outlines) + ": ";
    if (p.outlines == 1) {  // the console of a single outline, as always
      EXPECT_EQ(r.out.find("outline "), std::string::npos) << id << "\n" << r.out;
      EXPECT_EQ(r.out.find("total: "), std::string::npos) << id;
    } else {
      EXPECT_EQ(count_of(r.out, " of " + std::to_string(p.outlines) + ": "), p.outlines) << id << "\n" << r.out;
      EXPECT_NE(r.out.find("\ntotal: " + std::to_string(p.outlines) + " outlines, "), std::string::npos) << id;
    }
    const std::vector<std::pair<double, double>> pieces = svg_points(read_file(box.dir / "p.svg"));
    for (size_t i = 0; i < outlines.size(); ++i)
      for (const ContourPoint& px : outlines[i].pixels) {
        double nearest = INFINITY;
        for (const auto& [x, y] : pieces) nearest = std::min(nearest, std::hypot(px.col - x, px.row - y));
        ASSERT_LE(nearest, 1.15) << id << ", outline " << i + 1 << ", pixel " << px.row << "," << px.col;
      }

    // M shared: three pieces an outline, exactly and by the genetic search
    // (seeded: the first picture's run is repeated).
    if (p.outlines == 1) continue;
    const std::string M = std::to_string(3 * p.outlines);
    for (const bool optimal : {true, false}) {
      args = base;
      if (optimal) args.push_back("--optimal");
      args.insert(args.end(), {"--seed", "5", M, "figure.png", "10", "10", "0"});
      const RunResult shared = box.run(args);
      ASSERT_EQ(shared.status, 0) << id << "\n" << shared.err;
      EXPECT_NE(shared.out.find(std::to_string(p.outlines) + " outlines, " + M + " pieces"), std::string::npos)
          << id << (optimal ? ", optimal\n" : ", genetic\n") << shared.out;
      if (!optimal && &p == &all.front()) {
        EXPECT_EQ(box.run(args).out, shared.out) << id << ": a seeded run repeats itself";
      }
    }
  }
}

// A filled plate with two holes, cut in millimetres within a tolerance in
// millimetres: three closed paths a controller takes, both holes before the
// plate around them.
TEST(EveryOutline, PlateIsCutHolesFirstWithinAToleranceInMillimetres) {
  Sandbox box;
  ASSERT_EQ(box.run_script(std::string(kFilled) +
                           "-draw 'roundrectangle 20,20 200,120 10,10' -fill white "
                           "-draw 'circle 65,70 65,48' -draw 'circle 150,70 150,40' plate.png")
                .status,
            0);
  const RunResult r = box.run({"--no-view", "--gray", "--figure", "filled", "--outlines", "all", "--tolerance", "0.1",
                               "--scale", "0.1", "--gcode", "p.nc", "1", "plate.png", "1", "2", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nfewest pieces within 0.1 mm: "), std::string::npos) << r.out;
  const GcodeReading g = read_gcode(read_file(box.dir / "p.nc"), true);
  ASSERT_EQ(g.error, "") << read_file(box.dir / "p.nc");
  ASSERT_EQ(g.paths.size(), 3u);
  const auto area = [](const CutPath& c) { return std::abs(twice_signed_area(c.points)); };
  EXPECT_GT(area(g.paths[2]), area(g.paths[0]) + area(g.paths[1])) << "the plate comes last";
  for (int hole : {0, 1})
    for (const auto& [x, y] : g.paths[hole].points)
      EXPECT_TRUE(point_inside(g.paths[2].points, x, y)) << "hole " << hole << " at " << x << "," << y;
}

// M out of the outlines' range, and --curve on several outlines, are
// refused with a line that says why; a thick stroke is told about
// --figure filled.
TEST(EveryOutline, RefusalsAndTheThickFigureHint) {
  Sandbox box;
  ASSERT_EQ(box.run_script(std::string(kStroke) +
                           "-draw 'circle 50,60 50,25' -draw 'rectangle 110,25 180,95' two.png && " + kFilled +
                           "-draw 'circle 70,70 70,30' disc.png")
                .status,
            0);
  const std::vector<std::string> all = {"--no-view", "--gray", "--outlines", "all"};
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"M below two a piece", {"3", "two.png", "5", "4", "0"}, 2, "polyarc: M must be between 4 and "},
      {"M above every corner point", {"100000", "two.png", "5", "4", "0"}, 2, "for the 2 outlines of this picture"},
      {"--curve on two outlines", {"--curve", "c.csv", "6", "two.png", "5", "4", "0"}, 2, "--curve takes a picture"},
      {"--tolerance with --max-error", {"--tolerance", "1", "--max-error", "4", "6", "two.png", "5", "4", "0"}, 2,
       "--tolerance chooses the count"},
      {"--tolerance over --optimum-limit",
       {"--tolerance", "1", "--optimum-limit", "1e-9", "1", "two.png", "5", "4", "0"}, 2,
       "polyarc: the fewest pieces within the tolerance over 2 outlines"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = all;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, c.status) << c.id << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.id << "\n" << r.err;
  }
  const RunResult thick = box.run({"--no-view", "--gray", "--seed", "1", "4", "disc.png", "2", "2", "0"});
  EXPECT_NE(thick.err.find("too thick to thin fully"), std::string::npos) << thick.err;
  EXPECT_NE(thick.err.find("--figure filled"), std::string::npos) << thick.err;
}

// A figure that is not a closed line is approximated all the same, with a
// line on standard error saying so; --outlines all finds no closed outline
// in it.
TEST(EveryOutline, AnOpenFigureSaysSo) {
  Sandbox box;
  ASSERT_EQ(box.run_script(std::string(kStroke) +
                           "-draw 'line 30,30 170,30' -draw 'line 170,30 170,100' -draw 'line 170,100 60,100' hook.png")
                .status,
            0);
  const std::string open_line = "the figure is not a closed line: the outline follows an open stroke";
  const RunResult hook = box.run({"--no-view", "--gray", "--seed", "1", "4", "hook.png", "5", "4", "0"});
  EXPECT_EQ(hook.status, 0) << hook.err;
  EXPECT_NE(hook.err.find(open_line), std::string::npos) << hook.err;
  EXPECT_NE(hook.err.find("straight across, 77 px\n"), std::string::npos) << hook.err;
  const RunResult all = box.run({"--no-view", "--gray", "--outlines", "all", "4", "hook.png", "5", "4", "0"});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("no closed outline found"), std::string::npos) << all.err;
  const RunResult ring = box.run({"--no-view", "--seed", "1", "6", example("ring.ppm"), "5", "4", "0"});
  EXPECT_EQ(ring.status, 0);
  EXPECT_EQ(ring.err.find("not a closed line"), std::string::npos) << ring.err;
}

}  // namespace
