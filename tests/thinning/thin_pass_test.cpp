// Whole thinning runs on small bands: console text, resulting skeleton, run
// lists and the band's frame, relabelling and inversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "thinning/kxk_thin.h"
#include "thinning/thin_passes.h"
#include "driver/transcript.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// A one-band byte image drawn from text rows: '#' figure, anything else
// ground. The figure gets `figure`, the ground 255 - figure.
ImagePtr draw(const std::vector<std::string>& rows, uint8_t figure = ON) {
  const auto height = static_cast<int32_t>(rows.size());
  const auto width = static_cast<int32_t>(rows[0].size());
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, height, width, CVIP_BYTE, REAL);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      image->image_ptr[0].at(r, c) = rows[r][c] == '#' ? figure : static_cast<uint8_t>(255 - figure);
    }
  }
  return image;
}

// The band as text rows: '#' for `figure`, '.' for 255 - figure, '?' else.
std::vector<std::string> picture(const Image& image, uint8_t figure = ON) {
  const Matrix& band = image.image_ptr[0];
  std::vector<std::string> rows;
  for (int32_t r = 0; r < band.rows; ++r) {
    std::string line;
    for (int32_t c = 0; c < band.cols; ++c) {
      const uint8_t v = band.at(r, c);
      line += v == figure ? '#' : v == 255 - figure ? '.' : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

// An image whose interior rows first .. last and cols first .. last of a
// rows x cols band are figure (ON), the rest OFF.
ImagePtr block(int32_t rows, int32_t cols, int32_t margin) {
  ImagePtr image = new_Image(PGM, GRAY_SCALE, 1, rows, cols, CVIP_BYTE, REAL);
  for (int32_t r = margin; r < rows - margin; ++r) {
    for (int32_t c = margin; c < cols - margin; ++c) image->image_ptr[0].at(r, c) = ON;
  }
  return image;
}

// Checks what every run must leave: only ON and OFF, an OFF frame, and as
// many ON pixels as the summary says remain.
void expect_clean_skeleton(const Image& image, const std::string& console) {
  const Matrix& band = image.image_ptr[0];
  int32_t on = 0;
  for (int32_t r = 0; r < band.rows; ++r) {
    for (int32_t c = 0; c < band.cols; ++c) {
      const uint8_t v = band.at(r, c);
      ASSERT_TRUE(v == ON || v == OFF) << r << "," << c << ": " << int{v};
      if (r == 0 || c == 0 || r == band.rows - 1 || c == band.cols - 1) {
        ASSERT_EQ(v, OFF) << r << "," << c;
      }
      on += v == ON;
    }
  }
  const std::size_t at = console.rfind("thinned out of");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = console.rfind('\n', at);
  int left = -1;
  ASSERT_EQ(std::sscanf(console.c_str() + (line == std::string::npos ? 0 : line + 1), "%d", &left), 1);
  EXPECT_EQ(left, on);
}

TEST(Thinning, SmallFiguresGiveTheirSkeletonAndConsoleText) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    const char* console;
  } cases[] = {
      {"an isolated pixel is kept",
       {".....", ".....", "..#..", ".....", "....."},
       {".....", ".....", "..#..", ".....", "....."},
       "iteration  1:\t 3)   0;  \niteration  2:\t 3)   0;  \n"
       "1 thinned out of 1 original ONs (100%)\n"},
      {"a one-pixel line stays whole",
       {".........", ".........", "..#####..", ".........", "........."},
       {".........", ".........", "..#####..", ".........", "........."},
       "iteration  1:\t 3)   0;  \niteration  2:\t 3)   0;  \n"
       "5 thinned out of 5 original ONs (100%)\n"},
      {"a 3 x 8 bar thins to its middle row",
       {"............", "............", "..########..", "..########..", "..########..",
        "............", "............"},
       {"............", "............", "............", "...######...", "............",
        "............", "............"},
       "iteration  1:\t 3)  18;  \niteration  2:\t 3)   0;  \n"
       "6 thinned out of 24 original ONs (25%)\n"},
      {"a band without figure",
       {"....", "....", "....", "...."},
       {"....", "....", "....", "...."},
       "iteration  1:\t 3)   0;  \niteration  2:\t 3)   0;  \n"
       "0 thinned out of 0 original ONs (0%)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image = draw(c.before);
    std::ostringstream out;
    EXPECT_TRUE(kxk_thin(*image, 0, Transcript(out)));
    EXPECT_EQ(out.str(), c.console);
    EXPECT_EQ(picture(*image), c.after);
  }
}

TEST(Thinning, InvertedRunThinsTheDarkFigureAndLeavesALightFrame) {
  // Dark figure on light ground, with dark pixels on the frame that must not
  // count and must not come back.
  ImagePtr image = draw({"#...........", "............", "..########..", "..########..",
                         "..########..", "............", "#####......#"}, 0);
  std::ostringstream out;
  ASSERT_TRUE(kxk_thin(*image, 1, Transcript(out)));
  EXPECT_EQ(picture(*image, 0),
            (std::vector<std::string>{"............", "............", "............",
                                      "...######...", "............", "............",
                                      "............"}));
  EXPECT_NE(out.str().find("6 thinned out of 24 original ONs (25%)\n"), std::string::npos);
}

TEST(Thinning, FrameIsClearedAndRelabellingReachesEveryInteriorPixel) {
  // Figure filling each band whole, frame included, in both orientations.
  for (auto [rows, cols] : {std::pair{7, 19}, std::pair{19, 7}, std::pair{3, 3}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    ImagePtr image = block(rows, cols, 0);
    std::ostringstream out;
    ASSERT_TRUE(kxk_thin(*image, 0, Transcript(out)));
    expect_clean_skeleton(*image, out.str());
    const std::string originals =
        " out of " + std::to_string((rows - 2) * (cols - 2)) + " original ONs";
    EXPECT_NE(out.str().find(originals), std::string::npos) << out.str();
  }
}

TEST(Thinning, TwentyFirstPassStillErasingEndsWithNuts) {
  ImagePtr image = block(48, 48, 1);
  std::ostringstream out;
  const StageResult<ThinningEnd> end = kxk_thin(*image, 0, Transcript(out));
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->stopped_at_limit);
  const std::string text = out.str();
  EXPECT_NE(text.find("iteration 21:\t"), std::string::npos);
  EXPECT_EQ(text.find("iteration 22:"), std::string::npos);
  EXPECT_EQ(text.find("iteration 21:\t 3)   0;  \n"), std::string::npos);
  const std::string nuts = "Nuts -- maximum iterations reached\n";
  ASSERT_GE(text.size(), nuts.size());
  EXPECT_EQ(text.substr(text.size() - nuts.size()), nuts);
  // What was still undecided after the last pass is kept.
  expect_clean_skeleton(*image, text);
}

TEST(Thinning, IterationLimitWarnsOnlyWhenTheLastPassErased) {
  struct Case {
    int32_t rows, cols;
    bool nuts;
  } cases[] = {
      {7, 12, false},  // the 3 x 8 bar: the second pass erases nothing
      {12, 12, true},  // an 8 x 8 block needs more passes
  };
  for (const Case& c : cases) {
    ImagePtr image = block(c.rows, c.cols, 2);
    std::ostringstream out;
    const StageResult<ThinningEnd> end = kxk_thin_sized(*image, 0, 3, 1, Transcript(out));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->stopped_at_limit, c.nuts);
    const std::string text = out.str();
    EXPECT_NE(text.find("iteration  2:"), std::string::npos);
    EXPECT_EQ(text.find("iteration  3:"), std::string::npos);
    const std::string nuts = "\nNuts -- maximum iterations reached\n";
    const bool ends_with_nuts =
        text.size() > nuts.size() && text.compare(text.size() - nuts.size(), nuts.size(), nuts) == 0;
    EXPECT_EQ(ends_with_nuts, c.nuts) << text;
    EXPECT_EQ(text.find("Nuts") != std::string::npos, c.nuts) << text;
    expect_clean_skeleton(*image, text);
  }
}

TEST(Thinning, LargerWindowLimitsEraseWholeCores) {
  struct Case {
    int32_t rows, cols, margin;
    int k;
    const char* originals;
  } cases[] = {
      {14, 22, 2, 5, " out of 180 original ONs"},
      {44, 44, 2, 20, " out of 1600 original ONs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    ImagePtr image = block(c.rows, c.cols, c.margin);
    std::ostringstream out;
    ASSERT_TRUE(kxk_thin_sized(*image, 0, c.k, 20, Transcript(out)));
    const std::string text = out.str();
    // Every pass line lists the sizes 3 .. k in order; the large ones erase.
    std::istringstream lines(text);
    std::string line;
    int pass_lines = 0;
    int32_t large_erasures = 0;
    while (std::getline(lines, line) && line.rfind("iteration", 0) == 0) {
      ++pass_lines;
      std::size_t at = line.find('\t');
      ASSERT_NE(at, std::string::npos);
      for (int n = 3; n <= c.k; ++n) {
        int size = 0, count = 0, used = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " %d) %d;  %n", &size, &count, &used), 2) << line;
        EXPECT_EQ(size, n);
        if (n > 3) large_erasures += count;
        at += static_cast<std::size_t>(used);
      }
      EXPECT_EQ(at, line.size()) << line;
    }
    EXPECT_GE(pass_lines, 2);
    EXPECT_GT(large_erasures, 0) << text;
    EXPECT_NE(text.find(c.originals), std::string::npos) << text;
    expect_clean_skeleton(*image, text);
  }
}

