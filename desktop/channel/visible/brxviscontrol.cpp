/*
 * Runs a visible camera's stream from login to logout and hands its pictures to the view, to
 * snapshots and to the thermal channel's crops. Access units go from the RTSP client to the
 * decoder, whose callback converts each picture under m_frameMutex, stores it as m_picture and in
 * m_recent, then signals a repaint. Login opens the stream and must come before play, which starts
 * the loss watch and tells the view. Loss is judged by comparing steady-clock times kept in
 * atomics, so that check needs no frame lock.
 */
#include "brxviscontrol.h"

#include <libyuv.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>

#include <algorithm>
#include <chrono>

#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "FileHelpers.h"
#include "MySignal.h"
#include "Util.h"
#include "zidevu/Error.h"
#include "zidevu/Logger.h"

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

BrxVisControl::BrxVisControl(VisChannelView* view)
    : m_view(view),
      m_rtsp(std::make_shared<zidevu::RtspClient>()),
      m_decoder(std::make_shared<zidevu::VideoDecoder>())
{
    // The decoder's callback emits this from its own thread. The automatic connection then queues
    // the slot to this object's thread, which keeps the repaint off the decoding thread.
    connect(this, &BrxVisControl::signalNewFrameReady, this, &BrxVisControl::slotNewFrameReady);
    m_streamWatch = new QTimer(this);
    m_streamWatch->setInterval(500);
    connect(m_streamWatch, &QTimer::timeout, this, &BrxVisControl::watchStream);
    if (mySignal) {
        connect(mySignal, &MySignal::signalResetCamera, this, &BrxVisControl::slotResetCamera);
        connect(mySignal, &MySignal::signalInfraredIpChanged, this, &BrxVisControl::slotInfraredIpChanged);
    }
}

BrxVisControl::~BrxVisControl()
{
    // The callbacks hold a bare `this`, so the client and decoder are stopped here, before the
    // members they use are destroyed.
    if (m_rtsp->isStarted()) {
        if (m_playing)
            stop();
        closeStream();
    }
    m_imageReady = false;
}

void BrxVisControl::closeStream()
{
    // The source stops before the decoder it feeds. Both stop before the frame lock is taken:
    // onDecoded takes the same lock, so a stop that waited for a running callback while holding it
    // would deadlock.
    m_rtsp->stop();
    m_decoder->stop();
    std::lock_guard<std::mutex> g(m_frameMutex);
    m_picture.reset();
    m_recent.clear();
}

bool BrxVisControl::login()
{
    if (m_rtsp->isStarted())
        return true;
    const CameraConfigPtr config = m_view ? m_view->cameraConfig() : nullptr;
    if (!config)
        return false;
    m_storageDir = deviceStorageDir(config->name, config->irSerialNum);
    // The decoder runs first because the client may deliver an access unit as soon as it starts.
    // Each later failure therefore has to stop the decoder again.
    if (!m_decoder->start([this](int type, const zidevu::DecodedInfo& p, void*) { onDecoded(type, p); }, nullptr)) {
        zidevu::logError("Fail to start decoding(%d: %s).", zidevu::lastError(),
                         zidevu::errorString(zidevu::lastError()).c_str());
        return false;
    }
    zidevu::RtspConfig rc;
    // An address longer than the client's field is refused there, with a log line.
    const bool addressFits = rc.setUrl(config->visRtspUrl.toStdString());
    rc.timeoutMs = 2000;
    rc.useTcp = 1;
    rc.withStartCode = 1;
    // An address that did not fit short-circuits the condition, so the client is never started
    // with it.
    if (!addressFits ||
        !m_rtsp->start(rc, [this](int type, const zidevu::EncodedInfo& u, void*) { onAccessUnit(type, u); }, nullptr,
                       [this](int status, void*) { onLinkStatus(status); }, nullptr)) {
        zidevu::logError("Fail to start rtsp streaming(%d: %s).", zidevu::lastError(),
                         zidevu::errorString(zidevu::lastError()).c_str());
        m_decoder->stop();
        return false;
    }
    const zidevu::StreamInfo& info = m_rtsp->streamInfo();
    if (info.width <= 0 || info.height <= 0) {
        zidevu::logError("Fail to get rtsp stream infomartion");
        closeStream();
        return false;
    }
    // 25 pictures a second give 40 ms and 30 give 33. The lower bound keeps a rate above 1000 from
    // rounding down to 0, which means that no rate was stated.
    m_framePeriodMs = info.fps > 0 ? std::max(1, 1000 / info.fps) : 0;
    // The login counts as the last picture, giving the stream kPictureLostMs to deliver its first
    // one. The report time is cleared so that a loss from an earlier session does not mark this
    // one.
    m_lastPictureSteadyMs = steadyMs();
    m_lostReportedSteadyMs = 0;
    {
        std::lock_guard<std::mutex> g(m_frameMutex);
        // onDecoded drops pictures while m_picture is null, so this placeholder opens the way for
        // them. It also lets imageSize answer before the first picture; m_imageReady stays false
        // until one has been converted.
        m_picture = std::make_shared<QImage>(info.width, info.height, QImage::Format_RGB32);
    }
    if (m_view)
        m_view->keepImageRatio(AppSettings::instance().isKeepImageRatio, false);
    return true;
}

