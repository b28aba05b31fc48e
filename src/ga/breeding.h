// Breeding the next generation from the two mating pools by one-point
// crossover and repair; there is no mutation.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "ga/chromosome.h"
#include "ga/random_source.h"
#include "ga/selection.h"

namespace polyarc::detail {

// Two children of a one-point crossover of two gene arrays of equal size
// L + 2, child 1 first, not repaired. Each child takes one header gene from
// each parent (two draws); then the cut goes to 2 + scaled_draw(L), i.e.
// 2 + trunc(u * L), 2 .. L + 2 (one draw up to L = 32767): below it child 1 copies parent 1 and child 2 parent 2, from it
// on the other way round.
// Throws std::bad_alloc when the children cannot be allocated.
std::pair<GeneArray, GeneArray> crossover_pair(const GeneArray& parent1, const GeneArray& parent2,
                                               RandomSource& random);

// Index of a pool pick among n > 0 unmated entries: scaled_draw(n - 1), i.e.
// trunc(u * (n - 1)).
int32_t pick_pool_entry(MatingPool& pool, RandomSource& random);

// The chance that a drawn pair of a pool-A and a pool-B entry is mated.
inline constexpr double kCrossoverProbability = 0.7;

// Builds the next generation of population_size records (only genes set):
// pairs of a pool-A and a pool-B entry are mated with probability 0.7 per
// draw; when one pool runs out, the other's remaining entries are mated with
// the best genes of the species that ran out (or, when that species never had
// a best, with their own species' best, or else with a second pick of their
// own pool). Consumes the pools. Records beyond 2 * max(count A, count B) are
// left without genes (see fill_unbred_records).
// Returns nothing after telling MemoryShort when
// the population or a child cannot be allocated.
std::optional<Population> breed_population(MatingPool& pool_a, MatingPool& pool_b, int32_t M,
                                           const GenesRef& best_a_genes, const GenesRef& best_b_genes,
                                           int32_t population_size, RandomSource& random,
                                           const StageReport& report);

// Breeding leaves records without genes when the pools were too small to fill
// the population (2 * max(count A, count B) < population_size, or both pools
// empty, e.g. every individual of species B with fitness 0). This fills each
// such record, in order, with children of two parents drawn at random from
// `parents` (the population just selected from), without the 0.7 test: two
// index_draws for the parents, then the crossover and both repairs; the second
// child goes to the next record when that one is empty too.
// Returns false after telling MemoryShort when a
// child cannot be allocated; records not reached stay without genes.
bool fill_unbred_records(Population& next, const Population& parents, int32_t M, RandomSource& random,
                         const StageReport& report);

}  // namespace polyarc::detail
