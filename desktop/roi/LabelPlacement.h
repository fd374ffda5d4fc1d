#pragma once
// Where the temperature labels of the regions and faces of one picture go: each inside the picture, beside
// its own figure where there is room, and never over a label placed before it.
#include <QRect>
#include <QSize>

#include <vector>

namespace Roi {

struct LabelRequest {
    QRect figure;   // the figure's box on the display
    int preferredX; // the left edge the figure asks for (centred on it, or on its point)
    QSize text;     // the label's size, its outline included
};

// One rectangle per request, in request order. A label goes above its figure, else below it, else inside
// its top; a label that would meet an earlier one moves beside, above or below that one; every label lies
// inside `display` (a label larger than the display keeps its top-left corner there).
std::vector<QRect> placeLabels(const std::vector<LabelRequest>& requests, const QRect& display);

} // namespace Roi
