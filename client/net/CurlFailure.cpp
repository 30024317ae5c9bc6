// SPDX-License-Identifier: MIT
#include "CurlFailure.h"

#include "HttpClient.h"

#include <QRegularExpression>

#include <cerrno>

namespace {

// Translates a failed curl transfer into a FetchResult with a stable number and a readable text.
// FetchFailureOf() first settles on curl's wording with the queries removed, then picks the number
// by curl code, and for some codes also by the socket error, the proxy's status or the last
// scheme. A code without a row, or a case that breaks out of the switch, ends as
// UnknownNetworkError with curl's wording.
QString seconds(int ms)
{
    // Whole seconds are shown without decimals, others with one: 10000 gives "10", 2500 gives
    // "2.5".
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

// The number used here, 20002, is one that FetchResult::isTransient() accepts, so choosing this
// helper for a curl code also marks the failure as worth another attempt.
FetchResult closed(const QString &text)
{
    return FetchResult::failure(FetchError::RemoteHostClosed, text);
}

FetchResult tlsFailure(const QString &curlText)
{
    return FetchResult::failure(FetchError::TlsFailure,
                                QStringLiteral("SSL handshake failed: ") + curlText);
}

} // namespace

QString WithoutQueries(QString text)
{
    // Group 1 keeps the address up to the first ? or #, and the rest up to the next space or quote
    // is dropped: a path /u?k=1#x becomes /u. Stopping at quotes keeps the closing quote of a
    // quoted address. Text without a scheme and :// is left as it is.
    static const QRegularExpression query(QStringLiteral(R"((\w+://[^\s?#"']*)[?#][^\s"']*)"));
    return text.replace(query, QStringLiteral("\\1"));
}

QString AnswerTooLargeText(qint64 maxAnswerBytes)
{
    return QStringLiteral("The server's answer is larger than %1 bytes.").arg(maxAnswerBytes);
}

QString InsecureRedirectText()
{
    return QStringLiteral("Redirect from https to http refused");
}

FetchResult FetchFailureOf(const CurlFailure &f)
{
    // An empty curlText is replaced by curl's general text for the code. The queries are removed
    // here, once, so the cases below can append curlText as it is.
    const QString curlText = WithoutQueries(
        f.curlText.isEmpty() ? QString::fromUtf8(curl_easy_strerror(f.code)) : f.curlText);
    switch (f.code) {
    // The last scheme tells the two causes apart: if it is a web scheme, the address was
    // acceptable and the answer is at fault.
    case CURLE_UNSUPPORTED_PROTOCOL:
        // A redirect to another scheme, or an answer in no version of HTTP that we speak
        // (an HTTP/0.9 one, binary garbage).
        if (!HttpClient::isWebScheme(f.lastScheme))
            return HttpClient::unknownProtocol(f.lastScheme);
        return closed(QStringLiteral("The server's answer is not HTTP."));
    case CURLE_URL_MALFORMAT:
        return FetchResult::failure(FetchError::InvalidUrl,
                                    QStringLiteral("The address is not a valid URL."));
    case CURLE_COULDNT_RESOLVE_HOST:
        return FetchResult::failure(FetchError::HostNotFound,
                                    QStringLiteral("Host %1 not found").arg(f.host));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FetchResult::failure(FetchError::ProxyNotFound,
                                    QStringLiteral("Proxy not found: ") + curlText);
    case CURLE_COULDNT_CONNECT:
        // Only a refusal gets its own number, 20001. Other connection errors, such as an
        // unreachable network, leave the switch and become 20099 with curl's text.
        if (f.osError == ECONNREFUSED)
            return FetchResult::failure(FetchError::ConnectionRefused,
                                        QStringLiteral("Connection refused"));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // The only curl time-out we set: look-up, connection and TLS handshake together.
        return FetchResult::failure(FetchError::ConnectTimeout,
                                    QStringLiteral("No connection to the server within %1 seconds.")
                                        .arg(seconds(f.connectTimeoutMs)));
    case CURLE_GOT_NOTHING:
        return closed(QStringLiteral("The server closed the connection without answering."));
    case CURLE_PARTIAL_FILE:
        return closed(
            QStringLiteral("The server closed the connection before its answer was complete."));
    case CURLE_WEIRD_SERVER_REPLY:
        return closed(QStringLiteral("The server's answer is not valid HTTP: ") + curlText);
    case CURLE_RECV_ERROR:
        // A proxy that answered the tunnel request with, say, 407 refused it, which gives 20101.
        // With 0 (no proxy answer) or 200 (tunnel open) the error belongs to the connection itself
        // and is treated like a send error, 20002.
        if (f.proxyStatus >= 300)
            return FetchResult::failure(FetchError::ProxyRefused,
                                        QStringLiteral("The proxy refused the connection: ") +
                                            curlText);
        [[fallthrough]];
    case CURLE_SEND_ERROR:
        return closed(QStringLiteral("The connection to the server failed: ") + curlText);
    case CURLE_OUT_OF_MEMORY:
        // What curl reports for a header line past its limit of 100 KB.
        return closed(QStringLiteral("The server's answer could not be read: ") + curlText);
    case CURLE_BAD_CONTENT_ENCODING:
        return closed(QStringLiteral("The server's compressed answer is damaged: ") + curlText);
    case CURLE_PROXY:
        return FetchResult::failure(FetchError::ProxyRefused,
                                    QStringLiteral("The proxy refused the connection: ") +
                                        curlText);
    // Handshake, certificate and TLS set-up errors share the number 20006; only curl's text after
    // the common prefix tells them apart.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return tlsFailure(curlText);
    case CURLE_TOO_MANY_REDIRECTS:
        return FetchResult::failure(
            FetchError::TooManyRedirects,
            QStringLiteral("Too many redirects (more than %1)").arg(f.maxRedirects));
    case CURLE_FILESIZE_EXCEEDED:
        return FetchResult::failure(FetchError::AnswerTooLarge,
                                    AnswerTooLargeText(f.maxAnswerBytes));
    default:
        break;
    }
    // 20099 is not among the transient numbers, so a curl code without a row of its own is not
    // marked for an immediate second attempt.
    return FetchResult::failure(FetchError::UnknownNetworkError, curlText);
}
