// SPDX-License-Identifier: MIT
#include "HttpClient.h"

#include "Version.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

// Why we aborted a reply ourselves; kept on the reply so that Cancel(), the deadline and
// the size cap can all end a request the same way.
const char *const kAbortReason = "tarvioAbortReason";

class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

void abortWith(QNetworkReply *reply, int reason)
{
    if (reply->isFinished())
        return;
    if (!reply->property(kAbortReason).isValid())
        reply->setProperty(kAbortReason, reason);
    reply->abort();
}

// Texts of Qt's network stack may quote a URL; the query of ours can hold the account
// digest or a provider's update key, and these texts end up in the status log.
QString withoutQueries(QString text)
{
    static const QRegularExpression query(QStringLiteral(R"((\w+://[^\s?#"']*)[?#][^\s"']*)"));
    return text.replace(query, QStringLiteral("\\1"));
}

// The reason phrase comes from the server: keep it short and printable.
QString printable(const QByteArray &raw)
{
    QString out;
    for (char c : raw.left(80)) {
        if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(c);
    }
    return out.trimmed();
}

QString seconds(int ms)
{
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

QString ownDescription(int reason, const HttpClient::Limits &limits)
{
    switch (reason) {
    case FetchError::DeadlineExceeded:
        return QStringLiteral("The server did not complete its answer within %1 seconds.")
            .arg(seconds(limits.deadlineMs));
    case FetchError::AnswerTooLarge:
        return QStringLiteral("The server's answer is larger than %1 bytes.")
            .arg(limits.maxAnswerBytes);
    case FetchError::Cancelled:
        return QStringLiteral("The request was cancelled.");
    default:
        return QStringLiteral("The request failed.");
    }
}

bool isRedirectFailure(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::TooManyRedirectsError ||
           error == QNetworkReply::InsecureRedirectError ||
           error == QNetworkReply::ProtocolUnknownError;
}

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_userAgent(defaultUserAgent())
{
    m_manager->setCookieJar(new NoCookieJar(m_manager));
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient()
{
    // Lets every FetchURL still waiting further up the stack return.
    Cancel();
}

QString HttpClient::defaultUserAgent()
{
    return QStringLiteral("Tarvio Update v") + QStringLiteral(TARVIO_VERSION_TEXT);
}

void HttpClient::setUserAgent(const QString &userAgent)
{
    m_userAgent = userAgent.isEmpty() ? defaultUserAgent() : userAgent;
}

QNetworkReply *HttpClient::send(const QString &urlText, FetchResult *failure)
{
    if (m_shutDown) {
        *failure = FetchResult::failure(FetchError::Cancelled,
                                        ownDescription(FetchError::Cancelled, m_limits));
        return nullptr;
    }
    const QUrl url(urlText);
    // A whole address with another scheme is named by its scheme, even without a host.
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (url.isValid() && !url.isRelative() && !web) {
        *failure =
            FetchResult::failure(FetchError::UnsupportedScheme,
                                 QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
        return nullptr;
    }
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        *failure = FetchResult::failure(FetchError::InvalidUrl,
                                        QStringLiteral("The address \"%1\" is not a valid URL.")
                                            .arg(withoutQueries(urlText).left(200)));
        return nullptr;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    request.setTransferTimeout(m_limits.inactivityTimeoutMs);

    QNetworkReply *reply = m_manager->get(request);
    m_running.append(reply);
    // Flow control: Qt's network thread reads no further ahead than this, so a server
    // streaming at full speed cannot keep that thread busy long after we gave up.
    reply->setReadBufferSize(qint64{64} * 1024);
    return reply;
}

void HttpClient::prefetch(const QString &urlText)
{
    FetchResult failure;
    QNetworkReply *reply = send(urlText, &failure);
    if (!reply)
        return; // FetchURL reports the address when it is asked for
    takePrefetched(QString());
    m_prefetched = reply;
    m_prefetchedUrl = urlText;
}

QNetworkReply *HttpClient::takePrefetched(const QString &urlText)
{
    QNetworkReply *reply = std::exchange(m_prefetched, nullptr);
    if (!reply)
        return nullptr;
    if (urlText == m_prefetchedUrl && m_running.contains(reply))
        return reply;
    // Not what the caller wants: nobody is left to read it.
    if (m_running.removeAll(reply) > 0) {
        abortWith(reply, FetchError::Cancelled);
        reply->deleteLater();
    }
    return nullptr;
}

FetchResult HttpClient::FetchURL(const QString &urlText)
{
    QPointer<QNetworkReply> reply(takePrefetched(urlText));
    const bool prefetched = reply;
    if (!reply) {
        FetchResult failure;
        reply = send(urlText, &failure);
        if (!reply)
            return failure;
    }
    const Limits limits = m_limits;
    QPointer<HttpClient> self(this);

    QByteArray body;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);

    auto readChunk = [&] {
        if (!reply || reply->property(kAbortReason).isValid())
            return;
        body += reply->readAll();
        if (body.size() > limits.maxAnswerBytes) {
            body.clear();
            abortWith(reply, FetchError::AnswerTooLarge);
        }
    };
    // Refuse an announced oversized answer before a byte of it is read.
    auto checkLength = [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxAnswerBytes)
            abortWith(reply, FetchError::AnswerTooLarge);
    };
    connect(reply, &QNetworkReply::readyRead, &loop, readChunk);
    connect(reply, &QNetworkReply::metaDataChanged, &loop, checkLength);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (reply)
            abortWith(reply, FetchError::DeadlineExceeded);
    });
    deadline.start(limits.deadlineMs);
    if (prefetched) {
        // What arrived before anyone listened: no signal announces it again.
        checkLength();
        readChunk();
    }

    if (reply && !reply->isFinished())
        loop.exec();
    deadline.stop();

    // After QCoreApplication::exit() a local event loop returns at once, long before the
    // answer: the program is closing, so the request is abandoned.
    if (reply && !reply->isFinished())
        abortWith(reply, FetchError::Cancelled);

    if (!self || !reply)
        return FetchResult::failure(FetchError::Cancelled,
                                    ownDescription(FetchError::Cancelled, limits));
    m_running.removeAll(reply);
    reply->deleteLater();

    const int ownReason = reply->property(kAbortReason).toInt();
    if (ownReason != 0)
        return FetchResult::failure(ownReason, ownDescription(ownReason, limits));

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError) {
        // Qt reports its transfer time-out as a cancel; ours are flagged above.
        return FetchResult::failure(FetchError::InactivityTimeout,
                                    QStringLiteral("The server sent nothing for %1 seconds.")
                                        .arg(seconds(limits.inactivityTimeoutMs)));
    }
    if (isRedirectFailure(error))
        return FetchResult::failure(FetchError::NetworkErrorBase + error,
                                    withoutQueries(reply->errorString()));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        QString description = QStringLiteral("HTTP ") + QString::number(status.toInt());
        const QString reason =
            printable(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        if (!reason.isEmpty())
            description += QLatin1Char(' ') + reason;
        return FetchResult::failure(status.toInt(), description);
    }
    if (error != QNetworkReply::NoError)
        return FetchResult::failure(FetchError::NetworkErrorBase + error,
                                    withoutQueries(reply->errorString()));

    readChunk();
    if (reply->property(kAbortReason).isValid())
        return FetchResult::failure(FetchError::AnswerTooLarge,
                                    ownDescription(FetchError::AnswerTooLarge, limits));
    // A connection closed before the announced length arrived is not always reported as
    // an error: a cut-off domain list must never pass for a whole one. (Qt unpacks a
    // compressed answer, whose length then differs from the announced one.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && body.size() < announced.toLongLong() &&
        !reply->hasRawHeader("Content-Encoding"))
        return FetchResult::failure(
            FetchError::RemoteHostClosed,
            QStringLiteral("The server closed the connection after %1 of %2 bytes.")
                .arg(body.size())
                .arg(announced.toLongLong()));
    return FetchResult::success(QString::fromUtf8(body));
}

void HttpClient::Cancel()
{
    // abort() emits finished at once, and the waiting FetchURL removes its reply then.
    const QList<QNetworkReply *> running = m_running;
    for (QNetworkReply *reply : running)
        abortWith(reply, FetchError::Cancelled);
}

void HttpClient::shutDown()
{
    m_shutDown = true;
    Cancel();
}

void HttpClient::ResetState()
{
    if (!m_running.isEmpty())
        return;
    m_manager->clearAccessCache();
    m_manager->clearConnectionCache();
}
