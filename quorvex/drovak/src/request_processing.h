// The process operation: a request document's images detected one by one (each scale pair tried until one
// yields boxes, then the optional filter stage and box validation) and answered with one result document of
// scored, labelled boxes in the request's frame pixels.
#ifndef DROVAK_REQUEST_PROCESSING_H
#define DROVAK_REQUEST_PROCESSING_H

#include <cstdint>
#include <vector>

#include "box_geometry.h"
#include "quorvex_frame.h"
#include "qvon.h"

namespace drovak {

struct DetectorInstance;

// 0 with a new response owned by the caller, or QUORVEX_E_NO_OPERATION (no response) when any is null. A
// model output that does not fit what the detector reads fails the whole request: QUORVEX_E_MALFORMED_FILE
// with a response of "id" and "error" {"code": -32603, "message": the fault line}, and no targets.
int32_t process_request(DetectorInstance* instance, qvon_t* request, qvon_t** response);

// Reads "targets": frame references and ids of the image targets, failure items for targets that hold no
// frame. False when there is no "targets" array to read.
bool parse_request_targets(const qvon_t* request, std::vector<quorvex_frame_t*>* frames, std::vector<int32_t>* ids,
                           qvon_t* failures);
void make_failure(int32_t image_id, const char* message, qvon_t* failures);
void detect_image(DetectorInstance* instance, quorvex_frame_t* frame, int32_t image_id, qvon_t* results);
// Boxes mapped back to their frames by the ratios; boxes under 8 pixels a side are not reported.
void append_targets(std::vector<std::vector<DetectionBox>>* lists, const std::vector<int32_t>& ids,
                    const std::vector<quorvex_frame_t*>& frames, size_t count, qvon_t* results,
                    const std::vector<float>& ratios_y, const std::vector<float>& ratios_x);

}  // namespace drovak

#endif
