/*
 * Translates a libcurl result into the WinInet error to report. One switch does the work, except
 * that a failed peer verification goes on to CertificateError, which asks the easy handle for the
 * reason and then searches the error text. Several curl codes share one WinInet code, so the
 * original cannot be recovered from the result.
 */
#include "net/NetErrors.h"

#include <cstring>

#include "ce/wininet.h"

namespace ce::net {
namespace {

// X.509 verification results of the TLS library that have their own code.
constexpr long kCertNotYetValid = 9;
constexpr long kCertExpired = 10;
constexpr long kCertRevoked = 23;
constexpr long kHostnameMismatch = 62;

DWORD CertificateError(CURL* easy, const char* errorText) {
  long verify = 0;
  // The verify result belongs to the handle's last transfer, so it has to be read before the
  // handle is reset or used again. Without a handle, or when the query fails, the text decides.
  if (easy && curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK) {
    switch (verify) {
      case kCertNotYetValid:
      case kCertExpired:
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
      case kCertRevoked:
        return ERROR_INTERNET_SEC_CERT_REVOKED;
      case kHostnameMismatch:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
      // Also taken for 0, where the chain itself passed, so the text below still has to be
      // searched for a name mismatch.
      default:
        break;
    }
  }
  // The name check runs after the chain's and reports only in words.
  if (errorText &&
      (std::strstr(errorText, "subject name") || std::strstr(errorText, "host name"))) {
    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
  }
  // Reached when neither the number nor the text gave a date, revocation or name reason; a
  // self-signed certificate or an unknown issuer ends here.
  return ERROR_INTERNET_INVALID_CA;
}

}  // namespace

DWORD ErrorFromCurl(CURLcode code, CURL* easy, const char* errorText) {
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // The connection closed before the announced length arrived, which is kept apart from the
    // socket errors below that count as a reset.
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    // libcurl reports this when a callback told it to stop, so it counts as a cancelled call and
    // not as a network failure.
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateError(easy, errorText);
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace ce::net
