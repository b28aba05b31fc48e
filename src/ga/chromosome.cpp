#include "ga/chromosome.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "limits/memory_budget.h"

namespace polyarc::detail {

namespace {

// Allocator bookkeeping around one shared array: the control block with the
// vector header, and the malloc headers and rounding of both blocks.
constexpr uint64_t kSharedArrayOverhead = 96;

// Random tries a loop over n candidates makes before it falls back to a scan.
// A plain random loop would outlast it only by a chance below e^-40: the
// complement pass waits at worst for the one free record of n (e^-64), a
// repair at worst for n flips, n (ln n + 1) tries expected and the tail of
// n (ln n + c) below e^-c, with ln n < 22 here. So the draws stay those of
// the plain loop; the scan only makes the end certain.
uint64_t random_tries_bound(uint64_t n) { return 64 * (n + 16); }

}  // namespace

uint64_t individual_bytes(uint32_t corner_count, int32_t M) {
  const uint64_t pieces = M > 0 ? static_cast<uint64_t>(M) : 0;
  return sizeof(Chromosome) + (uint64_t{corner_count} + 2 + kSharedArrayOverhead) +
         (pieces * sizeof(SegmentFit) + kSharedArrayOverhead);
}

int64_t draw_vertex_gene(RandomSource& random, uint32_t corner_count) {
  return 2 + static_cast<int64_t>(index_draw(random, corner_count));
}

void repair_vertex_count(GeneArray& genes, int32_t M, RandomSource& random) {
  assert(genes.size() >= 2);
  const uint64_t length = genes.size() - 2;
  assert(M >= 0 && static_cast<uint64_t>(M) <= length);
  if (M < 0 || static_cast<uint64_t>(M) > length) return;  // unreachable target
  const uint32_t L = static_cast<uint32_t>(length);

  int64_t excess = -int64_t{M};
  for (size_t p = 2; p < genes.size(); ++p) excess += genes[p];
  const auto try_flip = [&](size_t p) {
    if (excess > 0 && genes[p] == 1) {
      genes[p] = 0;
      --excess;
    }
    if (excess < 0 && genes[p] == 0) {
      genes[p] = 1;
      ++excess;
    }
  };
  for (uint64_t tries = random_tries_bound(L); excess != 0 && tries > 0; --tries) {
    try_flip(static_cast<size_t>(draw_vertex_gene(random, L)));
  }
  if (excess != 0) {
    // Out of random tries: every gene from a random one on, once round.
    const size_t start = static_cast<size_t>(index_draw(random, L));
    for (size_t k = 0; k < L && excess != 0; ++k) try_flip(2 + (start + k) % L);
  }
}

namespace {

// The first array of the first generation that would not fit in this
// machine's memory (the record array, a species-A gene array, a species-B
// one), or nothing when all of them fit.
std::optional<ShortOf> population_refusal(int32_t population_size, int32_t half, size_t gene_count) {
  const uint64_t budget = memory_budget();
  const uint64_t record_bytes = uint64_t(population_size) * (sizeof(Chromosome) + sizeof(std::shared_ptr<GeneArray>));
  const uint64_t gene_bytes = gene_count + kSharedArrayOverhead;
  if (record_bytes > budget) return ShortOf::records;
  if (uint64_t(half) > (budget - record_bytes) / gene_bytes) return ShortOf::gene_array;
  if (uint64_t(population_size) > (budget - record_bytes) / gene_bytes) return ShortOf::run_lists;
  return std::nullopt;
}

// Species A, records 0 .. half - 1: random vertices, about M of L, then
// exactly M. False after telling MemoryShort when an array cannot be had.
bool make_species_a(Population& population, std::vector<std::shared_ptr<GeneArray>>& genes, int32_t half,
                    int32_t M, uint32_t L, RandomSource& random, const StageReport& report) {
  const size_t gene_count = size_t{L} + 2;
  for (int32_t j = 0; j < half; ++j) {
    population[j].fitness = -1.0f;
    try {
      genes[j] = std::make_shared<GeneArray>(gene_count);
    } catch (const std::bad_alloc&) {
      report.tell(MemoryShort{ShortOf::gene_array});
      return false;
    }
    GeneArray& g = *genes[j];
    g[0] = unit_draw(random) > 0.5 ? 1 : 0;
    g[1] = static_cast<uint8_t>(1 - g[0]);
    for (size_t p = 2; p < gene_count; ++p) g[p] = double(M) > unit_draw(random) * double(L) ? 1 : 0;
    repair_vertex_count(g, M, random);
  }
  return true;
}

// Species B, records half .. population_size - 1: header (0, 0), every
// vertex undecided. False after telling MemoryShort when an array cannot
// be had.
bool make_undecided_species_b(Population& population, std::vector<std::shared_ptr<GeneArray>>& genes, int32_t half,
                              size_t gene_count, const StageReport& report) {
  const auto population_size = static_cast<int32_t>(population.size());
  for (int32_t j = half; j < population_size; ++j) {
    population[j].fitness = -1.0f;
    try {
      genes[j] = std::make_shared<GeneArray>(gene_count, UNDECIDED_GENE);
    } catch (const std::bad_alloc&) {
      report.tell(MemoryShort{ShortOf::run_lists});
      return false;
    }
    (*genes[j])[0] = 0;
    (*genes[j])[1] = 0;
  }
  return true;
}

// The complement pass: every vertex held by a species-A individual is
// forbidden in one species-B individual still undecided there. At most half
// hold a given vertex and rest >= half, so an undecided one always remains
// and the scan after the random tries finds it.
void forbid_species_a_vertices(std::vector<std::shared_ptr<GeneArray>>& genes, int32_t half, int32_t rest,
                               size_t gene_count, RandomSource& random) {
  for (int32_t j = 0; j < half; ++j) {
    const GeneArray& a = *genes[j];
    for (size_t p = 2; p < gene_count; ++p) {
      if (a[p] != 1) continue;
      int64_t t = -1;
      for (uint64_t tries = random_tries_bound(uint64_t(rest)); t < 0 && tries > 0; --tries) {
        const int64_t r = half + static_cast<int64_t>(index_draw(random, uint64_t(rest)));
        if ((*genes[r])[p] == UNDECIDED_GENE) t = r;
      }
      if (t < 0) {
        // Out of random tries: the first undecided one from a random record on.
        const int64_t start = static_cast<int64_t>(index_draw(random, uint64_t(rest)));
        for (int64_t k = 0; t < 0 && k < rest; ++k) {
          const int64_t r = half + (start + k) % rest;
          if ((*genes[r])[p] == UNDECIDED_GENE) t = r;
        }
      }
      (*genes[t])[p] = 0;
    }
  }
}

// Species B completion: the undecided vertices at random, then exactly M.
void complete_species_b(std::vector<std::shared_ptr<GeneArray>>& genes, int32_t half, int32_t M, uint32_t L,
                        RandomSource& random) {
  const size_t gene_count = size_t{L} + 2;
  const auto population_size = static_cast<int32_t>(genes.size());
  for (int32_t j = half; j < population_size; ++j) {
    GeneArray& g = *genes[j];
    for (size_t p = 2; p < gene_count; ++p) {
      if (g[p] == UNDECIDED_GENE) g[p] = double(M) > unit_draw(random) * double(L) ? 1 : 0;
    }
    repair_vertex_count(g, M, random);
  }
}

}  // namespace

std::optional<Population> init_population(int32_t M, int32_t population_size, uint32_t corner_count,
                                          RandomSource& random, const StageReport& report) {
  assert(population_size >= 1);
  assert(M >= 0 && static_cast<uint32_t>(M) <= corner_count);
  if (population_size < 1) return Population{};
  const uint32_t L = corner_count;
  const size_t gene_count = size_t{L} + 2;
  const int32_t half = population_size / 2;
  const int32_t rest = population_size - half;

  // Refuse up front what cannot fit, so that a huge population fails at once
  // with the MemoryShort of the first array that would not have been had.
  if (const std::optional<ShortOf> refusal = population_refusal(population_size, half, gene_count)) {
    report.tell(MemoryShort{*refusal});
    return std::nullopt;
  }

  Population population;
  std::vector<std::shared_ptr<GeneArray>> genes;  // still being filled
  try {
    population.resize(size_t(population_size));
    genes.resize(size_t(population_size));
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return std::nullopt;
  }

  if (!make_species_a(population, genes, half, M, L, random, report)) return std::nullopt;
  if (!make_undecided_species_b(population, genes, half, gene_count, report)) return std::nullopt;
  forbid_species_a_vertices(genes, half, rest, gene_count, random);
  complete_species_b(genes, half, M, L, random);

  for (int32_t j = 0; j < population_size; ++j) population[j].genes = std::move(genes[j]);
  return population;
}

}  // namespace polyarc::detail
