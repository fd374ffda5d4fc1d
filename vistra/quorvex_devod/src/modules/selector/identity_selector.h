// The "identity_selector" module: the identity pipeline's selector. Per track it keeps shared copies of the
// best valid faces (by their overall quality), with crops of the tracked and the liveness frame when asked,
// until the pipeline takes everything out. Its settings are the general selector's.
#ifndef DEVOD_IDENTITY_SELECTOR_H
#define DEVOD_IDENTITY_SELECTOR_H

#include "modules/selector/selector.h"
#include "pipelines/identity/identity_modules.h"

namespace Quorvex {
namespace Diviz {

class IdentitySelector : public Selector, public IdentitySelectorModule {
 public:
  // Valid faces of tracks whose mode is not 0 (3 for a track without an entry): kept like the general
  // selector's records; a face refused for its quality gets filter_state 10. Always 0.
  int push(const Frame& frame, const Frame& frame_liveness, face_target_list& faces,
           const identity_status_map& status_map) override;
  // Everything held moves to `out`; the store is left empty.
  void pop_all(selected_face_map* out) override;

 private:
  selected_face_map faces_;
};

ModuleBase* create_identity_selector();

}  // namespace Diviz
}  // namespace Quorvex

#endif
