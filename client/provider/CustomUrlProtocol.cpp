// SPDX-License-Identifier: MIT
#include "CustomUrlProtocol.h"

#include "IPv4Address.h"
#include "IPv6Address.h"
#include "PrintableExcerpt.h"

#include <QUrl>

namespace CustomUrlProtocol {

namespace {

using Kind = HostUpdateOutcome::Kind;

QString FirstWord(const QString &answer)
{
    return answer.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
}

} // namespace

bool SuccessRule::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    m_error.clear();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('/')) &&
        trimmed.endsWith(QLatin1Char('/'))) {
        QRegularExpression expression(trimmed.mid(1, trimmed.size() - 2));
        if (!expression.isValid()) {
            m_error = QStringLiteral("the regular expression does not compile: ") +
                      expression.errorString();
            return false;
        }
        m_expression = expression;
        m_isExpression = true;
        return true;
    }
    const QStringList words =
        trimmed.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    if (!words.isEmpty())
        m_words = words;
    m_isExpression = false;
    return true;
}

bool SuccessRule::matches(const QString &answer) const
{
    if (m_isExpression)
        return m_expression.match(answer).hasMatch();
    const QString word = FirstWord(answer);
    return !word.isEmpty() && m_words.contains(word, Qt::CaseInsensitive);
}

QString templateProblem(const QString &urlTemplate)
{
    if (!urlTemplate.contains(AddressPlaceholder) && !urlTemplate.contains(Address6Placeholder))
        return QStringLiteral("the URL holds neither {address} nor {address6}");
    const QUrl url(
        updateRequest(urlTemplate, QStringLiteral("192.0.2.1"), QStringLiteral("2001:db8::1")));
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QStringLiteral("the URL is not an http or https address");
    // As a login's password: over https, or over http to a loopback address (a test's
    // server on this machine).
    const bool loopback = ClassifyIPv4Address(url.host()) == AddressScope::Loopback ||
                          ClassifyIPv6Address(url.host()) == IPv6Scope::Loopback;
    if (takesPassword(urlTemplate) && url.scheme() != QLatin1String("https") && !loopback)
        return QStringLiteral("a URL with {password} goes over https only, never in the clear "
                              "to ") +
               url.host();
    return {};
}

QString updateRequest(const QString &urlTemplate, const QString &address, const QString &address6,
                      const QString &password)
{
    QString url = urlTemplate;
    url.replace(PasswordPlaceholder, QString::fromLatin1(QUrl::toPercentEncoding(password)));
    url.replace(Address6Placeholder, QString::fromLatin1(QUrl::toPercentEncoding(address6)));
    url.replace(AddressPlaceholder, QString::fromLatin1(QUrl::toPercentEncoding(address)));
    return url;
}

HostUpdateOutcome readAnswer(const QString &answer, int httpStatus, const SuccessRule &rule)
{
    HostUpdateOutcome outcome;
    outcome.answer =
        PrintableExcerpt(answer.trimmed().section(QLatin1Char('\n'), 0, 0).toUtf8(), 60).trimmed();
    const bool success = httpStatus >= 200 && httpStatus <= 299;
    if (success && rule.matches(answer)) {
        outcome.kind = Kind::Confirmed;
        return outcome;
    }
    const QString status = QStringLiteral("HTTP ") + QString::number(httpStatus);
    if (httpStatus == 401 || httpStatus == 403) {
        outcome.kind = Kind::Stopped;
        outcome.reason =
            QStringLiteral("the provider refused the login or token (") + status + QLatin1Char(')');
        return outcome;
    }
    outcome.kind = Kind::RetryLater;
    if (outcome.answer.isEmpty())
        outcome.reason =
            QStringLiteral("the provider's answer is empty (") + status + QLatin1Char(')');
    else
        outcome.reason = QStringLiteral("the provider's answer \"") + outcome.answer +
                         QStringLiteral("\" does not say success (") + status + QLatin1Char(')');
    return outcome;
}

} // namespace CustomUrlProtocol
