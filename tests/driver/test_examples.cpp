// The bundled example pictures, run as a user runs them.
#include <gtest/gtest.h>

#include <sstream>

#include "picture_files/picture_files.h"
#include "render/gcode_reader.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

struct Colours {
  size_t black = 0, green = 0, red = 0;
};

// Counts pixels near black, green and red, with room for JPEG loss.
Colours count_colours(const Image& image) {
  Colours c;
  // Planes 0, 1 and 2 hold red, green and blue. The loop runs over the red plane's size and
  // indexes the other two with it, so all three must be equally long.
  const Matrix &r = image.image_ptr[0], &g = image.image_ptr[1], &b = image.image_ptr[2];
  for (size_t i = 0; i < r.data.size(); ++i) {
    const int R = r.data[i], G = g.data[i], B = b.data[i];
    // No pixel can count twice, since black needs every channel below 80 while green and red each
    // need one above 170 and the others below 110. A light background such as 250, 248, 240 counts
    // as none of them.
    if (R < 80 && G < 80 && B < 80) ++c.black;
    if (G > 170 && R < 110 && B < 110) ++c.green;
    if (R > 170 && G < 110 && B < 110) ++c.red;
  }
  return c;
}

TEST(Examples, RingInBothModesDrawsSkeletonApproximationAndVertices) {
  Sandbox box;
  for (const char* mode : {"0", "1"}) {
    // Whole circles leave most of the skeleton in sight.
    RunResult r = box.run({"--seed", "1", "--draw", "circles", "5", example("ring.ppm"), "10", "20", mode});
    ASSERT_EQ(r.status, 0) << "mode " << mode << "\n" << r.out << r.err;
    std::string generations;
    // The ten lines are joined into one string, so a single search proves that they are all there,
    // in order and with nothing between them. The string ends in a newline and the label starts
    // with one, so a blank line must come before the ISE.
    for (int g = 1; g <= 10; ++g) generations += "generacion: " + std::to_string(g) + "\n";
    const size_t at = r.out.find(generations + "\nISE: ");
    ASSERT_NE(at, std::string::npos) << "mode " << mode << "\n" << r.out;
    EXPECT_EQ(r.out.find("generacion: 11"), std::string::npos);
    // The 6 is the length of "\nISE: ", so the text cut out runs from the first digit to the end
    // of that line.
    const std::string ise = r.out.substr(at + generations.size() + 6, r.out.find('\n', at + generations.size() + 6) -
                                                                          (at + generations.size() + 6));
    // Counts the point and what follows it: "12.345678" has 9 characters with the point at index
    // 2, which leaves 7.
    EXPECT_EQ(ise.size() - ise.find('.'), 7u) << ise;  // six decimals
    std::ostringstream sink;
    ImagePtr color = read_Image((box.dir / "color.jpg").string(), 0, sink);
    ASSERT_TRUE(color) << sink.str();
    // Stops the test here if it fails, because count_colours reads three planes without checking.
    ASSERT_EQ(color->bands, 3);
    EXPECT_EQ(color->rows(), 141);
    EXPECT_EQ(color->cols(), 161);
    Colours c = count_colours(*color);
    EXPECT_GT(c.black, 50u) << "mode " << mode;
    EXPECT_GT(c.green, 20u) << "mode " << mode << " green " << c.green;
    EXPECT_GT(c.red, 20u) << "mode " << mode << " red " << c.red;  // five 5 x 5 squares, less JPEG loss and overdraw
  }
}

TEST(Examples, SameSeedSameBytesOtherSeedStillValid) {
  Sandbox box;
  // Each run writes to its own file, so the JPEGs of the two equal seeds are both still there to
  // compare.
  auto run = [&](const std::string& seed, const std::string& out) {
    return box.run({"--no-view", "--seed", seed, "--output", out, "6", example("star.ppm"), "8", "16", "1"});
  };
  RunResult a = run("12345", "a.jpg"), b = run("12345", "b.jpg"), c = run("99", "c.jpg");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(read_file(box.dir / "a.jpg"), read_file(box.dir / "b.jpg"));
  // Another seed may or may not reach the same result, so only the presence of a result is
  // checked.
  EXPECT_NE(c.out.find("\nISE: "), std::string::npos);
  // The sandbox is shared, so this covers all three runs.
  EXPECT_EQ(box.visor_log(), "");
}

