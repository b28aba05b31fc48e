#include "imaging/image.h"

#include <sys/mman.h>

#include <new>

namespace polyarc::detail {

namespace {

// A band's samples, zero-filled. A large band has its pages made before the
// fill touches them, in 2 MiB pages where they fit: each fresh 4 KiB page
// touched costs a fault, which on a virtual machine is dear (zero-filling
// 16 MB took about 90 ms in faulted 4 KiB pages against 13 ms so). The
// samples are the same either way; a kernel without the advice just faults.
void make_samples(std::vector<uint8_t>& data, size_t count) {
#if defined(MADV_HUGEPAGE)
  constexpr size_t kLargeBand = size_t{1} << 20;
  if (count >= kLargeBand) {
    data.reserve(count);
    const auto first = reinterpret_cast<uintptr_t>(data.data());
    const uintptr_t page_start = first & ~uintptr_t{4095};
    void* const start = reinterpret_cast<void*>(page_start);
    const size_t length = first + count - page_start;
    madvise(start, length, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    madvise(start, length, MADV_POPULATE_WRITE);
#endif
  }
#endif
  data.assign(count, 0);
}

}  // namespace

ImagePtr new_Image(ImageFormat format, ColorSpace color_space, int32_t bands,
                   int32_t rows, int32_t cols, CVIP_TYPE data_type, FORMAT data_format) {
  if (bands < 0 || rows < 0 || cols < 0) return nullptr;
  if (static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) > kMaxImagePixels) return nullptr;
  try {
    auto image = std::make_unique<Image>();
    image->image_format = format;
    image->color_space = color_space;
    image->bands = bands;
    image->image_ptr.resize(static_cast<size_t>(bands));
    for (Matrix& m : image->image_ptr) {
      m.data_type = data_type;
      m.data_format = data_format;
      m.rows = rows;
      m.cols = cols;
      make_samples(m.data, static_cast<size_t>(rows) * static_cast<size_t>(cols));
    }
    return image;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ImagePtr duplicate_Image(const Image& image) {
  try {
    return std::make_unique<Image>(image);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string side_refusal(uint64_t width, uint64_t height) {
  if (width <= kMaxPictureSide && height <= kMaxPictureSide) return "";
  return "picture of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels (width x height) has a side above " + std::to_string(kMaxPictureSide) +
         ", the most a JPEG file can hold";
}

}  // namespace polyarc::detail