// A window size or pass limit out of range is refused before anything is
// printed or touched; so is an image without a band.
TEST(Thinning, OutOfRangeSettingsAreRefusedUntouched) {
  struct Case {
    const char* id;
    int k, limit;
  } cases[] = {
      {"k 2", 2, 20}, {"k 21", 21, 20}, {"limit 0", 3, 0}, {"limit over the most", 3, kMaxIterationLimit + 1},
  };
  for (const Case& c : cases) {
    ImagePtr image = block(9, 7, 2);
    const std::vector<std::string> before = picture(*image);
    std::ostringstream out;
    const StageResult<ThinningEnd> end = kxk_thin_sized(*image, 1, c.k, c.limit, Transcript(out));
    ASSERT_FALSE(end) << c.id;
    EXPECT_EQ(end.failure(), StageFailure::refused) << c.id;
    EXPECT_EQ(out.str(), "") << c.id;
    EXPECT_EQ(picture(*image), before) << c.id;
  }
  ImagePtr image = block(9, 7, 2);
  image->image_ptr.clear();
  image->bands = 0;
  std::ostringstream out;
  const StageResult<ThinningEnd> end = kxk_thin_sized(*image, 0, 3, 20, Transcript(out));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.failure(), StageFailure::refused);
  EXPECT_EQ(out.str(), "");
}