double number_after(const std::string& text, const std::string& label) {
  // A missing label gives -1, which a sum of squared errors cannot be. Otherwise stod reads up to
  // the first character that is not part of the number.
  size_t at = text.find(label);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + label.size()));
}

TEST(Examples, OptimumIsNeverAboveTheGeneticResult) {
  Sandbox box;
  for (const char* picture : {"shield.ppm", "ring.ppm"})
    for (const char* mode : {"0", "1"}) {
      RunResult report = box.run({"--no-view", "--seed", "3", "--report-optimum", "6", example(picture), "5", "10", mode});
      ASSERT_EQ(report.status, 0) << report.err;
      // The leading newline keeps this label from matching inside "optimum ISE: ", where a space
      // stands before ISE.
      const double genetic = number_after(report.out, "\nISE: ");
      const double optimum = number_after(report.out, "\noptimum ISE: ");
      // Without this, a missing optimum would read as -1 and pass the comparison below. A missing
      // genetic result needs no such guard, as -1 would fail there.
      ASSERT_GE(optimum, 0) << report.out;
      EXPECT_NE(report.out.find(" (genetic / optimum = "), std::string::npos) << report.out;
      // Equality is allowed because the search may find the optimum itself.
      EXPECT_LE(optimum, genetic) << picture << " mode " << mode;

      RunResult optimal = box.run({"--no-view", "--optimal", "6", example(picture), "5", "10", mode});
      ASSERT_EQ(optimal.status, 0) << optimal.err;
      EXPECT_EQ(optimal.out.find("generacion"), std::string::npos);
      // Exact comparison of doubles works here because both are parsed from printed text, and
      // equal digits give equal values.
      EXPECT_EQ(number_after(optimal.out, "\nISE: "), optimum) << picture << " mode " << mode;
    }
}

