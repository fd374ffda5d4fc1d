/*
 * Pairs faces with bodies in one of two ways, chosen once in init and kept in use_model_. With a
 * model, process sends the frame, the faces and the bodies as a single target and copies the
 * matches from the answer. Without one, fast_match compares the face boxes with a head region
 * estimated from the body boxes. Both ways write their pairs through append_pair.
 */
#include "modules/matcher/matcher.h"

#include <algorithm>
#include <vector>

#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_matcher() { return new Matcher(); }

namespace {

// A share has to exceed this value; reaching it is not enough.
constexpr float kPairShare = 0.1f;

// Appending grows a full list by exactly one record.
void append_pair(DB::vector<matcher_result_t>* out, uint32_t face_id, uint32_t body_id) {
  if (out->count == out->capacity) out->reserve(out->count + 1);
  out->push_back({kLabelFace, face_id, kLabelBody, body_id, 1.0f});
}

// The share of the face's area that lies inside the head region; 0 without overlap or for an empty box.
float covered_share(const detect_result_t& face, const detect_result_t& head) {
  // Sums and areas are taken in 64 bits, since left + width can pass the 32-bit range. Example: a
  // 20 x 20 face at (10, 10) and a 30 x 40 head at (20, 0) overlap in x 20..30 and y 10..30, so
  // 200 of 400 pixels give 0.5.
  const int64_t x1 = std::max<int64_t>(face.left, head.left);
  const int64_t x2 = std::min<int64_t>(int64_t{face.left} + face.width, int64_t{head.left} + head.width);
  const int64_t y1 = std::max<int64_t>(face.top, head.top);
  const int64_t y2 = std::min<int64_t>(int64_t{face.top} + face.height, int64_t{head.top} + head.height);
  const int64_t face_area = int64_t{face.width} * face.height;
  const int64_t head_area = int64_t{head.width} * head.height;
  if (!(y1 < y2 && x1 < x2) || face_area == 0 || head_area == 0) return 0.0f;
  return static_cast<float>(static_cast<double>((x2 - x1) * (y2 - y1)) / static_cast<double>(face_area));
}

}  // namespace

int Matcher::init(const qvon_item_ref& doc) {
  const std::string key = doc["modules"]["matcher"]["module"].StringValue();
  // An empty model name is not an error: it selects the geometric rule, and no annotator is
  // opened.
  use_model_ = !key.empty();
  if (!use_model_) return 0;
  annotator_ = open_model_annotator(qvon_member_ref(doc["models"], key));
  DEVOD_CHECK(annotator_.IsValid(), kDevodInvalid);
  return 0;
}

int Matcher::fast_match(const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out) {
  std::vector<detect_result_t> faces, heads;
  for (const detect_result_t& t : targets) {
    if (t.label == kLabelFace) {
      faces.push_back(t);
    } else if (t.label == kLabelBody) {
      detect_result_t head = t;
      // A 90 x 300 body at (100, 50) gives a 30 x 100 head at (130, 50); top is kept from the
      // copy. The division truncates, so a body under 3 pixels wide or high has an empty head and
      // is never paired.
      head.width = t.width / 3;
      head.height = t.height / 3;
      head.left = static_cast<int32_t>(int64_t{t.left} + head.width);
      heads.push_back(head);
    }
  }
  // Both searches below start from index 0 and need at least one entry on each side.
  if (faces.empty() || heads.empty()) return 0;
  std::vector<std::vector<float>> share(faces.size(), std::vector<float>(heads.size()));
  for (size_t i = 0; i < faces.size(); ++i)
    for (size_t j = 0; j < heads.size(); ++j) share[i][j] = covered_share(faces[i], heads[j]);
  std::vector<int> face_choice(faces.size(), -1), body_choice(heads.size(), -1);
  // The strict comparison keeps the earlier head on a tie. A face whose best share is too small
  // stays at -1.
  for (size_t i = 0; i < faces.size(); ++i) {
    size_t best = 0;
    for (size_t j = 1; j < heads.size(); ++j)
      if (share[i][j] > share[i][best]) best = j;
    if (share[i][best] > kPairShare) face_choice[i] = static_cast<int>(best);
  }
  for (size_t j = 0; j < heads.size(); ++j) {
    size_t best = 0;
    for (size_t i = 1; i < faces.size(); ++i)
      if (share[i][j] > share[best][j]) best = i;
    if (share[best][j] > kPairShare) body_choice[j] = static_cast<int>(best);
  }
  // A pair needs both choices to agree, so a face or body appears in at most one pair. If faces 0
  // and 1 cover head 0 with 0.9 and 0.6, both choose it, but it chooses face 0 and face 1 stays
  // unpaired.
  for (size_t i = 0; i < faces.size(); ++i) {
    const int j = face_choice[i];
    if (j >= 0 && body_choice[static_cast<size_t>(j)] == static_cast<int>(i))
      append_pair(out, faces[i].id, heads[static_cast<size_t>(j)].id);
  }
  return 0;
}

int Matcher::process(const Frame& frame, const DB::vector<detect_result_t>& targets, DB::vector<matcher_result_t>* out) {
  // Cleared before the mode is chosen, because fast_match itself only appends.
  out->clear();
  if (!use_model_) return fast_match(targets, out);
  qvon_t* faces = qvon_create_array();
  qvon_t* bodies = qvon_create_array();
  for (const detect_result_t& t : targets) {
    if (t.label == kLabelFace) qvon_add_item_to_array(faces, detect_to_target(t));
    if (t.label == kLabelBody) qvon_add_item_to_array(bodies, detect_to_target(t));
  }
  qvon_t* target = qvon_create_object();
  if (qvon_t* image = frame_to_qvon(frame)) qvon_add_item_to_object(target, "image", image);
  qvon_add_item_to_object(target, "faces", faces);
  qvon_add_item_to_object(target, "bodies", bodies);
  qvon_t* list = qvon_create_array();
  qvon_add_item_to_array(list, target);
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(request, "targets", list);
  const Qvon::Value sent(request);
  const Qvon::Value response = annotator_.Process(sent);
  DEVOD_CHECK(annotator_.GetLastError() == 0, annotator_.GetLastError());
  const qvon_item_ref found = response.Ref()["targets"];
  DEVOD_CHECK(found.IsValid(), kDevodInvalid);
  // The annotator's matches are taken as they come, without the share limit or the mutual check of
  // fast mode; a missing id reads as 0.
  for (const qvon_item_ref& t : found)
    for (const qvon_item_ref& m : t["matches"])
      append_pair(out, static_cast<uint32_t>(qvon_get_int64_or(m["face_id"], 0)),
                  static_cast<uint32_t>(qvon_get_int64_or(m["body_id"], 0)));
  return 0;
}

DEVOD_REGISTER_MODULE("matcher", create_matcher)

}  // namespace Diviz
}  // namespace Quorvex
