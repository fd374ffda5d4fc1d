#include "HttpCoding.h"

#include <QList>

#include <zlib.h>

struct HttpCoding::Layer {
    QByteArray name;
    bool gzip = false;
    bool started = false; // the zlib stream is set up
    bool ended = false;
    QByteArray head;      // deflate: the first bytes, until they tell whether the stream has its zlib wrapping
    z_stream z{};

    ~Layer()
    {
        if (started)
            inflateEnd(&z);
    }

    bool take(const char* data, size_t size, const Sink& next)
    {
        if (started)
            return run(data, size, next);
        if (gzip) {
            // A gzip member, or a zlib stream under the gzip name, as servers send both.
            if (inflateInit2(&z, 15 + 32) != Z_OK)
                return false;
            started = true;
            return run(data, size, next);
        }
        head.append(data, int(size));
        if (head.size() < 2)
            return true;
        // Many servers send "deflate" as the bare stream, without the wrapping the name promises.
        const unsigned b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
        const bool wrapped = (b0 & 0x0f) == Z_DEFLATED && ((b0 << 8) | b1) % 31 == 0;
        if (inflateInit2(&z, wrapped ? 15 : -15) != Z_OK)
            return false;
        started = true;
        const QByteArray first = std::move(head);
        head.clear();
        return run(first.constData(), size_t(first.size()), next);
    }

    bool run(const char* data, size_t size, const Sink& next)
    {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(size);
        char buffer[kPiece];
        for (;;) {
            if (ended) {
                if (z.avail_in == 0)
                    return true;
                // A gzip body may hold several members; after any other stream's end nothing belongs to it.
                if (!gzip || inflateReset(&z) != Z_OK)
                    return false;
                ended = false;
            }
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = uInt(kPiece);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const size_t made = kPiece - z.avail_out;
            if (made > 0 && !next(buffer, made))
                return false;
            if (rc == Z_STREAM_END) {
                ended = true;
                continue;
            }
            if (rc == Z_BUF_ERROR)
                return z.avail_in == 0; // all taken: the stream goes on in the next bytes
            if (rc != Z_OK)
                return false;
            if (z.avail_in == 0 && z.avail_out > 0)
                return true;
        }
    }
};

HttpCoding::HttpCoding(const QByteArray& contentEncoding)
{
    if (contentEncoding.isNull())
        return;
    for (const QByteArray& part : contentEncoding.split(',')) {
        const QByteArray name = part.trimmed().toLower();
        if (name.isEmpty() || name == "identity")
            continue;
        if (name != "gzip" && name != "x-gzip" && name != "deflate") {
            m_unsupported = name;
            break;
        }
        if (m_layers.size() == size_t(kMaxStacked)) {
            m_unsupported = "more than " + QByteArray::number(kMaxStacked) + " codings";
            break;
        }
        auto layer = std::make_unique<Layer>();
        layer->name = name;
        layer->gzip = name != "deflate";
        // Listed in the order they were applied: the last is undone first.
        m_layers.insert(m_layers.begin(), std::move(layer));
    }
    if (!m_unsupported.isEmpty())
        m_layers.clear();
}

HttpCoding::~HttpCoding() = default;

bool HttpCoding::feed(const char* data, size_t size, const Sink& out)
{
    if (size == 0)
        return true;
    m_fed = true;
    if (!usable())
        return false;
    return pass(0, data, size, out);
}

bool HttpCoding::pass(size_t layer, const char* data, size_t size, const Sink& out)
{
    // Every piece any layer makes passes here: the clock is read once per piece of work.
    if (Clock::now() > m_deadline) {
        m_overdue = true;
        return false;
    }
    if (layer == m_layers.size())
        return out(data, size);
    return m_layers[layer]->take(data, size, [&](const char* d, size_t n) { return pass(layer + 1, d, n, out); });
}

bool HttpCoding::ended() const
{
    return unended().isEmpty();
}

QByteArray HttpCoding::unended() const
{
    if (!m_fed)
        return QByteArray();
    for (const auto& layer : m_layers) {
        if (!layer->ended)
            return layer->name;
    }
    return QByteArray();
}
