// The answer follows the figure: on outlines with long straight runs and
// round parts, the pieces written to the SVG lie within a few pixels of
// every outline pixel, and every point of them near the outline, both for
// the exact optimum and for a seeded genetic run. Counted at the corner
// points only (--corner-error), arcs bulge over the straight runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>

#include "run_program.h"
#include "svg_paths.h"
#include "picture_files/binarize_file.h"
#include "stages/stage_sequence.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A picture of `rows` x `cols` with a dark stroke where `ink(x, y)` holds
// (pixel centres), written as PPM.
void write_picture(const fs::path& path, int rows, int cols, const std::function<bool(double, double)>& ink) {
  std::string bytes = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const bool dark = ink(x + 0.5, y + 0.5);
      bytes += dark ? std::string("\x14\x1e\x5a", 3) : std::string("\xfa\xf8\xf0", 3);
    }
  write_file(path, bytes);
}

// The distance from (x, y) to the segment a-b.
double to_segment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
  const double t = l2 == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

struct Distances {
  double outline_to_pieces = 0;  // the farthest outline pixel from every piece
  double pieces_to_outline = 0;  // the farthest point of a piece from every outline pixel
};

// Both ways between the outline pixels and the sampled pieces.
Distances distances(const std::vector<ContourPoint>& outline, const std::vector<std::pair<double, double>>& pieces) {
  Distances d;
  for (const ContourPoint& p : outline) {
    double nearest = INFINITY;
    for (size_t k = 0; k + 1 < pieces.size(); ++k)
      nearest = std::min(nearest, std::hypot(p.col - pieces[k].first, p.row - pieces[k].second));
    d.outline_to_pieces = std::max(d.outline_to_pieces, nearest);
  }
  for (const auto& [x, y] : pieces) {
    double nearest = INFINITY;
    for (size_t k = 0; k < outline.size(); ++k) {
      const ContourPoint& a = outline[k];
      const ContourPoint& b = outline[(k + 1) % outline.size()];
      nearest = std::min(nearest, to_segment(x, y, a.col, a.row, b.col, b.row));
    }
    d.pieces_to_outline = std::max(d.pieces_to_outline, nearest);
  }
  return d;
}

// The traced outline of a picture: every pixel of the walk.
std::vector<ContourPoint> outline_of(const fs::path& picture) {
  std::ostringstream out, err;
  StageResult<ImagePtr> work = binarized_picture(picture.string(), 0, out, err);
  EXPECT_TRUE(work) << err.str();
  if (!work) return {};
  StageResult<ContourPoints> points = skeleton_points(**work);
  EXPECT_TRUE(points) << points.error().message;
  return points ? points->pixels : std::vector<ContourPoint>{};
}

double value_after(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
}

struct Figure {
  const char* id;
  std::function<void(const fs::path&)> draw;  // writes the picture
  int M;          // pieces of the optimum
  int genetic_M;  // and of the genetic run
};

std::vector<Figure> figures() {
  const auto rounded = [](double cx, double cy, double hw, double hh, double corner) {
    return [=](double x, double y) {
      const double qx = std::abs(x - cx) - (hw - corner), qy = std::abs(y - cy) - (hh - corner);
      const double out = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
      return std::abs(out - corner) <= 1.5;
    };
  };
  return {
      {"small rounded rectangle", [=](const fs::path& p) { write_picture(p, 60, 90, rounded(45, 30, 38, 22, 8)); }, 8, 8},
      {"rounded rectangle 200 x 110",
       [=](const fs::path& p) { write_picture(p, 150, 240, rounded(120, 75, 100, 55, 20)); }, 8, 8},
      // A plate: a straight left end, a half-round right end, and a
      // rectangular notch in its top side.
      {"plate with a half-round end and a notch",
       [](const fs::path& p) {
         write_picture(p, 120, 220, [](double x, double y) {
           const auto inside = [](double x, double y) {
             const bool body = (x >= 20 && x <= 150 && y >= 20 && y <= 100) || std::hypot(x - 150, y - 60) <= 40;
             const bool notch = x >= 60 && x <= 90 && y <= 45;
             return body && !notch;
           };
           // A stroke 3 px wide along the plate's edge.
           if (!inside(x, y)) return false;
           for (double dx = -2; dx <= 2; dx += 1)
             for (double dy = -2; dy <= 2; dy += 1)
               if (std::hypot(dx, dy) <= 2 && !inside(x + dx, y + dy)) return true;
           return false;
         });
       },
       // Its eight sides take exactly eight pieces, and the genetic search,
       // with no vertex to spare, often ends one short at the notch (3.4 to
       // 4.1 px in three seeds of five): one more piece, and every seed
       // follows it within 2 px.
       8, 9},
      {"ellipse",
       [](const fs::path& p) {
         write_picture(p, 140, 200, [](double x, double y) {
           const double u = (x - 100) / 80, v = (y - 70) / 50, f = u * u + v * v - 1;
           return std::abs(f / (2 * std::hypot(u / 80, v / 50))) <= 1.5;
         });
       },
       10, 10},
      {"shield", [](const fs::path& p) { fs::copy_file(example("shield.ppm"), p); }, 8, 8},
  };
}

