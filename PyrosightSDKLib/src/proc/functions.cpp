#include "proc/functions.h"

namespace brx {

FixPara defaultFixPara() {
  FixPara p{};
  p.distance = 10.0f;
  p.emissivity = 1.0f;
  p.ambientTemp = 20.0f;
  p.humidity = 0.4f;
  p.visibility = 20.0f;
  p.atmosphericTransmittance = 0.998619f;
  p.windowTransmittance = 1.0f;
  return p;
}

CFunctions::CFunctions() : fixPara_(defaultFixPara()) {}

void CFunctions::fillCamInfoEx(CamInfoEx& out) const {
  out.emissivity = fixPara_.emissivity;
  out.ambientTemp = fixPara_.ambientTemp;
  out.atmosphericTransmittance = fixPara_.atmosphericTransmittance;
  out.windowTransmittance = fixPara_.windowTransmittance;
  out.distance = fixPara_.distance;
}

}  // namespace brx