TEST(Examples, VectorFilesAreWrittenBesideThePicture) {
  Sandbox box;
  RunResult r = box.run({"--no-view", "--seed", "1", "--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.gcode", "7",
                         example("shield.ppm"), "20", "20", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(box.dir / "p.svg").find("<svg"), std::string::npos);
  EXPECT_NE(read_file(box.dir / "p.dxf").find("ENTITIES"), std::string::npos);
  std::string gcode = read_file(box.dir / "p.gcode");
  size_t moves = 0;
  // The newline and the space around each code match it only as a whole word at the start of a
  // line. Lines and both arc directions are summed, since any of the 7 pieces may be either.
  for (const char* code : {"\nG01 ", "\nG02 ", "\nG03 "})
    for (size_t at = gcode.find(code); at != std::string::npos; at = gcode.find(code, at + 1)) ++moves;
  EXPECT_EQ(moves, 7u) << gcode;

  // An unwritable vector file fails the run but loses nothing else.
  r = box.run({"--no-view", "--svg", "no/such/dir/p.svg", "3", example("ring.ppm"), "2", "4", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("polyarc: cannot write no/such/dir/p.svg: "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(box.dir / "color.jpg"));
}

// Every arc of every example's G-code, in pixels and in millimetres,
// passes a controller's checks: feed set, radii agreeing, tool up for rapid
// moves when it is lifted at all.
TEST(Examples, GcodeIsAcceptedByAController) {
  struct Units {
    std::vector<std::string> options;
    bool metric, tool_moves;
    double feed, safe_z;
  };
  // Millimetres are expected once --dpi or --scale is given, and tool moves with those or with
  // --safe-z alone. Where the options are silent, the feed is 300 and the metric lift is 5.
  const Units units[] = {
      {{}, false, false, 300, 0},
      {{"--dpi", "300", "--feed", "450"}, true, true, 450, 5},
      {{"--scale", "2.5", "--safe-z", "12"}, true, true, 300, 12},
      {{"--safe-z", "3"}, false, true, 300, 3},
  };
  Sandbox box;
  int arcs = 0;
  for (const char* picture : {"shield.ppm", "ring.ppm", "star.ppm"})
    for (const Units& u : units) {
      std::vector<std::string> args = {"--no-view", "--seed", "3", "--gcode", "p.gcode", "9", example(picture), "5",
                                       "10", "0"};
      // These follow the positional arguments, so the program must also accept options there.
      args.insert(args.end(), u.options.begin(), u.options.end());
      const RunResult r = box.run(args);
      ASSERT_EQ(r.status, 0) << picture << " " << r.err;
      const std::string text = read_file(box.dir / "p.gcode");
      const GcodeReading g = read_gcode(text, u.tool_moves);
      EXPECT_EQ(g.error, "") << picture << " " << u.options.size() << ":\n" << text;
      EXPECT_EQ(g.metric, u.metric) << picture;
      EXPECT_EQ(g.feed, u.feed) << picture;
      EXPECT_EQ(g.arcs + g.lines, 9) << picture;
      EXPECT_EQ(g.paths.size(), 1u) << picture;
      for (double z : g.raised_to) EXPECT_EQ(z, u.safe_z) << picture;
      arcs += g.arcs;
    }
  // The 12 runs write 108 pieces in all. Asking for more than 30 arcs keeps the test from passing
  // on straight lines alone.
  EXPECT_GT(arcs, 30);
}

TEST(Examples, PngWebpAndBmpCopiesRunAsTheirPpm) {
  struct Encoder {
    const char* format;   // as the loading line names it
    const char* command;  // PPM on standard input, the picture on standard output
  };
  // The WebP copy must be lossless, because the checks below expect the same console output and
  // the same JPEG bytes as from the PPM.
  const Encoder encoders[] = {
      {"PNG", "pnmtopng"},
      {"WebP", "cwebp -quiet -lossless -o - -- -"},
      {"BMP", "ppmtobmp"},
  };
  Sandbox box;
  for (const char* picture : {"shield.ppm", "ring.ppm", "star.ppm"}) {
    const std::vector<std::string> args = {"--no-view", "--seed", "4", "6", example(picture), "4", "8", "0"};
    RunResult ppm = box.run(args);
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    const std::string jpeg = read_file(box.dir / "color.jpg");
    // The 8 is the length of "loading ". The size is taken from the PPM's run, so the line
    // expected for each copy needs no fixed numbers.
    const size_t size_at = ppm.err.find("loading ") + 8;
    const std::string size = ppm.err.substr(size_at, ppm.err.find(' ', size_at) - size_at);  // rows x cols
    for (const Encoder& e : encoders) {
      SCOPED_TRACE(std::string(picture) + " as " + e.format);
      const fs::path copy = box.dir / (std::string("copy.") + e.format);
      const std::string command =
          std::string(e.command) + " < '" + example(picture) + "' > '" + copy.string() + "' 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command << " (scripts/install-deps.sh --test installs it)";
      // Removes the previous run's JPEG, so the last check cannot pass on a stale file.
      fs::remove(box.dir / "color.jpg");
      std::vector<std::string> copy_args = args;
      // Index 4 is the picture, after --no-view, --seed, its value and the piece count.
      copy_args[4] = copy.string();
      RunResult r = box.run(copy_args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, ppm.out);
      // The whole error stream is compared, so an extra warning from a decoder would fail too.
      EXPECT_EQ(r.err, "loading " + size + " " + e.format + " - " + copy.string() + ".\n");
      EXPECT_EQ(read_file(box.dir / "color.jpg"), jpeg);
    }
  }
}

}  // namespace
