#include "ga/fitness.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace polyarc::detail {

namespace {

inline float single(double x) { return static_cast<float>(x); }

// Where the search for the least total of a population starts.
constexpr float kLeastTotalStart = 1e15f;

// Writes the point indices of the vertex genes equal to 1, ascending, into
// `vertices` (room for M of them) and returns how many there are. Skips
// eight genes at a time where all are 0 (most are).
size_t collect_vertices(const GeneArray& genes, std::vector<uint32_t>& vertices) {
  const uint8_t* vertex_genes = genes.data() + 2;
  const size_t length = genes.size() - 2;
  size_t found = 0;
  const auto take = [&](size_t p) {
    if (vertex_genes[p] != 1) return;
    if (found < vertices.size()) vertices[found] = static_cast<uint32_t>(p);
    ++found;
  };
  size_t p = 0;
  for (; p + 8 <= length; p += 8) {
    uint64_t word;
    std::memcpy(&word, vertex_genes + p, sizeof word);
    if (word == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      // Gene p + k is byte k; a gene of 1 has the low bit of its byte set.
      for (uint64_t low_bits = word & 0x0101010101010101ull; low_bits != 0; low_bits &= low_bits - 1) {
        take(p + static_cast<size_t>(std::countr_zero(low_bits)) / 8);
      }
    } else {
      for (size_t k = p; k < p + 8; ++k) take(k);
    }
  }
  for (; p < length; ++p) take(p);
  return found;
}

}  // namespace

bool evaluate_population_in_mode(Population& population, const ContourPoints& points, int32_t M,
                                 BestIndividual& best_a, BestIndividual& best_b, int32_t population_size,
                                 FitnessMode mode, const StageReport& report, PieceFitMemo* memo,
                                 EvaluationWatch* watch) {
  assert(M >= 1 && static_cast<uint32_t>(M) <= points.corner_count);
  assert(population_size >= 0 && population.size() == static_cast<size_t>(population_size));
  assert(mode == kClosedFormArcs || mode == kStepwiseArcs);
  const auto fit = [&](uint32_t v1, uint32_t v2) {
    return memo != nullptr ? memo_fit_piece(*memo, points, v1, v2, mode) : fit_piece(points, v1, v2, mode);
  };
  const size_t pieces = static_cast<size_t>(M);

  try {
    std::vector<uint32_t> vertices(pieces);  // the current individual's vertices, ascending point indices
    constexpr int32_t kLookEvery = 64;  // individuals between two reports to the watch
    for (int32_t i = 0; i < population_size; ++i) {
      if (watch != nullptr && watch->hook != nullptr && i % kLookEvery == 0 && i > 0 &&
          !watch->hook->report(watch->done + watch->share * i / population_size)) {
        watch->cancelled = true;
        return false;
      }
      Chromosome& individual = population[i];
      auto segments = std::make_shared<std::vector<SegmentFit>>(pieces);
      const GeneArray& genes = *individual.genes;
      [[maybe_unused]] const size_t found = collect_vertices(genes, vertices);
      assert(found == pieces);

      std::vector<SegmentFit>& s = *segments;
      for (size_t k = 0; k + 1 < pieces; ++k) s[k] = fit(vertices[k], vertices[k + 1]);
      s[pieces - 1] = fit(vertices[pieces - 1], vertices[0]);  // the closing piece
      const float total = sum_piece_errors(s);

      individual.segments = std::move(segments);
      individual.total_error = total;
    }
  } catch (const std::bad_alloc&) {
    report.tell(MemoryShort{ShortOf::records});
    return false;
  }

  assign_fitness(population, best_a, best_b, population_size);
  return true;
}

void assign_fitness(Population& population, BestIndividual& best_a, BestIndividual& best_b, int32_t population_size) {
  float max_total = 0.0f;
  float min_total = kLeastTotalStart;
  for (int32_t i = 0; i < population_size; ++i) {
    const float total = population[i].total_error;
    if (total > max_total) max_total = total;
    if (total < min_total) min_total = total;
  }
  // The worst total gets half the spread, the best 1.5 times it; never negative.
  const float reference = single((double(max_total) - min_total) / 2 + max_total);
  float run_a = 0.0f;  // largest fitness met so far in this call, species A
  float run_b = 0.0f;  // the same for species B
  for (int32_t i = 0; i < population_size; ++i) {
    Chromosome& individual = population[i];
    individual.fitness = single(double(reference) - individual.total_error);
    const bool species_a = is_species_a(*individual.genes);
    float& run = species_a ? run_a : run_b;
    BestIndividual& best = species_a ? best_a : best_b;
    if (individual.fitness > run) {
      run = individual.fitness;
      if (individual.total_error < best.total_error) {
        best = BestIndividual{individual.genes, individual.segments, individual.total_error, individual.fitness};
      }
    }
  }
}

}  // namespace polyarc::detail
