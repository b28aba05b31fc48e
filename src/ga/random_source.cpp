/*
 * Draws 15-bit numbers from a seeded Mersenne Twister and joins several into one index for large
 * ranges.
 */
#include "ga/random_source.h"

#include <cassert>
#include <memory>
#include <random>

namespace polyarc::detail {

RandomSource seeded_random_source(uint64_t seed) {
  auto engine = std::make_shared<std::mt19937_64>(seed);
  // Copies of the source share this engine and so continue one sequence; the shift leaves 64 - 49
  // = 15 bits.
  return RandomSource{[engine]() { return static_cast<int32_t>((*engine)() >> 49); }};
}

uint64_t wide_scaled_draw(RandomSource& source, uint64_t m) {
  assert(m < (uint64_t{1} << 60));
  int bits = 15;
  uint64_t r = static_cast<uint64_t>(source.draw15());
  do {
    r = r << 15 | static_cast<uint64_t>(source.draw15());
    bits += 15;
  } while (bits < 60 && (uint64_t{1} << bits) - 1 < m);
  // Both factors stay below 2^60, so the product can pass 64 bits but fits 128.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(r) * m;
  return static_cast<uint64_t>(scaled / ((uint64_t{1} << bits) - 1));
}

}  // namespace polyarc::detail
