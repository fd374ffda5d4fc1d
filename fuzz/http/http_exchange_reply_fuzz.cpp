// A reply as an exchange's libcurl callbacks hand it over, through the exchange's own reply handling: header
// lines (interim responses too) until the block ends, then body pieces mixed with trailer lines, then the end
// of a transfer curl reports complete, on a connection that may or may not vouch for a body that runs to the
// close. The request's bounds come from the input: a kept or a dropped body, its cap, a budget that another
// reply already holds part of, a decoding deadline that has passed or not.
//
// What must hold: every callback that ends the exchange leaves a reason for it; nothing past the header limit
// or the cap is taken; the budget holds no more than its bound unless the reply was refused for it, and gets
// back all the reply held; a reply told as the server's answer had its block complete, no redirect, its
// coding ended, a close that vouched for a body running to it, the block's headers and not the trailers, and
// the body its pieces decode to whichever way they were cut.
#include "HttpCoding.h"
#include "HttpHead.h"
#include "HttpReplyReader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}

const qint64 kCaps[] = {0, 1, 16, 1000, 4096, 65536, 1 << 20, 1 << 20};
const qint64 kBudgets[] = {0, 100, 1000, 20000, 70000, 1 << 20, 3 << 20, 1ll << 40};

// A line as curl hands it: to its line end, or to the end of the input.
size_t lineAt(const char* p, const char* end)
{
    const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    return size_t((nl ? nl + 1 : end) - p);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    HttpRequest request;
    request.keepBody = flags & 1;
    const bool closeUnvouched = flags & 2;
    const bool budgeted = flags & 4;
    const bool late = flags & 8; // the total time was spent before the body came
    const qint64 elapsedMs = late ? request.totalMs + 1000 : 0;
    request.bodyLimit = kCaps[flags >> 5];
    std::atomic<qint64> budget{kBudgets[data[1] & 7]};
    const qint64 othersHold = (data[1] >> 3) * 997; // another reply in progress
    std::atomic<qint64> held{othersHold};
    if (budgeted) {
        request.budget = &budget;
        request.budgetHeld = &held;
    }
    const QByteArray logName("fuzz");

    const char* p = reinterpret_cast<const char*>(data) + 2;
    const char* end = reinterpret_cast<const char*>(data) + size;
    {
        HttpReplyReader reader(request, logName);
        HttpReply stop;
        qint64 headerBytes = 0;
        HttpHeaders blockHeaders; // as the block ended
        QByteArray bodyBytes;     // as they came, before decoding
        bool going = true, complete = false, toTheClose = false, coded = false;
        // Within the bound once the reply holds any of it, or the reply was refused for it.
        const auto budgetKept = [&] {
            return !budgeted || held.load() == othersHold || held.load() <= budget.load() ||
                   (reader.stopped(stop) && stop.error != 0);
        };

        bool blockEnded = false; // read to its end, whether the end was taken or refused
        while (going && !complete && p < end) {
            const size_t n = lineAt(p, end);
            HttpHead::Line kind = HttpHead::Line::Header; // a line refused before it was read
            going = reader.header(p, n, &kind);
            headerBytes += qint64(n);
            p += n;
            blockEnded = kind == HttpHead::Line::Complete;
            complete = going && blockEnded;
            check(budgetKept());
        }
        check(reader.headComplete() == blockEnded);
        if (complete) {
            // The same lines again into a head of the check's own, for what the block said as it ended.
            HttpHead head;
            const char* q = reinterpret_cast<const char*>(data) + 2;
            while (q < p) {
                const size_t n = lineAt(q, p);
                head.read(q, n);
                q += n;
            }
            blockHeaders = head.headers();
            toTheClose = head.runsToTheClose();
            coded = HttpCoding(httpHeader(blockHeaders, "Content-Encoding")).active();
        }
        // Body pieces (a tag below 0xF0 gives the length) and trailer lines (tag 0xF0 and above) as curl
        // hands them after the block.
        while (going && complete && p < end) {
            const uint8_t tag = uint8_t(*p++);
            if (tag >= 0xF0) {
                const size_t n = p < end ? lineAt(p, end) : 0;
                if (n == 0)
                    break;
                HttpHead::Line kind;
                going = reader.header(p, n, &kind);
                check(!going || kind == HttpHead::Line::Trailer);
                headerBytes += qint64(n);
                p += n;
            } else {
                const size_t n = std::min(size_t(end - p), size_t(tag) * 37 + 1);
                going = reader.body(p, n, elapsedMs);
                // Past its deadline, not a byte more is decoded.
                if (late && coded && n > 0)
                    check(!going);
                bodyBytes.append(p, int(n));
                p += n;
            }
            check(budgetKept());
        }
        check(reader.headerBytes() <= HttpReplyReader::kHeaderLimit);
        if (going)
            check(headerBytes <= HttpReplyReader::kHeaderLimit);

        HttpReply reply;
        const bool stopped = reader.stopped(reply);
        // A callback that ends the exchange always says why, or curl's write error would be all it told.
        check(going || (stopped && reply.error != 0));
        if (!stopped) {
            const bool answer = reader.finish(reply, closeUnvouched);
            if (!answer) {
                check(reply.error != 0 && reply.body.isEmpty() && reply.headers.isEmpty());
            } else {
                check(complete && !(reply.status >= 300 && reply.status < 400));
                // A body that runs to the close, on a close that vouches for nothing, is no answer.
                check(!(toTheClose && closeUnvouched));
                check(reply.headers == blockHeaders);
                // The whole body at once decodes within the cap, kept or dropped, to what its pieces did.
                HttpCoding coding(httpHeader(blockHeaders, "Content-Encoding"));
                check(coding.usable());
                QByteArray whole;
                const bool fed = coding.feed(bodyBytes.constData(), size_t(bodyBytes.size()),
                                             [&](const char* d, size_t m) {
                                                 whole.append(d, int(m));
                                                 return whole.size() <= request.bodyLimit;
                                             });
                check(fed && !(coding.active() && !coding.ended()));
                check(request.keepBody ? whole == reply.body : reply.body.isEmpty());
            }
        }
        check(budgetKept());
    }
    // Every byte the reply held went back, after its end as at a destruction.
    check(held.load() == othersHold);
    return 0;
}
