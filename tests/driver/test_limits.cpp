// The memory a run may use: the process's own limits count, and a picture
// file that is tiny but declares a huge picture costs no more than the
// picture it declares, or is refused before anything large is allocated.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>

#include "large_pictures.h"
#include "run_program.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space and doubles memory use
#else
constexpr bool kSanitized = false;
#endif

void put32le(std::string& s, uint32_t v) {
  for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
}
void put32be(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; --k) s += static_cast<char>(v >> (8 * k));
}

// A run-length (RLE8) BMP of side x side pixels whose data is only "end of
// picture": 64 bytes, every pixel left white.
std::string rle8_bmp(uint32_t side) {
  std::string s = "BM";
  put32le(s, 64);
  put32le(s, 0);
  put32le(s, 62);
  for (uint32_t v : {40u, side, side}) put32le(s, v);
  s += std::string("\x01\x00\x08\x00", 4);  // one plane, 8 bits
  for (uint32_t v : {1u, 2u, 0u, 0u, 2u, 0u}) put32le(s, v);  // RLE8, 2 data bytes, 2 colours
  s += std::string("\0\0\0\0\xff\xff\xff\0", 8);
  return s + std::string("\0\1", 2);
}

// A lossless WebP of side x side white pixels (side < 16384): every prefix
// code has a single symbol, so no pixel takes a bit. 34 bytes.
std::string white_lossless_webp(uint32_t side) {
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint64_t v, int n) {
    bits |= v << count;
    count += n;
  };
  std::string data;
  auto flush = [&] {
    while (count >= 8) {
      data += static_cast<char>(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  };
  put(0x2f, 8);
  put(side - 1, 14);
  put(side - 1, 14);
  flush();
  put(0, 1 + 3 + 1 + 1 + 1);  // no alpha, version 0, no transform, no colour cache, no meta codes
  for (uint64_t symbol : {255, 255, 255, 255, 0}) {  // green, red, blue, alpha, distance
    put(1, 1);                                       // a simple code
    put(0, 1);                                       // of one symbol
    put(1, 1);                                       // of 8 bits
    put(symbol, 8);
    flush();
  }
  if (count > 0) data += static_cast<char>(bits);
  if (data.size() % 2) data += '\0';
  std::string s = "RIFF";
  put32le(s, static_cast<uint32_t>(12 + data.size()));
  s += "WEBPVP8L";
  put32le(s, static_cast<uint32_t>(data.size()));
  return s + data;
}

std::string png_chunk(const char* kind, const std::string& body) {
  std::string s;
  put32be(s, static_cast<uint32_t>(body.size()));
  const std::string typed = kind + body;
  s += typed;
  put32be(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  return s;
}

// An interlaced 16-bit RGBA PNG of side x side transparent pixels: rows of
// zeros, deflated about a thousandfold, and a padding chunk.
std::string transparent_interlaced_png(uint32_t side) {
  uint64_t raw = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint32_t shift_x = pass > 1 ? (7 - pass) >> 1 : 3, shift_y = pass > 2 ? (8 - pass) >> 1 : 3;
    const uint32_t x0 = (pass & 1) == 0 ? 0 : 8u >> ((pass + 1) >> 1), y0 = pass <= 2 ? (pass == 2 ? 4 : 0)
                                                                           : (pass & 1) == 0 ? 8u >> (pass >> 1) : 0;
    const uint64_t cols = (side + (1u << shift_x) - 1 - x0) >> shift_x, rows = (side + (1u << shift_y) - 1 - y0) >> shift_y;
    if (cols > 0 && rows > 0) raw += rows * (cols * 8 + 1);
  }
  z_stream z {};
  deflateInit(&z, 9);
  const std::string zeros(1 << 20, '\0');
  std::string idat(1 << 16, '\0');
  std::string compressed;
  for (uint64_t left = raw;;) {
    const uInt n = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = n;
    left -= n;
    int result = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(idat.data());
      z.avail_out = static_cast<uInt>(idat.size());
      result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(idat.data(), idat.size() - z.avail_out);
    } while (z.avail_out == 0 || (left == 0 && result != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  std::string ihdr;
  put32be(ihdr, side);
  put32be(ihdr, side);
  ihdr += std::string("\x10\x06\x00\x00\x01", 5);  // 16 bits, RGBA, interlaced
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("paDd", std::string(compressed.size() / 8, '\0')) +
         png_chunk("IDAT", compressed) + png_chunk("IEND", "");
}

// Runs polyarc under `ulimit -v kib` in the sandbox.
RunResult run_limited(const Sandbox& box, long kib, const std::string& args) {
  return box.run_script("ulimit -v " + std::to_string(kib) + " && exec '" POLYARC_BINARY "' " + args);
}

// Under an address-space limit the genetic search and the optimum are
// refused before they start, not after they have worked for a while and
// filled the memory the limit leaves.
TEST(ProcessLimits, GeneticSearchAndOptimumOverTheLimitAreRefusedAtOnce) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the sanitizer do not mix";
  Sandbox box;
  RunResult genetic = run_limited(box, 200000, "--no-view --seed 1 8 '" + example("shield.ppm") + "' 5 1000000 0");
  EXPECT_EQ(genetic.status, 1) << genetic.err;
  EXPECT_NE(genetic.err.find("polyarc: not enough memory for the genetic search"), std::string::npos) << genetic.err;
  EXPECT_EQ(genetic.out.find("generacion:"), std::string::npos) << genetic.out;
  EXPECT_LT(genetic.peak_kib, 40000);

  // About 5000 corner points: a table of 8 L^2 bytes is well over 120 MB.
  write_file(box.dir / "wavy.ppm", wavy_outline_ppm(1400, 60));
  RunResult optimum = run_limited(box, 120000, "--no-view --optimal 30 wavy.ppm 1 2 0");
  EXPECT_EQ(optimum.status, 2) << optimum.err;
  EXPECT_NE(optimum.err.find("of memory, over the budget of"), std::string::npos) << optimum.err;
  EXPECT_EQ(optimum.err.find("optimum: piece"), std::string::npos) << optimum.err;  // no progress line
  EXPECT_FALSE(fs::exists(box.dir / "color.jpg"));
}

// Tiny files declaring large white pictures: each is decoded (and found
// to hold no figure) within a stated peak of resident memory per pixel,
// where the decoders used to hold the picture two or three times over.
// The BMP and the PNG are read straight into their luminance (one byte per
// pixel); libwebp holds a lossless picture whole as 32-bit pixels while it
// decodes it, and its three-byte rows come out beside that.
TEST(TinyHugePictures, PeakMemoryStaysWithinABoundPerPixel) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's own memory would be measured";
  constexpr uint32_t kSide = 4096;
  constexpr double kPixels = double(kSide) * kSide;
  constexpr double kBaseKiB = 16 * 1024;  // the program, its libraries and the file
  struct Case {
    const char* name;
    std::string bytes;
    double bytes_per_pixel;  // the bound
  };
  const Case cases[] = {
      {"rle8.bmp", rle8_bmp(kSide), 1.5},
      {"interlaced16.png", transparent_interlaced_png(kSide), 1.5},
      {"lossless.webp", white_lossless_webp(kSide), 7.5},
  };
  Sandbox box;
  for (const Case& c : cases) {
    write_file(box.dir / c.name, c.bytes);
    const RunResult r = box.run({"--no-view", "4", c.name, "1", "2", "0"});
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("polyarc: the picture holds no dark figure"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_LT(double(r.peak_kib), kBaseKiB + c.bytes_per_pixel * kPixels / 1024) << c.name;
  }
}

// A picture whose decoding would need more than the memory budget is
// refused before anything large is allocated, with one line naming its size
// and the budget.
TEST(TinyHugePictures, OverTheBudgetRefusedBeforeAllocating) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the sanitizer do not mix";
  Sandbox box;
  write_file(box.dir / "huge.bmp", rle8_bmp(16384));
  write_file(box.dir / "huge.webp", white_lossless_webp(16383));
  for (const char* name : {"huge.bmp", "huge.webp"}) {
    const RunResult r = run_limited(box, 200000, std::string("--no-view 4 ") + name + " 1 2 0");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("needs about "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" MiB to decode, over the memory budget of "), std::string::npos) << r.err;
    EXPECT_LT(r.peak_kib, 40000) << name;
  }
}

}  // namespace
