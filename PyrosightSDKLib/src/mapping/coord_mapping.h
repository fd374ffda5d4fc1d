// Infrared-to-visible point mapping with the camera's registration block (offsets, scale, small-angle rotation and
// a parallax correction by target distance). Pure float arithmetic; results truncated toward zero after adding
// 0.499.
#pragma once
#include <cstdint>

namespace brx {

struct Registration {
  int32_t offsetX = 0;          // visible pixels
  int32_t offsetY = 0;
  float scale = 0;              // thermal pixels per visible pixel
  float rotation = 0;
  float parallaxDistance = 0;   // m; parallax correction only above 0.1
  float parallaxX = 0;
  float parallaxY = 0;
};

constexpr uint32_t kRegistrationBlockSize = 56;

// Reads the little-endian 56-byte block as the camera sends it.
Registration parseRegistration(const uint8_t block[kRegistrationBlockSize]);

// The block can map points: a visible picture exists and the scale lies in 0.01..10.
bool registrationUsable(const Registration& r, uint32_t visibleWidth, uint32_t visibleHeight);

struct PictureSizes {
  uint32_t irWidth, irHeight, visWidth, visHeight;
};

// Thermal (x, y) to visible coordinates; `distance` in metres, 0 for no parallax correction.
void irToVisible(const Registration& r, const PictureSizes& s, int32_t x, int32_t y, float distance, int32_t* outX,
                 int32_t* outY);
// Visible (x, y) to thermal coordinates.
void visibleToIr(const Registration& r, const PictureSizes& s, int32_t x, int32_t y, float distance, int32_t* outX,
                 int32_t* outY);

}  // namespace brx
