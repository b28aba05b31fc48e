// Remainder selection of the parents of the next generation, one mating pool
// per species.
#pragma once

#include <cstdint>
#include <vector>

#include "ga/chromosome.h"
#include "ga/random_source.h"

namespace polyarc::detail {

// The selected parents of one species. Entries share the gene arrays of the
// selected individuals; an individual selected n times has n adjacent
// entries, in population order.
struct MatingPool {
  std::vector<GenesRef> items;  // the first `count` entries are meaningful
  int32_t count = 0;            // entries appended by selection, == items.size() after it
  int32_t remaining = 0;        // entries not yet mated, 0 .. count; breeding's counter
};

// Empties both pools, then fills pool A from the species-A individuals and
// pool B from the species-B ones of the evaluated `population`: one entry per
// whole unit of fitness / mean fitness and, with one draw per individual, one
// more for the fraction (species A when u < fraction, species B when
// u > fraction). Reads only genes and fitness.
// Returns false after telling MemoryShort when a
// pool cannot grow; the pools then hold the entries appended so far.
bool select_mating_pools(MatingPool& pool_a, MatingPool& pool_b, const Population& population,
                         int32_t population_size, RandomSource& random, const StageReport& report);

}  // namespace polyarc::detail
