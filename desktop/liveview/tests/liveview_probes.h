#pragma once
// Probes of the live-view tests: the pens the views draw detections with, told apart from palette colours
// and from the visible test pattern.
#include "EventWait.h"

#include <QColor>

namespace lvtest {

// An alarming face's frame: pure red, the alarm colour of the cells' frames. Tight, so that the palettes'
// warm reds and the JPEG of a visible picture do not pass for it.
inline bool isAlarmRed(const QColor& c)
{
    return c.red() > 225 && c.green() < 40 && c.blue() < 40;
}

// A quiet face's frame (pure green); loose enough for a JPEG of it.
inline bool isBoxGreen(const QColor& c)
{
    return c.green() > 130 && c.red() < 110 && c.blue() < 110;
}

} // namespace lvtest
