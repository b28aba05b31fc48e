// The built program, run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "picture_files/picture_files.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A P6 picture of a dark ring (outer radius r, stroke w) on white.
std::string ring_ppm(int width, int height, double r, double w, int gray = -1) {
  // gray acts only as a switch: a negative value gives P6 with three bytes a pixel, zero or more
  // gives P5 with one byte, and the number itself never reaches the pixels.
  std::string head = (gray < 0 ? "P6\n" : "P5\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::string body;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The centre may fall between pixels. For 45 by 39 it is (22.5, 19.5), and with r = 14 and w
      // = 3 ink goes where the distance is 12.5 to 15.5, so the ring stays clear of every border.
      double d = std::hypot(x - width / 2.0, y - height / 2.0);
      bool ink = std::abs(d - r) <= w / 2;
      if (gray >= 0) {
        body += static_cast<char>(ink ? 10 : 240);
      } else {
        body += ink ? std::string("\x10\x20\x60", 3) : std::string("\xf0\xf0\xe8", 3);
      }
    }
  return head + body;
}

// Reads a written picture back through the project's own reader. The reader's messages go into a
// sink that is dropped, so callers judge the result by whether the pointer is set.
ImagePtr decode(const fs::path& path) {
  std::ostringstream sink;
  return read_Image(path.string(), 0, sink);
}

// rfind with start position 0 can match only at the very beginning of the line, so text that holds
// the prefix further in is not counted.
size_t count_lines_starting(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST(EndToEnd, ColourPictureGivesItsSkeletonAndApproximation) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  for (int mode : {0, 1}) {
    // The five plain words are M, the picture, the number of generations, POPULATION and MODE, in
    // that order; the other tests here use the same order.
    RunResult r = box.run({"5", "ring.ppm", "10", "20", std::to_string(mode)});
    ASSERT_EQ(r.status, 0) << "mode " << mode << "\n" << r.out << r.err;
    // The decoder names rows before columns, so a picture made as 45 wide and 39 high is announced
    // as 39x45.
    EXPECT_NE(r.err.find("pnmtocvip: loading 39x45 Portable Pixmap(PPM) - ring.ppm.\n"), std::string::npos) << r.err;
    // Console order: luminance, passes, generations, ISE, writer lines.
    size_t lum = r.out.find("CVIPluminance: performing RGB -> luminance transform.\n");
    size_t pass = r.out.find("iteration  1:\t");
    size_t summary = r.out.find("original ONs (");
    size_t gen1 = r.out.find("generacion: 1\n");
    // The last generation is matched together with the ISE heading, which ties the end of the
    // search to the result: with 10 generations asked for, nothing but a blank line may stand
    // between them.
    size_t ise = r.out.find("generacion: 10\n\nISE: ");
    // 5265 is 45 * 39 pixels times 3 bands, the size without the file header.
    size_t raw = r.out.find("\n\tThe original raw data occupies 5265 bytes");
    // find gives npos, the largest size_t, for text that is absent. A missing marker in the middle
    // of the chain therefore fails the comparison with the one after it; the first marker is
    // asserted so that the whole output is printed at once.
    ASSERT_NE(lum, std::string::npos) << r.out;
    EXPECT_LT(lum, pass);
    EXPECT_LT(pass, summary);
    EXPECT_LT(summary, gen1);
    EXPECT_LT(gen1, ise);
    EXPECT_LT(ise, raw);
    EXPECT_EQ(count_lines_starting(r.out, "generacion: "), 10u);
    EXPECT_NE(r.out.find("\n\tCompression ratio : "), std::string::npos);
    ImagePtr color = decode(box.dir / "color.jpg");
    ASSERT_TRUE(color);
    EXPECT_EQ(color->bands, 3);
    EXPECT_EQ(color->rows(), 39);
    EXPECT_EQ(color->cols(), 45);
    // Both modes run in one sandbox and the viewer's log grows. Mode 0 leaves one entry for the
    // picture, and after mode 1 there must be exactly two.
    EXPECT_EQ(box.visor_log(), std::string(mode == 0 ? "" : "ring.ppm\n--\n") + "ring.ppm\n--\n");
  }
}

