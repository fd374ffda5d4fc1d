// The attribute modules' shared part: every model named in "modules".<key> (an array) opened once, and the
// step that sends the same request to each of them, in ascending order of model name, and merges their
// attribute groups per target id.
#ifndef DEVOD_ATTRIBUTE_BASE_H
#define DEVOD_ATTRIBUTE_BASE_H

#include <map>
#include <string>

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class AttributeBase : public ModuleBase {
 public:
  // 0, or 75 for a section that is no non-empty array or a model that does not open (those opened before
  // stay). A name listed twice opens once.
  int init(const qvon_item_ref& config) override;
  const std::map<std::string, Annotator>& annotators() const { return annotators_; }

 protected:
  explicit AttributeBase(std::string key) : key_(std::move(key)) {}
  // Takes the request targets over. The results are emptied first; records appear in the order their ids
  // first occur in the answers, each record's groups annotator after annotator. 0, 75 for an answer without
  // "targets", or an annotator's status (the records filled so far stay).
  int process_targets(qvon_t* targets, DB::vector<attribute_result_t>* results);

 private:
  std::map<std::string, Annotator> annotators_;
  std::string key_;
};

// "classifier": attributes of detected boxes.
class Classifier : public AttributeBase {
 public:
  Classifier() : AttributeBase("classifier") {}
  // -1 without an image or results; else process_targets's code.
  int process(const Frame& frame, const DB::vector<detect_result_t>& targets,
              DB::vector<attribute_result_t>* results);
};

// "face_attribute": attributes of aligned faces.
class FaceAttribute : public AttributeBase {
 public:
  FaceAttribute() : AttributeBase("face_attribute") {}
  // -1 without an image or results, or for a face without key points (nothing is sent, the results are
  // left untouched); else process_targets's code.
  int process(const Frame& frame, const DB::vector<align_result_t>& faces, DB::vector<attribute_result_t>* results);
};

ModuleBase* create_classifier();
ModuleBase* create_face_attribute();

}  // namespace Diviz
}  // namespace Quorvex

#endif
