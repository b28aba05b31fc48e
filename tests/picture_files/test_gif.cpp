// GIF decoder: files written with giflib (global and local colour maps,
// interlacing, extensions, a frame smaller than the screen, a second image)
// on a small asymmetric picture, and a table of malformed files.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

using Bytes = std::vector<uint8_t>;

// Nine rows, so that every interlace pass holds at least one row.
constexpr int kRows = 9;
constexpr int kCols = 5;

int colour_index(int r, int c) { return (r * kCols + c + 3) % 16; }

GifColorType global_colour(int i) {
  return {static_cast<GifByteType>(3 * i), static_cast<GifByteType>(100 + i), static_cast<GifByteType>(250 - i)};
}
GifColorType local_colour(int i) {
  return {static_cast<GifByteType>(250 - i), static_cast<GifByteType>(3 * i), static_cast<GifByteType>(100 + i)};
}

struct GifLayout {
  int global_entries = 16;  // 0: no global colour map
  bool local_map = false;   // a 16-entry local map with other colours
  bool interlaced = false;
  bool extensions = false;  // a graphic control block and a comment before the image
  int left = 0;             // frame position on the screen
  int top = 0;
  int screen_cols = kCols;
  int screen_rows = kRows;
  bool second_image = false;  // a further all-zero image after the first
  bool image = true;          // false: screen descriptor and trailer only
};

// File order of picture rows for an image of kRows rows.
std::vector<int> file_rows(bool interlaced) {
  std::vector<int> order;
  if (!interlaced) {
    for (int r = 0; r < kRows; ++r) order.push_back(r);
    return order;
  }
  for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int r = start; r < kRows; r += step) order.push_back(r);
  return order;
}

ColorMapObject* make_map(int entries, GifColorType (*colour)(int)) {
  std::vector<GifColorType> colours;
  for (int i = 0; i < entries; ++i) colours.push_back(colour(i));
  return GifMakeMapObject(entries, colours.data());
}

void write_gif(const std::string& path, const GifLayout& k) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = k.global_entries ? make_map(k.global_entries, global_colour) : nullptr;
  ColorMapObject* local = k.local_map ? make_map(16, local_colour) : nullptr;
  ASSERT_EQ(EGifPutScreenDesc(gif, k.screen_cols, k.screen_rows, 8, 0, global), GIF_OK);
  if (k.extensions) {
    const GifByteType control[4] = {0x01, 0, 0, 7};  // transparent index 7
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
    ASSERT_EQ(EGifPutComment(gif, "written by a test"), GIF_OK);
  }
  if (k.image) {
    ASSERT_EQ(EGifPutImageDesc(gif, k.left, k.top, kCols, kRows, k.interlaced, local), GIF_OK);
    for (int r : file_rows(k.interlaced)) {
      GifPixelType line[kCols];
      for (int c = 0; c < kCols; ++c) line[c] = static_cast<GifPixelType>(colour_index(r, c));
      ASSERT_EQ(EGifPutLine(gif, line, kCols), GIF_OK);
    }
  }
  if (k.second_image) {
    ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, kCols, kRows, false, nullptr), GIF_OK);
    GifPixelType zeros[kCols] = {};
    for (int r = 0; r < kRows; ++r) ASSERT_EQ(EGifPutLine(gif, zeros, kCols), GIF_OK);
  }
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(global);
  GifFreeMapObject(local);
}

using GifTest = TempDirTest;

