// SPDX-License-Identifier: MIT
#include "HttpFetch.h"

#include "HttpTransfer.h"
#include "PrintableExcerpt.h"

#include <utility>

namespace {

// Carries one GET through its redirects by running one HttpTransfer per hop and turning the last
// outcome into a FetchResult. start() arms the deadline once for the whole chain, while
// startTransfer() rearms the inactivity timer for each hop and progress() restarts it.
// onTransferFinished() either hands a Location to follow(), which starts the next hop, or settles
// the result. The ways out all go through end(), where m_finished lets the first outcome win.
QString seconds(int ms)
{
    // 30000 gives "30", 1500 gives "1.5".
    return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'f', 1);
}

QString ownDescription(int reason, const HttpClient::Limits &limits)
{
    switch (reason) {
    case FetchError::InactivityTimeout:
        return QStringLiteral("The server sent nothing for %1 seconds.")
            .arg(seconds(limits.inactivityTimeoutMs));
    case FetchError::DeadlineExceeded:
        return QStringLiteral("The server did not complete its answer within %1 seconds.")
            .arg(seconds(limits.deadlineMs));
    default:
        return HttpClient::cancelledText();
    }
}

bool isRedirect(int status)
{
    // Other 3xx codes are not followed: a 304 falls through to the status check and ends as a
    // failure.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpFetch::HttpFetch(HttpConnectionPool *pool, QUrl url, const QString &userAgent,
                     const HttpClient::Limits &limits, QObject *parent)
    : QObject(parent), m_pool(pool), m_url(std::move(url)), m_userAgent(userAgent.toUtf8()),
      m_limits(limits)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, [this] { endWith(FetchError::DeadlineExceeded); });
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this,
            [this] { endWith(FetchError::InactivityTimeout); });
}

void HttpFetch::start()
{
    m_deadline.start(m_limits.deadlineMs);
    startTransfer();
}

void HttpFetch::cancel()
{
    endWith(FetchError::Cancelled);
}

void HttpFetch::startTransfer()
{
    if (m_transfer)
        m_transfer->deleteLater(); // we may be inside its finished()
    m_transfer = new HttpTransfer(m_pool, m_url, m_userAgent, m_limits.maxAnswerBytes, this);
    // start() without an argument reuses the interval set below, so each sign of life grants the
    // full time-out again.
    connect(m_transfer, &HttpTransfer::progress, &m_inactivity, qOverload<>(&QTimer::start));
    connect(m_transfer, &HttpTransfer::finished, this, &HttpFetch::onTransferFinished);
    m_inactivity.start(m_limits.inactivityTimeoutMs);
    m_transfer->start();
}

void HttpFetch::onTransferFinished()
{
    if (m_finished)
        return;
    if (!m_transfer->succeeded()) {
        end(FetchResult::failure(m_transfer->errorNumber(), m_transfer->errorText()));
        return;
    }
    const HttpAnswerParser &answer = m_transfer->answer();
    const int status = answer.status();
    const QByteArray location = answer.header("location");
    if (isRedirect(status) && !location.isEmpty() && follow(location))
        return;
    // follow() returns false both when it has ended the fetch and when the target is unusable;
    // only the second goes on to report the redirect's own status.
    if (m_finished)
        return;
    if (status < 200 || status > 299) {
        QString description = QStringLiteral("HTTP ") + QString::number(status);
        // The reason phrase comes from the server: kept short and printable.
        const QString reason = PrintableExcerpt(answer.reason(), 80).trimmed();
        if (!reason.isEmpty())
            description += QLatin1Char(' ') + reason;
        end(FetchResult::failure(status, description));
        return;
    }
    end(FetchResult::success(QString::fromUtf8(answer.body())));
}

bool HttpFetch::follow(const QByteArray &location)
{
    // A relative Location is resolved against the current hop: "../b" on path "/x/y/a" leads to
    // "/x/b".
    const QUrl next = m_url.resolved(QUrl(QString::fromUtf8(location)));
    if (!next.isValid() || next.host().isEmpty())
        return false; // not followable: the redirect itself is the answer
    if (!HttpClient::isWebScheme(next.scheme())) {
        end(HttpClient::unknownProtocol(next.scheme()));
        return false;
    }
    if (m_url.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
        end(FetchResult::failure(FetchError::InsecureRedirect,
                                 QStringLiteral("Redirect from https to http refused")));
        return false;
    }
    // With maxRedirects 5 the fifth redirect is followed and the sixth ends the fetch.
    if (++m_redirects > m_limits.maxRedirects) {
        end(FetchResult::failure(
            FetchError::TooManyRedirects,
            QStringLiteral("Too many redirects (more than %1)").arg(m_limits.maxRedirects)));
        return false;
    }
    m_url = next;
    startTransfer();
    return true;
}

void HttpFetch::end(FetchResult result)
{
    if (m_finished)
        return;
    // Set before anything else, so an end() reached from here on changes nothing. abort() drops
    // the running transfer without emitting its finished(), and the result is stored before
    // listeners hear of it.
    m_finished = true;
    m_deadline.stop();
    m_inactivity.stop();
    if (m_transfer)
        m_transfer->abort();
    m_result = std::move(result);
    emit finished();
}

void HttpFetch::endWith(int ownReason)
{
    end(FetchResult::failure(ownReason, ownDescription(ownReason, m_limits)));
}
