/*
 * Turns the two ways an exchange can end, an HTTP status or a curl result, into one set of
 * QNetworkReply error numbers, and those numbers into text for the log. Several causes share one
 * number, so its text has to fit all of them. The functions keep no state, and the texts are
 * string literals that no caller frees.
 */
#include "HttpErrors.h"

#include <QNetworkReply>
#include <curl/curl.h>

namespace HttpErrors {

int forStatus(int status)
{
    switch (status) {
    case 400:
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        // 500, 501 and 503 have their own cases, so this takes the other codes above 500, with no
        // upper limit: 502 and 999 both give UnknownServerError. It has to come before the test
        // for 400, which 502 would pass too; 422 fails here and becomes UnknownContentError there.
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        // Redirects are not followed: what Qt's client says when it may follow none.
        return status >= 300 && status < 400 ? QNetworkReply::TooManyRedirectsError : QNetworkReply::NoError;
    }
}

int forCurl(int code, long proxyStatus)
{
    // Success is settled first, so a proxyStatus left from setting up the tunnel cannot turn it
    // into an error.
    if (code == CURLE_OK)
        return QNetworkReply::NoError;
    // The proxy's answer outranks curl's code, which tells less about the cause: CURLE_RECV_ERROR
    // with a proxyStatus of 502 gives UnknownProxyError, not RemoteHostClosedError. 407 is tested
    // first because it would also pass the test for 300.
    if (proxyStatus == 407)
        return QNetworkReply::ProxyAuthenticationRequiredError;
    if (proxyStatus >= 300)
        return QNetworkReply::UnknownProxyError;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return QNetworkReply::ProtocolUnknownError;
    case CURLE_COULDNT_RESOLVE_PROXY: return QNetworkReply::ProxyNotFoundError;
    case CURLE_COULDNT_RESOLVE_HOST: return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_CONNECT: return QNetworkReply::ConnectionRefusedError;
    // curl reports CURLE_WRITE_ERROR when a callback takes fewer bytes than it was handed, so an
    // exchange that refuses data itself ends up here beside the time-outs and the size limit.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED: return QNetworkReply::OperationCanceledError;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return QNetworkReply::RemoteHostClosedError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP_RETURNED_ERROR: return QNetworkReply::ProtocolFailure;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return QNetworkReply::SslHandshakeFailedError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

const char* describe(int code)
{
    switch (code) {
    case QNetworkReply::NoError: return "no error";
    case QNetworkReply::ConnectionRefusedError: return "the connection was refused";
    case QNetworkReply::RemoteHostClosedError: return "the server closed the connection before its reply was whole";
    case QNetworkReply::HostNotFoundError: return "the host name could not be looked up";
    // forCurl gives OperationCanceledError for time-outs and oversized bodies alike, so the text
    // names both.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return "no whole reply in time, or a reply larger than allowed";
    case QNetworkReply::SslHandshakeFailedError: return "the secure connection could not be set up";
    case QNetworkReply::TooManyRedirectsError: return "the server redirected the request, which is not followed";
    case QNetworkReply::ProxyNotFoundError: return "the proxy's name could not be looked up";
    case QNetworkReply::ProxyAuthenticationRequiredError: return "the proxy asks for a login";
    case QNetworkReply::UnknownProxyError: return "the proxy refused the connection";
    case QNetworkReply::ContentAccessDenied: return "the server denied access (403)";
    case QNetworkReply::ContentNotFoundError: return "the server has no such page (404)";
    case QNetworkReply::AuthenticationRequiredError: return "the server asks for a login (401)";
    case QNetworkReply::ProtocolUnknownError: return "not an http(s) address";
    case QNetworkReply::ProtocolFailure: return "the reply did not follow HTTP";
    case QNetworkReply::InternalServerError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError: return "the server failed (5xx)";
    default:
        // Catches content errors without a text of their own by Qt's numbering, in which they run
        // from 201 to below 301: status 409 gives ContentConflictError, 206, and is worded here.
        if (code >= QNetworkReply::ContentAccessDenied && code < QNetworkReply::ProtocolUnknownError)
            return "the server refused the request (4xx)";
        return "a network error";
    }
}

} // namespace HttpErrors
