#include "towerircontrol.h"

#include "AlarmOutEventLoop.h"
#include "AppSettings.h"
#include "CloudFileName.h"
#include "DeviceRegistry.h"
#include "FileHelpers.h"
#include "HttpUser.h"
#include "MySignal.h"
#include "RoiManager.h"
#include "Util.h"
#include "channel/thermal/brxircontrol.h"
#include "channel/thermal/cbrxdevice.h"
#include "channel/thermal/linkattempt.h"
#include "database_manager.h"
#include "db_wait.h"
#include "channel/thermal/frameroad.h"
#include "records/mdthelper.h"
#include "records/recordcommit.h"
#include "records/recordfiles.h"
#include "records/recordwriter.h"
#include "towerregions.h"
#include "zidevu/Logger.h"

#include <QDir>
#include <QPointer>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace {

int g_fileSilenceMs = 0;

// A file's record, stored on the record writer's thread.
struct CloudRecordJob {
    int deviceId = -1;
    int presetId = -1;
    std::vector<RoiManager::RowWrite> regionRows;  // the file's region row changes, written with its record
    bool record = true;
    std::list<RecordRegion> rows;
    QString envs;
    int level = 0;
    int64_t ms = 0;
    QString storageDir;
    QString name;
    QByteArray bytes;    // the file; cleared when the writer's queue is full (the record then names no file)
    bool tried = false;  // the file was kept (or refused) at an earlier try
    bool saved = false;
    QString dir, savedName;
    bool refused = false;  // the database was busy at the last try
};

// The file first, once, then the record that names it; a database that another program holds for writing
// keeps the record waiting, first in line, to be tried again.
RecordWriter::Outcome storeCloudRecord(CloudRecordJob& job)
{
    using Outcome = RecordWriter::Outcome;
    const DbWait::BusyLimit limit(job.refused ? DbWait::kRetryBusyMs : 0);
    if (!job.tried) {
        job.tried = true;
        // The platform's name was reduced to a safe base name; the bytes reach it whole, under a name of their
        // own when another file has it already.
        job.dir = QDir(deviceMonthDir(job.ms, job.storageDir, true)).absolutePath();
        QString error;
        job.saved = !job.bytes.isEmpty() && CloudFileName::save(job.dir, job.name, job.bytes, &error, &job.savedName);
        if (job.saved)
            FileHelpers::reportWritten(QDir(job.dir).filePath(job.savedName));
        else
            zidevu::logError("Fail to save %s: %s", job.name.toLocal8Bit().constData(),
                             job.bytes.isEmpty() ? "no room to keep it" : error.toLocal8Bit().constData());
        job.bytes.clear();
    }
    // A file the disk refused still leaves its measurement as a record naming no file, and the user is told
    // that records lose their pictures. The row names the folder the file went to, chosen at login, whatever
    // the device is called now.
    DatabaseManager& db = *DatabaseManager::instance();
    const QString dirName = monthDirNameIn(job.ms, job.storageDir);
    bool busy = false;
    const bool stored = RecordCommit::storeRows(
        db, true,
        [&] {
            for (const RoiManager::RowWrite& write : job.regionRows)
                write(db);
            return !job.record || db.addRecord(job.deviceId, job.presetId, job.rows, job.envs, job.level, dirName,
                                               {job.saved ? job.savedName : QString()}, job.ms, false, false);
        },
        &busy);
    job.refused = busy;
    if (busy)
        return Outcome::Again;
    if (stored && job.record)
        RecordFiles::note(job.storageDir, job.saved, job.dir);
    return stored ? Outcome::Stored : Outcome::NotStored;
}

bool endsWith(const QString& name, const char* suffix)
{
    return name.endsWith(QLatin1String(suffix), Qt::CaseSensitive);
}

// Freeing an SDK channel joins its threads: on a link thread, never on the window's.
void releaseOnLinkThread(std::shared_ptr<CBrxDevice> device)
{
    if (device)
        LinkAttempt::runOnLinkThread([device = std::move(device)]() mutable { device.reset(); });
}

} // namespace

