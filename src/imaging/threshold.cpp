#include "imaging/threshold.h"

Image& threshold_image(Image& image, unsigned int level) {
  const unsigned threshold = level % 256;
  if (image.image_ptr.empty()) return image;
  for (uint8_t& s : image.image_ptr[0].data) s = s > threshold ? 255 : 0;
  return image;
}
