// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "ClientStore.h"
#include "EngineTexts.h"
#include "IPv6Address.h"
#include "LocalIPv6Address.h"
#include "ProviderProtocol.h"
#include "Settings.h"
#include "StatusLog.h"
#include "UserHostList.h"

#include <QHostAddress>

namespace {

// Both addresses lie in one /64, the size of a link's prefix: the page saw another
// address of this machine's own network (a temporary one, which outgoing connections
// prefer), not a translated prefix.
bool SameLink(const QString &a, const QString &b)
{
    const Q_IPV6ADDR x = QHostAddress(a).toIPv6Address();
    const Q_IPV6ADDR y = QHostAddress(b).toIPv6Address();
    for (int i = 0; i < 8; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

QString ShownIPv6(const QString &address)
{
    return address.isEmpty() ? QStringLiteral("<Unavailable>") : address;
}
} // namespace

bool UpdateEngine::wantsIPv6() const
{
    const UserHostList &hosts = m_store.userHosts();
    for (int row = 0; row < hosts.count(); ++row) {
        const UserHost &host = hosts.at(row).host;
        if (host.enabled && host.sendsIPv6())
            return true;
    }
    return false;
}

QString UpdateEngine::GetIPv6(int method)
{
    if (method == 0) {
        const QString address = m_localIPv6 ? m_localIPv6() : QueryLocalIPv6Address();
        // The chooser takes global unicast addresses only; a query of another kind is
        // held to the same rule.
        return ClassifyIPv6Address(address) == IPv6Scope::Internet ? CanonicalIPv6Address(address)
                                                                   : QString();
    }
    if (method != 1)
        return QString();

    const QString answer = askIPCheckPage(QStringLiteral("GetIPv6"), HttpClient::Family::IPv6);
    if (answer.isEmpty())
        return QString();
    QString address = ProviderProtocol::acceptIPv6Answer(answer);
    if (address.isEmpty()) {
        m_log.logError(QStringLiteral("GetIPv6"), 13,
                       QStringLiteral("The IP-check answer over IPv6 is not an IPv6 address."));
        return QString();
    }
    const IPv6Scope scope = ClassifyIPv6Address(address);
    if (scope != IPv6Scope::Internet) {
        m_log.logError(QStringLiteral("GetIPv6"), 13,
                       QStringLiteral("The IP-check answer ") + address + QStringLiteral(" is ") +
                           IPv6ScopeText(scope) +
                           QStringLiteral(", not this machine's Internet address."));
        return QString();
    }
    return address;
}

// IPv6 has no address translation as a rule: a stable global address on an interface is
// the one the machine is reached at, and the page (which sees the temporary address an
// outgoing connection prefers) is only taken when the interfaces hold none, when it
// answers from another prefix (a prefix translator), or behind a firewall.
void UpdateEngine::determineIPv6Method()
{
    if (m_shuttingDown)
        return;
    if (!wantsIPv6()) {
        dropIPv6();
        return;
    }
    RunLog(QStringLiteral("Determining IPv6 detection method."), StatusKind::Info);
    const QString local = GetIPv6(0);
    RunLog(QStringLiteral("Local IPv6 Detected as ") + ShownIPv6(local), StatusKind::Info);
    const QString remote = GetIPv6(1);
    if (m_shuttingDown)
        return;
    RunLog(QStringLiteral("Remote IPv6 Detected as ") + ShownIPv6(remote), StatusKind::Info);

    const bool behindFirewall = m_settings.firewall() == 1;
    if (!local.isEmpty() && !behindFirewall && (remote.isEmpty() || SameLink(local, remote))) {
        m_iIPv6DetectMethod = 0;
        m_strCurrentIPv6 = local;
        RunLog(QStringLiteral("Using Local IPv6 Detection."), StatusKind::Info);
    } else if (!remote.isEmpty()) {
        m_iIPv6DetectMethod = 1;
        m_strCurrentIPv6 = remote;
        RunLog(QStringLiteral("Using Remote IPv6 Detection."), StatusKind::Info);
    } else if (!local.isEmpty()) {
        // Behind the firewall the page is the rule; while it gives nothing the interface's
        // address serves, and the next check asks the page again.
        m_iIPv6DetectMethod = -1;
        m_strCurrentIPv6 = local;
        RunLog(QStringLiteral("The IP-check page gave no IPv6 address; using the interface's (") +
                   local + QStringLiteral(") and asking the page again at the next check."),
               StatusKind::Warning);
    } else {
        m_iIPv6DetectMethod = -1;
        m_strCurrentIPv6.clear();
        RunLog(QStringLiteral("IPv6 detection method could not be determined."), StatusKind::Error);
    }
    if (!m_strCurrentIPv6.isEmpty())
        RunLog(QStringLiteral("IPv6 detected (") + m_strCurrentIPv6 + QStringLiteral(")."),
               StatusKind::Info);
    showCurrentIPv6();
}

bool UpdateEngine::checkIPv6()
{
    if (!wantsIPv6()) {
        dropIPv6();
        return false;
    }
    const QString old = m_strCurrentIPv6;
    if (m_iIPv6DetectMethod == 0 || m_iIPv6DetectMethod == 1) {
        RunLog(QStringLiteral("Checking for IPv6 change."), StatusKind::Info);
        m_strCurrentIPv6 = GetIPv6(m_iIPv6DetectMethod);
        if (m_shuttingDown)
            return false;
        showCurrentIPv6();
        // The interfaces no longer hold a usable address: perhaps the page knows one.
        if (m_strCurrentIPv6.isEmpty() && m_iIPv6DetectMethod == 0)
            determineIPv6Method();
    } else {
        determineIPv6Method();
    }
    if (m_shuttingDown)
        return false;
    if (m_strCurrentIPv6.isEmpty()) {
        RunLog(QStringLiteral("Error detecting IPv6 address."), StatusKind::Error);
        return false;
    }
    if (m_strCurrentIPv6 == old) {
        RunLog(QStringLiteral("No IPv6 change detected (") + m_strCurrentIPv6 +
                   QStringLiteral(")."),
               StatusKind::Info);
        return false;
    }
    const QString message =
        QStringLiteral("New IPv6 address detected (") + m_strCurrentIPv6 + QStringLiteral(").");
    emit balloonRequested(message, QStringLiteral("New IP"), BalloonTimeOutMs,
                          BalloonIcon::Information);
    RunLog(message, StatusKind::Info);
    return true;
}

void UpdateEngine::showCurrentIPv6()
{
    m_ipv6InUse = true;
    emit ipv6Checked(m_strCurrentIPv6, true);
}

void UpdateEngine::dropIPv6()
{
    m_strCurrentIPv6.clear();
    m_iIPv6DetectMethod = -1;
    if (m_ipv6InUse) {
        m_ipv6InUse = false;
        emit ipv6Checked(QString(), false);
    }
}
