// Temperatures of points, rectangles, ellipses, lines and pixel lists of one raw frame.
//
// Contract: every function reads only `frame` (and `stats` for the whole-frame rectangle) and converts raw values
// with `conv`; none applies the fix parameters. Functions that return a status give 0 on success or the last-error
// code of the failure (BRX_ERR_ARGUMENT for positions outside the frame, empty or degenerate shapes and missing
// buffers); on failure the outputs are untouched. Coordinates are unsigned: a negative one is out of range.
// Results keep maximum >= minimum and minimum <= average <= maximum.
#pragma once
#include <cstdint>

#include "brx/brx_records.h"
#include "image/raw_frame.h"

namespace brx {

// Returned by the probe in place of a temperature when the position lies outside the frame.
constexpr int32_t kProbeOutside = static_cast<int32_t>(0x80000001u);

// Mean raw value of the square around `position` (size 1, 3, 5 -> that side; anything else 7), only the pixels
// inside the frame, converted with corrections at `position`.
int32_t probeTemperature(const RawFrame& frame, const RawConversion& conv, uint32_t position, int32_t size);

// Both corners inclusive: left <= right < width, top <= bottom < height. The whole frame uses `stats`.
uint32_t measureRectangle(const RawFrame& frame, const RawStats& stats, const RawConversion& conv, uint32_t left,
                          uint32_t top, uint32_t right, uint32_t bottom, TemperatureInfo& out);

// Whether pixel (x, y) belongs to the ellipse inscribed in the rectangle (two-foci test in doubled coordinates).
bool ellipseContains(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t x, uint32_t y);

// The ellipse inscribed in the rectangle; needs left < right < width and top < bottom < height.
uint32_t measureEllipse(const RawFrame& frame, const RawConversion& conv, uint32_t left, uint32_t top,
                        uint32_t right, uint32_t bottom, TemperatureInfo& out);

// Statistics of the line's pixels, each converted at its own position. The points must differ.
uint32_t measureLine(const RawFrame& frame, const RawConversion& conv, uint32_t x0, uint32_t y0, uint32_t x1,
                     uint32_t y1, TemperatureInfo& out);

// The temperature profile along the line into `profile` (room for `capacity` values, at least 1); the record gets
// minimum, maximum and average (its positions stay). `*written` := the number of samples.
uint32_t lineProfile(const RawFrame& frame, const RawConversion& conv, uint32_t x0, uint32_t y0, uint32_t x1,
                     uint32_t y1, int32_t* profile, uint32_t capacity, TemperatureInfo& out, uint32_t* written);

// Statistics of the listed pixel positions (each below width * height; count >= 1).
uint32_t measureRegion(const RawFrame& frame, const RawConversion& conv, const uint32_t* positions, uint32_t count,
                       TemperatureInfo& out);

}  // namespace brx
