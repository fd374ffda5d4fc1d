// Local AVI recorder of one channel.
#pragma once

namespace brx {

class CBmp2Avi {
 public:
  bool recording() const { return false; }
};

}  // namespace brx
