// What a link in progress hears, in any order and at any time: yeses (with their stream words) and noes by
// datagram and on the TCP command connection, the question whom the camera names, and the answers to it naming
// this host or another, each with the time the kernel took it in. They are noted as the dispatcher notes them and
// judged after every one, and the verdict holds to the link's rules: a connection's no refuses a link over it and
// nothing else does over TCP; a link stands only on a yes, and never on yeses by datagram whose words differ; a
// yes taken in after the camera named this host is no answer; a camera's own yes on the connection links.
//
// Byte 0: bit 0 the link runs over TCP, bit 1 the camera answers enumeration. Then events of one byte (the kind in
// the low 3 bits, its time step in the high 5) and the bytes the kind takes.
#include <cstdint>
#include <cstdlib>

#include "../fuzz_reader.h"
#include "net/link_answers.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
constexpr uint32_t kOwn = 0x0100007Fu;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  if (in.done()) return 0;
  const uint8_t setup = in.byte();
  const bool overTcp = setup & 1, confirmable = setup & 2;
  brx::LinkAnswers a;
  a.requestSentNs = 1000;
  int64_t now = 1000;
  uint32_t tick = 0;
  bool firstWordsSet = false;
  brx::StreamWords firstWords;
  while (!in.done()) {
    const uint8_t event = in.byte();
    // Time may stand still or run back a little: the kernel's stamps and the reading order are not one order.
    now += int64_t(event >> 3) - 4;
    tick += event >> 3;
    const brx::LinkAnswers before = a;
    switch (event & 7) {
      case 0:
      case 1: {  // a yes: by datagram or on the connection
        const bool onTcp = (event & 7) == 1;
        brx::StreamWords w{uint32_t(in.byte() & 1), uint32_t(in.byte())};
        if (!onTcp && now < a.requestSentNs) break;  // older than the request: the dispatcher drops it
        const bool taken = a.noteYes(onTcp, w, now);
        if (!onTcp && a.namingUs > 0 && now > a.firstNamingUsNs) check(!taken);
        if (!taken) {
          check(a.yesByDatagram == before.yesByDatagram && a.datagramWordsDiffer == before.datagramWordsDiffer);
        } else if (!onTcp && !firstWordsSet) {
          firstWords = w;
          firstWordsSet = true;
        }
        break;
      }
      case 2: a.noByDatagram = true; break;
      case 3: a.noOnTcp = true; break;
      case 4: {  // an answer to the question
        const uint32_t controller = in.byte() & 1 ? kOwn : 0;
        const bool taken = a.noteNaming(controller, now, tick);
        check(taken == (a.asked && now >= a.askedNs));
        check(a.namingUs + a.namingOthers == before.namingUs + before.namingOthers + (taken ? 1u : 0u));
        break;
      }
      case 5:  // the question, once
        if (!a.asked) {
          a.asked = true;
          a.askedOverTcp = overTcp;
          a.ownIp = kOwn;
          a.askedNs = now;
        }
        break;
      default: break;
    }
    const uint8_t when = in.byte();
    const brx::LinkVerdict v = brx::judgeLinkAnswers(a, overTcp, confirmable, when & 1, when & 2);
    if (overTcp && a.noOnTcp) check(v == brx::LinkVerdict::kRefused);
    if (v == brx::LinkVerdict::kRefused && overTcp) check(a.noOnTcp);
    if (a.yesOnTcp && !(overTcp && a.noOnTcp)) check(v == brx::LinkVerdict::kLinked);
    if (v == brx::LinkVerdict::kLinked) {
      check(a.yesOnTcp || a.yesByDatagram);
      if (!a.yesOnTcp) {
        check(!a.datagramWordsDiffer);
        check(firstWordsSet && a.linkedWords() == firstWords);
      }
    }
    if (v == brx::LinkVerdict::kConfirm) check(a.yesByDatagram && !a.asked);
  }
  return 0;
}
