// What the imaging tests share: a fresh folder for each test, removed after
// it, whole files written into it and read back, and the check on the
// report of a file a decoder refuses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

using Bytes = std::vector<uint8_t>;
using Bands = std::vector<Bytes>;  // one byte plane per band

// The decoders' fixture: an "F" of 3 x 5 pixels (set pixels are 1), small
// and asymmetric, so that a flip or an off-by-one either way shows.
inline constexpr int kFRows = 3;
inline constexpr int kFCols = 5;
inline constexpr int kShapeF[kFRows][kFCols] = {{1, 1, 1, 1, 0}, {1, 1, 0, 0, 0}, {1, 0, 0, 0, 0}};

// `image` was decoded without a word on `err`, as a picture of `format` and
// `color_space` whose bands are `want`, each of the F's size.
inline void expect_f_bands(const ImagePtr& image, const std::string& err, ImageFormat format,
                           ColorSpace color_space, const Bands& want) {
  ASSERT_NE(image, nullptr) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(image->image_format, format);
  EXPECT_EQ(image->color_space, color_space);
  ASSERT_EQ(image->bands, static_cast<int32_t>(want.size()));
  for (size_t b = 0; b < want.size(); ++b) {
    EXPECT_EQ(image->image_ptr[b].rows, kFRows);
    EXPECT_EQ(image->image_ptr[b].cols, kFCols);
    EXPECT_EQ(image->image_ptr[b].data, want[b]) << "band " << b;
  }
}

// The whole of the file at `path`: a std::string or a std::vector<uint8_t>.
template <typename Bytes = std::string>
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "polyarc-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The path of `name` in the folder.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes `bytes` as the file `name` in the folder and returns its path.
  std::string write(const std::string& name, std::string_view bytes) const {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  std::filesystem::path dir_;
};

// A refused file's report: exactly one line, starting with `prefix`.
inline void expect_one_line_starting(const std::string& text, const std::string& prefix) {
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.back(), '\n');
}
