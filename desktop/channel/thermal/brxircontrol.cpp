// The thermal channel's construction and teardown, its state, the copy of the configuration the other threads
// read, and its pictures and snapshots.
#include "brxircontrol.h"

#include "AppSettings.h"
#include "AutoThreshold.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "channel/irchannelview.h"
#include "zidevu/Logger.h"

#include <QDir>
#include <QTimer>

// Returns a reference into the application settings, so assigning to the result changes the
// setting itself.
QString& CloudLinkAccount::user()
{
    return AppSettings::instance().cloudLinkUser;
}

QString& CloudLinkAccount::password()
{
    return AppSettings::instance().cloudLinkPassword;
}

// Copies field by field because the two structures name the same values differently. Other fields
// of c are left as they were.
void BrxIrControl::storeFixPara(const FixPara& f, CameraFixPara& c)
{
    c.objDistance = f.distance;
    c.emissivity = f.emissivity;
    c.airTemp = f.ambientTemp;
    c.humidity = f.humidity;
    c.visibility = f.visibility;
    c.rain = f.rainfall;
    c.snow = f.snowfall;
    c.gainCorrection = f.gainCorrection;
    c.offsetCorrection = f.offsetCorrection;
    c.taoAtm = f.atmosphericTransmittance;
    c.taoFilter = f.windowTransmittance;
}

BrxIrControl::BrxIrControl(IrChannelView* view, std::shared_ptr<ObjectDetect> detector, QObject* parent)
    : QObject(parent), m_view(view), m_detector(std::move(detector))
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    // Must exist before publishConfig(), which reads the threshold and capacity from it. Without a
    // configuration the threshold starts at 36500.
    m_autoThreshold = std::make_shared<CAutoThreshold>(20, 18000, cfg ? cfg->autoAlarmTemp : 36500);
    publishConfig();
    connect(this, &BrxIrControl::signalNewFrameReady, this, &BrxIrControl::slotNewFrameReady);
    // Queued, so the handler runs later from this object's event loop and not inside the code that
    // emits the signal.
    connect(this, &BrxIrControl::signalLinkStateChanged, this, [this] {
        checkPicture();  // a lost link loses the picture at once
        if (m_view)
            m_view->repaintView();
    }, Qt::QueuedConnection);
    connect(mySignal, &MySignal::signalRequestRemotePara, this, &BrxIrControl::slotRequestRemotePara);
    connect(mySignal, &MySignal::signalSetRemotePara, this, &BrxIrControl::slotSetRemotePara);
    connect(mySignal, &MySignal::signalWithdrawRemotePara, this, &BrxIrControl::slotWithdrawRemotePara);
    connect(mySignal, &MySignal::signalResetCamera, this, &BrxIrControl::slotResetCamera);
    connect(mySignal, &MySignal::signalChangePalette, this, &BrxIrControl::slotChangePalette);
    connect(mySignal, &MySignal::signalQueryPalette, this, &BrxIrControl::slotQueryPalette);
    connect(mySignal, &MySignal::signalAutoFocus, this, &BrxIrControl::slotAutoFocus);
    connect(mySignal, &MySignal::signalInfraredIpChanged, this, &BrxIrControl::slotInfraredIpChanged);
    m_pictureTimer = new QTimer(this);
    m_pictureTimer->setInterval(500);
    connect(m_pictureTimer, &QTimer::timeout, this, &BrxIrControl::checkPicture);
    // A start that answers at once (no model, or a small one) is not told as loading.
    m_detectorLoadingTimer = new QTimer(this);
    m_detectorLoadingTimer->setSingleShot(true);
    m_detectorLoadingTimer->setInterval(kDetectorLoadingMs);
    connect(m_detectorLoadingTimer, &QTimer::timeout, this, [this] { setDetectorLoading(true); });
    connect(m_pictureTimer, &QTimer::timeout, this, &BrxIrControl::lookForForgedAnswers);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    // The wish to play is checked when the timer fires, so a retry does nothing if m_playWanted
    // was cleared in the meantime.
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_playWanted && !beginLogin())
            m_playWanted = false;  // the device's configuration is gone
    });
    zidevu::logDebug("Thermal channel created.");
}

BrxIrControl::~BrxIrControl()
{
    // Before anything goes: a link still under way must neither reach this channel nor stay linked, and the
    // camera jobs asked of it are answered as failed (after this, without the channel).
    m_cameraTasks.close(knownLinkFailure());
    giveUpLink();
    // A worker that is still joinable is reason enough to call stop(), even with both flags clear.
    // Stopping comes before logout and before the device is released, and m_view is cleared after
    // them so that it is still set while they run.
    if (m_playing || m_starting || m_worker.joinable())
        stop();
    if (m_device && m_device->isLinked())
        logout();
    m_device.reset();
    m_view = nullptr;
    zidevu::logDebug("Thermal channel destroyed.");
}

bool BrxIrControl::isLogin()
{
    return m_device && m_device->isLinked();
}

bool BrxIrControl::isPlaying()
{
    // A stream whose start has not answered, or one ended with its play, is not this play's.
    return m_playing && m_device && m_device->isProcessingImage();
}

bool BrxIrControl::isSelectedDevice() const
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    return cfg && DeviceRegistry::instance().isCurrent(cfg->group, cfg->name);
}

// Hands out a shared, constant snapshot. The lock covers only the copying of the pointer; a caller
// keeps its snapshot alive and unchanged even when publishConfig() puts a new one in place.
std::shared_ptr<const _CameraConfig> BrxIrControl::frameConfig() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_frameConfig;
}

