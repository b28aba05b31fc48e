// The library gives what the command-line program gives for the same
// picture and parameters: the same numbers and the same vector files.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "api/api_support.h"
#include "driver/run_program.h"

using namespace polyarc;

namespace {

// Returns the text between the first occurrence of `label` and the next newline, or "" when the
// label is missing, so a comparison against a non-empty expected text then fails. Without a
// closing newline `find` gives npos and the count becomes huge; substr cuts it to what is left.
std::string line_after(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return "";
  const size_t begin = at + label.size();
  return text.substr(begin, text.find('\n', begin) - begin);
}

// Formats `value` through printf so that it can be compared as text with the program's output,
// rounded to the same number of decimals. A result longer than 63 characters would be cut by the
// buffer size.
std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One run described twice: `options` and the five numbers and names go to the program's command
// line, the typed fields go to FitParams. Both descriptions have to agree, or the comparison is
// between two different fits.
struct Case {
  const char* id;
  const char* picture;
  std::vector<std::string> options;  // before the five arguments
  int32_t pieces, generations, population, mode;
  Method method;
  std::optional<double> max_error;
};

TEST(ApiMatchesProgram, SameNumbersAndFiles) {
  // A genetic row must keep its seed as the second option, because the test reads it from there.
  // The 40.0 of the last row repeats its `--max-error` text and also appears in the label searched
  // for below.
  const std::vector<Case> cases = {
      {"ring genetic closed-form", "ring.ppm", {"--seed", "7"}, 6, 30, 20, 0, Method::genetic, {}},
      {"star genetic stepwise", "star.ppm", {"--seed", "11"}, 10, 20, 16, 1, Method::genetic, {}},
      {"shield optimum", "shield.ppm", {"--optimal"}, 8, 1, 2, 0, Method::optimum, {}},
      {"ring fewest pieces", "ring.ppm", {"--max-error", "40"}, 12, 1, 2, 0, Method::optimum, 40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string picture = std::string(POLYARC_SOURCE_DIR) + "/examples/" + c.picture;
    Sandbox box;
    std::vector<std::string> args = c.options;
    for (const char* option : {"--no-view", "--svg", "a.svg", "--dxf", "a.dxf", "--gcode", "a.nc"}) args.push_back(option);
    // The five positional arguments in the order pieces, picture, generations, population, mode.
    // The braced list keeps its temporary strings alive until the loop ends, so the references are
    // valid while `args` copies them.
    for (const std::string& a : {std::to_string(c.pieces), picture, std::to_string(c.generations),
                                 std::to_string(c.population), std::to_string(c.mode)})
      args.push_back(a);
    const RunResult run = box.run(args);
    ASSERT_EQ(run.status, 0) << c.id << ": " << run.err;

    const Rgb rgb = read_ppm(picture);
    Result<std::vector<Outline>> outlines = trace(rgb.view());
    ASSERT_TRUE(outlines) << c.id << ": " << outlines.error().message;
    // Only the first outline is fitted below, so a second one would leave part of the picture
    // uncompared.
    ASSERT_EQ(outlines->size(), 1u) << c.id;
    FitParams params;
    params.pieces = c.pieces;
    params.generations = c.generations;
    params.population = c.population;
    params.mode = c.mode;
    params.method = c.method;
    params.max_error = c.max_error;
    // The conditional reads `options[1]` for genetic rows only; the `--optimal` row has a single
    // option and no such element.
    params.seed = c.method == Method::genetic ? std::stoull(c.options[1]) : 0;
    Result<Approximation> fitted = fit(outlines->front(), params);
    ASSERT_TRUE(fitted) << c.id << ": " << fitted.error().message;

    // The newline in front of the label ties the match to the start of a line, so "ISE: " inside
    // another line is not taken.
    EXPECT_EQ(printed("%f", fitted->ise), line_after(run.out, "\nISE: ")) << c.id;
    EXPECT_EQ(printed("%.2f px", fitted->max_deviation), line_after(run.out, "max deviation: ")) << c.id;
    if (c.max_error) {
      EXPECT_EQ(std::to_string(fitted->pieces.size()), line_after(run.out, "fewest pieces for ISE <= 40: ")) << c.id;
    }
    // The files are compared whole, so number formatting and element order count as well as the
    // fitted geometry.
    EXPECT_EQ(*to_svg(*fitted), read_file(box.dir / "a.svg")) << c.id;
    EXPECT_EQ(*to_dxf(*fitted), read_file(box.dir / "a.dxf")) << c.id;
    EXPECT_EQ(*to_gcode(*fitted), read_file(box.dir / "a.nc")) << c.id;
  }
}

// A filled ring: the library traces the same boundaries along the pixel
// edges, fits them within the same tolerance, in pixels or in millimetres
// at a scale, and writes the same files.
TEST(ApiMatchesProgram, FilledFigureWithinATolerance) {
  struct Units {
    const char* id;
    std::vector<std::string> options;
    // Goes both to the fit and to the writers; 0 in the row that works in pixels.
    double tolerance, mm_per_pixel;
  };
  // At 127 dots per inch a pixel is 25.4 / 127 = 0.2 mm, so a tolerance of 0.25 mm equals 1.25
  // pixels; at 0.3 mm per pixel, 0.4 mm is about 1.33 pixels.
  const std::vector<Units> cases = {
      {"pixels", {"--tolerance", "1"}, 1.0, 0},
      {"millimetres by --scale", {"--scale", "0.3", "--tolerance", "0.4"}, 0.4, 0.3},
      {"millimetres by --dpi", {"--dpi", "127", "--tolerance", "0.25"}, 0.25, 25.4 / 127},
  };
  // The side of 41 must match the width and height written in the PGM header below.
  const Drawing ring = ring_drawing(41, 8, 17);
  for (const Units& c : cases) {
    SCOPED_TRACE(c.id);
    Sandbox box;
    // A binary PGM: the text header ends with one newline and the samples follow as raw bytes, one
    // each for a maximum of 255. Appending by iterators keeps zero bytes.
    std::string pgm = "P5\n41 41\n255\n";
    pgm.append(ring.gray.begin(), ring.gray.end());
    write_file(box.dir / "ring.pgm", pgm);
    std::vector<std::string> args = c.options;
    for (const char* a : {"--no-view", "--gray", "--figure", "filled", "--outlines", "all", "--svg", "a.svg", "--dxf",
                          "a.dxf", "--gcode", "a.nc", "1", "ring.pgm", "1", "2", "0"})
      args.push_back(a);
    const RunResult run = box.run(args);
    ASSERT_EQ(run.status, 0) << run.err;

    TraceParams filled;
    filled.figure = Figure::filled;
    filled.outlines = Outlines::all;
    Result<std::vector<Outline>> outlines = trace(ring.view(), filled);
    ASSERT_TRUE(outlines) << outlines.error().message;
    ASSERT_EQ(outlines->size(), 2u);
    std::vector<Approximation> fitted;
    // Each outline is fitted on its own and stored in traced order, the order in which the writers
    // receive them.
    for (const Outline& o : *outlines) {
      EXPECT_EQ(o.figure, Figure::filled);
      FitParams params;
      params.tolerance = c.tolerance;
      params.tolerance_mm_per_pixel = c.mm_per_pixel;
      params.pieces = static_cast<int32_t>(o.corners.size());  // the most a tolerance may take
      Result<Approximation> a = fit(o, params);
      ASSERT_TRUE(a) << a.error().message;
      fitted.push_back(*a);
    }
    OutputUnits units;
    units.mm_per_pixel = c.mm_per_pixel;
    EXPECT_EQ(*to_svg(fitted, units), read_file(box.dir / "a.svg"));
    EXPECT_EQ(*to_dxf(fitted, units), read_file(box.dir / "a.dxf"));
    EXPECT_EQ(*to_gcode(fitted, units), read_file(box.dir / "a.nc"));
  }
}

// The level Otsu's method chooses is the one the program tells, and
// TraceParams::otsu traces at it.
TEST(ApiMatchesProgram, OtsuLevel) {
  const std::string picture = std::string(POLYARC_SOURCE_DIR) + "/examples/shield.ppm";
  Sandbox box;
  // Here `--optimal` takes no value: the 4 after it is the number of pieces, the first positional
  // argument.
  const RunResult run = box.run({"--no-view", "--threshold", "otsu", "--optimal", "4", picture, "1", "2", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rgb rgb = read_ppm(picture);
  Result<int> level = otsu_threshold(rgb.view());
  ASSERT_TRUE(level) << level.error().message;
  // The chosen level is looked for in the error stream, not among the results on standard output.
  EXPECT_EQ(line_after(run.err, "--threshold otsu chose "), std::to_string(*level));
  TraceParams by_level, by_otsu;
  by_level.threshold = *level;
  by_otsu.otsu = true;
  Result<std::vector<Outline>> a = trace(rgb.view(), by_level), b = trace(rgb.view(), by_otsu);
  // Both results must hold outlines before `front()` is called on them.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->front().pixels, b->front().pixels);
  EXPECT_FALSE(otsu_threshold(BitmapView{}));
}

TEST(ApiMatchesProgram, VersionIsTheProgramsVersion) {
  Sandbox box;
  const RunResult run = box.run({"--version"});
  EXPECT_EQ(run.out, std::string("polyarc ") + version() + "\n");
  // Wrapping in std::string compares the characters, not the pointers.
  EXPECT_EQ(std::string(version()), POLYARC_VERSION_STRING);
}

}  // namespace
