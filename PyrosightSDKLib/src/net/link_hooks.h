// What the link worker hands to the processing side of a channel. The processing code registers these once;
// until it does, the link fills the camera records and leaves processing settings alone.
#pragma once
#include <atomic>
#include <cstdint>

#include "brx/brx_records.h"

namespace brx {

struct LinkProcessingHooks {
  // After CamInfo is filled: the palette index, the register block and, for described cameras, the description
  // answer (null otherwise), for the processing defaults and the palette build.
  void (*cameraRecords)(uint32_t channel, const RegContent& reg, const uint8_t* description) = nullptr;
  // The average-temperature correction read with the registration answer.
  void (*averageCorrection)(uint32_t channel, int32_t refTemp, float coeff) = nullptr;
  // The camera's fix mode and parameters, or null when the camera gave none (defaults apply then).
  void (*fixParameters)(uint32_t channel, int32_t mode, const FixPara* para, const RegContent& reg) = nullptr;
  // Last, on the thread that links: what processing asks of a linked camera before it starts (its calibration
  // record), so that the start itself, made where the caller cannot wait, need not wait for the camera.
  void (*cameraLinked)(uint32_t channel) = nullptr;
  // The camera's restart request: whether the channel processes temperature frames alone (only then is a
  // restart due), and the restart itself, run on the client's restart thread; it gives up once `running`
  // turns false.
  bool (*restartWanted)(uint32_t channel) = nullptr;
  void (*restartProcessing)(uint32_t channel, const std::atomic<bool>& running) = nullptr;
};

void setLinkProcessingHooks(const LinkProcessingHooks& hooks);
LinkProcessingHooks linkProcessingHooks();

}  // namespace brx
