#pragma once
// Where the temperature labels of the regions and faces of one picture go: each inside the picture, beside
// its own figure where there is room, and clear of the labels placed before it where any of its places is.
#include <QRect>
#include <QSize>

#include <vector>

namespace Roi {

struct LabelRequest {
    QRect figure;   // the figure's box on the display
    int preferredX; // the left edge the figure asks for (centred on it, or on its point)
    QSize text;     // the label's size, its outline included
};

// One rectangle per request, in request order. A label goes above its figure where that clears the figure,
// else below it where that does, else inside its top; a label that would meet an earlier one moves beside,
// above or below that one, and when each of those places meets a label too it stays at its first place,
// over the other. Every label lies inside `display` (one larger than the display keeps its top-left corner
// at the display's).
std::vector<QRect> placeLabels(const std::vector<LabelRequest>& requests, const QRect& display);

} // namespace Roi
