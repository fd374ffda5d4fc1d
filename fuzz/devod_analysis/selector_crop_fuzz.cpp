// The selector's crop arithmetic over any ratio, frame size and box: a crop that exists lies inside the frame
// with even sides, and its scaled size is even and no larger; then the crop of real frames of that size.
#include <stdlib.h>

#include "../fuzz_reader.h"
#include "modules/selector/crop.h"
#include "quorvex.h"

using namespace Quorvex::Diviz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = quorvex_init("devod-crop-fuzz") == 0;
  if (!ready) abort();
  FuzzReader in{data, size};
  const float ratio = in.f32();
  const int32_t fw = in.i32(), fh = in.i32();
  const int32_t left = in.i32(), top = in.i32(), width = in.i32(), height = in.i32();
  const crop_rect_t r = selector_crop_rect(ratio, fw, fh, left, top, width, height);
  if (r.width > 0 && r.height > 0) {
    if (r.x < 0 || r.y < 0 || int64_t{r.x} + r.width > fw || int64_t{r.y} + r.height > fh) abort();
    if ((r.width | r.height) & 1) abort();
    float scale = 0.0f;
    int32_t sw = 0, sh = 0;
    selector_crop_scale(1 + in.byte() * 4, r.width, r.height, &scale, &sw, &sh);
    if (!(scale >= 1.0f) || sw < 0 || sh < 0 || sw > r.width || sh > r.height || ((sw | sh) & 1)) abort();
  }
  // The same box in small real frames of three formats.
  static const uint32_t kFormats[] = {QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_GRAY16LE};
  const int32_t w = 2 + 2 * (in.byte() % 40), h = 2 + 2 * (in.byte() % 30);
  Quorvex::Frame frame = Quorvex::Frame::Alloc(QUORVEX_MEM_HOST, kFormats[in.byte() % 3], w, h);
  if (!frame.IsValid()) abort();
  selector_settings_t settings;
  settings.expand_ratio = ratio;
  settings.max_size = 1 + in.byte() % 64;
  const selector_crop_t crop = selector_crop(settings, frame, frame, left % 200, top % 200, width % 200, height % 200);
  for (const Quorvex::Frame* image : {&crop.image1, &crop.image2})
    if (image->IsValid() && ((*image)->width > w || (*image)->height > h || (*image)->width <= 0)) abort();
  return 0;
}
