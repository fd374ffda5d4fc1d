/*
 * Drives one channel of the camera SDK on behalf of one object. Opening claims a numbered slot
 * under a process-wide lock and initialises it; linking then fills the kept camera information and
 * register block, and closing undoes these steps in reverse. Most other methods only pass their
 * arguments on with the held channel number, so they depend on an opening that succeeded. The
 * conversion between forehead and inner-body temperature runs through free functions that need no
 * channel; the members supply them with the reference value last read from the channel's frames.
 */
#include "cbrxdevice.h"

#include <arpa/inet.h>

#include <mutex>

namespace {

BrxApi& sdk()
{
    return brxApi();
}

// The estimation mode passes the reference value's address split into two 32-bit halves.
int32_t estimate(uint32_t channel, int32_t forehead, int32_t* reference)
{
    // Widened to 64 bits before the shift, so the upper half is well defined on a 32-bit build
    // too, where it is 0. An address of 0x200001000 goes over as 0x1000 and 0x2.
    const uint64_t address = reinterpret_cast<uintptr_t>(reference);
    return sdk().EstimateUnderArmTempFromForeheadRect(channel, forehead, int32_t(BRX_UNDERARM_FOREHEAD_MODE),
                                                      int32_t(uint32_t(address)), int32_t(uint32_t(address >> 32)));
}

// Channels are taken and given back on more than one thread (a link off the GUI thread takes its channel
// there and frees it there when it fails or is given up): the search for a free slot and a slot's release
// are one at a time.
std::mutex& channelSlotsMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

int32_t estimateUnderArmTemp(int32_t referenceValue, int32_t forehead)
{
    // The SDK takes the reference by pointer, so it gets a local copy that lives until the call
    // returns.
    int32_t ref = referenceValue;
    // The channel goes over as 0xFFFFFFFF, outside 1..128, so no device's channel is involved.
    return estimate(uint32_t(-1), forehead, &ref);
}

CBrxDevice::CBrxDevice(BRX_HWND window) : m_window(window)
{
    // A constructor cannot hand back the result; initialized() stays 0 when no slot was free or
    // the SDK refused.
    open();
}

CBrxDevice::~CBrxDevice()
{
    close();
}

int32_t CBrxDevice::open()
{
    if (m_initialized)
        return 1;
    // A slot kept from an earlier call whose Initialize failed is tried again; the search runs
    // only when no number is held.
    if (m_channel < 1 || m_channel > kChannelCount) {
        m_channel = -1;
        // Held across both the check and NewChannel, or two threads could find the same number
        // free. Initialize runs after the lock is let go, since the slot is already claimed by
        // then.
        std::lock_guard<std::mutex> lock(channelSlotsMutex());
        for (int32_t c = 1; c <= kChannelCount; ++c) {
            if (sdk().IsChannelAvailable(uint32_t(c)) == 0) {
                sdk().NewChannel(uint32_t(c));
                m_channel = c;
                break;
            }
        }
    }
    // With all 128 slots taken m_channel is still -1, so Initialize is skipped and the result is
    // 0.
    if (m_channel >= 1 && m_channel <= kChannelCount)
        m_initialized = sdk().Initialize(sdkChannel(), m_window);
    return m_initialized;
}

void CBrxDevice::close()
{
    // Nothing is held after an earlier close or a successful reset, so the destructor can follow
    // either one.
    if (m_channel < 1)
        return;
    // Taken down in the reverse order of use: image processing, link, networking and last the
    // slot.
    if (sdk().IsProcessingImage(sdkChannel()))
        sdk().StopProcessImage(sdkChannel());
    if (sdk().IsLinked(sdkChannel()))
        unlink();
    // The SDK is asked instead of m_initialized, because abortLink frees the channel without
    // changing that field.
    if (sdk().IsInitialized(sdkChannel())) {
        sdk().Free(sdkChannel());
        m_initialized = 0;
    }
    std::lock_guard<std::mutex> lock(channelSlotsMutex());
    if (sdk().IsChannelAvailable(sdkChannel())) {
        sdk().DelChannel(sdkChannel());
        // Forgetting the number makes the next open search afresh; the old one may by then belong
        // to another device.
        m_channel = -1;
    }
}

int32_t CBrxDevice::link(const char* ipText, int32_t commandPort, int32_t imagePort, const char* user,
                         const char* password, int32_t serialNumber, const char* user2, const char* password2,
                         uint32_t timeoutMs)
{
    // inet_addr reads a malformed text as the broadcast address; such a text names no camera.
    in_addr parsed{};
    if (!ipText || inet_aton(ipText, &parsed) == 0) {
        m_linkError = BRX_ERR_ARGUMENT;
        return 0;
    }
    // s_addr is in network byte order, so a direct caller of linkAddress must pass its address in
    // that order too.
    return linkAddress(parsed.s_addr, commandPort, imagePort, user, password, serialNumber, user2, password2,
                       timeoutMs);
}

int32_t CBrxDevice::linkAddress(uint32_t address, int32_t commandPort, int32_t imagePort, const char* user,
                                const char* password, int32_t serialNumber, const char* user2,
                                const char* password2, uint32_t timeoutMs)
{
    if (!sdk().LinkCameraEx(sdkChannel(), address, uint16_t(commandPort), uint16_t(imagePort), user, password,
                            serialNumber, user2, password2, timeoutMs)) {
        // Read at once: the code is the calling thread's and the next SDK call may replace it.
        m_linkError = sdk().GetLastError();
        return 0;
    }
    // Reached only on success: a failed link leaves m_ip and both records as they were.
    m_linkError = 0;
    m_ip = address;
    // Neither read affects the result; the link counts as made whatever they return.
    sdk().GetCamInfo(sdkChannel(), &m_camInfo, int32_t(sizeof m_camInfo));
    sdk().ReadCameraRegContent(sdkChannel(), &m_regContent, 500, 0);
    return 1;
}

void CBrxDevice::stopCardRecordings()
{
    // The flag is tested first, so the SDK is called only for a recording started here. It is
    // cleared only when the SDK accepts the stop, so a refused stop is tried again at the next
    // call.
    if (sdBxsRecording && sdk().SDCardStorage(sdkChannel(), 6, 0))
        sdBxsRecording = 0;
    if (sdAviRecording && sdk().SDCardStorage(sdkChannel(), 5, 0))
        sdAviRecording = 0;
}

void CBrxDevice::unlink()
{
    // Comes before DisLinkCamera because the stop has to reach the camera while it is still
    // linked.
    stopCardRecordings();
    m_ip = 0;
    sdk().DisLinkCamera(sdkChannel());
}

void CBrxDevice::abortLink()
{
    // Touches no field, since link() may be writing them on its own thread. The slot stays
    // claimed, so no other device can take the number meanwhile.
    sdk().Free(sdkChannel());
}

int32_t CBrxDevice::reset()
{
    stopCardRecordings();
    if (!sdk().ResetCamera(sdkChannel()))
        return 0;
    // The SDK has already let the channel go, so the number is dropped here; otherwise close()
    // could free a slot that another device has taken since. When the reset fails, the channel and
    // link fields stay, but the card recordings have already been told to stop.
    m_initialized = 0;
    m_channel = -1;
    m_ip = 0;
    return 1;
}

int32_t CBrxDevice::loadDdt(OutputPara* para, const void* bytes, int32_t size, NewFrameCallBack callback,
                            uint64_t user)
{
    // A linked channel is refused before the image is handed over.
    if (sdk().IsLinked(sdkChannel()) || !sdk().LoadBufferedDDT(sdkChannel(), para, bytes, size, callback, user))
        return 0;
    sdk().GetCamInfo(sdkChannel(), &m_camInfo, int32_t(sizeof m_camInfo));
    return 1;
}

void CBrxDevice::stopProcessing()
{
    // Local recordings are ended before the processing that feeds them; the camera's card
    // recordings are left to unlink and reset.
    if (localAviRecording) {
        sdk().LocalStorageAviStop(sdkChannel());
        localAviRecording = 0;
    }
    if (localBxsRecording) {
        sdk().LocalStorageBxsStop(sdkChannel());
        localBxsRecording = 0;
    }
    sdk().StopProcessImage(sdkChannel());
}

const CamInfoEx* CBrxDevice::getCamInfoEx()
{
    sdk().GetCamInfoEx(sdkChannel(), &m_camInfoEx, int32_t(sizeof m_camInfoEx));
    // Points into this object: the next call overwrites the record, and it goes with the device.
    return &m_camInfoEx;
}

int32_t CBrxDevice::setRegContent(const RegContent& record)
{
    if (!sdk().SetCameraRegContent(sdkChannel(), &record))
        return 0;
    // Read back instead of copied from `record`, so the kept block holds what the camera reports.
    // The wait is 1500 ms against 500 at linking, and the return value speaks for the write alone.
    sdk().ReadCameraRegContent(sdkChannel(), &m_regContent, 1500, 0);
    return 1;
}

void CBrxDevice::readCamInfoEx(CamInfoEx* record) const
{
    sdk().GetCamInfoEx(sdkChannel(), record, int32_t(sizeof *record));
}

int32_t CBrxDevice::sendRegContent(const RegContent& record) const
{
    return sdk().SetCameraRegContent(sdkChannel(), &record);
}

int32_t CBrxDevice::readRegContent(RegContent* record, uint32_t timeoutMs) const
{
    return sdk().ReadCameraRegContent(sdkChannel(), record, timeoutMs, 0);
}

void CBrxDevice::autoFocus()
{
    sdk().SetPTZCmd(sdkChannel(), 18, 0);
}

int32_t CBrxDevice::isLinked() const { return sdk().IsLinked(sdkChannel()); }
uint32_t CBrxDevice::forgedAnswerCount() const { return sdk().GetForgedAnswerCount(sdkChannel()); }
int32_t CBrxDevice::isProcessingImage() const { return sdk().IsProcessingImage(sdkChannel()); }
void CBrxDevice::lockFrame() const { sdk().LockFrame(sdkChannel()); }
void CBrxDevice::unlockFrame() const { sdk().UnLockFrame(sdkChannel()); }
const uint16_t* CBrxDevice::getFilteredRaw() const { return sdk().GetFilteredRaw(sdkChannel()); }

int32_t CBrxDevice::getOutputBMPdata(const uint8_t** pixels, const void** bitmapInfo) const
{
    return sdk().GetOutputBMPdata(sdkChannel(), pixels, bitmapInfo);
}

int32_t CBrxDevice::getOutputColorBardata(const uint8_t** pixels, const void** bitmapInfo) const
{
    return sdk().GetOutputColorBardata(sdkChannel(), pixels, bitmapInfo);
}

int32_t CBrxDevice::getOutputVideoData(const uint8_t** pixels, const void** header) const
{
    return sdk().GetOutputVideoData(sdkChannel(), pixels, header);
}

int32_t CBrxDevice::getFixPara(FixPara* record) const { return sdk().GetFixPara(sdkChannel(), record); }

float CBrxDevice::setFixPara(const FixPara* record, int32_t fixMode) const
{
    return sdk().SetFixPara(sdkChannel(), record, fixMode);
}

int CBrxDevice::fixTemperature(int t, float emissivity, int x, int y)
{
    return sdk().FixTemperature(sdkChannel(), t, emissivity, x, y);
}

int CBrxDevice::getTemperatureProbe(int x, int y, int size)
{
    // Coordinates must not be negative: -1 would go over as 4294967295. The same holds for the
    // rectangle, ellipse and line calls below.
    return sdk().GetTemperatureProbe(sdkChannel(), uint32_t(x), uint32_t(y), size);
}

int CBrxDevice::getRectTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info)
{
    return sdk().GetRectTemperatureInfo(sdkChannel(), uint32_t(left), uint32_t(top), uint32_t(right),
                                        uint32_t(bottom), info);
}

