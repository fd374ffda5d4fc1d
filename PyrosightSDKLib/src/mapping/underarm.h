// The underarm (body) temperature estimated from a forehead temperature, corrected by an ambient reference that
// is derived from the scene (frame average, a cold-spot probe) and the camera's internal temperature.
#pragma once
#include <cstdint>

namespace brx {

// The measured inputs of the ambient reference, all m°C.
struct AmbientInputs {
  uint32_t modelNumber = 0;
  uint32_t fpaWidth = 0;
  int32_t internalTemp = 0;    // I: the camera's internal temperature
  int32_t frameAverage = 0;    // L: the frame's average temperature
  int32_t coldSpot = 0;        // B: the probe at the frame's minimum
};

// Offset of the internal temperature by camera model: O = I - 12000, 10000, 8000 or 6000.
int32_t modelAmbientOffset(uint32_t modelNumber, uint32_t fpaWidth, int32_t internalTemp);

// The reference A: B, replaced by min(O, L) when O >= B, limited to 15000..40000.
int32_t ambientReference(const AmbientInputs& in);

// The estimate for forehead temperature `forehead` with reference `reference` (both m°C).
int32_t estimateUnderArm(int32_t forehead, int32_t reference);

}  // namespace brx
