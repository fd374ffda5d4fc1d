// One 640 x 512 thermal view painted as the live view paints it (under the SDK's frame lock: picture,
// colour bar, detection area, 25 regions of which 8 follow faces, hover temperature, status line), against
// drawing the same frame's picture alone into the same target. The channel keeps receiving frames from a
// simulated camera meanwhile. Run inside `unshare -n` (loopback only): frames come from 127.0.0.2.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "liveview/DisplayContainer.h"
#include "ObjectDetect.h"
#include "RoiManager.h"
#include "channel/thermal/brxircontrol.h"
#include "liveview/brxirwidget.h"
#include "camsim/camsim.h"
#include "channel/thermal/cbrxdevice.h"
#include "stream_streamer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Connects a real view widget to a simulated thermal camera on loopback and times three ways of
// drawing it: the full painting, the bare picture, and a repaint of the whole widget. The Rig
// constructor does all the setup, from camera and stream through login to the 25 regions, and sets
// ok as its last step. The benchmarks reach it through g_rig and skip themselves when ok is false.
// Frames keep arriving during the timing, so the two direct painters hold the device's frame lock
// while they draw. The Rig makes widgets, so it must live inside the lifetime of the QApplication
// in main.
constexpr int W = 640, H = 512;
constexpr int kFaces = 8;

// Answers every frame with the same eight faces.
class FixedFaces : public ObjectDetect {
public:
    explicit FixedFaces(ObjectInfo faces) : m_faces(std::move(faces)) {}
    int init(const DetectorParam&, ResultCallback cb) override
    {
        m_callback = std::move(cb);
        return 0;
    }
    // Answers before it returns, by calling back on the caller's own thread. The stored faces are
    // copied so that each answer can carry the size of the frame it belongs to; without a callback
    // from init nothing is reported.
    int track(const DetectorFrame& f) override
    {
        ObjectInfo r = m_faces;
        r.width = f.width;
        r.height = f.height;
        if (m_callback)
            m_callback(0, r);
        return 0;
    }
    void release() override {}

private:
    ObjectInfo m_faces;
    ResultCallback m_callback;
};

// Members are destroyed in reverse order, so the streamer goes before the camera it was built on,
// and the temporary directory goes last. The view pointer is borrowed from cell and must not be
// used after cell is reset.
struct Rig {
    QTemporaryDir tmp;
    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<camsim::Streamer> streamer;
    std::unique_ptr<DisplayContainer> cell;
    BrxIrWidget* view = nullptr;
    bool ok = false;

