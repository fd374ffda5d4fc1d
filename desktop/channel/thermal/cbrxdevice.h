#pragma once
// One channel of the camera SDK: takes a free channel number (1..128) at construction, keeps the linked
// camera's information records and register block, forwards every SDK call the program makes with its channel
// number, and gives the channel back when destroyed. Shared by its thermal channel, the region manager (weak)
// and the region shapes, which measure through it while the frame lock is held.
//
// Also owns the forehead / inner-body temperature conversion through the SDK's estimation mode.
#include "LinkFailure.h"
#include "RoiDevice.h"
#include "brxapi.h"

#include <atomic>
#include <cstdint>

// The reason the operator is told for the SDK's last-error code of a failed link.
inline LinkFailure linkFailureOf(uint32_t sdkError)
{
    switch (sdkError) {
    case 0: return LinkFailure::None;
    case BRX_ERR_LOGIN_REFUSED: return LinkFailure::Refused;
    case BRX_ERR_LOGIN_REQUIRED: return LinkFailure::PasswordNeeded;
    case BRX_ERR_CONTESTED: return LinkFailure::Contested;
    default: return LinkFailure::Unreachable;
    }
}

class CBrxDevice : public RoiDevice {
public:
    static constexpr int32_t kChannelCount = 128;
    static constexpr int32_t kDefaultReference = 25000;

    explicit CBrxDevice(BRX_HWND window = nullptr);
    ~CBrxDevice() override;
    CBrxDevice(const CBrxDevice&) = delete;
    CBrxDevice& operator=(const CBrxDevice&) = delete;

    // Takes the first channel number the SDK has no slot for yet and starts its networking; 1 when it runs.
    int32_t open();
    void close();

    // 1 when linked. The text must be a dotted IPv4 address; anything else links nothing (0).
    int32_t link(const char* ipText, int32_t commandPort, int32_t imagePort, const char* user,
                 const char* password, int32_t serialNumber, const char* user2, const char* password2,
                 uint32_t timeoutMs);
    int32_t linkAddress(uint32_t address, int32_t commandPort, int32_t imagePort, const char* user,
                        const char* password, int32_t serialNumber, const char* user2, const char* password2,
                        uint32_t timeoutMs);
    void unlink();
    // From another thread, while link() waits for the camera: frees the SDK channel, which ends that wait
    // at once (link() then fails); the channel itself is given back as always, by close().
    void abortLink();
    // Why the last link failed: the SDK's last-error code (BRX_ERR_ARGUMENT for an address text that names
    // no camera); 0 after a link that worked.
    uint32_t linkError() const { return m_linkError; }
    // Reboots the camera; on success the SDK has released the channel.
    int32_t reset();
    // Takes a DDT image into an unlinked channel (the cloud-fed channel).
    int32_t loadDdt(OutputPara* para, const void* bytes, int32_t size, NewFrameCallBack callback, uint64_t user);

    void stopProcessing();
    const CamInfoEx* getCamInfoEx();
    int32_t setRegContent(const RegContent& record);
    // The same without touching the records kept here, for work off the thread that reads them: the kept
    // register block is replaced by keepRegContent, on that thread.
    void readCamInfoEx(CamInfoEx* record) const;
    int32_t sendRegContent(const RegContent& record) const;
    int32_t readRegContent(RegContent* record, uint32_t timeoutMs) const;
    void keepRegContent(const RegContent& record) { m_regContent = record; }
    void autoFocus();

    int32_t channel() const { return m_channel; }
    int32_t initialized() const { return m_initialized; }
    uint32_t ip() const { return m_ip; }
    const CamInfo& camInfo() const { return m_camInfo; }
    const CamInfoEx& camInfoEx() const { return m_camInfoEx; }
    const RegContent& regContent() const { return m_regContent; }

