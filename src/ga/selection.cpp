#include "ga/selection.h"

#include <cassert>
#include <new>

namespace polyarc::detail {

namespace {

inline float as_float(double x) { return static_cast<float>(x); }

void append(MatingPool& pool, const GenesRef& genes) {
  pool.items.push_back(genes);
  pool.count = static_cast<int32_t>(pool.items.size());
}

}  // namespace

bool select_mating_pools(MatingPool& pool_a, MatingPool& pool_b, const Population& population,
                         int32_t population_size, RandomSource& random, const StageReport& report) {
  assert(population_size >= 1 && population.size() == static_cast<size_t>(population_size));
  for (MatingPool* pool : {&pool_a, &pool_b}) {
    pool->items.clear();
    pool->count = 0;
    pool->remaining = 0;
  }

  float sum = 0.0f;
  for (int32_t i = 0; i < population_size; ++i) sum = as_float(double(sum) + population[i].fitness);
  const float mean = as_float(double(sum) / population_size);

  try {
    for (int32_t i = 0; i < population_size; ++i) {
      const Chromosome& individual = population[i];
      // Not a number when every fitness is 0: no whole units, and the draw
      // below then admits species A only.
      float e = as_float(double(individual.fitness) / mean);
      const bool species_a = is_species_a(*individual.genes);
      MatingPool& pool = species_a ? pool_a : pool_b;
      // No individual can hold more whole units than there are individuals
      // (fitness <= sum); the bound only stops an infinite ratio.
      for (int32_t whole = 0; e >= 1.0f && whole < population_size; ++whole) {
        append(pool, individual.genes);
        e = as_float(double(e) - 1.0);
      }
      const double u = unit_draw(random);
      if (species_a ? !(u >= e) : u > e) append(pool, individual.genes);
    }
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return false;
  }
  return true;
}

}  // namespace polyarc::detail
