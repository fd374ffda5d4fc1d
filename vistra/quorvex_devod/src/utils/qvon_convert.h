// Conversions between pipeline records and the qvon objects of annotator requests and responses, and the
// frames carried in documents.
#ifndef DEVOD_QVON_CONVERT_H
#define DEVOD_QVON_CONVERT_H

#include "qvon_value.h"
#include "records.h"

namespace Quorvex {
namespace Diviz {

// Extension type codes of the objects the pipeline exchanges.
constexpr uint8_t kQvonFeature = 1;
constexpr uint8_t kQvonFrame = 4;
constexpr uint8_t kQvonPoint2f = 9;
constexpr uint8_t kQvonArea = 11;
constexpr uint8_t kQvonArray = 12;

// {"id", "image_id": 0, "label", "roi": area, "confidence": double}; the caller owns the object.
qvon_t* detect_to_target(const detect_result_t& target);
// {"id", "image_id": 0, "label", "key_points": array of float points}. The array views the record's own point
// storage, so the record must outlive the request.
qvon_t* align_to_target(const align_result_t& target);
// A frame extension object holding its own reference; null for an empty frame.
qvon_t* frame_to_qvon(const Frame& frame);

// A new header sharing the carried frame, or an empty frame when the item carries none.
Frame qvon_to_frame(const qvon_t* item);
inline Frame qvon_ref_to_frame(const qvon_item_ref& ref) { return qvon_to_frame(ref.item); }
// The carried feature with one more reference, or an empty handle.
Feature qvon_to_feature(const qvon_t* item);

// A response target as a record: "id" and "label" as integers (0 when missing), the four values of an area
// "roi" (0, 0, 0, 0 otherwise) and "confidence" narrowed to float (0 when missing).
detect_result_t target_to_detect(const qvon_item_ref& target);

}  // namespace Diviz
}  // namespace Quorvex

#endif