int CBrxDevice::getEllipseTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info)
{
    return sdk().GetEllipseTemperatureInfo(sdkChannel(), uint32_t(left), uint32_t(top), uint32_t(right),
                                           uint32_t(bottom), info);
}

int CBrxDevice::getLineTemperatureInfo2(int x0, int y0, int x1, int y1, TemperatureInfo* info)
{
    return sdk().GetLineTemperatureInfo2(sdkChannel(), uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1),
                                         info);
}

int CBrxDevice::getRgnTemperatureInfo(const uint32_t* positions, int count, TemperatureInfo* info)
{
    return sdk().GetRgnTemperatureInfo(sdkChannel(), positions, count, info);
}

const FrameStatisticalData* CBrxDevice::getFrameStatisticalData()
{
    return sdk().GetFrameStatisticalData(sdkChannel());
}

int32_t CBrxDevice::convertIrCorr2VisCorr(int32_t x, int32_t y, float distance, int32_t* outX, int32_t* outY) const
{
    return sdk().ConvertIrCorr2VisCorr(sdkChannel(), x, y, distance, outX, outY);
}

int32_t CBrxDevice::convertVisCorr2IrCorr(int32_t x, int32_t y, float distance, int32_t* outX, int32_t* outY) const
{
    return sdk().ConvertVisCorr2IrCorr(sdkChannel(), x, y, distance, outX, outY);
}

