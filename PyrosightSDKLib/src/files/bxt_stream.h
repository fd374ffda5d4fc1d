// Local temperature-stream (.bxs) recorder and player of one channel.
#pragma once

namespace brx {

class CBxtStream {
 public:
  bool playing() const { return false; }
};

}  // namespace brx
