// GIF pictures through giflib: the first image of the file, in its own
// frame (its width and height, not the logical screen), always as three
// bands R, G, B. Transparency is not applied: a transparent index shows the
// colour its map gives it.
#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "picture_files/decoders.h"
#include "picture_files/error_report.h"

namespace polyarc::detail {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

ImagePtr fail(std::ostream& err, const std::string& path, std::string_view problem) {
  return decode_failure(err, "GIF", path, problem);
}

std::string gif_problem(int code) {
  const char* text = GifErrorString(code);
  return text ? std::string(text) : "giflib error " + std::to_string(code);
}

// The picture row that each line of the file fills, in file order. An
// interlaced image sends rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ...
// then 1, 3, 5, ...
std::vector<int32_t> line_rows(int32_t rows, bool interlaced) {
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(rows));
  if (!interlaced) {
    for (int32_t r = 0; r < rows; ++r) order.push_back(r);
    return order;
  }
  constexpr int32_t kStart[4] = {0, 4, 2, 1};
  constexpr int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t r = kStart[pass]; r < rows; r += kStep[pass]) order.push_back(r);
  return order;
}

// The most pixels a file of `bytes` bytes can describe. Every LZW code is at
// least 3 bits wide, and the k-th code since a clear code yields at most k
// pixels and never more than 4096, so n codes yield at most
// min(4096 n, n (n + 1) / 2).
uint64_t most_pixels(uint64_t bytes) {
  const uint64_t n = bytes * 8 / 3 + 1;
  return std::min(4096 * n, n * (n + 1) / 2);
}

}  // namespace

// Null on failure, with one "GIF: <path>: <problem>" line on `err`.
ImagePtr read_gif(const std::string& path, int verbose, std::ostream& err) {
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &code));
  // giflib leaves the code at 0 when the screen descriptor is cut short.
  if (!gif) return fail(err, path, code == 0 ? "truncated header" : gif_problem(code));

  // Skip the extension blocks in front of the first image.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return fail(err, path, gif_problem(gif->Error));
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == TERMINATE_RECORD_TYPE) return fail(err, path, "no image in the file");
    if (type != EXTENSION_RECORD_TYPE) return fail(err, path, "unexpected record");
    int extension = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &extension, &block) == GIF_ERROR)
      return fail(err, path, gif_problem(gif->Error));
    while (block != nullptr)
      if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return fail(err, path, gif_problem(gif->Error));
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail(err, path, gif_problem(gif->Error));

  const GifImageDesc& desc = gif->Image;
  const int32_t rows = desc.Height;
  const int32_t cols = desc.Width;
  if (rows <= 0 || cols <= 0) return fail(err, path, "zero width or height");
  if (static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) > kMaxImagePixels)
    return fail(err, path, "declared size " + std::to_string(cols) + "x" + std::to_string(rows) +
                               " is over the limit of " + std::to_string(kMaxImagePixels) + " pixels");
  if (std::string why = side_refusal(uint64_t(cols), uint64_t(rows)); !why.empty()) return fail(err, path, why);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 &&
      static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) > most_pixels(static_cast<uint64_t>(st.st_size)))
    return fail(err, path, "declared size " + std::to_string(cols) + "x" + std::to_string(rows) +
                               " needs more data than the file holds (truncated)");
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return fail(err, path, "no colour map");

  ImagePtr image = new_Image(GIF, RGB, 3, rows, cols, CVIP_BYTE, REAL);
  std::vector<GifPixelType> line;
  std::vector<int32_t> order;
  try {
    line.resize(static_cast<size_t>(cols));
    order = line_rows(rows, desc.Interlace);
  } catch (const std::bad_alloc&) {
    image.reset();
  }
  if (!image) return fail(err, path, "out of memory");

  for (int32_t r : order) {
    if (DGifGetLine(gif.get(), line.data(), cols) == GIF_ERROR) return fail(err, path, gif_problem(gif->Error));
    uint8_t* red = image->image_ptr[0].row(r);
    uint8_t* green = image->image_ptr[1].row(r);
    uint8_t* blue = image->image_ptr[2].row(r);
    for (int32_t c = 0; c < cols; ++c) {
      const int index = line[static_cast<size_t>(c)];
      if (index >= map->ColorCount)
        return fail(err, path, "pixel index " + std::to_string(index) + " beyond the " +
                                   std::to_string(map->ColorCount) + "-entry colour map");
      const GifColorType& colour = map->Colors[index];
      red[c] = colour.Red;
      green[c] = colour.Green;
      blue[c] = colour.Blue;
    }
  }

  if (verbose == 1) err << "loading " << rows << "x" << cols << " GIF - " << path << ".\n";
  return image;
}

}  // namespace polyarc::detail
