#pragma once
// The camera SDK calls the desktop program makes, as one table of function pointers that starts out pointing at
// the SDK itself. Tests replace single entries to force faults the simulated camera cannot produce, and put the
// table back when done; the program never changes it.
#include "PyrosightSDK.h"

#define PYRO_BRX_CALLS(X)                                                                                     \
    X(IsChannelAvailable) X(NewChannel) X(DelChannel) X(Initialize) X(IsInitialized) X(Free)                 \
    X(LinkCameraEx) X(DisLinkCamera) X(IsLinked) X(GetCamInfo) X(GetCamInfoEx) X(ReadCameraRegContent)       \
    X(SetCameraRegContent) X(ReadCameraRegContent2) X(SetCameraRegContent2) X(SDCardStorage) X(ResetCamera)  \
    X(LoadBufferedDDT) X(SaveDDT2Buffer) X(LocalStorageAviStop) X(LocalStorageBxsStop)                       \
    X(StartProcessImage) X(StartProcessPulseImage) X(TransferPulseImage) X(StopProcessImage)                 \
    X(IsProcessingImage) X(LockFrame) X(UnLockFrame) X(GetFilteredRaw) X(GetOutputBMPdata)                   \
    X(GetOutputVideoData)                                                                                     \
    X(GetOutputColorBardata) X(GetFrameStatisticalData) X(GetFixPara) X(SetFixPara) X(FixTemperature)        \
    X(GetTemperatureProbe) X(GetRectTemperatureInfo) X(GetEllipseTemperatureInfo)                            \
    X(GetLineTemperatureInfo2) X(GetRgnTemperatureInfo) X(ConvertIrCorr2VisCorr) X(ConvertVisCorr2IrCorr)    \
    X(SetColorPalette) X(SetIoAlarmState) X(SetPTZCmd) X(SetReConnectCallBack) X(SetSubsectionEnlargePara)   \
    X(SetAutoEnlargePara) X(EstimateUnderArmTempFromForeheadRect) X(GetLastError)    \
    X(GetForgedAnswerCount)

struct BrxApi {
#define PYRO_BRX_MEMBER(name) decltype(&BRX_##name) name = &BRX_##name;
    PYRO_BRX_CALLS(PYRO_BRX_MEMBER)
#undef PYRO_BRX_MEMBER
};

// The process-wide table.
BrxApi& brxApi();