void BrxVisControl::logout()
{
    // Stopping first ends the watch and tells the view before the picture is dropped.
    if (m_playing)
        stop();
    if (m_rtsp->isStarted())
        closeStream();
    m_imageReady = false;
}

bool BrxVisControl::isLogin() { return m_rtsp->isStarted(); }

bool BrxVisControl::play()
{
    if (!isLogin())
        return false;
    // A second play succeeds without notifying the view again or restarting the watch.
    if (!m_playing) {
        m_playing = true;
        m_lostShown = false;
        m_streamWatch->start();
        if (m_view)
            m_view->notifyPlay(true, true);
    }
    return true;
}

void BrxVisControl::stop()
{
    stopRecord();
    m_playing = false;
    m_streamWatch->stop();
    // m_playing is already false here, so the repaint this causes sees a stopped channel.
    emit signalNewFrameReady();
    if (m_view)
        m_view->notifyPlay(false, true);
}

bool BrxVisControl::imageSize(int& width, int& height)
{
    if (!isLogin())
        return false;
    std::lock_guard<std::mutex> g(m_frameMutex);
    if (!m_picture)
        return false;
    // This starts as the size the stream described and follows the decoded pictures if the stream
    // changes it.
    width = m_picture->width();
    height = m_picture->height();
    return true;
}

void BrxVisControl::onAccessUnit(int type, const zidevu::EncodedInfo& unit)
{
    if (type == zidevu::MediaVideo)
        m_decoder->decode(unit.data, unit.size, unit.timestamp);
}

bool convertVisiblePicture(const zidevu::DecodedInfo& p, QImage* out)
{
    // libyuv is given only a pointer, a stride and the source's size, so a smaller target would be
    // written past its end. The sizes must match before the call.
    if (p.format != 0 || !out || out->width() != p.width || out->height() != p.height ||
        out->format() != QImage::Format_RGB32)
        return false;
    // libyuv's ARGB lies in memory as B, G, R, A, which is how Format_RGB32 is stored on a
    // little-endian machine, so no second pass is needed.
    const auto convert = p.sampleRange == 2 ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    return convert(p.data[0], p.linesize[0], p.data[1], p.linesize[1], p.data[2], p.linesize[2], out->bits(),
                   int(out->bytesPerLine()), p.width, p.height) == 0;
}

void BrxVisControl::onDecoded(int type, const zidevu::DecodedInfo& p)
{
    if (type != zidevu::MediaVideo)
        return;
    bool converted = false;
    {
        std::lock_guard<std::mutex> g(m_frameMutex);
        if (p.format != 0) {
            zidevu::logError("Unsupport visible stream format %d", p.format);
        } else if (m_picture && p.width > 0 && p.height > 0) {
            // Each picture is decoded into one of its own (kept for the crops of the thermal frames of its
            // time), of the stream's present size: a stream that changes its size never writes past the old one.
            std::shared_ptr<QImage> next = m_recent.take(p.width, p.height);
            converted = convertVisiblePicture(p, next.get());
            if (converted) {
                const int64_t now = steadyMs();
                m_lastPictureSteadyMs = now;
                // Copied before the move below empties `next`; both then share one image.
                m_picture = next;
                m_recent.add(now, std::move(next));
            }
        }
    }
    if (converted) {
        m_lastPictureMs = Util::nowMs();
        m_imageReady = true;
        // Emitted after the lock is released, so a directly connected receiver could take the
        // frame lock itself.
        emit signalNewFrameReady();
    }
}

void BrxVisControl::onLinkStatus(int status)
{
    // A session shut down or silent: the picture held is of before; a new session counts once it decodes one.
    if (status != 0)
        m_lostReportedSteadyMs = steadyMs();
    const CameraConfigPtr config = m_view ? m_view->cameraConfig() : nullptr;
    zidevu::logInfo("visible reconnect %s(name=%s, ip=%s)", status == 0 ? "succ" : "fail",
                    config ? config->name.toUtf8().constData() : "",
                    config ? config->visIpAddr.toUtf8().constData() : "");
}