    // Forwarders: the SDK function of the same name on this channel.
    int32_t isLinked() const;
    uint32_t forgedAnswerCount() const;
    int32_t isProcessingImage() const;
    void lockFrame() const;
    void unlockFrame() const;
    const uint16_t* getFilteredRaw() const;
    int32_t getOutputBMPdata(const uint8_t** pixels, const void** bitmapInfo) const;
    int32_t getOutputColorBardata(const uint8_t** pixels, const void** bitmapInfo) const;
    // The decoded video frame: 24-bit pixels, bottom row first, and their 40-byte bitmap header.
    int32_t getOutputVideoData(const uint8_t** pixels, const void** header) const;
    int32_t getFixPara(FixPara* record) const;
    float setFixPara(const FixPara* record, int32_t fixMode) const;
    int32_t convertIrCorr2VisCorr(int32_t x, int32_t y, float distance, int32_t* outX, int32_t* outY) const;
    int32_t convertVisCorr2IrCorr(int32_t x, int32_t y, float distance, int32_t* outX, int32_t* outY) const;
    int32_t readCameraRegContent2(RegContent2* record, uint32_t timeoutMs) const;
    int32_t setCameraRegContent2(const RegContent2* record) const;
    int32_t saveDDT2Buffer(void* buffer, int32_t capacity) const;
    void setColorPalette(int32_t palette) const;
    int32_t setIoAlarmState(int32_t state) const;
    int32_t setReConnectCallBack(ReConnectCallBack callback, uint64_t user) const;
    int32_t setSubsectionEnlargePara(int32_t low, int32_t high, int32_t lowGrey, int32_t highGrey) const;
    void setAutoEnlargePara(int32_t mode, int32_t brightness, int32_t contrast) const;
    int32_t startProcessImage(const OutputPara* para, NewFrameCallBack callback, int32_t dataType,
                              uint64_t user) const;
    int32_t startProcessPulseImage(const OutputPara* para, NewFrameCallBack callback, int32_t dataType,
                                   uint64_t user) const;
    int32_t transferPulseImage() const;

    // What regions measure through (RoiDevice), under the frame lock.
    CamInfo cameraInfo() const override { return m_camInfo; }
    int getRectTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info) override;
    int getLineTemperatureInfo2(int x0, int y0, int x1, int y1, TemperatureInfo* info) override;
    int getEllipseTemperatureInfo(int left, int top, int right, int bottom, TemperatureInfo* info) override;
    int getRgnTemperatureInfo(const uint32_t* positions, int count, TemperatureInfo* info) override;
    const FrameStatisticalData* getFrameStatisticalData() override;
    int getTemperatureProbe(int x, int y, int size) override;
    int fixTemperature(int temperature, float emissivity, int x, int y) override;

    // Forehead / inner-body conversion (milli-degrees Celsius).
    void refreshReference();  // once per frame, under the frame lock
    int32_t referenceValue() const { return m_referenceValue.load(); }
    int estimateUnderArmTemp(int forehead) override;
    // The forehead temperature whose estimate meets t within 10, clamped to [20000, 50000].
    int foreheadForUnderArmTemp(int t) override;

    // Local and camera-side recordings this device started; stopped by unlink, reset and stopProcessing.
    int32_t sdAviRecording = 0;
    int32_t sdBxsRecording = 0;
    int32_t localAviRecording = 0;
    int32_t localBxsRecording = 0;

private:
    uint32_t sdkChannel() const { return uint32_t(m_channel); }
    void stopCardRecordings();

    int32_t m_initialized = 0;
    BRX_HWND m_window = nullptr;
    int32_t m_channel = -1;
    uint32_t m_ip = 0;
    uint32_t m_linkError = 0;
    CamInfo m_camInfo{};
    CamInfoEx m_camInfoEx{};
    RegContent m_regContent{};
    std::atomic<int32_t> m_referenceValue{kDefaultReference};
};

// The estimate of a forehead temperature with a given reference value, without a device, and its inverse.
int32_t estimateUnderArmTemp(int32_t referenceValue, int32_t forehead);
int32_t foreheadForUnderArmTemp(int32_t referenceValue, int32_t underArm);

// Holds a device's SDK frame lock for one scope.
class BrxFrameLock {
public:
    explicit BrxFrameLock(const CBrxDevice& device) : m_device(device) { m_device.lockFrame(); }
    ~BrxFrameLock() { m_device.unlockFrame(); }
    BrxFrameLock(const BrxFrameLock&) = delete;
    BrxFrameLock& operator=(const BrxFrameLock&) = delete;

private:
    const CBrxDevice& m_device;
};
