#pragma once
// The error codes of the HTTP client's replies: the QNetworkReply::NetworkError values that Qt's client gives
// for the same outcome, which the client's users have always read.
namespace HttpErrors {

// The code for a response of this status: 0 for 1xx and 2xx; a redirect (3xx) is a failure, as the client
// follows none.
int forStatus(int status);
// The code for how libcurl ended an exchange (a CURLcode); `proxyStatus` is the proxy's answer to CONNECT
// (0: none).
int forCurl(int code, long proxyStatus);
// What a code means, in a few English words for the log ("the host name could not be looked up").
const char* describe(int code);

} // namespace HttpErrors
