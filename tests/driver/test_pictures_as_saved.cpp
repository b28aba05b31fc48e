// Drawings as editors, scanners and converters save them: one-band pictures
// read with --gray, light lines on a dark ground with --invert, pencil on
// off-white paper with --threshold otsu. Each run must give the very outline
// of a plain colour picture of the same figure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

constexpr int kWidth = 60, kHeight = 50;

// The gray level of pixel (x, y) of a ring, as `shade` colours ink (true)
// and paper (false); `shade` also gets the pixel's number, for noise.
using Shade = std::function<int(bool ink, int index)>;

std::string ring(bool colour, const Shade& shade) {
  std::string body;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool ink = std::abs(std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) - 17) <= 2.5;
      const char v = static_cast<char>(shade(ink, y * kWidth + x));
      body += colour ? std::string(3, v) : std::string(1, v);
    }
  return (colour ? "P6\n" : "P5\n") + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" + body;
}

int black_on_white(bool ink, int) { return ink ? 0 : 255; }

// What a run gives: its exit status, its console text (the luminance line,
// which a one-band picture does not need, left out) and its files.
struct Outcome {
  int status;
  std::string out, svg, jpg;
};

Outcome run(const Sandbox& box, const std::string& picture, std::vector<std::string> options) {
  fs::remove(box.dir / "color.jpg");
  fs::remove(box.dir / "o.svg");
  std::vector<std::string> args = {"--no-view", "--seed", "3", "--svg", "o.svg"};
  args.insert(args.end(), options.begin(), options.end());
  for (const char* a : {"6", "", "8", "10", "0"}) args.push_back(*a ? a : picture);
  const RunResult r = box.run(args);
  std::string out = r.out;
  const std::string luminance = "CVIPluminance: performing RGB -> luminance transform.\n";
  if (size_t at = out.find(luminance); at != std::string::npos) out.erase(at, luminance.size());
  Outcome o{r.status, out, "", ""};
  if (fs::exists(box.dir / "o.svg")) o.svg = read_file(box.dir / "o.svg");
  if (fs::exists(box.dir / "color.jpg")) o.jpg = read_file(box.dir / "color.jpg");
  EXPECT_EQ(r.status, 0) << picture << "\n" << r.err;
  return o;
}

void expect_same(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.svg, want.svg);
  EXPECT_EQ(got.jpg, want.jpg);
}

TEST(PicturesAsSaved, OneBandFormatsWithGrayGiveTheOutlineOfTheirColourTwin) {
  Sandbox box;
  // Gray ink and paper, with a lighter and a darker level near the stroke's
  // edge, all away from the levels where the luminance of a gray pixel
  // loses one.
  const Shade gray = [](bool ink, int index) { return ink ? (index % 3 ? 40 : 100) : (index % 5 ? 220 : 170); };
  write_file(box.dir / "twin.ppm", ring(true, gray));
  write_file(box.dir / "f.pgm", ring(false, gray));
  write_file(box.dir / "bw.ppm", ring(true, black_on_white));
  write_file(box.dir / "bw.pgm", ring(false, black_on_white));
  ASSERT_EQ(box.run_script("pgmtopbm -threshold bw.pgm > f.pbm").status, 0) << "netpbm missing?";
  const Outcome twin = run(box, "twin.ppm", {});
  const Outcome bilevel_twin = run(box, "bw.ppm", {});
  ASSERT_FALSE(twin.svg.empty());

  struct Case {
    const char* name;
    const char* command;  // makes `file` in the sandbox
    const char* file;
    bool bilevel;         // made from the black-and-white ring
  };
  const Case cases[] = {
      {"PGM", "true", "f.pgm", false},
      {"gray PNG", "pamtopng f.pgm > f.png", "f.png", false},
      {"16-bit gray PNG", "pamdepth 65535 f.pgm | pamtopng > f16.png", "f16.png", false},
      {"bilevel PNG", "pnmtopng f.pbm > b.png", "b.png", true},
      {"PBM", "true", "f.pbm", true},
      {"bilevel TIFF", "pamtotiff -g4 f.pbm > b.tif", "b.tif", true},
      {"gray BMP", "ppmtobmp f.pgm > f.bmp", "f.bmp", false},  // three bands: --gray reads it as it is
      {"the colour twin itself", "true", "twin.ppm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(box.run_script(std::string("(") + c.command + ") 2>/dev/null").status, 0) << c.command;
    expect_same(run(box, c.file, {"--gray"}), c.bilevel ? bilevel_twin : twin);
  }
}

TEST(PicturesAsSaved, OneBandWithoutGrayIsRefusedWithALineNamingIt) {
  Sandbox box;
  write_file(box.dir / "f.pgm", ring(false, black_on_white));
  const RunResult r = box.run({"--no-view", "6", "f.pgm", "8", "10", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Your input image must have three color bands\n"
                       "polyarc: f.pgm is a one-band (gray or bilevel) picture; --gray reads it as its own "
                       "luminance\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
}

TEST(PicturesAsSaved, LightLinesOnADarkGroundWithInvert) {
  Sandbox box;
  const Shade chalk = [](bool ink, int index) { return ink ? (index % 4 ? 235 : 200) : (index % 3 ? 30 : 60); };
  const Shade ink = [&](bool is_ink, int index) { return 255 - chalk(is_ink, index); };
  write_file(box.dir / "board.ppm", ring(true, chalk));
  write_file(box.dir / "paper.ppm", ring(true, ink));
  expect_same(run(box, "board.ppm", {"--invert"}), run(box, "paper.ppm", {}));
}

TEST(PicturesAsSaved, OtsuKeepsAPencilStrokeThat128Loses) {
  Sandbox box;
  // Pencil strokes of 140 to 160 on paper of 225 to 245, the noise of a scan.
  const Shade pencil = [](bool ink, int index) { return (ink ? 140 : 225) + (index * 7919) % 21; };
  write_file(box.dir / "scan.pgm", ring(false, pencil));
  write_file(box.dir / "clean.ppm", ring(true, black_on_white));

  const RunResult at_128 = box.run({"--no-view", "--gray", "6", "scan.pgm", "8", "10", "0"});
  EXPECT_EQ(at_128.status, 1);
  EXPECT_NE(at_128.err.find("polyarc: the picture holds no dark figure to trace\n"), std::string::npos) << at_128.err;

  const Outcome otsu = run(box, "scan.pgm", {"--gray", "--threshold", "otsu"});
  expect_same(otsu, run(box, "clean.ppm", {}));
  const RunResult told = box.run({"--no-view", "--gray", "--threshold=otsu", "6", "scan.pgm", "8", "10", "0"});
  // Every level from the darkest paper down to the lightest stroke separates
  // them alike; the lowest is taken.
  EXPECT_NE(told.err.find("polyarc: --threshold otsu chose 160\n"), std::string::npos) << told.err;
}

}  // namespace
