/*
 * Small helpers for building annotator requests and reading what comes back. A module collects its
 * targets in an array, adds a frame to a target with attach_image, and wraps the array with
 * make_request, whose result owns the whole tree. On the way back, array_count and
 * qvon_ref_to_array turn missing or mistyped items into 0 or an empty pointer, so callers can test
 * the result instead of the item. copy_cut_text then fits names into fixed-size record fields.
 */
#include "module_request.h"

#include <string.h>

#include "devod_log.h"
#include "qvon_convert.h"

namespace Quorvex {
namespace Diviz {

Qvon::Value make_request(qvon_t* targets) {
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  // The "targets" member is present even for a null argument, as an empty array. A non-null array
  // belongs to the request from here on, so the caller must not delete it.
  qvon_add_item_to_object(request, "targets", targets ? targets : qvon_create_array());
  return Qvon::Value(request);
}

void attach_image(qvon_t* target, const Frame& frame) {
  qvon_t* image = frame_to_qvon(frame);
  // No image item was made for this frame, so the target is left as it was and the caller is not
  // told.
  if (!image) return;
  qvon_object_add(qvon_item_ref{target, nullptr}, "image", image, true);
  qvon_deep_delete(&image);  // left with us when the target had one already
}

// A loop bounded by this count simply does not run when the member is missing or of another type.
int array_count(const qvon_item_ref& ref) { return ref.IsArray() ? ref.Size() : 0; }

qvon_t* qvon_empty_of_kind(int kind) {
  switch (kind) {
    case 0:
      return qvon_create_object();
    case 1:
      return qvon_create_array();
    case 2:
      return qvon_create_null();
    default:
      DEVOD_LOG(QUORVEX_LOG_ERROR, "Unsupported kValueType Type!\n");
      return nullptr;
  }
}

std::shared_ptr<quorvex_array_t> qvon_ref_to_array(const qvon_item_ref& ref) {
  // The type is checked before the payload is fetched because the cast below holds only for an ARR
  // extension; other extension types carry other data.
  if (qvon_get_ext_type(ref.item) != kQvonArray) return nullptr;
  void* data = nullptr;
  if (qvon_get_ext_data(ref.item, &data) != 0 || !data) return nullptr;
  // Takes a reference separate from the document's, so the array stays usable after the document
  // is deleted. The shared_ptr's deleter gives back that one reference when the last copy goes.
  quorvex_array_t* own = quorvex_array_ref(static_cast<quorvex_array_t*>(data));
  if (!own) return nullptr;
  return std::shared_ptr<quorvex_array_t>(own, [](quorvex_array_t* a) { quorvex_array_free(&a); });
}

void copy_cut_text(char* field, size_t size, const std::string& text) {
  // A field of no bytes has no room even for the terminator, and size - 1 below would wrap round
  // to the largest size_t.
  if (size == 0) return;
  size_t n = text.size();
  // One byte is kept for the NUL. With size 5, a text of 4 bytes fits whole and its terminator
  // goes into field[4]; 5 bytes have to be cut.
  if (n > size - 1) {
    // For "abcé" (61 62 63 C3 A9) and size 5, n starts at 4, where text[4] is A9, a continuation
    // byte, so n drops to 3; text[3] is the lead byte C3, the loop ends and "abc" is written.
    // Reading text[n] stays in bounds because n is now less than text.size().
    n = size - 1;
    // Back off continuation bytes (10xxxxxx) so the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  // Only n bytes and the terminator are written; bytes of the field after them keep their earlier
  // contents.
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace Diviz
}  // namespace Quorvex
