/*
 * Turns signals from the hub into changes of a photo strip and of the counter above it. A photo
 * signal either refreshes the tile already held for that serial number and id or adds a new one,
 * and a reset empties the strip and resets the counter. The constructor makes the grid, the
 * counter and the gallery before connecting, because the slots use both children without checking
 * them.
 */
#include "PhotoShowWidget.h"

#include "MySignal.h"
#include "ObjectCounterWidget.h"
#include "PhotoGallery.h"
#include "PhotoTemp.h"

#include <QGridLayout>
#include <QPainter>
#include <QStyle>

PhotoShowWidget::PhotoShowWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PhotoShowWidget"));
    resize(744, 250);
    setMinimumHeight(250);
    setMaximumHeight(250);
    setWindowTitle(tr("Form"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setVerticalSpacing(2);
    const int l = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    const int t = style()->pixelMetric(QStyle::PM_LayoutTopMargin);
    const int r = style()->pixelMetric(QStyle::PM_LayoutRightMargin);
    grid->setContentsMargins(l, t, r, 3);
    m_counter = new ObjectCounterWidget(this);
    m_counter->setObjectName(QStringLiteral("counterWidget"));
    m_counter->setMaximumHeight(42);
    grid->addWidget(m_counter, 0, 0);
    initUi();

    connect(mySignal, &MySignal::signalAddOrUpdatePhotoInGallery, this,
            &PhotoShowWidget::slotAddOrUpdatePhotoInGallery);
    connect(mySignal, &MySignal::signalDeletePhotoInGallery, this, &PhotoShowWidget::slotDeletePhotoInGallery);
    connect(mySignal, &MySignal::signalResetDetectContents, this, &PhotoShowWidget::slotResetDetectContents);
    connect(mySignal, &MySignal::signalShowDetectStatisticWindow, this,
            &PhotoShowWidget::slotShowDetectStatisticWindow);
}

void PhotoShowWidget::initUi()
{
    // This is a public slot, and a second run would put another gallery into the same grid cell
    // and lose track of the first one's tiles.
    if (m_gallery)
        return;
    m_gallery = new PhotoGallery(this);
    // In field order: a horizontal strip of at most 15 tiles, left margin 0, top, right and bottom
    // margins 5, gaps of 5.
    m_gallery->setLayoutOptions(GalleryLayout{0, 15, 0, 5, 5, 5, QSize(5, 5)});
    m_gallery->show();
    static_cast<QGridLayout*>(layout())->addWidget(m_gallery, 1, 0);
}

void PhotoShowWidget::slotAddOrUpdatePhotoInGallery(QString sn, qlonglong id, QImage image, int temp, int isAlarm,
                                                    QString date, QString time)
{
    const PhotoInfo info{sn, id, temp, isAlarm, date, time};
    // A refreshed tile keeps its place in the strip; only a new one counts as the newest and can
    // push out the oldest.
    if (PhotoTemp* tile = m_gallery->findPhoto(sn, id))
        tile->setPhoto(image, info);
    else
        m_gallery->addPhoto(new PhotoTemp(image, info, false));
}

void PhotoShowWidget::slotDeletePhotoInGallery(QString sn, qlonglong id) { m_gallery->removePhoto(sn, id); }

void PhotoShowWidget::slotResetDetectContents(int, int)
{
    m_gallery->clear();
    m_counter->resetCounts();
}

void PhotoShowWidget::slotShowDetectStatisticWindow(bool isShow) { m_counter->setVisible(isShow); }

void PhotoShowWidget::paintEvent(QPaintEvent*)
{
    PhotoTemp::fillWidget(this, QColor(140, 140, 140));
}
