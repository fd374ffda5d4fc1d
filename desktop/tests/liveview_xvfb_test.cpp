// The program's window on a real X server (Xvfb) with two simulated cameras on loopback, one 384x288 and one
// 640x512: after the start sequence has logged both in and started them, each display cell shows its thermal
// picture. The screen's contents are probed and kept as a PNG for a look by eye.
#include "MainWindow.h"
#include "PreviewsWidget.h"
#include "QtTestEnv.h"
#include "Startup.h"
#include "camsim_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <algorithm>

namespace {

struct Probe {
    int distinctColours = 0;
    int lightnessRange = 0;
    bool picture() const { return distinctColours >= 16 && lightnessRange >= 80; }
};

// What the screen shows inside a cell (its 6-pixel frame left out).
Probe probeCell(const QImage& shot, const QRect& cell)
{
    Probe p;
    const QRect inner = cell.adjusted(8, 8, -8, -8).intersected(shot.rect());
    QSet<QRgb> colours;
    int lo = 255, hi = 0;
    for (int y = inner.top(); y <= inner.bottom(); y += 2)
        for (int x = inner.left(); x <= inner.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            colours.insert(c.rgb());
            lo = std::min(lo, c.lightness());
            hi = std::max(hi, c.lightness());
        }
    p.distinctColours = colours.size();
    p.lightnessRange = hi - lo;
    return p;
}

QList<QWidget*> displayCells(QWidget* page)
{
    QList<QWidget*> cells;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->inherits("DisplayContainer") && w->isVisible())
            cells << w;
    return cells;
}

class LiveViewXvfbTest : public WorkDirTest {};

} // namespace

TEST_F(LiveViewXvfbTest, TwoCamerasShowTheirThermalPictures)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("offscreen")) << "runs on an X server";
    QDir().mkpath(QStringLiteral("Storage/Data"));
    QDir().mkpath(QStringLiteral("Storage/Model"));
    camtest::SimCamera small, large;
    ASSERT_TRUE(small.start("127.0.0.201", 384, 288));
    ASSERT_TRUE(large.start("127.0.0.202", 640, 512));
    writeConfig(R"({"devices": [
        {"userId": "__", "group": "Entrance", "name": "Gate 384", "irSerialNum": "201", "irIpAddr": "127.0.0.201"},
        {"userId": "__", "group": "Entrance", "name": "Gate 640", "irSerialNum": "202", "irIpAddr": "127.0.0.202"}]})");
    DeviceRegistry::instance().load();
    Startup::loadStyleSheet(*qApp);
    {
        MainWindow window;
        window.resize(1400, 900);
        window.show();

        QImage shot;
        QList<QWidget*> cells;
        QElapsedTimer t;
        t.start();
        auto bothShown = [&] {
            cells = displayCells(window.previews());
            if (cells.size() != 2)
                return false;
            shot = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
            for (QWidget* cell : cells)
                if (!probeCell(shot, QRect(cell->mapTo(&window, QPoint(0, 0)), cell->size())).picture())
                    return false;
            return true;
        };
        bool shown = false;
        while (!(shown = bothShown()) && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);

        const QString path = QStringLiteral(PYRO_SCREENSHOT_PATH);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!shot.isNull()) {
            EXPECT_TRUE(shot.save(path)) << path.toStdString();
        }
        ASSERT_EQ(cells.size(), 2);
        for (QWidget* cell : cells) {
            const Probe p = probeCell(shot, QRect(cell->mapTo(&window, QPoint(0, 0)), cell->size()));
            EXPECT_TRUE(p.picture()) << "colours " << p.distinctColours << ", lightness range " << p.lightnessRange;
        }
        EXPECT_TRUE(shown);
        window.closeWithoutAsking();
    }
    qApp->setStyleSheet(QString());
}
