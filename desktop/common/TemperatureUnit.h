#pragma once
// The one setting the display conversions of temperatures read, without depending on the whole
// settings record (defined with the settings).
namespace TemperatureUnit {
bool isFahrenheit();
} // namespace TemperatureUnit
