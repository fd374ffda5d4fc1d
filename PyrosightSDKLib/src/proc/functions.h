// Per-channel processing object: temperatures, image output and measurements, all under one recursive lock
// (the second lock of BRX_LockFrame).
#pragma once
#include "brx/brx_records.h"
#include "platform/sync.h"

namespace brx {

// Fix parameters a channel starts with, and falls back to when a camera does not answer their query.
FixPara defaultFixPara();

class CFunctions {
 public:
  CFunctions();
  RecursiveLock& lock() { return lock_; }

  // Writes the processing-side fields of CamInfoEx (calibration, fix parameters, contrast settings).
  void fillCamInfoEx(CamInfoEx& out) const;

  const FixPara& fixPara() const { return fixPara_; }

 private:
  mutable RecursiveLock lock_;
  FixPara fixPara_;
};

}  // namespace brx