int32_t CBrxDevice::readCameraRegContent2(RegContent2* record, uint32_t timeoutMs) const
{
    return sdk().ReadCameraRegContent2(sdkChannel(), record, timeoutMs);
}

int32_t CBrxDevice::setCameraRegContent2(const RegContent2* record) const
{
    return sdk().SetCameraRegContent2(sdkChannel(), record);
}

int32_t CBrxDevice::saveDDT2Buffer(void* buffer, int32_t capacity) const
{
    return sdk().SaveDDT2Buffer(sdkChannel(), buffer, capacity);
}

void CBrxDevice::setColorPalette(int32_t palette) const { sdk().SetColorPalette(sdkChannel(), palette); }
int32_t CBrxDevice::setIoAlarmState(int32_t state) const { return sdk().SetIoAlarmState(sdkChannel(), state); }

int32_t CBrxDevice::setReConnectCallBack(ReConnectCallBack callback, uint64_t user) const
{
    return sdk().SetReConnectCallBack(sdkChannel(), callback, user);
}

int32_t CBrxDevice::setSubsectionEnlargePara(int32_t low, int32_t high, int32_t lowGrey, int32_t highGrey) const
{
    return sdk().SetSubsectionEnlargePara(sdkChannel(), low, high, lowGrey, highGrey);
}

