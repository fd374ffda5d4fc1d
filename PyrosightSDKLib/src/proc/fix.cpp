/*
 * Estimates how much radiation the air lets through, and uses that with window transmission and
 * emissivity to recover an object's temperature from a measured one.
 * ComputeAtmosphericTransmittance stores its result in the FixPara, where FixTemperature picks it
 * up, so it has to run first.
 */
#include "proc/fix.h"

#include <cmath>

#include "platform/last_error.h"

namespace brx {

namespace {
// Saturated water vapour (g/m^3) by whole degree from -25 to 35 °C.
constexpr float kVapour[61] = {
    0.56f,  0.61f,  0.67f,  0.74f,  0.81f,  0.89f,  0.98f,  1.08f,  1.18f,  1.28f,  1.40f,  1.52f,  1.66f,
    1.81f,  1.98f,  2.15f,  2.34f,  2.54f,  2.79f,  2.99f,  3.24f,  3.53f,  3.81f,  4.13f,  4.47f,  4.84f,
    5.18f,  5.54f,  5.92f,  6.33f,  6.67f,  7.22f,  7.70f,  8.22f,  8.76f,  9.33f,  9.94f,  10.57f, 11.25f,
    11.96f, 12.71f, 13.50f, 14.34f, 15.22f, 16.14f, 17.22f, 18.14f, 19.22f, 20.36f, 21.55f, 22.80f, 24.11f,
    25.49f, 27.00f, 28.45f, 30.04f, 31.70f, 33.45f, 35.28f, 37.19f, 39.19f};
}  // namespace

float ComputeAtmosphericTransmittance(FixPara& p) {
  const float d = p.distance, t = p.ambientTemp, h = p.humidity, v = p.visibility;
  if (!(d > 0 && v > 0 && h >= 0 && h <= 1) || !std::isfinite(t)) {
    p.atmosphericTransmittance = 1.0f;
    setLastError(BRX_ERR_ARGUMENT);
    return 1.0f;
  }
  // Clamping comes before the cast, which truncates toward zero: -3.7 becomes -3, index 22.
  int ti = t < -25.0f ? -25 : t > 35.0f ? 35 : int(t);
  const float w = kVapour[ti + 25];
  float k = 0.045f + 0.0338f * std::sqrt(h * w) + 0.09f / v;
  if (p.rainfall > 0) k += 0.66f * std::pow(p.rainfall, 0.66f);
  if (p.snowfall > 0) k += 6.5f * std::pow(p.snowfall, 0.7f);
  // Distance 10, 20 °C, humidity 0.4 and visibility 20 without rain or snow give w = 17.22, k
  // about 0.1382 and tau about 0.998619.
  const float tau = std::exp(-0.001f * d * k);
  p.atmosphericTransmittance = tau;
  return tau;
}

int32_t FixTemperature(const RadianceTable& table, const FixPara& p, int32_t fixMode, bool gainOffsetEnabled,
                       int32_t t, float emissivity) {
  if (fixMode == 0) return t;
  const float ta = p.atmosphericTransmittance, tw = p.windowTransmittance;
  if (!(ta > 0 && ta <= 1) || !(tw > 0 && tw <= 1) || !(emissivity > 0 && emissivity <= 1)) {
    setLastError(BRX_ERR_ARGUMENT);
    return t;
  }
  const float tau = tw * ta * emissivity;
  const float ambient = std::isfinite(p.ambientTemp) ? std::fmax(-1e6f, std::fmin(1e6f, p.ambientTemp)) : 20.0f;
  // Removes the ambient share, then scales back up: tau 0.5, measured radiance 1000 and ambient
  // 600 give (1000 - 300) / 0.5 = 1400.
  const float r = (float(table.temperatureToRadiance(t)) -
                   float(table.temperatureToRadiance(int32_t(ambient * 1000))) * (1 - tau)) /
                  tau;
  // A small tau can push r past the int32 range, where the cast is undefined.
  const float rc = r > 2.0e9f ? 2.0e9f : r < -2.0e9f ? -2.0e9f : r;
  int32_t out = table.radianceToTemperature(int32_t(rc));
  if (out < kAbsoluteZeroMilli) out = kAbsoluteZeroMilli;
  if (gainOffsetEnabled) {
    // The gain is a fraction added on top: 30000 with gain 0.25 and offset 0.5 gives 30000 + 7500
    // + 500 = 38000.
    const double g = double(out) * double(p.gainCorrection), o = double(p.offsetCorrection) * -1000.0;
    if (std::isfinite(g) && std::isfinite(o) && std::fabs(g) < 1e9 && std::fabs(o) < 1e9)
      out = int32_t(int64_t(out) + int64_t(g) - int64_t(o));
  }
  return out;
}

}  // namespace brx
