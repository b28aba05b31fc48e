// Individuals of the genetic approximation and the first generation.
//
// A gene array holds two header genes (their sum decides the species) and one
// vertex gene per contour point: gene 2 + i is 1 when point i is a vertex.
// Gene arrays and segment lists are shared, never copied: a population, the
// mating pools and the best records all refer to the same arrays, which stay
// alive as long as anything refers to them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ga/random_source.h"
#include "records/segment_fit.h"
#include "records/stage_report.h"

namespace polyarc::detail {

// Marks a species-B vertex gene not yet decided while the first generation
// is built; no finished individual holds it.
inline constexpr uint8_t UNDECIDED_GENE = 255;

// L + 2 genes of 0 or 1 (L = corner_count): two header genes, then one
// vertex gene per contour point.
using GeneArray = std::vector<uint8_t>;
// A finished gene array, never changed again; shared by every holder.
using GenesRef = std::shared_ptr<const GeneArray>;
// The M fitted pieces of one evaluated individual, never changed again.
using SegmentsRef = std::shared_ptr<const std::vector<SegmentFit>>;

// One individual of a population.
struct Chromosome {
  GenesRef genes;       // exactly M vertex genes are 1; null only while breeding fills the record
  SegmentsRef segments; // M pieces, piece M-1 the closing one; null before evaluation
  float total_error;    // sum of the piece errors, pixels^2; unset before evaluation
  float fitness;        // >= 0 once evaluated; -1.0 in the first generation before it
};

// The total a best record starts with. Only a strictly smaller total
// replaces it, so an individual of this total or more is never recorded.
inline constexpr float kNoBestTotal = 1e10f;

// The best individual met so far within one species. Shares the arrays of the
// individual it was taken from.
struct BestIndividual {
  GenesRef genes;              // null until the first replacement
  SegmentsRef segments;        // null until the first replacement
  float total_error = kNoBestTotal;  // pixels^2, until the first replacement
  float fitness = 0.0f;        // fitness of that individual in its own evaluation
};

// population_size records, owned by the evolution loop.
using Population = std::vector<Chromosome>;

// Species A: the two header genes add up to 1; species B otherwise.
inline bool is_species_a(const GeneArray& genes) {
  return genes[0] + genes[1] == 1;
}

// Position of a random vertex gene: 2 + index_draw(L), i.e. 2 + trunc(u * L)
// with u = 1.0 kept on the last vertex gene L + 1 (one draw up to L = 32767).
// L >= 1.
int64_t draw_vertex_gene(RandomSource& random, uint32_t corner_count);

// Flips random vertex genes of `genes` (size L + 2) in place until exactly M
// of them are 1, one draw_vertex_gene per attempt. After 64 (L + 16) attempts
// without reaching M (a chance below e^-40) it draws one start gene and
// flips what it still must in one scan from there, so it always ends.
// Precondition: 0 <= M <= L (asserted); outside that range the target cannot
// be reached and the array is left as it is.
void repair_vertex_count(GeneArray& genes, int32_t M, RandomSource& random);

// Builds the first generation for a contour of `corner_count` points:
// records 0 .. population_size/2 - 1 random species A, the rest species B
// built to avoid the species-A vertices, every record with fitness -1.0 and
// exactly M vertices. Every draw comes from `random`, as the caller made it.
// Preconditions: 0 <= M <= corner_count, population_size >= 1.
// On an allocation failure tells MemoryShort of the array that failed
// (ShortOf::records for the record array, ShortOf::gene_array for a
// species-A gene array, ShortOf::run_lists for a species-B one) and returns
// nothing;
// a population whose arrays would not fit in this machine's memory fails that
// way before anything is drawn.
std::optional<Population> init_population(int32_t M, int32_t population_size, uint32_t corner_count,
                                          RandomSource& random, const StageReport& report);

// Rough heap bytes of one individual: its record, its gene array of
// corner_count + 2 genes and its list of M pieces, with allocator overhead.
uint64_t individual_bytes(uint32_t corner_count, int32_t M);

}  // namespace polyarc::detail
