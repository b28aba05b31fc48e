// What the genetic-stage tests share: scripted draws that are counted, and
// gene arrays as the shared references the population holds.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ga/chromosome.h"
#include "ga/random_source.h"

namespace polyarc::detail {}
using namespace polyarc::detail;

// Hands out the given draws in order and counts them; running out fails the
// test.
struct Script {
  std::vector<int32_t> draws;
  size_t used = 0;
};

inline RandomSource scripted(const std::shared_ptr<Script>& script) {
  return RandomSource{[script]() {
    if (script->used >= script->draws.size()) {
      ADD_FAILURE() << "no draw left after " << script->used;
      return 0;
    }
    return script->draws[script->used++];
  }};
}

inline GenesRef genes_of(GeneArray genes) { return std::make_shared<const GeneArray>(std::move(genes)); }
