#include "thinning/kxk_thin.h"

Image* kxk_thin(Image& image, int, std::ostream&) { return &image; }  // stub
