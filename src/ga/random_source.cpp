#include "ga/random_source.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

RandomSource seeded_random_source(uint64_t seed) {
  auto engine = std::make_shared<std::mt19937_64>(seed);
  return RandomSource{[engine]() { return static_cast<int32_t>((*engine)() >> 49); }};
}

RandomSource scripted_random_source(std::vector<int32_t> draws) {
  auto state = std::make_shared<std::pair<std::vector<int32_t>, size_t>>(std::move(draws), 0);
  return RandomSource{[state]() {
    if (state->second >= state->first.size()) {
      std::fprintf(stderr, "scripted random source: no draw left (%zu used)\n", state->second);
      std::abort();
    }
    return state->first[state->second++];
  }};
}
