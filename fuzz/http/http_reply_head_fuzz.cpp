// A reply as libcurl hands it to the client: header lines one at a time (each with its line end) until the
// block ends, then the body, undone through the codings the block names. What is read must stay within what
// came: a status of three digits or none, a length that is a number or none, a file name that may be
// written, decoded bytes only as many as the sink takes, and a coding that reached its end only once it did.
#include "CloudFileName.h"
#include "HttpCoding.h"
#include "HttpHead.h"

#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    HttpHead head;
    bool completed = false;
    while (p < end && !completed) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* next = nl ? nl + 1 : end;
        const HttpHead::Line kind = head.read(p, size_t(next - p));
        completed = kind == HttpHead::Line::Complete;
        p = next;
    }
    check(head.complete() == completed);
    check(head.status() == 0 || (head.status() >= 100 && head.status() <= 999));
    check(head.contentLength() >= -1);
    if (head.redirected())
        check(head.status() >= 300 && head.status() < 400);
    const QString name = CloudFileName::fromContentDisposition(httpHeader(head.headers(), "Content-Disposition"));
    check(name.isEmpty() || CloudFileName::isAcceptable(name));
    check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1String("..")));
    if (!completed)
        return 0;

    // The body, in two pieces as a network may cut it, decoded into a sink that takes a bounded amount.
    HttpCoding coding(httpHeader(head.headers(), "Content-Encoding"));
    constexpr size_t kCap = 1 << 20;
    size_t taken = 0;
    const auto sink = [&taken](const char*, size_t n) {
        check(n > 0 && n <= HttpCoding::kPiece);
        if (taken + n > kCap) return false;
        taken += n;
        return true;
    };
    const size_t rest = size_t(end - p);
    const bool first = coding.feed(p, rest / 2, sink);
    const bool second = first && coding.feed(p + rest / 2, rest - rest / 2, sink);
    if (!coding.usable()) {
        check(!coding.unsupported().isEmpty() && (rest == 0 || !second));
        return 0;
    }
    check(taken <= kCap);
    if (!coding.active() && second)
        check(taken == rest);
    if (coding.ended())
        check(coding.unended().isEmpty());
    return 0;
}
