// Writes the three test pictures of bench/vs_potrace.sh as raw PPM files:
//   ring.ppm  1024 x 1024, a ring with a 25 px stroke
//   blob.ppm  2048 x 2048, the outline of a blob with a 32 px stroke
//   wavy.ppm  4000 x 4000, a long wavy closed outline with a 3 px stroke
// Dark figure on a white ground. Usage: make_pictures DIRECTORY
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace polyarc::detail {}
using namespace polyarc::detail;

namespace {

struct Plane {
  int size;
  std::vector<unsigned char> dark;  // 1 where the figure is
  explicit Plane(int n) : size(n), dark(static_cast<size_t>(n) * n, 0) {}

  void disc(double row, double col, double radius) {
    const int r0 = std::max(0, int(std::floor(row - radius))), r1 = std::min(size - 1, int(std::ceil(row + radius)));
    const int c0 = std::max(0, int(std::floor(col - radius))), c1 = std::min(size - 1, int(std::ceil(col + radius)));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        if ((r - row) * (r - row) + (c - col) * (c - col) <= radius * radius) dark[size_t(r) * size + c] = 1;
  }

  // Stamps discs of the stroke's width along the closed curve radius(t)
  // around the centre, close enough that the band has no gaps.
  void outline(const std::function<double(double)>& radius, double stroke) {
    const double centre = size / 2.0;
    const int steps = 200000;
    for (int i = 0; i < steps; ++i) {
      const double t = 2 * M_PI * i / steps;
      const double r = radius(t);
      disc(centre + r * std::sin(t), centre + r * std::cos(t), stroke / 2);
    }
  }

  bool write(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", size, size);
    std::vector<unsigned char> row(static_cast<size_t>(size) * 3);
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) {
        const unsigned char v = dark[size_t(r) * size + c] ? 0 : 255;
        row[size_t(c) * 3] = row[size_t(c) * 3 + 1] = row[size_t(c) * 3 + 2] = v;
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  Plane ring(1024);
  for (int r = 0; r < ring.size; ++r)
    for (int c = 0; c < ring.size; ++c) {
      const double d = std::hypot(r - 511.5, c - 511.5);
      ring.dark[size_t(r) * ring.size + c] = std::fabs(d - 380) <= 12.5;
    }
  Plane blob(2048);
  blob.outline([](double t) { return 700 * (1 + 0.18 * std::sin(3 * t) + 0.08 * std::cos(5 * t + 1)); }, 32);
  Plane wavy(4000);
  wavy.outline([](double t) { return 1500 + 250 * std::sin(24 * t) + 60 * std::cos(71 * t); }, 3);
  if (!ring.write(dir + "/ring.ppm") || !blob.write(dir + "/blob.ppm") || !wavy.write(dir + "/wavy.ppm")) {
    std::perror("make_pictures");
    return 1;
  }
  return 0;
}
