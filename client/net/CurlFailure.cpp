// SPDX-License-Identifier: MIT
#include "CurlFailure.h"

#include "HttpClient.h"

#include <QRegularExpression>

#include <cerrno>

namespace {

QString seconds(int ms)
{
    // Whole seconds are written without decimals, others with one: 10000 gives "10", 2500 gives
    // "2.5".
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

FetchResult closed(const QString &text)
{
    return FetchResult::failure(FetchError::RemoteHostClosed, text);
}

FetchResult tlsFailure(const QString &curlText)
{
    return FetchResult::failure(FetchError::TlsFailure,
                                QStringLiteral("SSL handshake failed: ") + curlText);
}

// Where the address that begins at the scheme ends: at the quote that opened it, or at the
// first blank when it stands unquoted.
qsizetype AddressEnd(const QString &text, qsizetype schemeAt, qsizetype from)
{
    // A scheme at the very start of the text has nothing before it; the null character then
    // matches neither quote and the address counts as unquoted.
    const QChar before = schemeAt > 0 ? text.at(schemeAt - 1) : QChar();
    if (before == QLatin1Char('\'') || before == QLatin1Char('"')) {
        const qsizetype quote = text.indexOf(before, from);
        // Without a closing quote the address runs to the end of the text, so a password with
        // blanks in it is still covered.
        return quote < 0 ? text.size() : quote;
    }
    qsizetype end = from;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return end;
}

// Everything from the scheme's "//" to the address's last '@': curl quotes an address it
// could not parse as it stands, with an '@', '/', '#' or blank in the password.
QString WithoutUserInfo(QString text)
{
    static const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch match = scheme.match(text, from);
        if (!match.hasMatch())
            return text;
        const qsizetype authority = match.capturedEnd();
        const qsizetype end = AddressEnd(text, match.capturedStart(), authority);
        const qsizetype at = end > authority ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        if (at >= authority)
            text.remove(authority, at + 1 - authority);
        // The "//" stays in place, so the next search starts behind it: this scheme is not matched
        // again, the loop comes to an end, and later addresses in the same text are handled too.
        from = authority;
    }
}

// The user-info ("user:password@") of each proxy variable that carries one.
QStringList ProxyUserInfos()
{
    QStringList infos;
    // curl itself does not read HTTP_PROXY in capitals, only the lower-case name.
    for (const char *name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name);
        const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
        if (at < 0)
            continue;
        const qsizetype scheme = value.indexOf(QStringLiteral("://"));
        const qsizetype start = scheme >= 0 && scheme < at ? scheme + 3 : 0;
        infos << value.mid(start, at + 1 - start);
    }
    return infos;
}

} // namespace

QString WithoutUrlSecrets(QString text)
{
    // These are removed as plain strings, because the patterns below find user-info only behind a
    // scheme and "://".
    for (const QString &info : ProxyUserInfos())
        text.remove(info);
    static const QRegularExpression query(QStringLiteral(R"((\w+://[^\s?#"']*)[?#][^\s"']*)"));
    return WithoutUserInfo(text).replace(query, QStringLiteral("\\1"));
}

QString AnswerTooLargeText(qint64 maxAnswerBytes)
{
    return QStringLiteral("The server's answer is larger than %1 bytes.").arg(maxAnswerBytes);
}

QString InsecureRedirectText()
{
    return QStringLiteral("Redirect from https to http refused");
}

// Chooses the error kind by curl's code, and for some codes also by the socket error, the proxy's
// status or the last scheme. Cases that add curl's own words use the cleaned copy made first, not
// f.curlText.
FetchResult FetchFailureOf(const CurlFailure &f)
{
    // An empty description is replaced by curl's general text for the code, so the messages built
    // from it still say something.
    const QString curlText = WithoutUrlSecrets(
        f.curlText.isEmpty() ? QString::fromUtf8(curl_easy_strerror(f.code)) : f.curlText);
    switch (f.code) {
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
        // Other socket errors, such as an unreachable network, leave the switch and are reported
        // as an unknown network error with curl's text.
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
        // A proxy that turns down the tunnel, for example with 407, can surface as a receive
        // error; its status tells this apart from a broken connection. With no tunnel request the
        // status is 0 and the case falls through.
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
        // All these codes give one error kind; only curl's text tells a bad certificate from a
        // failed handshake.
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
    // Reached by codes without a row of their own and by a failed connection that was not refused.
    return FetchResult::failure(FetchError::UnknownNetworkError, curlText);
}