// The first pass over a band set up by hand, and the later passes' idle marks.
TEST(RunLists, StretchesBridgeShortGapsAndIdleRowsAlternate) {
  ImagePtr image = draw({"................",
                         "..#...#....##...",  // gap of 3 bridged, gap of 4 splits
                         "................",  // no figure
                         ".............##.",  // open at the last interior col
                         "................"});
  ThinningState state;
  Matrix& band = image->image_ptr[0];
  state.pixels = band.data.data();
  state.rows = band.rows;
  state.cols = band.cols;
  state.on_threshold = 1;
  state.xRun.start.assign(static_cast<std::size_t>(band.rows), 0);
  std::vector<uint8_t> perimeter(8), side(3);
  WindowCounts counts{};
  int32_t on_count = -1, erased = -1;
  EXPECT_EQ(thin_first_pass(state, perimeter.data(), side.data(), 3, counts, on_count, erased), 0);
  EXPECT_EQ(on_count, 6);
  EXPECT_EQ(erased, 0);
  auto list = [&](int32_t r) {
    const int32_t* l = state.xRun.row(r);
    const int32_t size = l[0] < 0 ? -l[0] : l[0];
    return std::vector<int32_t>(l, l + size + 1);
  };
  EXPECT_EQ(list(1), (std::vector<int32_t>{4, 2, 6, 11, 12}));
  EXPECT_EQ(list(2), (std::vector<int32_t>{0}));
  EXPECT_EQ(list(3), (std::vector<int32_t>{2, 13, 15}));

  // Every figure pixel is KEEP after the first pass: the next pass finds
  // nothing to erase in its row and marks it idle, the one after skips it
  // and clears the mark again.
  for (int pass = 2; pass <= 5; ++pass) {
    state.on_threshold = static_cast<uint8_t>(2 * pass - 1);
    EXPECT_EQ(thin_next_pass(state, perimeter.data(), side.data(), 3, counts, erased), 0);
    const int32_t sign = pass % 2 == 0 ? -1 : 1;
    EXPECT_EQ(state.xRun.row(1)[0], sign * 4) << pass;
    EXPECT_EQ(state.xRun.row(2)[0], 0) << pass;
    EXPECT_EQ(state.xRun.row(3)[0], sign * 2) << pass;
  }
  EXPECT_EQ(list(1), (std::vector<int32_t>{4, 2, 6, 11, 12}));
}

}  // namespace