void CBrxDevice::setAutoEnlargePara(int32_t mode, int32_t brightness, int32_t contrast) const
{
    sdk().SetAutoEnlargePara(sdkChannel(), mode, brightness, contrast);
}

int32_t CBrxDevice::startProcessImage(const OutputPara* para, NewFrameCallBack callback, int32_t dataType,
                                      uint64_t user) const
{
    return sdk().StartProcessImage(sdkChannel(), para, callback, dataType, user);
}

int32_t CBrxDevice::startProcessPulseImage(const OutputPara* para, NewFrameCallBack callback, int32_t dataType,
                                           uint64_t user) const
{
    return sdk().StartProcessPulseImage(sdkChannel(), para, callback, dataType, user);
}

int32_t CBrxDevice::transferPulseImage() const { return sdk().TransferPulseImage(sdkChannel()); }

void CBrxDevice::refreshReference()
{
    // Starting from the default means 25000 is stored if the SDK leaves the value unwritten.
    int32_t ref = kDefaultReference;
    estimate(sdkChannel(), 0, &ref);
    // Atomic, so conversions on other threads can read the value without the frame lock.
    m_referenceValue.store(ref);
}

int CBrxDevice::estimateUnderArmTemp(int forehead)
{
    // The leading :: is needed: a plain name would find this one-argument member instead of the
    // free function.
    return ::estimateUnderArmTemp(m_referenceValue.load(), forehead);
}

int CBrxDevice::foreheadForUnderArmTemp(int t)
{
    return ::foreheadForUnderArmTemp(m_referenceValue.load(), t);
}

int32_t foreheadForUnderArmTemp(int32_t referenceValue, int32_t underArm)
{
    // Bisection, which relies on the estimate not falling as the forehead temperature rises. Each
    // round halves the 30000-wide range, so it ends after 12 estimates with a width of 7 or 8.
    int32_t lo = 20000, hi = 50000;
    do {
        const int32_t mid = (lo + hi) / 2;
        // An equal estimate moves `lo` up, so where several foreheads give the same estimate the
        // search settles at the upper end of them.
        if (estimateUnderArmTemp(referenceValue, mid) > underArm)
            hi = mid;
        else
            lo = mid;
    } while (lo + 10 < hi);
    // A target below every estimate ends at 20003 (lo 20000, hi 20007), one above them all at
    // 49996 (lo 49992, hi 50000); out-of-range input is therefore not reported as such.
    return (lo + hi) / 2;
}
