// "carplate": the licence plates of the vehicles in a frame, through four annotators one after the other:
// plate detection inside each vehicle, the plate's four corners, text detection on the rectified plate and
// text recognition. Every vehicle gets a record, in input order, with its plates' texts, scores and corners.
#ifndef DEVOD_CARPLATE_H
#define DEVOD_CARPLATE_H

#include <vector>

#include "modules/carplate/plate_rectify.h"
#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

using plate_t = carplate_entry_t;

class Carplate : public ModuleBase {
 public:
  // Opens "carplate_detection", "carplate_keypoint", "text_detection", "text_recognition" in this order;
  // 0, or 75 at the first that does not open.
  int init(const qvon_item_ref& config) override;
  // -1 for a missing image or results; 75 when the key-point, text detection or text recognition answer has
  // another number of targets than its request (the results are then empty); else 0. A failing plate
  // detector leaves the vehicles without plates.
  int process(const Frame& frame, const DB::vector<detect_result_t>& targets, DB::vector<carplate_result_t>* results);

 private:
  void detect(const std::vector<FrameUnit>& frame_units, Qvon::Value* det_out);
  int keyPoint(const Qvon::Value& det_out, Qvon::Value* keypoint_out);
  int detect_text(const std::vector<FrameUnit>& text_frame_units, Qvon::Value* detect_text_out);
  int text_recognize(const Qvon::Value& detect_text_out, Qvon::Value* recog_text_out);
  static void fill_results(const Qvon::Value& recog_text_out, const std::vector<FrameUnit>& text_frame_units,
                           DB::vector<carplate_result_t>* results);

  Annotator plate_detect_;
  Annotator plate_keypoint_;
  Annotator text_detect_;
  Annotator text_recognize_;
  const double plate_expand_ratio = 1.1;
};

ModuleBase* create_carplate();

}  // namespace Diviz
}  // namespace Quorvex

#endif