struct TowerIrControl::Login {
    QString serial, name;                // the device's, as the login began
    bool makeDevice = false;             // the channel had none
    std::shared_ptr<CBrxDevice> device;  // made here when asked for
    int deviceId = -1, presetId = -1;
    bool registered = false;
};

TowerIrControl::TowerIrControl(TowerChannelView* owner) : QObject(nullptr), view(owner), m_cloud(new HttpUser(this))
{
    connect(this, &TowerIrControl::signalNewFrame, this, &TowerIrControl::slotNewFrame);
    connect(mySignal, &MySignal::signalRequestTransferAndAlarmInterval, this,
            &TowerIrControl::slotRequestTransferAndAlarmInterval);
    connect(mySignal, &MySignal::signalChangeTransferAndAlarmInterval, this,
            &TowerIrControl::slotChangeTransferAndAlarmInterval);
    connect(m_cloud, &HttpUser::signalRefreshFileForDeviceFromCloud, this,
            &TowerIrControl::slotRefreshFileForDeviceFromCloud);
    connect(m_cloud, &HttpUser::signalRefreshFileUrlForDeviceFromCloud, this,
            &TowerIrControl::slotRefreshFileUrlForDeviceFromCloud);
    connect(mySignal, &MySignal::signalUpdateSelectedROIInPainting, this, &TowerIrControl::slotSelectedROIChanged);
    connect(mySignal, &MySignal::signalRequestRemoteParameters, this, &TowerIrControl::slotRequestRemoteParameters);
    connect(mySignal, &MySignal::signalRefreshRemoteParameters, this, &TowerIrControl::slotRefreshRemoteParameters);
}

TowerIrControl::~TowerIrControl()
{
    if (isPlaying())
        stop();
    // Also a login under way, and a device whose rows were refused.
    logout();
    // A file thread uses the channel and the view's regions: none outlives them.
    reapFileThreads(true);
    endAlarmOutput();
    if (burstTimerId > 0)
        killTimer(burstTimerId);
    burstTimerId = 0;
    std::lock_guard<std::mutex> lock(mutex);
    m_device.reset();
    m_mdt.reset();
    m_picture.reset();
    m_colorBar.reset();
}

CameraConfigPtr TowerIrControl::config() const
{
    return view ? view->cameraConfig() : nullptr;
}

bool TowerIrControl::isSelectedDevice() const
{
    const CameraConfigPtr cfg = config();
    return cfg && DeviceRegistry::instance().isCurrent(cfg->group, cfg->name);
}

void TowerIrControl::repaintView()
{
    if (view)
        view->repaintView();
}

// ---- channel operations ----

