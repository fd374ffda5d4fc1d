// The detection parameters of a model ("parameters.json"): input scales, normalisation, anchors, candidate and
// suppression limits, class table and the second-stage and filter settings. Filled once at open, then only
// read (detection may add default class entries).
#ifndef DROVAK_DETECTION_PARAMETERS_H
#define DROVAK_DETECTION_PARAMETERS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace drovak {

struct ClassEntry {
  int32_t index = 0;
  int32_t id = 0;
};

struct DetectorParameters {
  std::vector<std::vector<int32_t>> scale_pairs;
  int64_t short_side = 0;
  int64_t long_side = 0;
  std::string resize_type;
  bool long_short_flag = false;
  bool equalize_dark_frames = false;
  int32_t darkness_threshold = 255;
  std::string input_image_format = "rgb24";
  std::vector<int32_t> strides;
  float mean[3] = {0, 0, 0};
  float std[3] = {1, 1, 1};
  float pad[3] = {0, 0, 0};
  int32_t candidate_limit = 0;        // "rpn_pre_topk"
  int64_t keep_limit = 0;             // "rpn_aft_topk"
  float proposal_overlap = 0;         // "rpn_nms"
  float score_threshold = -1.0f;      // "rpn_thres"
  std::vector<std::vector<std::string>> output_level_names;
  int32_t level_count = 1;
  std::map<int32_t, ClassEntry> class_table;
  bool all_in_one = false;
  bool iou_max = true;
  bool merge_classes = false;
  bool output_actionness = false;
  bool multi_anchors = false;
  std::vector<std::vector<std::vector<float>>> anchors;  // level, anchor, {x1, y1, x2, y2, ...}
  bool single_stage = true;
  float box_delta_scales[4] = {0, 0, 0, 0};
  float det_overlap = 0;
  float det_threshold = 0;
  bool filter_enabled = false;
  float high_score_threshold = 0;
  float filter_threshold = 0;
  bool equalize_global = false;
};

// False when the text is not a JSON document, or has no usable first "scale" pair (no input size could be
// derived); the record is then left as it was. Missing keys take their defaults.
bool parse_parameters(DetectorParameters* parameters, const std::string& text);

}  // namespace drovak

#endif
