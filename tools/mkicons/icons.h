#pragma once
// The icons of the palette dialog and of the live-view tool menu, drawn rather than copied.
#include <QImage>
#include <QString>
#include <vector>

namespace mkicons {

struct Icon {
    QString fileName; // under desktop/res
    QImage image;
};

// The twelve caller palettes, in palette index order: 100 x 48, cold on the left, hot on the right.
std::vector<Icon> paletteIcons();
// The tool menu's buttons (point, line, rectangle, ... full screen), 40 x 40 on transparent ground.
std::vector<Icon> toolIcons();

} // namespace mkicons