bool TowerIrControl::login()
{
    if (isLogin() || m_login)
        return true;
    const CameraConfigPtr cfg = config();
    if (!cfg)
        return false;
    m_playRefused = false;
    auto login = std::make_shared<Login>();
    login->serial = cfg->irSerialNum;
    login->name = cfg->name;
    login->makeDevice = !m_device;
    m_login = login;
    // The work holds only what it was given: it may end after the channel.
    LinkAttempt::runOnLinkThread([login = std::move(login), self = QPointer<TowerIrControl>(this)]() mutable {
        if (login->makeDevice)
            login->device = std::make_shared<CBrxDevice>(nullptr);
        login->registered =
            DatabaseManager::instance()->registerDevice(login->serial, login->name, login->deviceId, login->presetId);
        QMetaObject::invokeMethod(
            mySignal,
            [login = std::move(login), self = std::move(self)] {
                if (self)
                    self->loginEnded(login);
                else
                    releaseOnLinkThread(std::move(login->device));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TowerIrControl::loginEnded(const std::shared_ptr<Login>& login)
{
    // A login the channel logged out of, or one before it.
    if (login != m_login) {
        releaseOnLinkThread(std::move(login->device));
        return;
    }
    m_login.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (login->device)
            m_device = std::move(login->device);
        m_storageDir = deviceStorageDir(login->name, login->serial);
        if (login->registered) {
            m_dbDeviceId = login->deviceId;
            m_dbPresetId = login->presetId;
            if (view)
                view->regionManager().setDevice(m_device, m_dbDeviceId, m_dbPresetId);
        }
    }
    if (m_storageDir.isEmpty())
        zidevu::logError("Fail to create local storage directory.");
    if (!m_playWanted)
        return;
    m_playWanted = false;
    if (isLogin()) {
        play();
        return;
    }
    m_playRefused = true;
    zidevu::logError("Fail to play %s: the records database did not register the device.",
                     login->name.toLocal8Bit().constData());
    repaintView();
}

void TowerIrControl::logout()
{
    m_login.reset();
    m_playWanted = false;
    m_playRefused = false;
    std::shared_ptr<CBrxDevice> device;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (view)
            view->regionManager().setDevice(nullptr, -1, -1);
        device = std::move(m_device);
        m_dbDeviceId = m_dbPresetId = -1;
    }
    releaseOnLinkThread(std::move(device));
}

bool TowerIrControl::isLogin()
{
    return m_device && m_dbDeviceId > 0 && m_dbPresetId > 0;
}

bool TowerIrControl::play()
{
    if (!config())
        return false;
    if (!isLogin()) {
        m_playWanted = m_login != nullptr;
        return m_playWanted;
    }
    m_playRefused = false;
    if (!isPlaying()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            m_playing = true;
        }
        m_filesLost = false;
        m_lastFileMs = 0;
        pollTimerId = startTimer(kPollMs, Qt::CoarseTimer);
        restartSilence();
        pollFileList();
    }
    return true;
}

void TowerIrControl::refresh()
{
    if (const CameraConfigPtr cfg = config()) {
        const AppSettings& s = AppSettings::instance();
        m_cloud->requestSnapshot(s.httpAddr, s.httpPort, cfg->deviceId);
    }
    if (burstTimerId > 0)
        killTimer(burstTimerId);
    burstTimerId = startTimer(kBurstMs, Qt::CoarseTimer);
    burstCount = 0;
}

void TowerIrControl::stop()
{
    for (int* id : {&pollTimerId, &blinkTimerId, &silenceTimerId}) {
        if (*id > 0)
            killTimer(*id);
        *id = 0;
    }
    m_playWanted = false;
    m_playRefused = false;
    m_filesLost = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        m_playing = false;
        m_picture.reset();
        m_colorBar.reset();
        m_mdt.reset();
        m_lastFileId = -1;
        m_fileName.clear();
        imageReady = false;
        alarming = false;
        if (view)
            view->regionManager().clear();
    }
    endAlarmOutput();
    repaintView();
}

void TowerIrControl::endAlarmOutput()
{
    // Under `mutex`, so a file thread cannot post between the check and the removal.
    std::lock_guard<std::mutex> lock(mutex);
    const CameraConfigPtr cfg = config();
    if (!m_lightPosted || !cfg)
        return;
    AlarmOutEventLoop::instance()->remove(AlarmOutputLight, cfg->irSerialNum);
    m_lightPosted = false;
}

void TowerIrControl::setFileSilenceMs(int ms)
{
    g_fileSilenceMs = ms;
}

int TowerIrControl::fileSilenceMs() const
{
    if (g_fileSilenceMs > 0)
        return g_fileSilenceMs;
    const int64_t ms = kSilentPolls * fileSpacingMs();
    return int(std::min<int64_t>(ms, std::numeric_limits<int>::max()));
}

int64_t TowerIrControl::fileSpacingMs() const
{
    const CameraConfigPtr cfg = config();
    const int64_t transfer = cfg ? Util::intervalToMs(cfg->httpTransferInterval, cfg->httpTransferTimeUnit) : 0;
    // Only the newest file is fetched, once a poll: files closer together than the poll count as one.
    return std::max<int64_t>(transfer, kPollMs);
}

void TowerIrControl::restartSilence()
{
    if (silenceTimerId > 0)
        killTimer(silenceTimerId);
    silenceTimerId = startTimer(fileSilenceMs(), Qt::CoarseTimer);
    m_silenceStartMs = Util::nowMs();
}

void TowerIrControl::filesStopped()
{
    // A file measured since the silence began restarts it once its note is taken here.
    const int64_t last = m_lastFileMs.load();
    if (last > 0 && last >= m_silenceStartMs)
        return;
    for (int* id : {&silenceTimerId, &blinkTimerId}) {
        if (*id > 0)
            killTimer(*id);
        *id = 0;
    }
    m_filesLost = true;
    const CameraConfigPtr cfg = config();
    {
        std::lock_guard<std::mutex> lock(mutex);
        alarming = false;
        // The last measurement is not one of the picture shown now: no region is drawn alarming over it.
        if (view && cfg)
            view->regionManager().pictureLost(cfg->group, cfg->name, {});
    }
    endAlarmOutput();
    zidevu::logWarn("No file from the platform measured the regions of %s since %s: its alarm has ended.",
                    cfg ? cfg->name.toLocal8Bit().constData() : "",
                    last > 0 ? Util::dateTimeText(last, false, false).toLatin1().constData() : "its play");
    repaintView();
}

void TowerIrControl::setAlarmColor(const QColor& color)
{
    if (view)
        view->regionManager().setAlarmColor(color);
}

// ---- polling ----

void TowerIrControl::pollFileList()
{
    if (const CameraConfigPtr cfg = config()) {
        const AppSettings& s = AppSettings::instance();
        m_cloud->requestFileList(s.httpAddr, s.httpPort, cfg->deviceId);
    }
}

void TowerIrControl::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    if (id == pollTimerId) {
        pollFileList();
    } else if (id == burstTimerId) {
        pollFileList();
        if (++burstCount >= kBurstTicks) {
            killTimer(burstTimerId);
            burstTimerId = 0;
            burstCount = 0;
        }
    } else if (id == blinkTimerId) {
        repaintView();
    } else if (id == silenceTimerId) {
        filesStopped();
    }
}

