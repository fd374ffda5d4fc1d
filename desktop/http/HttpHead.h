#pragma once
// HttpHead: a reply's header block as libcurl hands it over, one line at a time with its line end: the status
// line of every response (interim ones too), its header lines (an obsolete folded line joins the one before
// it), the blank line that ends the block, and after a chunked body its trailers. It keeps the final
// response's status and headers and reads from them what an exchange needs. It holds no bound of its own:
// its caller counts the lines' bytes before it hands them over.
#include "HttpMessage.h"

#include <cstddef>

class HttpHead {
public:
    enum class Line {
        Status,   // a status line (of an interim response or of the reply)
        Header,   // a header line, folded or not, or a line that is none and is ignored
        Interim,  // the end of an interim (1xx) response's block
        Complete, // the end of the final response's block
        Trailer,  // a line after the final block (a chunked body's trailer)
    };

    Line read(const char* data, size_t size);

    bool complete() const { return m_complete; }
    // 0 before a status line, or for one without a number of three digits from 100 to 999.
    int status() const { return m_status; }
    const HttpHeaders& headers() const { return m_headers; }
    HttpHeaders takeHeaders() { return std::move(m_headers); }

    // The body has neither a length nor chunks: it runs to the close (a response that has no body aside).
    bool runsToTheClose() const;
    // The length announced (a list of equal lengths counts as one), or -1: none, or not one number.
    qint64 contentLength() const;
    // A redirect (3xx): the reply is not what was asked for, whatever its body holds.
    bool redirected() const { return m_status >= 300 && m_status < 400; }
    QByteArray location() const { return httpHeader(m_headers, "Location"); }

private:
    int m_status = 0;
    HttpHeaders m_headers;
    bool m_complete = false;
};
