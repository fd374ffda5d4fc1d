#pragma once
// HttpCoding: undoes the content codings a reply's Content-Encoding names (gzip or x-gzip, deflate with or
// without its zlib wrapping, identity; a few stacked), with zlib, and knows whether each coding reached its
// end. A compressed stream says where it ends: one that stops short of that end was cut inside it, whatever
// the reply's length said.
#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class HttpCoding {
public:
    static constexpr int kMaxStacked = 4;
    // Decoded bytes are handed on at most this many at a time: a small body that decodes to a huge one is
    // refused by its reader's bounds before it is held.
    static constexpr size_t kPiece = 16 * 1024;
    // Takes `bytes` decoded bytes; false refuses them, which ends the decoding.
    using Sink = std::function<bool(const char* data, size_t bytes)>;

    // From the header's value (null: no coding).
    explicit HttpCoding(const QByteArray& contentEncoding);
    ~HttpCoding();
    HttpCoding(const HttpCoding&) = delete;
    HttpCoding& operator=(const HttpCoding&) = delete;

    // There is a coding to undo.
    bool active() const { return !m_layers.empty(); }
    // False when the header names a coding not undone here, or more than kMaxStacked: unsupported() says
    // which.
    bool usable() const { return m_unsupported.isEmpty(); }
    QByteArray unsupported() const { return m_unsupported; }

    using Clock = std::chrono::steady_clock;
    // Decoding past this time stops, failing, and overdue() tells it: a few bytes may decode for minutes (to
    // a huge body, or to nothing at all in an inner coding), where no timer of the caller's can act.
    void setDeadline(Clock::time_point at) { m_deadline = at; }
    bool overdue() const { return m_overdue; }

    // Undoes `size` more bytes of the body; false when they do not follow the coding, `out` refused or the
    // deadline passed.
    bool feed(const char* data, size_t size, const Sink& out);
    // Every coding reached its end (a body of no bytes at all counts as whole).
    bool ended() const;
    // The coding that did not reach its end, for the log ("gzip"), or empty.
    QByteArray unended() const;

private:
    struct Layer;
    bool pass(size_t layer, const char* data, size_t size, const Sink& out);

    std::vector<std::unique_ptr<Layer>> m_layers; // in the order they are undone: the last one applied first
    QByteArray m_unsupported;
    bool m_fed = false;
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_overdue = false;
};