// Refreshes the view's configuration from the threshold object and then publishes a copy for
// frameConfig(). A later change to the configuration is not seen there until this runs again.
// Without a configuration the previous snapshot stays.
void BrxIrControl::publishConfig()
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg)
        return;
    // The threshold is the channel's: records move it on the record road, the file keeps where it was.
    cfg->autoAlarmTemp = m_autoThreshold->threshold();
    cfg->autoAlarmSampleCap = m_autoThreshold->capacity();
    // The copy is made before the lock is taken, so readers wait only for the pointer swap.
    auto copy = std::make_shared<const _CameraConfig>(*cfg);
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_frameConfig = std::move(copy);
}

void BrxIrControl::setAlarmColor(const QColor& color)
{
    if (m_view && m_view->regions())
        m_view->regions()->setAlarmColor(color);
}

bool BrxIrControl::imageSize(int& width, int& height)
{
    if (!isLogin())
        return false;
    width = int(m_device->camInfo().fpaWidth);
    height = int(m_device->camInfo().fpaHeight);
    return true;
}

// Takes the frame lock first and the picture mutex second, as colorBar() does; taking them the
// other way round elsewhere could deadlock. copy() duplicates the pixels, so the result does not
// change with later frames.
QImage BrxIrControl::picture() const
{
    if (!m_device)
        return QImage();
    BrxFrameLock lock(*m_device);
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    return m_picture ? m_picture->copy() : QImage();
}

QImage BrxIrControl::colorBar() const
{
    if (!m_device)
        return QImage();
    BrxFrameLock lock(*m_device);
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    return m_colorBar ? m_colorBar->copy() : QImage();
}

// Either pointer may be null, and both are protected only while the callback runs. The callback
// must not call picture() or colorBar(), because they lock the same non-recursive mutex.
void BrxIrControl::withImages(const std::function<void(const QImage*, const QImage*)>& use) const
{
    std::lock_guard<std::mutex> guard(m_pictureMutex);
    use(m_picture.get(), m_colorBar.get());
}

bool BrxIrControl::snapshot(QString path)
{
    if (!isPlaying())
        return false;
    if (path.isEmpty())
        path = Util::joinPath({QDir(deviceMonthDir(Util::nowMs(), m_storageDir, true)).absolutePath(),
                               QStringLiteral("cap_") + Util::currentCompactTimeText(false, false) +
                                   QStringLiteral(".jpg")});
    bool ok = false;
    {
        // The frame lock covers the saving only and is released before the message box is shown.
        BrxFrameLock lock(*m_device);
        ok = saveSnapshotFile(path, AppSettings::instance().isShowColorbar, 1);
    }
    if (ok)
        Util::messageBox(3000, tr("Save path"), tr("Save path: ") + QStringLiteral("\r\n%1").arg(path),
                         QMessageBox::Information, QMessageBox::Ok, nullptr);
    else
        Util::messageBox(3000, tr("Save fail"), tr("Save infrared fail!"), QMessageBox::Information,
                         QMessageBox::Ok, nullptr);
    return ok;
}

// Needs a device, and snapshot() calls it under the frame lock so that the rendered picture and
// the raw data belong together. Without a view, rendered stays a null image and is passed on as
// such.
bool BrxIrControl::saveSnapshotFile(const QString& path, bool withColorBar, int flag)
{
    const CamInfo& info = m_device->camInfo();
    QImage rendered;
    if (m_view)
        m_view->renderPicture(int(info.videoWidth), int(info.videoHeight), withColorBar, flag, rendered);
    // Two bytes per sensor pixel plus 4096 bytes of room: a 640 x 480 sensor gives 618496 bytes.
    std::vector<uint8_t> ddt(size_t(m_sensorWidth) * size_t(m_sensorHeight) * 2 + 4096);
    const int32_t n = m_device->saveDDT2Buffer(ddt.data(), int32_t(ddt.size()));
    if (n <= 0) {
        zidevu::logError("Fail to get ddt.");
        return false;
    }
    // The length is capped at the buffer size, so a larger reported count cannot cause a read past
    // its end.
    return saveRecordFile(path, rendered, ddt.data(), std::min(n, int32_t(ddt.size())));
}

void BrxIrControl::setSampleRate(int rate)
{
    const CameraConfigPtr cfg = m_view ? m_view->cameraConfig() : nullptr;
    if (!cfg || !m_device)
        return;
    cfg->sampleRate = rate;
    const int f = int(m_device->camInfo().frameRate);
    // The rate is a percentage of the camera's frames and the result is how many to skip. At 25
    // frames and a rate of 40 that is 25 - 10 = 15; integer division rounds the kept part down, so
    // a rate of 50 keeps 12 and skips 13.
    m_sampleSkip = f - f * rate / 100;
}

void BrxIrControl::setAutoStretch()
{
    if (m_device)
        m_device->setAutoEnlargePara(m_device->regContent().minContrastRange, 0, 0);
}

void BrxIrControl::notifyCurrentSelDbId()
{
    emit mySignal->signalNotifyCurrentSelDbId(m_rows->deviceId(), m_rows->presetId());
}

// Both ids change under one lock, so get() cannot return the device of one registration with the
// preset of another.
void BrxIrControl::DeviceRows::set(int deviceId, int presetId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceId = deviceId;
    m_presetId = presetId;
}

// The outputs are written even when the result is false; true means that both ids are above zero.
bool BrxIrControl::DeviceRows::get(int& deviceId, int& presetId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    deviceId = m_deviceId;
    presetId = m_presetId;
    return deviceId > 0 && presetId > 0;
}

int BrxIrControl::DeviceRows::deviceId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceId;
}

int BrxIrControl::DeviceRows::presetId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presetId;
}