bool BrxVisControl::isStreamLost() const
{
    if (!m_playing)
        return false;
    // A tie counts as lost. With the last picture at 10000, a report at 10000 or later means lost,
    // and a picture after the report clears it. With no report, the stream is lost from 13001 on,
    // as 3001 exceeds 3000.
    const int64_t last = m_lastPictureSteadyMs.load();
    return m_lostReportedSteadyMs.load() >= last || steadyMs() - last > kPictureLostMs;
}

void BrxVisControl::watchStream()
{
    // A stalled stream sends no frame signal, so this timer is what brings the loss to the screen.
    // Only a change of state goes further, which gives one warning and one repaint per loss
    // instead of one every 500 ms.
    const bool lost = isStreamLost();
    if (lost == m_lostShown)
        return;
    m_lostShown = lost;
    if (lost) {
        const CameraConfigPtr config = m_view ? m_view->cameraConfig() : nullptr;
        const int64_t last = m_lastPictureMs.load();
        zidevu::logWarn("No visible picture from %s (%s) since %s: records are kept without one.",
                        config ? config->name.toLocal8Bit().constData() : "",
                        config ? config->visIpAddr.toLatin1().constData() : "",
                        last > 0 ? Util::dateTimeText(last, false, false).toLatin1().constData() : "its play");
    }
    slotNewFrameReady();
}

void BrxVisControl::cropTargets(const ObjectInfo& request)
{
    std::lock_guard<std::mutex> g(m_frameMutex);
    if (m_picture && m_imageReady) {
        // A picture of another time (a stream that stalled or went, or a picture that came while the detector
        // ran) shows whoever stood there then: the faces are screened all the same, without a visible picture
        // of their own.
        const bool lost = m_recent.empty() || m_lostReportedSteadyMs.load() >= m_recent.newest().ms;
        // `source` points into m_recent, so the frame lock has to last until the crops are cut. At
        // a 40 ms period a picture may be up to 200 ms away, and at one a second up to 3000 ms.
        const RecentPictures::Picture* source =
            lost ? nullptr : m_recent.nearest(request.frameMs > 0 ? request.frameMs : steadyMs(), m_framePeriodMs);
        ObjectInfo reply = request;
        for (DetectedTarget& t : reply.targets) {
            t.distance = 0;
            // Cleared for every target, so one without a source picture goes back with none
            // instead of whatever the request carried.
            t.picture = QImage();
            if (source)
                Util::cropAround(*source->image, t.box, t.picture);
        }
        if (m_view)
            m_view->updateIrRegions(reply);
    } else if (m_view) {
        ObjectInfo none;
        none.space = 1;
        none.followedIds = request.followedIds;  // the faces are still tracked, without pictures
        m_view->updateIrRegions(none);
    }
}

bool BrxVisControl::snapshot(QString path)
{
    if (!m_playing)
        return false;
    // A path chosen here is told, as the thermal snapshot's is: the operator asked for the picture.
    const bool chosenHere = path.isEmpty();
    if (path.isEmpty())
        path = Util::absolutePath(Util::joinPath({deviceMonthDir(Util::nowMs(), m_storageDir, true),
                                                  QStringLiteral("cap_") + Util::currentCompactTimeText(false, false) +
                                                      QStringLiteral("_vis.jpg")}));
    bool saved = false;
    {
        std::lock_guard<std::mutex> g(m_frameMutex);
        if (m_picture) {
            QImage image(m_picture->width(), m_picture->height(), QImage::Format_RGB32);
            // A new QImage has undefined pixels; black covers whatever the painting leaves
            // untouched.
            image.fill(Qt::black);
            {
                // The inner scope ends the painter before the image is encoded.
                QPainter painter(&image);
                if (m_view)
                    m_view->renderTo(painter, image.rect(), false);
                else
                    painter.drawImage(image.rect(), *m_picture);
            }
            const QByteArray jpeg = Util::jpegBytes(image);
            saved = !jpeg.isEmpty() && FileHelpers::writeWhole(path, jpeg);
        }
    }
    if (!saved) {
        zidevu::logWarn("Fail to save visible image.");
        return false;
    }
    FileHelpers::reportWritten(path);  // counted by the housekeeping like every file under the data folder
    if (chosenHere)
        Util::messageBox(3000, tr("Save path"), tr("Save path: ") + QStringLiteral("\r\n%1").arg(path),
                         QMessageBox::Information, QMessageBox::Ok, nullptr);
    return true;
}

void BrxVisControl::slotNewFrameReady()
{
    if (m_view)
        m_view->repaintView();
}

void BrxVisControl::slotResetCamera()
{
    if (m_playing)
        stop();
    if (isLogin())
        logout();
}

// Both addresses are ignored: any change closes the stream, and the next login reads the
// configuration afresh.
void BrxVisControl::slotInfraredIpChanged(QString, QString)
{
    slotResetCamera();
}