void TowerIrControl::slotRefreshFileUrlForDeviceFromCloud(int fileId, QString name, QString ctime)
{
    if (!isLogin() || !isPlaying() || fileId == m_lastFileId)
        return;
    m_lastFileId = fileId;
    m_captureTime = ctime;
    const AppSettings& s = AppSettings::instance();
    // The file is named by its own id on the platform.
    m_cloud->requestFile(s.httpAddr, s.httpPort, fileId, name);
}

void TowerIrControl::slotRefreshFileForDeviceFromCloud(QByteArray response, QString name)
{
    if (!isLogin() || !isPlaying())
        return;
    m_fileName = name;
    const bool ddt = endsWith(name, ".ddt");
    if (!ddt && !endsWith(name, ".mdt") && !endsWith(name, ".jpg"))
        return;
    startFileThread(std::move(response), name, !ddt);
}

void TowerIrControl::startFileThread(QByteArray bytes, const QString& name, bool container)
{
    reapFileThreads(false);
    FileThread t;
    t.done = std::make_shared<std::atomic<bool>>(false);
    const uint64_t ticket = m_nextTicket++;
    t.thread = std::thread([this, bytes = std::move(bytes), name, container, ticket, done = t.done] {
        runInTurn(ticket, [&] {
            if (container)
                processContainer(bytes, name);
            else
                loadDdt(reinterpret_cast<const uint8_t*>(bytes.constData()), int32_t(bytes.size()));
        });
        done->store(true);
    });
    m_fileThreads.push_back(std::move(t));
}

