// The one source of randomness of the genetic stage: 15-bit draws.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Yields integers r uniform over 0 .. 32767. Tests inject a scripted one.
struct RandomSource {
  std::function<int32_t()> draw15;
};

// A good engine reduced to 15 bits, seeded with `seed`.
RandomSource seeded_random_source(uint64_t seed);

// Yields `draws` in order; running past the end is a test fault and aborts
// with a message.
RandomSource scripted_random_source(std::vector<int32_t> draws);

// u = r / 32767.0 in [0, 1]; 1 exactly when r = 32767.
inline double unit_draw(RandomSource& source) { return source.draw15() / 32767.0; }
