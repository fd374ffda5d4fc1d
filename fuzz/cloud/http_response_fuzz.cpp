// One HTTP response from the platform as its bytes arrive. The first byte picks the size of the pieces and the
// second whether the peer closes at the end. Whole or in pieces, the reader must reach the same verdict with
// the same status, headers and body, and never hold more than its bounds.
#include "HttpWire.h"

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}

constexpr qint64 kHeaderLimit = 256;
constexpr qint64 kBodyLimit = 512;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const qint64 piece = 1 + data[0] % 64;
    const bool close = (data[1] & 1) != 0;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const qint64 n = qint64(size - 2);

    HttpResponseReader whole(kHeaderLimit, kBodyLimit);
    const qint64 takenWhole = whole.feed(bytes, n);
    HttpResponseReader cut(kHeaderLimit, kBodyLimit);
    qint64 takenCut = 0;
    for (qint64 at = 0; at < n; at += piece) {
        const qint64 len = std::min(piece, n - at);
        const qint64 t = cut.feed(bytes + at, len);
        check(t >= 0 && t <= len);
        takenCut += t;
        if (t < len) break;
    }
    if (close) {
        whole.peerClosed();
        cut.peerClosed();
    }
    for (const HttpResponseReader* r : {&whole, &cut}) {
        check(r->headerBytes() <= kHeaderLimit);
        check(r->body().size() <= kBodyLimit);
        check((r->state() == HttpResponseReader::State::Failed) ==
              (r->failure() != HttpResponseReader::Failure::None));
    }
    check(whole.state() == cut.state());
    check(whole.failure() == cut.failure());
    if (whole.state() == HttpResponseReader::State::Done) {
        check(takenWhole == takenCut);
        check(whole.status() == cut.status());
        check(whole.headers() == cut.headers());
        check(whole.body() == cut.body());
    }
    return 0;
}
