// SPDX-License-Identifier: MIT
#include "Dyndns2Protocol.h"

#include "PrintableExcerpt.h"

#include <QUrl>

namespace Dyndns2Protocol {

namespace {

using Kind = HostUpdateOutcome::Kind;

struct Code
{
    QLatin1String word;
    Kind kind;
    const char *meaning;
};

// Every answer word of the protocol and what it means to the user.
const Code Codes[] = {
    {QLatin1String("good"), Kind::Confirmed, ""},
    {QLatin1String("nochg"), Kind::Confirmed, ""},
    {QLatin1String("911"), Kind::RetryLater, "the provider has trouble on its side"},
    {QLatin1String("dnserr"), Kind::RetryLater, "the provider's name servers failed"},
    {QLatin1String("badauth"), Kind::Stopped, "the provider refused the user name or password"},
    {QLatin1String("!donator"), Kind::Stopped,
     "the provider offers what the request asked for to paying customers only"},
    {QLatin1String("notfqdn"), Kind::Stopped,
     "the provider says the host name is not a fully qualified domain name"},
    {QLatin1String("nohost"), Kind::Stopped, "the provider knows no such host in this account"},
    {QLatin1String("numhost"), Kind::Stopped,
     "the provider refused the number of hosts in one request"},
    {QLatin1String("abuse"), Kind::Stopped, "the provider blocked the host for abuse"},
    {QLatin1String("badagent"), Kind::Stopped,
     "the provider blocked this client or the form of its request"},
    {QLatin1String("badsys"), Kind::Stopped, "the provider refused the request's system parameter"},
};

QString Encoded(const QString &text, const QByteArray &keep = {})
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

QString UpdateUrl(const QString &server)
{
    const QString text = server.trimmed();
    if (text.isEmpty())
        return {};
    const bool hasScheme = text.contains(QLatin1String("://"));
    QUrl url(hasScheme ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {};
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/nic/update"));
    return url.toString(QUrl::FullyEncoded);
}

HostUpdateOutcome OutcomeOf(const QString &line, int httpStatus)
{
    HostUpdateOutcome outcome;
    const QString word = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    for (const Code &code : Codes) {
        if (word.compare(code.word, Qt::CaseInsensitive) != 0)
            continue;
        outcome.kind = code.kind;
        outcome.answer = code.word;
        outcome.unchanged = code.word == QLatin1String("nochg");
        if (code.kind != Kind::Confirmed)
            outcome.reason = QString::fromLatin1(code.meaning) + QStringLiteral(" (") + code.word +
                             QLatin1Char(')');
        if (code.kind == Kind::RetryLater)
            outcome.retryAfterSeconds = ProviderTroubleWaitSeconds;
        return outcome;
    }
    // Quoted in the status list: short and printable only.
    outcome.answer = PrintableExcerpt(line.toUtf8(), 60).trimmed();
    const QString status = QStringLiteral("HTTP ") + QString::number(httpStatus);
    if (httpStatus == 401 || httpStatus == 403) {
        outcome.kind = Kind::Stopped;
        outcome.reason = QStringLiteral("the provider refused the user name or password (") +
                         status + QLatin1Char(')');
    } else if (outcome.answer.isEmpty()) {
        outcome.reason = QStringLiteral("the provider gave no answer for the host (") + status +
                         QLatin1Char(')');
    } else {
        outcome.reason = QStringLiteral("the provider's answer \"") + outcome.answer +
                         QStringLiteral("\" is not one of the protocol's (") + status +
                         QLatin1Char(')');
    }
    return outcome;
}

} // namespace

QString updateRequest(const QString &server, const QStringList &hostNames, const QString &address,
                      const QString &address6)
{
    const QString base = UpdateUrl(server);
    if (base.isEmpty() || hostNames.isEmpty())
        return {};
    QStringList names;
    for (const QString &name : hostNames)
        names << Encoded(name);
    QString url = base + QStringLiteral("?hostname=") + names.join(QLatin1Char(','));
    QStringList addresses;
    for (const QString *one : {&address, &address6}) {
        if (!one->isEmpty())
            addresses << Encoded(*one, ":");
    }
    if (!addresses.isEmpty())
        url += QStringLiteral("&myip=") + addresses.join(QLatin1Char(','));
    return url;
}

QList<HostUpdateOutcome> readAnswer(const QString &answer, qsizetype hostCount, int httpStatus)
{
    QStringList lines;
    const QStringList all = answer.split(QLatin1Char('\n'));
    for (const QString &line : all) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
        // A hostile answer of endless lines needs no more reading than the request asked.
        if (lines.size() > hostCount)
            break;
    }
    QList<HostUpdateOutcome> outcomes;
    for (qsizetype i = 0; i < hostCount; ++i)
        outcomes << OutcomeOf(lines.value(i), httpStatus);
    // One refusal or trouble for the whole request holds for every host; one confirmation
    // confirms only the host it stands for.
    if (lines.size() == 1 && !outcomes.isEmpty() && outcomes.constFirst().kind != Kind::Confirmed) {
        const HostUpdateOutcome forAll = outcomes.constFirst();
        outcomes.fill(forAll);
    }
    return outcomes;
}

} // namespace Dyndns2Protocol
