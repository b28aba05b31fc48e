// PNG, WebP and BMP pictures written by independent encoders (netpbm,
// libwebp's cwebp, ImageMagick) decode to the bands of the PPM, PGM or
// PAM they were made from: every bit depth, palette, interlace, the gray
// kind, alpha laid over white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "picture_files/picture_files.h"
#include "picture_files/file_test_support.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

// An F of 5 rows and 7 cols: two dark inks alternating on the letter,
// four light papers around it; six colours in all, so that a 4-bit table
// holds them.
constexpr int kLetterRows = 5, kLetterCols = 7;
// The first index is the row and the second the column; '#' is ink, and any other character is
// paper.
constexpr const char* kLetter[kLetterRows] = {"#####..", "##.....", "####...", "##.....", "##....."};
constexpr uint8_t kInks[2][3] = {{20, 30, 90}, {30, 20, 80}};
constexpr uint8_t kPapers[4][3] = {{250, 248, 240}, {240, 250, 230}, {200, 220, 255}, {255, 200, 180}};
// Four alphas do not divide seven columns, so the pattern shifts from row to row: row 1 starts at
// pixel 7 with 60, where row 0 starts with 0.
constexpr uint8_t kAlphas[4] = {0, 255, 128, 60};  // by pixel number modulo 4

// Returns three bytes, red first, inside the constant tables above. Inks alternate like a
// checkerboard. At row 0, col 5 the paper is number (15 + 0) % 4 = 3. With two_colours only the
// first ink and first paper are used, which a 1-bit file can hold.
const uint8_t* colour_at(int r, int c, bool two_colours) {
  if (kLetter[r][c] == '#') return kInks[two_colours ? 0 : (r + c) % 2];
  return kPapers[two_colours ? 0 : (3 * c + r) % 4];
}

// The header spells out width 7 and height 5, so it must change together with kLetterRows and
// kLetterCols.
std::string ppm(bool two_colours) {
  std::string s = "P6\n7 5\n255\n";
  for (int r = 0; r < kLetterRows; ++r)
    for (int c = 0; c < kLetterCols; ++c)
      for (int b = 0; b < 3; ++b) s += static_cast<char>(colour_at(r, c, two_colours)[b]);
  return s;
}

// Holds the same alphas, in the same pixel order, as the fourth channel of rgba_pam(), so both
// alpha routes share the expectation in composited(). Alpha 0 is appended as a char, so the zero
// byte does not end the string.
std::string alpha_pgm() {
  std::string s = "P5\n7 5\n255\n";
  for (int i = 0; i < kLetterRows * kLetterCols; ++i) s += static_cast<char>(kAlphas[i % 4]);
  return s;
}

std::string rgba_pam() {
  std::string s = "P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int r = 0; r < kLetterRows; ++r)
    for (int c = 0; c < kLetterCols; ++c) {
      for (int b = 0; b < 3; ++b) s += static_cast<char>(colour_at(r, c, false)[b]);
      s += static_cast<char>(kAlphas[(r * kLetterCols + c) % 4]);
    }
  return s;
}

// The PAM's pixels over white paper, rounded to nearest.
Bands composited() {
  Bands bands(3);
  for (int r = 0; r < kLetterRows; ++r)
    for (int c = 0; c < kLetterCols; ++c) {
      const int a = kAlphas[(r * kLetterCols + c) % 4];
      // Adding 127 before dividing by 255 rounds to nearest. Pixel 2 has red 20 and alpha 128:
      // (2560 + 32385 + 127) / 255 = 137. Alpha 0 gives 255 whatever the colour, and alpha 255
      // gives the colour itself.
      for (int b = 0; b < 3; ++b)
        bands[b].push_back(static_cast<uint8_t>((colour_at(r, c, false)[b] * a + 255 * (255 - a) + 127) / 255));
    }
  return bands;
}

// Sample values alone do not show the picture's shape, so the test checks rows and columns
// separately.
Bands bands_of(const Image& image) {
  Bands bands;
  for (const Matrix& m : image.image_ptr) bands.push_back(m.data);
  return bands;
}

using PictureFormats = TempDirTest;

