// SPDX-License-Identifier: MIT
#include "UserHostsView.h"

#include "HostPasswords.h"
#include "HostState.h"
#include "UserHostList.h"

#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

QJsonValue TextOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue TimeOrNull(const QDateTime &when)
{
    return when.isValid() ? QJsonValue(when.toUTC().toString(Qt::ISODate))
                          : QJsonValue(QJsonValue::Null);
}

// The server updates go to: a dyndns2 host's as given, a URL's host name.
QString ServerOf(const UserHost &host)
{
    if (host.protocol == UserHost::Protocol::Dyndns2)
        return host.server;
    return QUrl(host.urlTemplate).host();
}

} // namespace

QString HostAttemptText(const HostState &state)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    QString text = QStringLiteral("last try ") + state.lastAttempt.toLocalTime().toString(format) +
                   QStringLiteral(", ") + HostStatusText(state.outcome).toLower();
    if (state.nextAttempt.isValid())
        text += QStringLiteral("; next try ") + state.nextAttempt.toLocalTime().toString(format);
    if (!state.answer.isEmpty())
        text += QStringLiteral(": ") + state.answer;
    return text;
}

QJsonArray UserHostsJson(const UserHostList &hosts, HostPasswords &passwords, bool withTemplate)
{
    QJsonArray array;
    for (int row = 0; row < hosts.count(); ++row) {
        const UserHostEntry &entry = hosts.at(row);
        const UserHost &host = entry.host;
        const HostState &state = entry.state;
        QJsonObject object{
            {QStringLiteral("name"), host.name},
            {QStringLiteral("enabled"), host.enabled},
            {QStringLiteral("protocol"), ProtocolName(host.protocol)},
            {QStringLiteral("server"), TextOrNull(ServerOf(host))},
            {QStringLiteral("family"), FamilyName(host.family)},
            {QStringLiteral("user"), TextOrNull(host.user)},
            {QStringLiteral("password_source"), PasswordSourceName(passwords.sourceOf(host.name))},
            {QStringLiteral("success"), host.protocol == UserHost::Protocol::Url
                                            ? TextOrNull(host.success)
                                            : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("status"), TextOrNull(entry.status)},
            {QStringLiteral("state"), TextOrNull(HostOutcomeName(state.outcome))},
            {QStringLiteral("confirmed_ipv4"),
             host.sendsIPv4() ? TextOrNull(entry.confirmedIPv4) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("confirmed_ipv6"),
             host.sendsIPv6() ? TextOrNull(entry.confirmedIPv6) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("last_attempt"), TimeOrNull(state.lastAttempt)},
            {QStringLiteral("next_attempt"), TimeOrNull(state.nextAttempt)},
            {QStringLiteral("answer"), TextOrNull(state.answer)}};
        if (withTemplate) {
            object.insert(QStringLiteral("url"), host.protocol == UserHost::Protocol::Url
                                                     ? TextOrNull(host.urlTemplate)
                                                     : QJsonValue(QJsonValue::Null));
        }
        array.append(object);
    }
    return array;
}

QString UserHostsText(const UserHostList &hosts, HostPasswords &passwords, bool withConfiguration,
                      bool withAttempts)
{
    qsizetype nameWidth = 0;
    qsizetype providerWidth = 0;
    qsizetype addressWidth = 0;
    for (int row = 0; row < hosts.count(); ++row) {
        const UserHostEntry &entry = hosts.at(row);
        nameWidth = std::max(nameWidth, entry.host.name.size());
        providerWidth = std::max(providerWidth, UserHostProviderText(entry.host).size());
        addressWidth = std::max(addressWidth, UserHostAddressText(entry).size());
    }
    QString text;
    for (int row = 0; row < hosts.count(); ++row) {
        const UserHostEntry &entry = hosts.at(row);
        const UserHost &host = entry.host;
        const QString line = (host.enabled ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                             host.name.leftJustified(nameWidth) + QStringLiteral("  ") +
                             UserHostProviderText(host).leftJustified(providerWidth) +
                             QStringLiteral("  ") + FamilyName(host.family).leftJustified(4) +
                             QStringLiteral("  ") +
                             UserHostAddressText(entry).leftJustified(addressWidth) +
                             QStringLiteral("  ") + entry.status;
        text += line.trimmed() + QLatin1Char('\n');
        auto detail = [&text](const char *what, const QString &value) {
            if (!value.isEmpty())
                text += QStringLiteral("    ") + QLatin1String(what) + value + QLatin1Char('\n');
        };
        if (withConfiguration) {
            if (host.protocol == UserHost::Protocol::Url) {
                detail("url: ", host.urlTemplate);
                detail("success: ", host.success);
            }
            detail("user: ", host.user);
            const PasswordSource password = passwords.sourceOf(host.name);
            if (password != PasswordSource::None)
                detail("password: ", PasswordSourceText(password, {}));
        }
        if (withAttempts && entry.state.outcome != HostOutcome::None)
            detail("", HostAttemptText(entry.state));
    }
    return text;
}

int UserHostsNotUpdated(const UserHostList &hosts)
{
    int count = 0;
    for (int row = 0; row < hosts.count(); ++row)
        count += hosts.at(row).host.enabled && hosts.at(row).state.notUpdated() ? 1 : 0;
    return count;
}