    Rig()
    {
        // The Storage paths are relative, so the working directory moves first; what is written
        // under them then disappears with the temporary directory.
        QDir::setCurrent(tmp.path());
        QDir().mkpath(QStringLiteral("Storage/Data"));
        QDir().mkpath(QStringLiteral("Storage/Local"));
        AppSettings::instance().resetToBuiltIn();
        AppSettings::instance().isShowColorbar = true;
        AppSettings::instance().isShowRoiDialog = false;

        camsim::Config cc;
        cc.address = "127.0.0.2";
        cc.fpaWidth = cc.videoWidth = W;
        cc.fpaHeight = cc.videoHeight = H;
        camera = std::make_unique<camsim::Camera>(cc);
        std::string error;
        if (!camera->start(&error)) {
            std::fprintf(stderr, "camsim: %s\n", error.c_str());
            return;
        }
        camsim::Scene scene;
        scene.width = W;
        scene.height = H;
        ObjectInfo faces;
        for (int i = 0; i < kFaces; ++i) {
            // Faces stand in two rows of four. Face 5 has column 1 and row 1, so its centre is (80
            // + 150, 140 + 220) = (230, 360).
            const int cx = 80 + (i % 4) * 150, cy = 140 + (i / 4) * 220, rx = 36, ry = 46;
            scene.faces.push_back({cx, cy, rx, ry, 36200 + i * 200});
            DetectedTarget t;
            // The box is mirrored vertically against the scene, row y becoming H - 1 - y. Face 0
            // spans scene rows 94 to 186, so its box starts at row 511 - 186 = 325 and is 92 high.
            // A box without the flip would not lie over the face it stands for.
            t.box = QRect(cx - rx, H - 1 - cy - ry, 2 * rx, 2 * ry);
            t.id = t.trackId = 100 + i;
            faces.targets.push_back(t);
            ++faces.count;
        }
        camsim::StreamConfig sc;
        sc.intervalMs = 40;
        streamer = std::make_unique<camsim::Streamer>(*camera, scene, sc);
        if (!streamer->start()) {
            std::fprintf(stderr, "camsim stream did not start\n");
            return;
        }

        CameraConfigPtr cfg = makeCameraConfig();
        cfg->group = QStringLiteral("bench");
        cfg->name = QStringLiteral("view");
        cfg->irIpAddr = QStringLiteral("127.0.0.2");
        cfg->rangeLeftPos = 5;  // a detection area frame to paint
        cfg->rangeRightPos = 95;
        DeviceRegistry::instance().add(cfg->group, cfg->name, cfg);
        DeviceRegistry::instance().setCurrentGroup(cfg->group);
        DeviceRegistry::instance().setCurrentName(cfg->name);
        // Set before the cell exists, so a channel that starts later finds this maker. The lambda
        // holds its own copy of the faces, because the local one ends with the constructor.
        BrxIrWidget::setDetectorMaker([faces] { return std::make_shared<FixedFaces>(faces); });
        cell = std::make_unique<DisplayContainer>();
        cell->resize(W + 6, H + 6);
        cell->setConfig(cfg);
        cell->show();
        QApplication::processEvents();
        // The cast gives null when the cell holds some other kind of window. The test below then
        // stops before login, and play is tried only after a login that succeeded.
        view = dynamic_cast<BrxIrWidget*>(cell->irWindow().get());
        if (!view || !cell->login() || !cell->play()) {
            std::fprintf(stderr, "the thermal channel did not log in and play\n");
            return;
        }

        // 17 drawn regions beside the 8 faces: 25, the most a view holds. Rectangles and a mask polygon: the
        // kinds that stay while faces are tracked. Completing a region
        // measures it, so it happens under the frame lock, which comes before the region manager's mutex.
        RoiManager& m = view->regionManager();
        const std::shared_ptr<CBrxDevice> dev = view->thermalChannel()->device();
        // Must be matched by the unlockFrame after the last commit. There is no early return in
        // between, and a failed rectangle only prints a message.
        dev->lockFrame();
        int rate = cfg->sampleRate;
        for (int i = 0; i < 16; ++i) {
            // Rectangles are 40 x 12 on a pitch of 75 x 20, so they never overlap: number 9 runs
            // from (95, 50) to (135, 62).
            const int x = 20 + (i % 8) * 75, y = 30 + (i / 8) * 20;
            m.beginShape(Roi::kRectangle, x, y, QRect(), false);
            m.movePointOfCurrent(x + 40, y + 12, QRect(), false);
            if (!m.commitCurrent(rate, false, {}))
                std::fprintf(stderr, "rectangle %d not committed\n", i);
        }
        // Replays the mouse steps for a triangle with corners (300, 480), (360, 470) and (330,
        // 500): a move carries the loose corner, the add fixes it, and the commit closes the
        // shape.
        m.beginShape(Roi::kMaskPolygon, 300, 480, QRect(), false);
        m.movePointOfCurrent(360, 470, QRect(), false);
        m.addPointToCurrent(360, 470, QRect(), false);
        m.movePointOfCurrent(330, 500, QRect(), false);
        m.commitCurrent(rate, false, {});
        dev->unlockFrame();

        QElapsedTimer t;
        t.start();
        // Events must be pumped here, since this thread is the one running the Qt event loop and a
        // plain sleep would hold back whatever is queued for it. The region count is read in its
        // own scope so that the mutex is free again before the next round of event handlers runs.
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            size_t n = 0;
            {
                std::lock_guard<std::mutex> l(m.mutex());
                n = m.regions().size();
            }
            // 16 rectangles, one polygon and 8 face regions make 25. The face regions appear only
            // once tracking has answered, hence the wait.
            if (view->thermalChannel()->hasImage() && n >= 25)
                break;
            // After 20 seconds the regions found so far are listed and ok stays false, so the
            // benchmarks are skipped instead of timing a half-filled view.
            if (t.elapsed() > 20000) {
                std::fprintf(stderr, "regions %zu, picture %d\n", n, int(view->thermalChannel()->hasImage()));
                std::lock_guard<std::mutex> l(m.mutex());
                for (const Roi::ShapePtr& r : m.regions())
                    std::fprintf(stderr, "  %s kind %d\n", r->name().c_str(), r->kind());
                return;
            }
            QThread::msleep(2);
        }
        // No real mouse exists on the offscreen platform, so the pointer is faked at the centre,
        // (320, 256). sendEvent delivers directly, so the hover is in place before ok is set.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(view, &enter);
        const QPoint hover(W / 2, H / 2);
        QMouseEvent move(QEvent::MouseMove, hover, view->mapToGlobal(hover), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        ok = true;
    }
    ~Rig()
    {
        // The cell goes first, while the camera is still streaming, so the channel never has to
        // shut down against a dead source. The streamer is null when the camera failed to start.
        cell.reset();
        BrxIrWidget::setDetectorMaker({});
        if (streamer)
            streamer->stop();
    }
};