// Both directions within 3 px for the optimum and a seeded genetic run, in
// both modes; the printed max deviation is the outline's side of it.
TEST(FollowsOutline, PiecesStayNearEveryOutlinePixel) {
  Sandbox box;
  for (const Figure& f : figures()) {
    const fs::path picture = box.dir / "figure.ppm";
    fs::remove(picture);
    f.draw(picture);
    const std::vector<ContourPoint> outline = outline_of(picture);
    ASSERT_GT(outline.size(), 100u) << f.id;
    for (const char* mode : {"0", "1"})
      for (const bool optimal : {true, false}) {
        const std::string M = std::to_string(optimal ? f.M : f.genetic_M);
        std::vector<std::string> args = {"--no-view", "--svg", "p.svg"};
        if (optimal) args.push_back("--optimal");
        else args.insert(args.end(), {"--seed", "3"});
        args.insert(args.end(), {M, "figure.ppm", "150", "60", mode});
        const RunResult r = box.run(args);
        const std::string id = std::string(f.id) + ", mode " + mode + (optimal ? ", optimal" : ", genetic");
        ASSERT_EQ(r.status, 0) << id << "\n" << r.err;
        const Distances d = distances(outline, svg_points(read_file(box.dir / "p.svg")));
        EXPECT_LE(d.outline_to_pieces, 3.0) << id;
        EXPECT_LE(d.pieces_to_outline, 3.0) << id;
        const double deviation = value_after(r.out, "\nmax deviation: ");
        EXPECT_GE(deviation, d.outline_to_pieces - 0.02) << id;
        EXPECT_LE(deviation, 3.0) << id;
      }
  }
}

// The fault the pixel error mends: summed at the corner points only, the
// optimum of the small rounded rectangle bulges past its straight sides;
// every pixel counted, it stays within 2 px.
TEST(FollowsOutline, CornerErrorBulgesWhereThePixelErrorDoesNot) {
  Sandbox box;
  const Figure f = figures()[0];
  f.draw(box.dir / "figure.ppm");
  const std::vector<ContourPoint> outline = outline_of(box.dir / "figure.ppm");
  for (const bool corners : {true, false}) {
    std::vector<std::string> args = {"--no-view", "--svg", "p.svg", "--optimal"};
    if (corners) args.push_back("--corner-error");
    args.insert(args.end(), {"8", "figure.ppm", "1", "2", "0"});
    const RunResult r = box.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Distances d = distances(outline, svg_points(read_file(box.dir / "p.svg")));
    if (corners) {
      EXPECT_GT(d.pieces_to_outline, 4.0);
      EXPECT_EQ(r.out.find("max deviation"), std::string::npos) << r.out;  // the console as the corner error had it
    } else {
      EXPECT_LE(std::max(d.pieces_to_outline, d.outline_to_pieces), 2.0);
      EXPECT_LE(value_after(r.out, "\nmax deviation: "), 2.0) << r.out;
    }
  }
}

}  // namespace
