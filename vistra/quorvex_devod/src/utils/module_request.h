// What the analysis modules share when they talk to their annotators: the request envelope, the frame member
// of a request target, the empty item of a kind, the array an ARR object carries, and record names cut to
// their fixed fields.
#ifndef DEVOD_MODULE_REQUEST_H
#define DEVOD_MODULE_REQUEST_H

#include <stddef.h>

#include <memory>
#include <string>

#include "devod_log.h"
#include "qvon_value.h"
#include "quorvex_feature.h"
#include "records.h"

// Returns a non-zero status from the calling function, after logging the expression that gave it.
#define DEVOD_CHECK_STATUS(expr)           \
  do {                                     \
    const int devod_status_ = (expr);      \
    if (devod_status_ != 0) {              \
      DEVOD_LOG_FAILED(#expr, devod_status_); \
      return devod_status_;                \
    }                                      \
  } while (0)

namespace Quorvex {
namespace Diviz {

// {"id": 0, "targets": targets}; the document takes the array over (an empty array for null).
Qvon::Value make_request(qvon_t* targets);

// Adds "image": the frame (FRM) to a request target; a target that has one already keeps it ("Key exists").
// An empty frame adds nothing.
void attach_image(qvon_t* target, const Frame& frame);

// The element count of an array item; 0 for anything else.
int array_count(const qvon_item_ref& ref);

// A new empty object (kind 0), empty array (1) or null item (2); any other kind is logged and gives none.
qvon_t* qvon_empty_of_kind(int kind);

// The array an ARR extension object carries, holding a reference of its own; empty otherwise.
std::shared_ptr<quorvex_array_t> qvon_ref_to_array(const qvon_item_ref& ref);

// Writes `text` into a field of `size` bytes, NUL-terminated; a longer text is cut at the last UTF-8
// code-point boundary that fits, so no character is left half written.
void copy_cut_text(char* field, size_t size, const std::string& text);

}  // namespace Diviz
}  // namespace Quorvex

#endif