TEST_F(PictureFormats, IndependentEncodersGiveTheBandsOfTheirSource) {
  enum Source { kColour, kTwoColour, kGray, kAlpha };
  struct Case {
    const char* name;
    std::string command;  // run in the folder; writes `out`
    Source source;
    const char* format;   // as the loading line names it
  };
  // The encodings are lossless, which is why bands are compared for equality. The 16-bit files
  // hold the same colours scaled up from 8 bits and so must decode to the same bytes.
  const Case cases[] = {
      {"PNG palette (pnmtopng)", "pnmtopng f.ppm > out", kColour, "PNG"},
      {"PNG RGB (pamtopng)", "pamtopng f.ppm > out", kColour, "PNG"},
      {"PNG interlaced (pnmtopng -interlace)", "pnmtopng -interlace f.ppm > out", kColour, "PNG"},
      {"PNG 16-bit RGB (pamtopng)", "pamdepth 65535 f.ppm | pamtopng > out", kColour, "PNG"},
      {"PNG 16-bit interlaced (ImageMagick)", "convert f.ppm -depth 16 -interlace PNG PNG48:out", kColour, "PNG"},
      {"PNG gray (pamtopng)", "pamtopng f.pgm > out", kGray, "PNG"},
      {"PNG RGBA (pamtopng)", "pamtopng f.pam > out", kAlpha, "PNG"},
      {"PNG palette with tRNS (pnmtopng -alpha)", "pnmtopng -alpha=alpha.pgm f.ppm > out", kAlpha, "PNG"},
      {"WebP lossless (cwebp)", "cwebp -quiet -lossless f.ppm -o out", kColour, "WebP"},
      {"WebP lossless with alpha (cwebp)", "pamtopng f.pam > a.png && cwebp -quiet -lossless -exact a.png -o out",
       kAlpha, "WebP"},
      {"BMP 1-bit (ppmtobmp)", "ppmtobmp -bpp 1 f2.ppm > out", kTwoColour, "BMP"},
      {"BMP 4-bit (ppmtobmp)", "ppmtobmp -bpp 4 f.ppm > out", kColour, "BMP"},
      {"BMP 8-bit (ppmtobmp)", "ppmtobmp -bpp 8 f.ppm > out", kColour, "BMP"},
      {"BMP 24-bit (ppmtobmp)", "ppmtobmp -bpp 24 f.ppm > out", kColour, "BMP"},
      {"BMP OS/2 header (ppmtobmp -os2)", "ppmtobmp -os2 f.ppm > out", kColour, "BMP"},
      {"BMP RLE8 (ImageMagick)", "convert f.ppm -type Palette -compress RLE BMP3:out", kColour, "BMP"},
      {"BMP 32-bit with alpha mask (ImageMagick)", "convert f.pam BMP:out", kAlpha, "BMP"},
  };
  write("f.ppm", ppm(false));
  write("f2.ppm", ppm(true));
  write("f.pam", rgba_pam());
  write("alpha.pgm", alpha_pgm());
  // f.pgm has to exist before the loop, since the gray case encodes it and the gray reference is
  // read from it. Both thus share ppmtopgm's own rounding.
  ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && ppmtopgm f.ppm > f.pgm").c_str()), 0) << "netpbm missing?";
  std::ostringstream sink;
  const ImagePtr colour = read_Image(path("f.ppm"), 0, sink), two_colour = read_Image(path("f2.ppm"), 0, sink),
                 gray = read_Image(path("f.pgm"), 0, sink);
  ASSERT_TRUE(colour && two_colour && gray) << sink.str();
  ASSERT_EQ(gray->bands, 1);

  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string out = path("out");
    // Each case writes to the same name; a leftover file would let a command that writes nothing
    // pass on the previous case's picture.
    std::filesystem::remove(out);
    // The parentheses make the redirection cover a whole pipeline or && chain. A pipeline's status
    // is that of its last command.
    const std::string command = "cd '" + dir_.string() + "' && (" + k.command + ") 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (scripts/install-deps.sh --test installs it)";
    std::ostringstream err;
    ImagePtr image = read_Image(out, 1, err);
    ASSERT_TRUE(image) << err.str();
    // Rows come before columns here, unlike in the PPM header. The name `out` has no extension, so
    // the format must be told from the contents.
    EXPECT_EQ(err.str(), "loading 5x7 " + std::string(k.format) + " - " + out + ".\n");
    EXPECT_EQ(image->rows(), kLetterRows);
    EXPECT_EQ(image->cols(), kLetterCols);
    for (const Matrix& band : image->image_ptr) EXPECT_EQ(band.data_type, CVIP_BYTE);
    switch (k.source) {
      case kColour: EXPECT_EQ(bands_of(*image), bands_of(*colour)); break;
      case kTwoColour: EXPECT_EQ(bands_of(*image), bands_of(*two_colour)); break;
      case kGray:
        EXPECT_EQ(image->color_space, GRAY_SCALE);
        EXPECT_EQ(bands_of(*image), bands_of(*gray));
        break;
      case kAlpha: EXPECT_EQ(bands_of(*image), composited()); break;
    }
    if (k.source != kGray) {
      EXPECT_EQ(image->color_space, RGB);
      // Read as the program reads it, the luminance formed as the rows
      // arrive: the very luminance of the three bands.
      bool luminance = false;
      // Starts from the file again, not from the decoded image. The flag was set to false, so the
      // call itself must report that it formed the luminance.
      const ImagePtr direct = read_Image_luminance(out, 0, err, luminance);
      ASSERT_TRUE(direct && luminance) << err.str();
      std::ostringstream o;
      // Gives up the decoded image, so its bands have to be compared before this point.
      StageResult<ImagePtr> of_bands = CVIPluminance(std::move(image), o, err);
      ASSERT_TRUE(of_bands);
      EXPECT_EQ(bands_of(*direct), bands_of(**of_bands));
    }
  }
}

}  // namespace
