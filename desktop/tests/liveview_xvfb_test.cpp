// The program's window on a real X server (Xvfb) with two simulated cameras on loopback, one 384x288 and one
// 640x512, each with people walking through its picture (one of them feverish) and the program's own face
// detector: after the start sequence has logged both in and started them, each display cell shows its thermal
// picture, the faces framed, and the feverish face framed in the alarm colour. The screen's contents are
// probed and kept as a PNG for a look by eye.
#include "liveview/DisplayContainer.h"
#include "MainWindow.h"
#include "liveview/PreviewsWidget.h"
#include "QtTestEnv.h"
#include "ScreeningRig.h"
#include "Startup.h"
#include "StorageManager.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"
#include "channel/thermal/tests/camsim_fixture.h"
#include "liveview/tests/liveview_probes.h"
#include "records/recordwriter.h"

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

// Pixels of the thermal view's picture on the screen that pass `test` where the channel's own picture (the
// same frame or a close one, scaled to the screen) has no such pixel nearby: what the view drew over it.
int drawnOver(const QImage& shot, QWidget* window, BrxIrWidget* view, bool (*test)(const QColor&))
{
    const QImage bare = view->thermalChannel()->picture();
    const QRect r = view->pictureArea();
    if (bare.isNull() || r.isEmpty())
        return 0;
    const QPoint origin = view->mapTo(window, r.topLeft());
    int n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const QPoint s = origin + QPoint(x, y);
            if (!shot.rect().contains(s) || !test(shot.pixelColor(s)))
                continue;
            const int bx = x * bare.width() / r.width(), by = y * bare.height() / r.height();
            bool inBare = false;
            for (int dy = -2; dy <= 2 && !inBare; ++dy)
                for (int dx = -2; dx <= 2 && !inBare; ++dx)
                    inBare = bare.rect().contains(bx + dx, by + dy) && test(bare.pixelColor(bx + dx, by + dy));
            n += !inBare;
        }
    return n;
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
    std::string error;
    ASSERT_TRUE(ScreeningRig::writeModel(&error)) << error;
    Startup::startServices();  // the face detector for every thermal channel
    // Foreheads as measured: only the feverish passer lies in the default alarm band.
    AppSettings::instance().temperatureMode = 0;
    camtest::SimCamera small, large;
    ASSERT_TRUE(small.startPeople("127.0.0.185", 384, 288));
    ASSERT_TRUE(large.startPeople("127.0.0.186", 640, 512));
    writeConfig(R"({"devices": [
        {"userId": "__", "group": "Entrance", "name": "Gate 384", "irSerialNum": "201", "irIpAddr": "127.0.0.185"},
        {"userId": "__", "group": "Entrance", "name": "Gate 640", "irSerialNum": "202", "irIpAddr": "127.0.0.186"}]})");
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

        // Then the faces: framed in every cell, and the feverish one in the alarm colour once it walks by
        // (once in every 16 s of the scene).
        QList<BrxIrWidget*> views;
        for (const auto& device : {std::make_pair("Entrance", "Gate 384"), std::make_pair("Entrance", "Gate 640")})
            if (DisplayContainer* cell = window.previews()->displayContainer(device.first, device.second))
                views << dynamic_cast<BrxIrWidget*>(cell->irWindow().get());
        ASSERT_EQ(views.size(), 2);
        ASSERT_TRUE(views[0] && views[1]);
        std::vector<int> boxed(2, 0);
        int alarmed = 0;
        QImage alarmShot;
        QElapsedTimer faces;
        faces.start();
        while (shown && faces.elapsed() < 60000 && (alarmed < 40 || boxed[0] < 40 || boxed[1] < 40)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
            for (int i = 0; i < 2; ++i) {
                boxed[size_t(i)] = std::max(boxed[size_t(i)], drawnOver(now, &window, views[i], lvtest::isBoxGreen));
                const int red = drawnOver(now, &window, views[i], lvtest::isAlarmRed);
                if (red > alarmed) {
                    alarmed = red;
                    alarmShot = now;
                }
            }
        }
        if (!alarmShot.isNull())
            shot = alarmShot;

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
        EXPECT_GE(boxed[0], 40) << "face frames drawn in the 384x288 cell";
        EXPECT_GE(boxed[1], 40) << "face frames drawn in the 640x512 cell";
        EXPECT_GE(alarmed, 40) << "alarm-coloured frame of the feverish face";
        window.closeWithoutAsking();
    }
    // The faces held at the close are stored, and their files reported, before the settings that both
    // read are reset.
    EXPECT_TRUE(RecordWriter::instance().drain(20000));
    EXPECT_TRUE(StorageManager::instance()->waitIdle(20000));
    qApp->setStyleSheet(QString());
}
