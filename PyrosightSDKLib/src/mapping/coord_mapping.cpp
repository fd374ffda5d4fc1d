/*
 * Converts points between the thermal and the visible picture, using values decoded from the raw
 * registration block. parseRegistration fills a Registration, and registrationUsable has to accept
 * it before a mapping runs, because irToVisible divides by its scale. visibleToIr takes the same
 * steps backwards, and both get their distance correction from parallaxFactor. Results are not
 * limited to the picture, so a point near an edge can map outside it.
 */
#include "mapping/coord_mapping.h"

#include <algorithm>
#include <cstring>

namespace brx {
namespace {

int32_t i32At(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}
float f32At(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(i32At(p));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// Parallax factor k of the distance, or 0 when no correction applies.
float parallaxFactor(const Registration& r, float distance) {
  // The negated comparisons also send NaN to 0. Otherwise k equals 1/parallaxDistance - 1/d: a
  // parallaxDistance of 1 and a target at 2 give 0.5, and equal distances give 0.
  if (!(distance > 0) || !(r.parallaxDistance > 0.1f)) return 0;
  const float d = std::max(distance, 0.1f);
  return (d - r.parallaxDistance) / (r.parallaxDistance * d);
}

}  // namespace

Registration parseRegistration(const uint8_t block[kRegistrationBlockSize]) {
  Registration r;
  r.offsetX = i32At(block + 0);
  r.offsetY = i32At(block + 4);
  r.scale = f32At(block + 8);
  r.rotation = f32At(block + 20);
  r.parallaxDistance = f32At(block + 28);
  r.parallaxX = f32At(block + 32);
  r.parallaxY = f32At(block + 36);
  return r;
}

// A NaN scale fails both comparisons, so it is refused too.
bool registrationUsable(const Registration& r, uint32_t visibleWidth, uint32_t visibleHeight) {
  return visibleWidth != 0 && visibleHeight != 0 && r.scale >= 0.01f && r.scale <= 10.0f;
}

void irToVisible(const Registration& r, const PictureSizes& s, int32_t x, int32_t y, float distance, int32_t* outX,
                 int32_t* outY) {
  float X = static_cast<float>(x) - static_cast<float>(s.irWidth) * 0.5f;
  float Y = static_cast<float>(y) - static_cast<float>(s.irHeight) * 0.5f;
  const float k = parallaxFactor(r, distance);
  if (k != 0) {
    X += k * r.parallaxX;
    Y += k * r.parallaxY;
  }
  X = X / r.scale;
  Y = Y / r.scale;
  // Adding 0.499 before the cast sends 10.5 to 10 and 10.6 to 11.
  const float halfW = static_cast<float>(s.visWidth / 2), halfH = static_cast<float>(s.visHeight / 2);
  *outX = static_cast<int32_t>(r.rotation * Y + X - static_cast<float>(r.offsetX) + halfW + 0.499f);
  *outY = static_cast<int32_t>(Y - r.rotation * X - static_cast<float>(r.offsetY) + halfH + 0.499f);
}

void visibleToIr(const Registration& r, const PictureSizes& s, int32_t x, int32_t y, float distance, int32_t* outX,
                 int32_t* outY) {
  const float T = static_cast<float>(x) - static_cast<float>(s.visWidth) * 0.5f + static_cast<float>(r.offsetX);
  const float U = static_cast<float>(y) - static_cast<float>(s.visHeight) * 0.5f + static_cast<float>(r.offsetY);
  // Reverses the small-angle rotation without dividing by 1 + rotation squared, so a round trip at
  // rotation 0.1 ends about 1 % further from the centre.
  float X = (T - r.rotation * U) * r.scale;
  float Y = (r.rotation * T + U) * r.scale;
  const float k = parallaxFactor(r, distance);
  if (k != 0) {
    X -= k * r.parallaxX;
    Y -= k * r.parallaxY;
  }
  *outX = static_cast<int32_t>(static_cast<float>(s.irWidth / 2) + X + 0.499f);
  *outY = static_cast<int32_t>(static_cast<float>(s.irHeight / 2) + Y + 0.499f);
}

}  // namespace brx