void TowerIrControl::runInTurn(uint64_t ticket, const std::function<void()>& work)
{
    std::unique_lock<std::mutex> lock(mutex);
    m_turnChanged.wait(lock, [&] { return m_turn == ticket; });
    work();
    ++m_turn;
    lock.unlock();
    m_turnChanged.notify_all();
}

void TowerIrControl::reapFileThreads(bool all)
{
    for (auto it = m_fileThreads.begin(); it != m_fileThreads.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_fileThreads.erase(it);
        } else {
            ++it;
        }
    }
}

void TowerIrControl::joinFileThreads()
{
    reapFileThreads(true);
}

void TowerIrControl::slotNewFrame()
{
    if (!alarming) {
        if (blinkTimerId > 0)
            killTimer(blinkTimerId);
        blinkTimerId = 0;
    } else if (blinkTimerId == 0) {
        blinkTimerId = startTimer(kBlinkMs, Qt::CoarseTimer);
    }
    repaintView();
}

// ---- file threads ----

void TowerIrControl::processContainer(const QByteArray& bytes, const QString& name)
{
    if (!m_mdt)
        m_mdt = std::make_shared<MDTHelper>();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    imageReady = m_mdt->parse(data, size_t(bytes.size()));
    const uint8_t* ddt = nullptr;
    const int32_t ddtLength = imageReady ? m_mdt->ddt(&ddt) : 0;
    if (!imageReady)
        zidevu::logError("Fail to parse mdt %s", name.toLocal8Bit().constData());
    else if (ddtLength < 1)
        imageReady = false;
    // Regions measured without this file's image would be stored as its record with another image's
    // temperatures: a file whose image the SDK refuses, or that comes after a logout, ends with the image.
    else if (loadDdt(ddt, ddtLength) && m_dbDeviceId > 0)
        applyContainerRegions(bytes, name);
    emit signalNewFrame();
}

void TowerIrControl::applyContainerRegions(const QByteArray& bytes, const QString& name)
{
    const uint8_t* records = nullptr;
    const int32_t length = std::max(0, m_mdt->section3(&records));
    if (isSelectedDevice())
        emit mySignal->signalClearROITable();
    const int64_t now = Util::nowMs();
    FileRecord record;
    auto job = std::make_shared<CloudRecordJob>();
    {
        // The regions' rows go with the record, after those of the records still waiting.
        const RoiManager::DeferredRows deferred(job->regionRows);
        if (!applyRegions(TowerRegion::parse(records, size_t(length)), record))
            return;
    }
    // Only a file that measures the regions is news of them: pictures without them and damaged files leave
    // the silence running, so the last alarm ends with it.
    if (m_playing) {
        m_lastFileMs = now;
        m_filesLost = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isPlaying())
                    restartSilence();
            },
            Qt::QueuedConnection);
    }
    // Kept and stored by the record writer, in the order the files came: neither this thread (and with it the
    // view, which paints under `mutex`) nor the next file waits for the disk or for another program's write lock.
    job->record = config() != nullptr;
    job->deviceId = m_dbDeviceId;
    job->presetId = m_dbPresetId;
    job->rows = std::move(record.rows);
    job->envs = record.envs;
    job->level = record.level;
    job->ms = now;
    job->storageDir = m_storageDir;
    job->name = name;
    job->bytes = bytes;
    RecordWriter::Job writerJob;
    writerJob.run = [job] { return storeCloudRecord(*job); };
    writerJob.dropPictures = [job] { job->bytes.clear(); };
    writerJob.pictureBytes = size_t(bytes.size());
    // About: the rows, their texts and the region rows.
    writerJob.rowBytes = sizeof(CloudRecordJob) + job->rows.size() * 128 + job->regionRows.size() * 512 +
                         size_t(job->envs.size()) * 2;
    RecordWriter::instance().post(std::move(writerJob));
}

