#include "ga/breeding.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>

namespace polyarc::detail {

namespace {

// Moves the last unmated entry into the slot of the mated one.
void remove_entry(MatingPool& pool, int32_t index) {
  pool.items[index] = pool.items[pool.remaining - 1];
  --pool.remaining;
}

// Crossover of p1 and p2, each child repaired to M vertices, into records i
// and i + 1 of `next` (the second child is dropped when i + 1 is past the
// end).
void make_children(const GeneArray& p1, const GeneArray& p2, Population& next, size_t i, int32_t M,
                   RandomSource& random) {
  auto [c1, c2] = crossover_pair(p1, p2, random);
  repair_vertex_count(c1, M, random);
  next[i].genes = std::make_shared<const GeneArray>(std::move(c1));
  repair_vertex_count(c2, M, random);
  if (i + 1 < next.size()) next[i + 1].genes = std::make_shared<const GeneArray>(std::move(c2));
}

}  // namespace

std::pair<GeneArray, GeneArray> crossover_pair(const GeneArray& parent1, const GeneArray& parent2,
                                               RandomSource& random) {
  assert(parent1.size() == parent2.size() && parent1.size() >= 2);
  const size_t size = parent1.size();
  std::pair<GeneArray, GeneArray> children{GeneArray(size), GeneArray(size)};
  for (GeneArray* child : {&children.first, &children.second}) {
    if (unit_draw(random) > 0.5) {
      (*child)[0] = parent1[0];
      (*child)[1] = parent2[1];
    } else {
      (*child)[0] = parent2[0];
      (*child)[1] = parent1[1];
    }
  }
  const size_t cut = 2 + static_cast<size_t>(scaled_draw(random, size - 2));  // u = 1 gives L + 2: no swap
  std::copy(parent1.begin() + 2, parent1.begin() + cut, children.first.begin() + 2);
  std::copy(parent2.begin() + cut, parent2.end(), children.first.begin() + cut);
  std::copy(parent2.begin() + 2, parent2.begin() + cut, children.second.begin() + 2);
  std::copy(parent1.begin() + cut, parent1.end(), children.second.begin() + cut);
  return children;
}

int32_t pick_pool_entry(MatingPool& pool, RandomSource& random) {
  assert(pool.remaining > 0);
  return static_cast<int32_t>(scaled_draw(random, static_cast<uint64_t>(pool.remaining - 1)));
}

std::optional<Population> breed_population(MatingPool& pool_a, MatingPool& pool_b, int32_t M,
                                           const GenesRef& best_a_genes, const GenesRef& best_b_genes,
                                           int32_t population_size, RandomSource& random, const StageReport& report) {
  assert(population_size >= 0);
  try {
    Population next(static_cast<size_t>(population_size));
    size_t i = 0;
    const size_t size = next.size();
    pool_a.remaining = pool_a.count;
    pool_b.remaining = pool_b.count;

    while (i < size && pool_a.remaining > 0 && pool_b.remaining > 0) {
      const int32_t a = pick_pool_entry(pool_a, random);
      const int32_t b = pick_pool_entry(pool_b, random);
      if (unit_draw(random) < kCrossoverProbability) {
        make_children(*pool_a.items[a], *pool_b.items[b], next, i, M, random);
        i += 2;
        remove_entry(pool_a, a);
        remove_entry(pool_b, b);
      }
    }

    // One pool is used up: mate the other's entries with the best of the
    // species that ran out. Should that species never have had a best, the
    // entry's own species' best stands in, or else a second entry of the same
    // pool (left in the pool).
    const bool a_ran_out = pool_a.remaining == 0;
    MatingPool& left = a_ran_out ? pool_b : pool_a;
    const GenesRef& other_best = a_ran_out ? best_a_genes : best_b_genes;
    const GenesRef& own_best = a_ran_out ? best_b_genes : best_a_genes;
    while (left.remaining > 0 && i < size) {
      const int32_t entry = pick_pool_entry(left, random);
      const GeneArray* parent1 = other_best ? other_best.get() : own_best.get();
      if (parent1 == nullptr) parent1 = left.items[pick_pool_entry(left, random)].get();
      make_children(*parent1, *left.items[entry], next, i, M, random);
      i += 2;
      remove_entry(left, entry);
    }
    return next;
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return std::nullopt;
  }
}

bool fill_unbred_records(Population& next, const Population& parents, int32_t M, RandomSource& random,
                         const StageReport& report) {
  assert(!parents.empty());
  const auto draw_parent = [&]() -> const GeneArray& {
    return *parents[static_cast<size_t>(index_draw(random, parents.size()))].genes;
  };
  try {
    for (size_t i = 0; i < next.size(); ++i) {
      if (next[i].genes) continue;
      const GeneArray& p1 = draw_parent();
      const GeneArray& p2 = draw_parent();
      auto [c1, c2] = crossover_pair(p1, p2, random);
      repair_vertex_count(c1, M, random);
      next[i].genes = std::make_shared<const GeneArray>(std::move(c1));
      repair_vertex_count(c2, M, random);
      if (i + 1 < next.size() && !next[i + 1].genes) {
        next[i + 1].genes = std::make_shared<const GeneArray>(std::move(c2));
        ++i;
      }
    }
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return false;
  }
  return true;
}

}  // namespace polyarc::detail
