// One decoder per picture format. Each reads the whole file at `path`; on
// failure it prints one clear message on `err` and returns null. Loading
// lines go to `err` when `verbose` is 1. Every decoder refuses a declared
// size above kMaxImagePixels before it allocates, and delivers CVIP_BYTE
// bands (wider samples scaled to bytes). The PNG, WebP and BMP decoders
// also refuse a picture whose decoding would need more than the memory
// budget, before anything large is allocated.
#pragma once

#include <ostream>
#include <string>

#include "imaging/image.h"

namespace polyarc::detail {

// With `luminance` given, a raw PPM of byte samples comes back as its one
// luminance band (see read_Image_luminance) and *luminance is set; it is
// cleared otherwise.
ImagePtr read_pnm(const std::string& path, ImageFormat format, int verbose, std::ostream& err,
                  bool* luminance = nullptr);
ImagePtr read_jpeg(const std::string& path, int verbose, std::ostream& err);
ImagePtr read_tiff(const std::string& path, int verbose, std::ostream& err);
ImagePtr read_gif(const std::string& path, int verbose, std::ostream& err);
ImagePtr read_ras(const std::string& path, int verbose, std::ostream& err);
ImagePtr read_iris(const std::string& path, int verbose, std::ostream& err);
// These three, with `luminance` given, form the luminance band as the rows
// arrive (a colour picture only) and set *luminance, as read_pnm does.
ImagePtr read_png(const std::string& path, int verbose, std::ostream& err, bool* luminance = nullptr);
ImagePtr read_webp(const std::string& path, int verbose, std::ostream& err, bool* luminance = nullptr);
ImagePtr read_bmp(const std::string& path, int verbose, std::ostream& err, bool* luminance = nullptr);

}  // namespace polyarc::detail
