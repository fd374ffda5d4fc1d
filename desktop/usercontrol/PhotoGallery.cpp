/*
 * Keeps a bounded list of photo tiles, oldest first, and sets their geometry by hand. Adding or
 * removing a tile changes the list and then calls relayout, which works out how many tiles fit and
 * places the newest ones. The layout options have to be set before the first tile arrives, because
 * the default capacity of 0 makes addPhoto delete what it is given.
 */
#include "PhotoGallery.h"

#include "PhotoTemp.h"

#include <QGridLayout>
#include <QResizeEvent>

PhotoGallery::PhotoGallery(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PhotoGallery"));
    resize(744, 153);
    setWindowTitle(tr("Form"));
    // Tiles are placed by hand; the grid only gives the widget its form.
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
}

PhotoGallery::~PhotoGallery() { clear(); }

void PhotoGallery::setLayoutOptions(const GalleryLayout& layout) { m_layout = layout; }

// Deletes at once, so a pointer got from findPhoto or photos() is dead afterwards. The caller also
// has to take the tile out of m_photos.
void PhotoGallery::dispose(PhotoTemp* tile)
{
    tile->hide();
    tile->setParent(nullptr);
    delete tile;
}

void PhotoGallery::addPhoto(PhotoTemp* tile)
{
    if (!tile)
        return;
    if (m_layout.capacity <= 0) {
        delete tile;  // not adopted, and nobody else owns it
        return;
    }
    if (m_photos.size() >= m_layout.capacity)
        dispose(m_photos.takeFirst());
    tile->setParent(this);
    m_photos.append(tile);
    relayout();
}

PhotoTemp* PhotoGallery::findPhoto(const QString& serialNumber, qint64 id) const
{
    for (PhotoTemp* t : m_photos)
        if (t->info().id == id && t->info().serialNumber == serialNumber)
            return t;
    return nullptr;
}

void PhotoGallery::removePhoto(const QString& serialNumber, qint64 id)
{
    PhotoTemp* t = findPhoto(serialNumber, id);
    if (!t)
        return;
    m_photos.removeOne(t);
    dispose(t);
    relayout();
}

void PhotoGallery::removeCamera(const QString& serialNumber)
{
    for (auto it = m_photos.begin(); it != m_photos.end();) {
        if ((*it)->info().serialNumber == serialNumber) {
            dispose(*it);
            it = m_photos.erase(it);
        } else {
            ++it;
        }
    }
    relayout();
}

void PhotoGallery::clear()
{
    for (PhotoTemp* t : m_photos)
        dispose(t);
    m_photos.clear();
}

void PhotoGallery::relayout()
{
    const GalleryLayout& l = m_layout;
    const int count = m_photos.size();
    if (!l.vertical) {
        const int h = height() - l.bottom - l.top;
        const int w = h * 4 / 5;
        const int step = w + l.spacing.width();
        // A row of n tiles needs only n - 1 gaps, so one spacing is added to the room before
        // dividing. At 744 by 153 with left 0, the other margins 5 and spacing 5, h is 143, w is
        // 114, step is 119 and n is 744 / 119 = 6; with 15 tiles skip is 9, and indexes 9 to 14
        // are shown.
        int n = step > 0 ? (l.spacing.width() - l.right - l.left + width()) / step : 1;
        if (n < 1)
            n = 1;
        const int skip = qMax(count - n, 0);
        for (int i = 0; skip + i < count; ++i) {
            PhotoTemp* t = m_photos.at(skip + i);
            t->setGeometry(l.left + i * step, l.top, w, h);
            t->show();
        }
    } else {
        const int w = width() - l.left - l.right;
        const int h = w * 6 / 10;
        const int step = h + l.spacing.height();
        int n = step > 0 ? (l.spacing.height() - l.bottom - l.top + height()) / step : 1;
        if (n < 1)
            n = 1;
        for (int i = 0; i < n && i < count; ++i) {
            PhotoTemp* t = m_photos.at(count - 1 - i);
            t->setGeometry(l.left, l.top + i * step, w, h);
            t->show();
        }
    }
}

void PhotoGallery::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // relayout shows tiles but never hides one, so without this the tiles that no longer fit would
    // stay visible at their old places.
    for (PhotoTemp* t : m_photos)
        t->hide();
    relayout();
}
