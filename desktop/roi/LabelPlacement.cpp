#include "LabelPlacement.h"

#include <algorithm>

namespace Roi {

namespace {

constexpr int kGap = 6;     // between a figure and its label
constexpr int kSpacing = 2; // between two labels

QRect inside(QRect r, const QRect& display)
{
    r.moveLeft(std::max(display.left(), std::min(r.left(), display.right() - r.width() + 1)));
    r.moveTop(std::max(display.top(), std::min(r.top(), display.bottom() - r.height() + 1)));
    return r;
}

bool meets(const QRect& r, const std::vector<QRect>& placed)
{
    const QRect spaced = r.adjusted(-kSpacing, -kSpacing, kSpacing, kSpacing);
    return std::any_of(placed.begin(), placed.end(), [&](const QRect& p) { return spaced.intersects(p); });
}

} // namespace

std::vector<QRect> placeLabels(const std::vector<LabelRequest>& requests, const QRect& display)
{
    std::vector<QRect> placed;
    placed.reserve(requests.size());
    for (const LabelRequest& q : requests) {
        const int w = q.text.width(), h = q.text.height();
        std::vector<QRect> candidates;
        auto add = [&](int x, int y) { candidates.push_back(inside(QRect(x, y, w, h), display)); };
        // Above the figure, below it, or inside its top; the first two only where they clear the figure.
        const QRect above = inside(QRect(q.preferredX, q.figure.top() - kGap - h, w, h), display);
        const QRect below = inside(QRect(q.preferredX, q.figure.bottom() + 1 + kGap, w, h), display);
        if (above.bottom() < q.figure.top())
            candidates.push_back(above);
        if (below.top() > q.figure.bottom())
            candidates.push_back(below);
        add(q.preferredX, q.figure.top() + kGap);
        // Beside, above or below every label in the way of the first choice.
        const QRect first = candidates.front();
        for (const QRect& p : placed) {
            if (!first.adjusted(-kSpacing, -kSpacing, kSpacing, kSpacing).intersects(p))
                continue;
            add(p.right() + 1 + kSpacing, first.top());
            add(p.left() - kSpacing - w, first.top());
            add(first.left(), p.top() - kSpacing - h);
            add(first.left(), p.bottom() + 1 + kSpacing);
        }
        QRect chosen = first;
        for (const QRect& c : candidates)
            if (!meets(c, placed)) {
                chosen = c;
                break;
            }
        placed.push_back(chosen);
    }
    return placed;
}

} // namespace Roi
