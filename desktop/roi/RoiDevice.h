#pragma once
// What regions need of the thermal camera they measure on: its sizes and the camera SDK's measurements of
// the current frame. The camera wrapper (CBrxDevice) implements it over one SDK channel; tests implement it
// over a synthetic frame. Every query is made while the channel holds the SDK's frame lock.
//
// Positions are y * sensorWidth + x with sensor row 0 at the bottom; temperatures are milli-degrees Celsius.
#include "brx/brx_records.h"

#include <cstdint>

class RoiDevice {
public:
    virtual ~RoiDevice() = default;

    // The camera information record: sensor and video sizes, output frame rate.
    virtual CamInfo cameraInfo() const = 0;

    // Both corners inclusive; above 0 on success.
    virtual int getRectTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info) = 0;
    // The two points must differ; above 0 on success.
    virtual int getLineTemperatureInfo2(int x0, int y0, int x1, int y1, TemperatureInfo* info) = 0;
    // The ellipse inscribed in the rectangle; above 0 on success.
    virtual int getEllipseTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info) = 0;
    // Non-zero on success.
    virtual int getRgnTemperatureInfo(const uint32_t* positions, int count, TemperatureInfo* info) = 0;
    // The latest frame's statistics, or null when there is none.
    virtual const FrameStatisticalData* getFrameStatisticalData() = 0;
    // The size x size mean at the pixel, corrected by the fix parameters.
    virtual int getTemperatureProbe(int x, int y, int size) = 0;
    // The temperature corrected for the emissivity at that pixel; the input unchanged on error.
    virtual int fixTemperature(int temperature, float emissivity, int x, int y) = 0;
    // Forehead to inner-body (under-arm) estimate, and the forehead temperature whose estimate is `underArm`.
    virtual int estimateUnderArmTemp(int forehead) = 0;
    virtual int foreheadForUnderArmTemp(int underArm) = 0;
};
