/*
 * Estimates body temperature from a forehead reading in whole m°C. ambientReference calls
 * modelAmbientOffset and settles on one ambient value, which the caller then hands to
 * estimateUnderArm; none of the three keeps state.
 */
#include "mapping/underarm.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brx {

int32_t modelAmbientOffset(uint32_t modelNumber, uint32_t fpaWidth, int32_t internalTemp) {
  const std::string m = std::to_string(modelNumber);
  const int64_t i = internalTemp;
  auto among = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return m == n; });
  };
  int64_t o;
  if (m == "621") o = i - 12000;
  else if (among({"620", "321", "210", "150", "143", "170", "120"})) o = i - 10000;
  else if (among({"340", "320", "211", "140", "130", "160", "100"})) o = i - 8000;
  else if (m == "330") o = i - 6000;
  else o = fpaWidth >= 640 ? i - 10000 : i - 8000;
  // The 64-bit difference is limited before the cast, so a very low internalTemp cannot wrap to a
  // high one.
  return static_cast<int32_t>(std::max<int64_t>(o, INT32_MIN));
}

int32_t ambientReference(const AmbientInputs& in) {
  const int32_t o = modelAmbientOffset(in.modelNumber, in.fpaWidth, in.internalTemp);
  int32_t b = in.coldSpot;
  // With o 28000, coldSpot 24000 and frameAverage 26000, b becomes 26000.
  if (o >= b) b = std::min(o, in.frameAverage);
  return std::clamp(b, 15000, 40000);
}

int32_t estimateUnderArm(int32_t forehead, int32_t reference) {
  const int64_t f = int64_t{forehead} - 500;
  const int64_t a = reference;
  if (f < 26000 || f > 42000) return static_cast<int32_t>(f);
  // A low reading less than 5000 above the reference comes back without correction, though still
  // less the 500.
  if (f < 31000 && f - a < 5000) return static_cast<int32_t>(f);
  float t;
  if (f < 30000) {
    t = static_cast<float>(34000 + (f - 20000) * 124 / 1000);
  } else if (f < 35300) {
    const float x = static_cast<float>(f);
    t = 8.436445e-9f * x * x * x - 0.0007835831f * x * x + 24.502113f * x - 222381.08f;
  } else {
    // A forehead of 36500 gives f 36000 and t about 37721; a reference of 20000 then adds 200.
    t = static_cast<float>(f - 35300) * 0.713134f + 37222.0f;
  }
  const float diff = static_cast<float>(25000 - a);
  t += a < 25000 ? diff * 0.04f : diff * 0.09f;
  // Halves the gap below 36500: 36000 becomes 36250.
  if (t < 36500.0f) t = (t - 36500.0f) * 0.5f + 36500.0f;
  return static_cast<int32_t>(t);
}

}  // namespace brx
