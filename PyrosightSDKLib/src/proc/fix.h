// The fix: emissivity, atmosphere and window compensation of a temperature, and the atmospheric model that
// gives the transmittance from distance, ambient temperature, humidity, visibility, rain and snow.
#pragma once
#include "brx/brx_records.h"
#include "proc/radiance_tables.h"

namespace brx {

// Writes FixPara's atmospheric transmittance and returns it; 1 with BRX_ERR_ARGUMENT for inputs outside the
// model (distance or visibility not positive, humidity outside 0..1).
float ComputeAtmosphericTransmittance(FixPara& p);

// Temperature corrected for emissivity and the two transmissions, never below -273150 m°C. Invalid
// transmissions or emissivity leave `t` unchanged with BRX_ERR_ARGUMENT. fixMode 0 returns `t`.
int32_t FixTemperature(const RadianceTable& table, const FixPara& p, int32_t fixMode, bool gainOffsetEnabled,
                       int32_t t, float emissivity);

constexpr int32_t kAbsoluteZeroMilli = -273150;

}  // namespace brx
