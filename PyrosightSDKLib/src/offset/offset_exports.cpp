// Offset registration export: a copy of the current frame against the reference image file.
#include <string>
#include <vector>

#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "offset/offset_registration.h"
#include "platform/last_error.h"
#include "platform/wide_path.h"

using namespace brx;

namespace {

}  // namespace

// Measures how far the scene has moved between a stored reference image and the channel's current
// frame. Both offsets are zeroed once the pointers are checked, so they read 0 on the later
// failures; a return of 1 with both 0 can also mean that no reliable shift was found.
BRX_API BRX_BOOL BRX_GetCurrentOffset(uint32_t channel, const wchar_t* path, int32_t* dx, int32_t* dy) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!path || !dx || !dy) return fail(BRX_ERR_ARGUMENT, 0);
  *dx = 0;
  *dy = 0;
  CFunctions& f = *s->functions;
  std::vector<uint16_t> current;
  uint32_t w = 0, h = 0;
  try {
    // The frame is copied under the lock, so the file read and the comparison run without holding
    // it.
    RecursiveGuard g(f.lock());
    if (!f.hasFrame() || !f.filteredRaw()) return fail(BRX_ERR_NO_FRAME, 0);
    w = uint32_t(f.width());
    h = uint32_t(f.height());
    current.assign(f.filteredRaw(), f.filteredRaw() + size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  std::vector<uint16_t> reference;
  try {
    if (!loadReferenceFrame(utf8FromWide(path), w, h, reference)) return fail(BRX_ERR_FILE, 0);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  const OffsetResult r = registerOffset(reference.data(), current.data(), w, h);
  *dx = r.dx;
  *dy = r.dy;
  return 1;
}