bool TowerIrControl::loadDdt(const uint8_t* bytes, int32_t size)
{
    const CameraConfigPtr cfg = config();
    OutputPara para{384, 288, 384, 288, 24, 256};
    imageReady = m_device && m_device->loadDdt(&para, bytes, size, nullptr, 0) != 0;
    if (!imageReady) {
        zidevu::logError("Fail to parse ddt");
        emit signalNewFrame();
        return false;
    }
    FixPara fix{20.0f, 1.0f, 20.0f, 0.4f, 20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.99724f, 1.0f};
    m_device->getFixPara(&fix);
    if (cfg)
        BrxIrControl::storeFixPara(fix, cfg->fixPara);

    auto fit = [](std::shared_ptr<QImage>& image, int w, int h) {
        if (!image || image->width() != w || image->height() != h)
            image = std::make_shared<QImage>(w, h, QImage::Format_RGB32);
    };
    fit(m_picture, para.imageWidth, para.imageHeight);
    fit(m_colorBar, para.colorBarWidth, para.colorBarHeight);
    {
        BrxFrameLock frameLock(*m_device);
        const uint8_t* pixels = nullptr;
        const void* header = nullptr;
        bool ok = m_device->getOutputBMPdata(&pixels, &header) == 1 &&
                  FrameRoad::indexedToPicture(pixels, header, *m_picture);
        ok = ok && m_device->getOutputColorBardata(&pixels, &header) == 1 &&
             FrameRoad::indexedToPicture(pixels, header, *m_colorBar);
        if (!ok)
            imageReady = false;
    }
    emit signalNewFrame();
    return true;
}

bool TowerIrControl::applyRegions(const std::vector<TowerRegion>& records, FileRecord& record)
{
    const CameraConfigPtr cfg = config();
    if (!cfg || !view)
        return false;
    RoiManager& manager = view->regionManager();
    const QRect none;
    const auto outputs = AlarmOutEventLoop::instance();
    bool sounds = false;
    int mutes = -1;
    {
        // Regions are completed (and so measured) here: the frame lock comes before the manager's mutex.
        const std::shared_ptr<CBrxDevice> device = m_device;
        std::unique_ptr<BrxFrameLock> frameLock;
        if (device)
            frameLock = std::make_unique<BrxFrameLock>(*device);
        for (const TowerRegion& r : records) {
            if (r.kind == TowerRegion::kPolygonKind) {
                const QPoint start = r.points.value(0);
                if (!manager.beginShape(r.kind, start.x(), start.y(), none, false))
                    continue;
                for (int i = 1; i < r.points.size(); ++i) {
                    manager.movePointOfCurrent(r.points[i].x(), r.points[i].y(), none, false);
                    manager.addPointToCurrent(r.points[i].x(), r.points[i].y(), none, false);
                }
                manager.finishCurrent();
            } else {
                if (!manager.beginShape(r.kind, r.first.x(), r.first.y(), none, false))
                    continue;
                manager.movePointOfCurrent(r.second.x(), r.second.y(), none, false);
            }
            manager.commitCurrentAs(r.name, r.alarmSettings(),
                                    [this](const Roi::ShapePtr& region) { onRegionCommitted(*region); });
        }
        manager.pruneRegions();
        const auto measured = [&](bool alarm, bool, int level, const RoiManager::RegionList& regions,
                                  const RoiManager::RegionList&) {
            onRegionsMeasured(alarm, level, regions, cfg, record);
        };
        // An alarm the operator muted keeps the light off until it ends: a region alarming in the next file
        // (half a spacing late at most) goes on with it, one that did not alarm in a file in between is new.
        manager.setAlarmEndMs(fileSpacingMs() * 3 / 2);
        mutes = outputs->mutes();
        sounds = manager.measureAll(false, measured, mutes).sounds;
    }
    // A file measured after stop is recorded, but alarms nobody: the light would stay on with no channel to end it.
    if (!m_playing) {
        alarming = false;
        sounds = false;
    }
    if (sounds)
        sounds = outputs->post(AlarmOutputLight, cfg->irSerialNum, mutes);  // unless muted while it was measured
    else
        outputs->remove(AlarmOutputLight, cfg->irSerialNum);
    m_lightPosted = sounds;
    return true;
}

