#pragma once
// Probes of the live-view tests: the pens the views draw detections with, told apart from palette colours
// and from the visible test pattern.
#include "EventWait.h"

#include <QColor>

namespace lvtest {

// An alarming face's frame (pure blue).
inline bool isAlarmBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

// A quiet face's frame (pure green); loose enough for a JPEG of it.
inline bool isBoxGreen(const QColor& c)
{
    return c.green() > 130 && c.red() < 110 && c.blue() < 110;
}

} // namespace lvtest