Rig* g_rig = nullptr;

void BM_ThermalViewPaint(benchmark::State& state)
{
    if (!g_rig || !g_rig->ok) {
        state.SkipWithError("no picture from the simulated camera");
        return;
    }
    BrxIrWidget* view = g_rig->view;
    const std::shared_ptr<CBrxDevice> dev = view->thermalChannel()->device();
    QImage target(W, H, QImage::Format_RGB32);
    for (auto _ : state) {
        // The painter is opened and ended in each iteration, and so is the wait for the frame
        // lock. The blit benchmark does the same, so the two differ only in what is drawn under
        // the lock.
        QPainter p(&target);
        dev->lockFrame();
        view->paintPicture(p, QRect(0, 0, W, H), true, false, true, true);
        dev->unlockFrame();
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PlainPictureBlit(benchmark::State& state)
{
    if (!g_rig || !g_rig->ok) {
        state.SkipWithError("no picture from the simulated camera");
        return;
    }
    BrxIrWidget* view = g_rig->view;
    const std::shared_ptr<CBrxDevice> dev = view->thermalChannel()->device();
    QImage target(W, H, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        dev->lockFrame();
        // The pointer is used only inside the callback, and an iteration without a picture draws
        // nothing. The second image is ignored.
        view->thermalChannel()->withImages([&](const QImage* picture, const QImage*) {
            if (picture)
                p.drawImage(QRect(0, 0, W, H), *picture);
        });
        dev->unlockFrame();
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The whole widget as the screen gets it (background, then the same painting), through Qt's backing store.
void BM_ThermalViewRepaint(benchmark::State& state)
{
    if (!g_rig || !g_rig->ok) {
        state.SkipWithError("no picture from the simulated camera");
        return;
    }
    // repaint paints at once, whereas update would only queue a request and let several merge into
    // one.
    for (auto _ : state)
        g_rig->view->repaint();
}

BENCHMARK(BM_ThermalViewPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPictureBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThermalViewRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        // The inner block ends the Rig while the QApplication still exists, and g_rig is cleared
        // before the object it points to goes away.
        Rig rig;
        g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        g_rig = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
