#include "render/render.h"

ImagePtr make_color_result(const Image& skeleton) {  // stub
  ImagePtr color = new_Image(JPG, RGB, 3, skeleton.rows(), skeleton.cols(), CVIP_BYTE, REAL);
  if (!color) return nullptr;
  for (Matrix& band : color->image_ptr) band.data = skeleton.image_ptr[0].data;
  return color;
}

void draw_segments(Image&, const std::vector<SegmentFit>&, int) {}  // stub
