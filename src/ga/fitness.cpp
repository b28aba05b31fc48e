#include "ga/fitness.h"

#include <cassert>
#include <memory>
#include <new>
#include <vector>

namespace {

inline float single(double x) { return static_cast<float>(x); }

}  // namespace

bool evaluate_population_in_mode(Population& population, const ContourPoints& points, int32_t M,
                                 BestIndividual& best_a, BestIndividual& best_b, int32_t population_size,
                                 int32_t mode, std::ostream& out, PieceFitMemo* memo) {
  assert(M >= 1 && static_cast<uint32_t>(M) <= points.contour_length);
  assert(population_size >= 0 && population.size() == static_cast<size_t>(population_size));
  assert(mode == kClosedFormArcs || mode == kStepwiseArcs);
  const auto fit = [&](uint32_t v1, uint32_t v2) {
    return memo != nullptr ? memo_fit_piece(*memo, points, v1, v2, mode) : fit_piece(points, v1, v2, mode);
  };
  const size_t pieces = static_cast<size_t>(M);

  try {
    std::vector<uint32_t> vertices;  // the current individual's vertices, ascending point indices
    vertices.reserve(pieces);
    for (int32_t i = 0; i < population_size; ++i) {
      Chromosome& individual = population[i];
      auto segments = std::make_shared<std::vector<SegmentFit>>(pieces);
      const GeneArray& genes = *individual.genes;
      vertices.clear();
      for (size_t g = 2; g < genes.size(); ++g) {
        if (genes[g] == 1) vertices.push_back(static_cast<uint32_t>(g - 2));
      }
      assert(vertices.size() == pieces);

      std::vector<SegmentFit>& s = *segments;
      for (size_t k = 0; k + 1 < pieces; ++k) s[k] = fit(vertices[k], vertices[k + 1]);
      s[pieces - 1] = fit(vertices[pieces - 1], vertices[0]);  // the closing piece
      float total = 0.0f;
      for (const SegmentFit& piece : s) total = single(double(total) + piece.error);

      individual.segments = std::move(segments);
      individual.total_error = total;
    }
  } catch (const std::bad_alloc&) {
    out << "No hay suficiente memoria\n";
    return false;
  }

  assign_fitness(population, best_a, best_b, population_size);
  return true;
}

void assign_fitness(Population& population, BestIndividual& best_a, BestIndividual& best_b, int32_t population_size) {
  float max_total = 0.0f;
  float min_total = 1e15f;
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

bool evaluate_population(Population& population, const ContourPoints& points, int32_t M,
                         BestIndividual& best_a, BestIndividual& best_b, int32_t population_size,
                         std::ostream& out, PieceFitMemo* memo) {
  return evaluate_population_in_mode(population, points, M, best_a, best_b, population_size, kClosedFormArcs, out,
                                     memo);
}

bool evaluate_population_stepwise(Population& population, const ContourPoints& points, int32_t M,
                                  BestIndividual& best_a, BestIndividual& best_b, int32_t population_size,
                                  std::ostream& out, PieceFitMemo* memo) {
  return evaluate_population_in_mode(population, points, M, best_a, best_b, population_size, kStepwiseArcs, out,
                                     memo);
}
