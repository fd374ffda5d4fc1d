// Proposal outputs to boxes: the level tables of the latest run, best-scoring cells as candidates (a bounded
// min-heap), anchor decoding and the per-class lists of the single-network detection.
#ifndef DROVAK_PROPOSAL_DECODING_H
#define DROVAK_PROPOSAL_DECODING_H

#include <cstdint>
#include <utility>
#include <vector>

#include "box_geometry.h"
#include "detection_parameters.h"
#include "model_outputs.h"

namespace drovak {

// One entry per output level: the score map's shape (width dim 3, height dim 2, channels dim 1, batch dim 0)
// and the host addresses of the two maps.
struct LevelTables {
  std::vector<int32_t> width, height, channels, batch;
  std::vector<const float*> box_maps, score_maps;
  int32_t max_w = 0, max_h = 0;
  void resize(size_t levels);
};

using Candidate = std::pair<float, int32_t>;  // score, flat index ((L * maxW + x) * maxH + y) * A + a

// Fills the tables from the rpn network's latest outputs (entry L of "rpn_output_name": box map alias, score
// map alias), read in host memory (device outputs through their host copies). Every map is checked first:
// float32, N x C x H x W, a score map with the channels the selection reads, a box map of at least 4A
// channels over the score map's own grid, and flat candidate indexes that fit 32 bits. False, with the
// fault recorded and the tables empty, on the first mismatch.
bool gather_proposal_outputs(const OutputReader& rpn, const DetectorParameters& p, LevelTables* t);

int32_t anchor_count(const DetectorParameters& p);
// Appends the selected candidates and leaves the whole list best first (equal scores: larger index first).
void select_top_candidates(const LevelTables& t, const DetectorParameters& p, std::vector<Candidate>* list,
                           int32_t first_channel);
std::vector<DecodedBox> decode_anchor_boxes(const LevelTables& t, const DetectorParameters& p,
                                            const std::vector<Candidate>& candidates, int32_t width, int32_t height);
// The result label of class k: the id of its class table entry, added with id 0 when missing.
int32_t class_label(DetectorParameters* p, int32_t k);
// Appends the kept boxes of every class list to out; may add default class entries to the parameters.
void decode_class_boxes(const LevelTables& t, DetectorParameters* p, int32_t width, int32_t height,
                        std::vector<DetectionBox>* out);

}  // namespace drovak

#endif