// Fixes the order of the steps: the viewer gets the picture before the luminance step looks at its
// bands, so the log has an entry although the run fails and writes no output.
TEST(EndToEnd, GrayPictureIsShownThenRefusedByTheLuminance) {
  Sandbox box;
  write_file(box.dir / "ring.pgm", ring_ppm(45, 39, 14, 3, 0));
  RunResult r = box.run({"5", "ring.pgm", "10", "20", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Your input image must have three color bands\n"), std::string::npos) << r.err;
  EXPECT_EQ(box.visor_log(), "ring.pgm\n--\n");
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
}

// Three layers each add their own line to standard error when the file cannot be opened, and the
// failure comes before the viewer would be started, so its log stays empty.
TEST(EndToEnd, MissingPictureStartsNoViewer) {
  Sandbox box;
  RunResult r = box.run({"5", "nothing-here.ppm", "10", "20", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("<openRead_CVIP-error>: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<read_Image-error>: not a valid CVIP image format\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<init_Image-error>: no se puede leer el archivo imagen\n"), std::string::npos) << r.err;
  EXPECT_EQ(box.visor_log(), "");
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
}

// Whatever the decoder said, the run's last line names the file and why it
// could not be read, in words a user can act on; the decoder's own lines
// stay before it.
void expect_unreadable(const Sandbox& box, const std::string& picture, const std::string& reason) {
  RunResult r = box.run({"--no-view", "5", picture, "10", "20", "0"});
  EXPECT_EQ(r.status, 1) << picture;
  const std::string line = "polyarc: cannot read " + picture + ": " + reason + "\n";
  // The length is checked first because the subtraction below is unsigned: with a shorter text it
  // would wrap and substr would throw. A failed ASSERT returns from this helper only, so the
  // caller's loop goes on to its next picture.
  ASSERT_GE(r.err.size(), line.size()) << picture << "\n" << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << picture << "\n" << r.err;
  EXPECT_NE(r.err.find("<init_Image-error>: no se puede leer el archivo imagen\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << picture;
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg")) << picture;
}

TEST(EndToEnd, UnreadablePictureEndsWithOneLineNamingFileAndReason) {
  Sandbox box;
  const std::string ppm = ring_ppm(45, 39, 14, 3);
  write_file(box.dir / "empty.ppm", "");
  write_file(box.dir / "notes.txt", "a shopping list, not a picture\n");
  // The header takes 13 bytes and the pixels 5265, 5278 in all. Half is 2639, which keeps the
  // header whole and 2626 bytes of pixels, so the file is still recognised as PPM and fails for
  // its missing data.
  write_file(box.dir / "cut.ppm", ppm.substr(0, ppm.size() / 2));
  fs::create_directory(box.dir / "folder.ppm");
  const std::pair<const char*, const char*> cases[] = {
      {"nosuch.png", "no such file"},
      {"no/such/folder/a.png", "no such file"},
      {"empty.ppm", "empty file"},
      {"notes.txt",
       "not a picture format polyarc reads (PPM, PGM, PBM, PNG, JPEG, TIFF, GIF, BMP, WebP, Sun raster, SGI)"},
      {"cut.ppm", "damaged or unreadable PPM file (the decoder's line above says why)"},
      {"folder.ppm", "it is a folder"},
  };
  for (const auto& [picture, reason] : cases) expect_unreadable(box, picture, reason);
}

TEST(EndToEnd, PictureWithoutReadPermissionIsSaidSo) {
  Sandbox box;
  write_file(box.dir / "locked.ppm", ring_ppm(45, 39, 14, 3));
  fs::permissions(box.dir / "locked.ppm", fs::perms::none);
  // Asking the system for access, rather than comparing the user id, skips the test wherever the
  // permission bits do not bind this process.
  if (access((box.dir / "locked.ppm").c_str(), R_OK) == 0)
    GTEST_SKIP() << "this user (root) reads a file whatever its permission bits say";
  expect_unreadable(box, "locked.ppm", "permission denied");
}

// The name holds blanks, a semicolon and a command substitution, each of which a shell would act
// on. The log must show the name whole, which it would not if the name were pasted unquoted into a
// shell command.
TEST(EndToEnd, PathWithBlanksReachesTheViewerAsOneArgument) {
  Sandbox box;
  write_file(box.dir / "my ring; $(x).ppm", ring_ppm(45, 39, 14, 3));
  RunResult r = box.run({"4", "my ring; $(x).ppm", "2", "10", "0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(box.visor_log(), "my ring; $(x).ppm\n--\n");
}

TEST(EndToEnd, NoViewerOnPathDoesNotStopTheRun) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  RunResult r = box.run({"4", "ring.ppm", "2", "10", "0"}, {}, /*with_visor=*/false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(box.dir / "color.jpg"));
}

TEST(EndToEnd, ExistingOutputIsReplaced) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  write_file(box.dir / "color.jpg", "old contents");
  // The link is made before its target exists, which create_symlink allows; the next line then
  // creates the target with text that is not a picture.
  fs::create_symlink(box.dir / "target.txt", box.dir / "link.jpg");
  write_file(box.dir / "target.txt", "replaced through the link");
  RunResult r = box.run({"--output", "link.jpg", "4", "ring.ppm", "2", "10", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(box.dir / "link.jpg"));  // the link is written through, not replaced
  // The old text would not decode, so success here shows that the new picture went to the link's
  // target.
  EXPECT_TRUE(decode(box.dir / "target.txt"));
  r = box.run({"4", "ring.ppm", "2", "10", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(box.dir / "color.jpg"), "old contents");
  EXPECT_TRUE(decode(box.dir / "color.jpg"));
}

TEST(EndToEnd, UnwritableFolderLeavesNoFileAndFails) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  fs::path work = box.dir / "work";
  fs::create_directory(work);
  // The program runs in another folder than the picture's, so the picture is given by its full
  // path; only the output is relative to the working folder.
  std::string picture = (box.dir / "ring.ppm").string();
  RunResult r;
  if (geteuid() == 0) {
    // root may write anywhere; a folder removed after the program entered
    // it refuses new files to everyone.
    r = box.run_script("cd '" + work.string() + "' && rmdir '" + work.string() + "' && exec '" + POLYARC_BINARY +
                       "' 4 '" + picture + "' 2 10 0");
  } else {
    // Without the write bit no file can be created in the folder. Read and execute stay, so the
    // program can enter it and the check at the end can list it.
    fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
    r = box.run({"4", picture, "2", "10", "0"}, work);
  }
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("<openWrite_CVIP-error>: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<write_Image-error>: could not open file color.jpg for writing.\n"), std::string::npos)
      << r.err;
  // The writer's statistics must not appear, since opening the output fails before any of it is
  // written.
  EXPECT_EQ(r.out.find("The original raw data"), std::string::npos);
  // The folder remains only when the test runs as an ordinary user; the root branch has removed
  // it.
  if (fs::exists(work)) {
    EXPECT_TRUE(fs::is_empty(work));
  }
}

// A command line that must be refused, without the program's name, and a piece of text that
// standard error must then contain.
struct RefusalCase {
  std::vector<std::string> args;
  std::string message;
};

TEST(EndToEnd, RefusedCommandLinesStartNothing) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  const RefusalCase cases[] = {
      {{"5", "ring.ppm", "10", "20"}, "usage: polyarc"},
      {{"0", "ring.ppm", "10", "20", "0"}, "polyarc: M must be at least 1 (got 0)\n"},
      {{"5", "ring.ppm", "10", "19", "0"}, "polyarc: POPULATION must be an even number"},
      {{"5", "ring.ppm", "10", "20", "3"}, "polyarc: MODE must be 0 or 1 (got 3)\n"},
      {{"5000", "ring.ppm", "1", "2", "0"}, "polyarc: M must be between 1 and "},
      {{"2147483648", "ring.ppm", "1", "2", "0"}, " for this picture (got 2147483648)\n"},
  };
  for (const RefusalCase& c : cases) {
    RunResult r = box.run(c.args);
    // Status 2 means that the request was refused. Status 1, as in the tests above, means that an
    // accepted run failed on its picture or its output.
    EXPECT_EQ(r.status, 2) << c.message;
    // The upper limit of M depends on the picture, so the last two cases are refused only after
    // reading it. The decoder then adds its own lines to standard error, and the count of one line
    // cannot apply. The message text tells the two kinds apart, so a new case that reads the
    // picture must match one of these phrases.
    const bool read = c.message.find("M must be between") != std::string::npos ||
                      c.message.find("for this picture") != std::string::npos;
    if (!read) {  // refused before reading: one line only
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(box.dir / "color.jpg")) << c.message;
  }
  // Only the last two cases read (and so show) the picture.
  EXPECT_EQ(box.visor_log(), "ring.ppm\n--\nring.ppm\n--\n");
}

// The vector files at the least and the most size of a pixel hold finite
// numbers only; a size past either end, and a file option given twice with
// two names, are refused before anything is read or written.
TEST(EndToEnd, ScalesStayFiniteAndARepeatedFileIsRefused) {
  Sandbox box;
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  const std::vector<std::string> files = {"--svg", "p.svg", "--dxf", "p.dxf", "--gcode", "p.nc", "--no-view"};
  // The dpi ends mirror the scale ends, since a pixel measures 25.4 / dpi millimetres: 254000 dpi
  // gives 0.0001 mm and 0.0000254 dpi gives 1000000 mm.
  for (const char* scale : {"--scale=0.0001", "--scale=1000000", "--dpi=254000", "--dpi=0.0000254"}) {
    std::vector<std::string> args = files;
    args.insert(args.end(), {scale, "--seed", "3", "5", "ring.ppm", "10", "20", "0"});
    const RunResult r = box.run(args);
    ASSERT_EQ(r.status, 0) << scale << "\n" << r.err;
    for (const char* name : {"p.svg", "p.dxf", "p.nc"}) {
      const std::string text = read_file(box.dir / name);
      EXPECT_EQ(text.find("inf"), std::string::npos) << scale << " " << name;
      EXPECT_EQ(text.find("nan"), std::string::npos) << scale << " " << name;
      // Each file is removed after its check, so the next scale cannot pass on files left by the
      // one before.
      fs::remove(box.dir / name);
    }
    fs::remove(box.dir / "color.jpg");
  }
  const RefusalCase cases[] = {
      {{"--scale", "1e308", "5", "ring.ppm", "10", "20", "0"}, "--scale needs a number of millimetres from 0.0001 to"},
      {{"--scale", "1e-300", "5", "ring.ppm", "10", "20", "0"}, "(got 1e-300)"},
      {{"--dpi", "1e-308", "5", "ring.ppm", "10", "20", "0"}, "--dpi needs a number from 0.0000254 to 254000"},
      {{"--svg", "a.svg", "5", "ring.ppm", "10", "20", "0", "--svg", "b.svg"},
       "polyarc: --svg is given twice, as a.svg and as b.svg; give it once\n"},
  };
  for (const RefusalCase& c : cases) {
    // --no-view is left out on purpose of the check below: the empty viewer log then shows that
    // the refusal came before the picture was shown. In the last case a.svg is named twice, and it
    // is b.svg that causes the refusal.
    std::vector<std::string> args = {"--gcode", "p.nc", "--svg=a.svg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (const char* name : {"color.jpg", "p.nc", "a.svg", "b.svg"}) EXPECT_FALSE(fs::exists(box.dir / name)) << name;
  }
  EXPECT_EQ(box.visor_log(), "");
}

// A P6 picture of a long wavy closed outline, a 3 px stroke: a few
// thousand corner points.
std::string wavy_ppm(int side, int waves) {
  std::string body(size_t(side) * side * 3, '\xff');
  // The radius reaches at most 0.35 + 0.08 = 0.43 of the side, short of the half that would touch
  // the border. For a side of 1400 that is 602 of 700 pixels, which leaves room for the stroke; a
  // very small side would not, and the writes below have no bounds check.
  const double centre = side / 2.0, base = side * 0.35, amplitude = side * 0.08;
  // About eight samples for each pixel of the base circle: 24630 for a side of 1400. With 56 waves
  // the radius changes by up to about 1.6 pixels between samples, which the 3 by 3 blocks bridge,
  // so the outline has no gaps.
  const int steps = static_cast<int>(2 * M_PI * base * 8);
  for (int i = 0; i < steps; ++i) {
    const double a = 2 * M_PI * i / steps, r = base + amplitude * std::sin(waves * a);
    const int x = static_cast<int>(centre + r * std::cos(a)), y = static_cast<int>(centre + r * std::sin(a));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) body.replace((size_t(y + dy) * side + (x + dx)) * 3, 3, 3, '\0');
  }
  return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" + body;
}

// The optimum of a long outline would take far too long: refused at once,
// as M out of range is, with one line naming the corner points, the
// estimate and the limit; a generous limit lets M = 1 (no table) through.
TEST(EndToEnd, OptimumTooLongIsRefusedAtOnce) {
  Sandbox box;
  write_file(box.dir / "wavy.ppm", wavy_ppm(1400, 56));
  for (const char* option : {"--optimal", "--report-optimum"}) {
    RunResult r = box.run({"--no-view", "--seed", "1", option, "30", "wavy.ppm", "1", "2", "0"});
    EXPECT_EQ(r.status, 2) << option;
    const size_t at = r.err.find("polyarc: the optimum of ");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The text is cut from the refusal to the end of standard error, so the single newline counted
    // next also proves that nothing follows that line.
    const std::string line = r.err.substr(at);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_NE(line.find(" corner points would take about "), std::string::npos) << line;
    EXPECT_NE(line.find(" s, over the limit of 600 s (--optimum-limit SECONDS raises it)\n"), std::string::npos)
        << line;
    EXPECT_EQ(r.out.find("generacion"), std::string::npos) << option << ": refused before the genetic run";
    EXPECT_FALSE(fs::exists(box.dir / "color.jpg")) << option;
  }
  // The same picture passes with M = 1 and no --optimum-limit, so the number of corner points
  // alone does not cause the refusal.
  RunResult one = box.run({"--no-view", "--optimal", "1", "wavy.ppm", "1", "2", "1"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("\nISE: 0.000000\n"), std::string::npos) << one.out;
  EXPECT_TRUE(fs::exists(box.dir / "color.jpg"));
}

TEST(EndToEnd, PictureWithoutFigureEndsWithoutOutput) {
  Sandbox box;
  // The body is 9 * 7 * 3 = 189 bytes of white, a valid picture that reads well; the run fails
  // later, when no figure is found.
  write_file(box.dir / "blank.ppm", "P6\n9 7\n255\n" + std::string(9 * 7 * 3, '\xff'));
  RunResult r = box.run({"--no-view", "3", "blank.ppm", "2", "4", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("polyarc: the picture holds no dark figure to trace\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
  EXPECT_EQ(box.visor_log(), "");
}

TEST(EndToEnd, FigureTooThickToThinIsNamedOnStandardError) {
  Sandbox box;
  write_file(box.dir / "disc.ppm", ring_ppm(240, 240, 70, 90));  // a stroke 90 pixels wide
  RunResult r = box.run({"--no-view", "--seed", "1", "4", "disc.ppm", "1", "4", "0"});
  // The thick figure brings a warning, not a failure: the run still ends with status 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Nuts -- maximum iterations reached\n"), std::string::npos);
  EXPECT_NE(r.err.find("polyarc: the figure is too thick to thin fully"), std::string::npos) << r.err;
  // The counterpart: a 3 pixel stroke with the same options must not bring the warning.
  write_file(box.dir / "ring.ppm", ring_ppm(45, 39, 14, 3));
  r = box.run({"--no-view", "--seed", "1", "4", "ring.ppm", "1", "4", "0"});
  EXPECT_EQ(r.err.find("too thick"), std::string::npos) << r.err;
}

// Options take effect wherever they stand; a word the program cannot place
// ends the run before anything is read, shown or written.
TEST(EndToEnd, OptionsAnywhereTakeEffectAndStrayWordsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err_part;  // on standard error
  };
  const Case cases[] = {
      {{"4", "ring.ppm", "2", "10", "0", "--svg", "o.svg", "--no-view"}, 0, ""},
      {{"4", "--svg=o.svg", "ring.ppm", "--no-view", "2", "10", "0"}, 0, ""},
      {{"--no-view", "--svg", "o.svg", "4", "--", "-x.ppm", "2", "10", "0"}, 0, ""},
      {{"--no-view", "--svg", "o.svg", "4", "--", "--x.ppm", "2", "10", "0"}, 0, ""},
      {{"4", "ring.ppm", "2", "10", "0", "o.svg"}, 2, "polyarc: one argument too many: \"o.svg\""},
      {{"4", "ring.ppm", "2", "10", "0", "--sgv", "o.svg"}, 2, "polyarc: unknown option --sgv (did you mean --svg?)\n"},
      {{"4", "ring.ppm", "2", "10", "0", "--svg"}, 2, "polyarc: option --svg needs a value\n"},
  };
  for (const Case& c : cases) {
    // A new sandbox for each case, because the checks below ask whether output files exist and an
    // earlier case's files would answer for it.
    Sandbox box;
    // Two of the names begin with dashes and can be given only after "--", which makes the word
    // behind it a plain argument.
    for (const char* name : {"ring.ppm", "-x.ppm", "--x.ppm"}) write_file(box.dir / name, ring_ppm(45, 39, 14, 3));
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Adds the command line to every failure reported until the end of this loop pass, the only
    // sign of which case failed.
    SCOPED_TRACE(line);
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    // Each accepted case asks for o.svg, so both outputs must exist exactly when the status is 0.
    // A new accepted case has to name that file too.
    EXPECT_EQ(fs::exists(box.dir / "o.svg"), c.status == 0);
    EXPECT_EQ(fs::exists(box.dir / "color.jpg"), c.status == 0);
    EXPECT_EQ(box.visor_log(), "");  // --no-view, or refused before the picture is read
  }
}

TEST(EndToEnd, HelpAndVersion) {
  Sandbox box;
  RunResult help = box.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: polyarc"), std::string::npos);
  RunResult version = box.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("polyarc ", 0), 0u);
  // Usage that was asked for goes to standard output with status 0; after an unknown option it
  // goes to standard error with status 2.
  RunResult bad = box.run({"--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("usage: polyarc"), std::string::npos);
}

}  // namespace