TEST_F(GifTest, DecodesTheFirstImageInItsOwnFrameAsThreeBands) {
  struct Case {
    const char* name;
    GifLayout layout;
    bool local_colours;  // expected colours come from the local map
  };
  std::vector<Case> cases(6);
  cases[0] = {"global map", {}, false};
  cases[1].name = "local map over global map, interlaced";
  cases[1].layout.local_map = cases[1].layout.interlaced = cases[1].local_colours = true;
  cases[2].name = "local map only";
  cases[2].layout.local_map = cases[2].local_colours = true;
  cases[2].layout.global_entries = 0;
  cases[3].name = "extensions before the image";
  cases[3].layout.extensions = true;
  cases[4].name = "frame placed inside a larger screen";
  cases[4].layout.left = 2;
  cases[4].layout.top = 1;
  cases[4].layout.screen_cols = kCols + 4;
  cases[4].layout.screen_rows = kRows + 3;
  cases[5].name = "second image ignored";
  cases[5].layout.second_image = true;

  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    write_gif(path("in.gif"), k.layout);
    std::ostringstream err;
    ImagePtr image = read_gif(path("in.gif"), 0, err);
    ASSERT_NE(image, nullptr) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(image->image_format, GIF);
    EXPECT_EQ(image->color_space, RGB);
    ASSERT_EQ(image->bands, 3);
    ASSERT_EQ(image->rows(), kRows);
    ASSERT_EQ(image->cols(), kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const GifColorType want = k.local_colours ? local_colour(colour_index(r, c)) : global_colour(colour_index(r, c));
        ASSERT_EQ(image->image_ptr[0].at(r, c), want.Red) << "row " << r << " col " << c;
        ASSERT_EQ(image->image_ptr[1].at(r, c), want.Green) << "row " << r << " col " << c;
        ASSERT_EQ(image->image_ptr[2].at(r, c), want.Blue) << "row " << r << " col " << c;
      }
  }
}

TEST_F(GifTest, PrintsTheLoadingLineWhenVerbose) {
  write_gif(path("in.gif"), {});
  std::ostringstream err;
  ASSERT_NE(read_gif(path("in.gif"), 1, err), nullptr);
  EXPECT_EQ(err.str(), "loading 9x5 GIF - " + path("in.gif") + ".\n");
}

TEST_F(GifTest, RefusesMalformedFilesWithOneMessage) {
  write_gif(path("valid.gif"), {});
  const Bytes valid = read_file<Bytes>(path("valid.gif"));
  // Header (6), screen descriptor (7) and the 16-entry map (48) come first;
  // the image descriptor follows: separator, left, top, width, height, flags.
  constexpr size_t kDescriptor = 6 + 7 + 48;
  ASSERT_EQ(valid[kDescriptor], 0x2C);
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes f = valid;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    return f;
  };
  Bytes no_map = valid;
  no_map[10] &= 0x7F;  // no global map flag
  no_map.erase(no_map.begin() + 13, no_map.begin() + kDescriptor);

  GifLayout two_colours;  // a 2-entry map still codes indices 0..3
  two_colours.global_entries = 2;
  write_gif(path("two.gif"), two_colours);
  GifLayout screen_only;
  screen_only.image = false;
  write_gif(path("empty.gif"), screen_only);

  // Each file carries one fault, and the message names that fault, so that a
  // check dropped from the decoder turns its row red.
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;  // part of the message
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "Failed to read from given file"},
      {"wrong magic", patched(0, {'X'}), "Data is not in GIF format"},
      {"truncated header", Bytes(valid.begin(), valid.begin() + 10), "truncated header"},
      {"truncated image data", Bytes(valid.begin(), valid.end() - 5), "Failed to read from given file"},
      {"zero width", patched(kDescriptor + 5, {0, 0}), "zero width or height"},
      {"zero height", patched(kDescriptor + 7, {0, 0}), "zero width or height"},
      {"declared size over the limit", patched(kDescriptor + 5, {0xFF, 0xFF, 0xFF, 0xFF}),
       "declared size 65535x65535 is over the limit"},
      {"declared size beyond what its data can hold", patched(kDescriptor + 5, {0x10, 0x27, 0x10, 0x27}),
       "declared size 10000x10000 needs more data than the file holds"},
      {"unknown record", patched(kDescriptor, {0x99}), "Wrong record type detected"},
      {"no colour map", no_map, "no colour map"},
      {"pixel index beyond the colour map", read_file<Bytes>(path("two.gif")),
       "pixel index 3 beyond the 2-entry colour map"},
      {"no image", read_file<Bytes>(path("empty.gif")), "no image in the file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ostringstream err;
    EXPECT_EQ(read_gif(write("bad.gif", k.file), 1, err), nullptr);
    expect_one_line_starting(err.str(), "GIF: ");
    EXPECT_NE(err.str().find(k.reason), std::string::npos) << err.str();
  }
  std::ostringstream err;
  EXPECT_EQ(read_gif(path("missing.gif"), 0, err), nullptr);
  EXPECT_FALSE(err.str().empty());
}

}  // namespace