void TowerIrControl::onRegionCommitted(const Roi::Shape& region)
{
    if (!isSelectedDevice())
        return;
    const RoiAlarmSettings& a = region.alarmSettings();
    // The second range of a received region is a placeholder the platform does not set: the row shows the first.
    emit mySignal->signalAddROIToTable(QString::fromStdString(region.name()), a.emissivity, a.low[0], a.high[0]);
}

void TowerIrControl::onRegionsMeasured(bool alarm, int level, const RoiManager::RegionList& regions,
                                       const CameraConfigPtr& cfg, FileRecord& record)
{
    alarming = alarm;
    std::list<RecordRegion>& rows = record.rows;
    for (const Roi::ShapePtr& r : regions) {
        RecordRegion row;
        row.name = QString::fromStdString(r->name());
        row.kind = r->kind();
        row.temperature = r->alarmRecord().alarmValue;
        row.alarmLevel = r->alarmRecord().level;
        // The reference the view's inner-body readings use, so the record stores what was shown.
        if (m_device)
            row.ambientTemperature = m_device->referenceValue();
        rows.push_back(row);
    }
    record.envs = QString::fromUtf8(Util::fixParaToJson(&cfg->fixPara));
    record.level = level;
}

// ---- view accessors ----

// Copies: the file threads convert the next image into the same buffers.
std::shared_ptr<QImage> TowerIrControl::picture() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return m_picture ? std::make_shared<QImage>(m_picture->copy()) : nullptr;
}

std::shared_ptr<QImage> TowerIrControl::colorBar() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return m_colorBar ? std::make_shared<QImage>(m_colorBar->copy()) : nullptr;
}

void TowerIrControl::withImages(const std::function<void(const QImage*, const QImage*)>& use) const
{
    std::lock_guard<std::mutex> lock(mutex);
    use(m_picture.get(), m_colorBar.get());
}

bool TowerIrControl::frameExtremes(int& maximum, int& minimum)
{
    const CameraConfigPtr cfg = config();
    // The statistics belong to the image a file thread may be replacing: read them under the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (!cfg || !m_device)
        return false;
    BrxFrameLock frameLock(*m_device);
    const FrameStatisticalData* stats = m_device->getFrameStatisticalData();
    const int width = int(m_device->camInfo().fpaWidth);
    if (!stats || width <= 0)
        return false;
    const float em = cfg->fixPara.emissivity;
    maximum = m_device->fixTemperature(stats->maxTemp, em, stats->maxPos % width, stats->maxPos / width);
    minimum = m_device->fixTemperature(stats->minTemp, em, stats->minPos % width, stats->minPos / width);
    return true;
}

int TowerIrControl::temperatureAt(const QPoint& p, const QRect& r)
{
    const CameraConfigPtr cfg = config();
    std::lock_guard<std::mutex> lock(mutex);
    if (!cfg || !m_device || r.width() <= 0 || r.height() <= 0)
        return 0;
    const int w = int(m_device->camInfo().fpaWidth);
    const int h = int(m_device->camInfo().fpaHeight);
    const int x = (p.x() - r.left()) * w / r.width();
    const int y = h - (p.y() - r.top()) * h / r.height() - 1;
    BrxFrameLock frameLock(*m_device);
    const int t = m_device->getTemperatureProbe(x, y, 1);
    return m_device->fixTemperature(t, cfg->fixPara.emissivity, x, y);
}

void TowerIrControl::slotSelectedROIChanged(QString newName, QString oldName)
{
    if (!isSelectedDevice() || !view)
        return;
    if (!newName.isEmpty())
        view->regionManager().setSelected(newName, true);
    if (!oldName.isEmpty())
        view->regionManager().setSelected(oldName, false);
    repaintView();
}
