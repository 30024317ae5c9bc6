// SPDX-License-Identifier: MIT
#include "UpdateEngine.h"

#include "EngineTexts.h"
#include "HttpClient.h"
#include "ProviderProtocol.h"
#include "StatusLog.h"
#include "StringBite.h"
#include "Version.h"
#include "clsGetIPListByName.h"

// Finds the machine's IPv4 address, compares it with the one held before and starts an update run
// when hosts must be sent. The method in m_iIPDetectMethod decides the source: 0 reads the
// interface, 1 asks the IP-check page, and -1 makes a check go through determineMethods(), which
// tries both and settles on one. GetIP() leaves its reason for success or failure in
// m_getIPOutcome, and detectionResult() turns that and m_strCurrentIP into the result. A check
// asked for while other work runs is only marked as pending. Requests wait in local event loops,
// so m_shuttingDown is tested again after them.
std::optional<UpdateEngine::RunResult> UpdateEngine::checkNow()
{
    if (m_shuttingDown)
        return std::nullopt;
    if (isBusy()) {
        RunLog(QStringLiteral("The IP check runs when the work under way has ended."),
               StatusKind::Info);
        deferCheck();
        return std::nullopt;
    }
    return runCheck();
}

// The return value stays empty unless an update run was started; how the detection itself went is
// found in m_lastCheck.
std::optional<UpdateEngine::RunResult> UpdateEngine::runCheck()
{
    if (m_shuttingDown)
        return std::nullopt;
    std::optional<RunResult> run;
    // Held to the end of the function, so the update run below belongs to the same piece of work
    // and a check that comes due meanwhile has to wait.
    const WorkScope work(*this, Work::CheckIP);
    // Taken before determineMethods() or GetIP() overwrites the member; the test for a new address
    // below depends on it.
    const QString old = m_strCurrentIP;
    // The page gave nothing, but the interface holds an Internet address: that is the
    // address of this check.
    bool fromInterface = false;
    // An update run is due: the address changed, or a host still waits for it.
    bool send = false;
    if (m_iIPDetectMethod == -1) {
        // IPv6 is left out here because checkIPv6() handles that family further down.
        determineMethods(false);
        fromInterface = m_iIPDetectMethod == -1 && isUsableCurrentIP();
    }
    // With the method still at -1 and no usable address the block is skipped: determineMethods()
    // has already logged the failure and set m_lastCheck.
    if (!m_shuttingDown && (fromInterface || m_iIPDetectMethod == 0 || m_iIPDetectMethod == 1)) {
        if (!fromInterface) {
            RunLog(QStringLiteral("Checking for IP Change."), StatusKind::Info);
            m_strCurrentIP = GetIP(m_iIPDetectMethod);
        }
        // A cancelled request has emptied the address, so the one known before is put back.
        if (m_shuttingDown) {
            m_strCurrentIP = old;
            m_lastCheck = detectionResult();
            return run;
        }
        const AddressScope scope = ClassifyIPv4Address(m_strCurrentIP);
        if (m_iIPDetectMethod == 0 && !m_strCurrentIP.isEmpty() &&
            scope != AddressScope::Internet) {
            // Connected directly once, behind a router now: the machine's own address no
            // longer is the one seen from outside.
            RunLog(QStringLiteral("The local address ") + m_strCurrentIP + QStringLiteral(" is ") +
                       AddressScopeText(scope) +
                       QStringLiteral(", not this machine's Internet address; determining the "
                                      "IP detection method again."),
                   StatusKind::Error);
            determineMethods(false);
            if (m_shuttingDown)
                return run;
            // The branch below takes an empty text as a failed detection, so the UnknownAddress
            // left by determineMethods() must not stay here.
            if (m_iIPDetectMethod == -1)
                m_strCurrentIP.clear();
        }
        m_lastCheck = detectionResult();
        if (m_strCurrentIP.isEmpty()) {
            // The next check compares with this placeholder, so even the same address coming back
            // after a failure counts as new and starts a run.
            m_strCurrentIP = UnknownAddress;
            showCurrentIP();
            RunLog(QStringLiteral("Error detecting IP."), StatusKind::Error);
            RunLog(QStringLiteral("Are you connected to the internet?"), StatusKind::Error);
        } else {
            showCurrentIP();
            if (m_strCurrentIP != old) {
                const QString message =
                    QStringLiteral("New IP detected (") + m_strCurrentIP + QStringLiteral(").");
                emit balloonRequested(message, QStringLiteral("New IP"), BalloonTimeOutMs,
                                      BalloonIcon::Information);
                RunLog(message, StatusKind::Info);
                // A host refused at the old address is asked at the new one at once.
                restartBackOff();
                send = true;
            } else {
                RunLog(QStringLiteral("No change detected (") + m_strCurrentIP +
                           QStringLiteral(")."),
                       StatusKind::Info);
                // A host whose update request failed still holds its old address; catch
                // it up now instead of waiting for the next change of address.
                send = hasMissedHosts();
            }
        }
    }
    // Either family alone may have changed or failed: each goes its own way.
    if (!m_shuttingDown && checkIPv6())
        send = true;
    // Without an IPv4 address, a host for IPv6 that still waits for its update goes all the
    // same (with one, hasMissedHosts() has told).
    if (!m_shuttingDown && !send && !isUsableCurrentIP())
        send = hasDueUserHosts(false);
    if (!m_shuttingDown && send) {
        RunLog(QStringLiteral("Updating dynamic domains."), StatusKind::Info);
        // The run is not forced: a host already confirmed at this address, or one still waiting
        // after a refusal, is skipped.
        run = UpdateAllIPs(false);
    }
    if (m_shuttingDown)
        return run;
    m_log.addSeparator();
    // A check that sent nothing must still report an address lost or regained, which no update run
    // has done for it.
    updateHealth();
    return run;
}

// A usable address outweighs m_getIPOutcome: when the page failed but the interface's Internet
// address was taken instead, the result is Detected although the last GetIP() failed.
UpdateEngine::CheckResult UpdateEngine::detectionResult() const
{
    if (m_shuttingDown)
        return {DetectOutcome::Cancelled, UnknownAddress};
    if (isUsableCurrentIP())
        return {DetectOutcome::Detected, m_strCurrentIP};
    // A local address that is no Internet address came as an answer too.
    const DetectOutcome why =
        m_getIPOutcome == DetectOutcome::Detected ? DetectOutcome::NotUsable : m_getIPOutcome;
    return {why, UnknownAddress};
}

// Returns an empty text on failure and for a method other than 0 or 1. The outcome starts as
// Failed, so an early return needs to set it only when more is known.
QString UpdateEngine::GetIP(int method)
{
    m_getIPOutcome = DetectOutcome::Failed;
    if (method == 0) {
        clsGetIPListByName lookup(m_resolver, m_wait);
        // The empty name stands for this machine itself. The address found is returned whatever
        // its scope, so callers must classify it; a private one is normal behind a router.
        lookup.GetIPListByName(QString());
        QString address = TrimSpaces(lookup.IP()).toString();
        if (!address.isEmpty())
            m_getIPOutcome = DetectOutcome::Detected;
        return address;
    }
    if (method != 1)
        return QString();

    const QString answer = askIPCheckPage(QStringLiteral("GetIP"), HttpClient::Family::IPv4);
    if (answer.isEmpty())
        return QString();
    QString address = ProviderProtocol::acceptIPv4Answer(answer);
    // The page has answered, so from here a rejected text counts as NotUsable and no longer as
    // Failed, until the address passes both tests.
    m_getIPOutcome = DetectOutcome::NotUsable;
    if (address.isEmpty()) {
        // A captive portal's page or any other text must not reach the update URLs.
        m_log.logError(QStringLiteral("GetIP"), 13,
                       QStringLiteral("The IP-check answer is not an IPv4 address."));
        return QString();
    }
    const AddressScope scope = ClassifyIPv4Address(address);
    if (scope != AddressScope::Internet) {
        m_log.logError(QStringLiteral("GetIP"), 13,
                       QStringLiteral("The IP-check answer ") + address + QStringLiteral(" is ") +
                           AddressScopeText(scope) +
                           QStringLiteral(", not this machine's Internet address."));
        return QString();
    }
    m_getIPOutcome = DetectOutcome::Detected;
    return address;
}

// Serves both address families; the procedure name only labels the log entry. An empty return can
// mean shutdown, a failed request or a blank answer, and only the failed request is logged here.
QString UpdateEngine::askIPCheckPage(const QString &procedure, HttpClient::Family family)
{
    m_http.ResetState();
    m_strURL = ProviderProtocol::ipCheckAddress(m_servers.makerServer);
    const FetchResult result = m_http.FetchURL(m_strURL, m_wait, family);
    if (m_shuttingDown)
        return QString();
    if (!result.ok) {
        m_log.logError(procedure, result.errorNumber, result.errorDescription);
        return QString();
    }
    return TrimSpaces(result.body).toString();
}

UpdateEngine::CheckResult UpdateEngine::DetermineIPDetectMethod()
{
    return determineMethods(true);
}

// Equal addresses from interface and page give method 0, so later checks need no request to the
// page. Different ones give method 1, as when a router translates a private address. Without an
// answer from the page the method is -1. Callers that check IPv6 themselves pass false.
UpdateEngine::CheckResult UpdateEngine::determineMethods(bool withIPv6)
{
    if (m_shuttingDown)
        return detectionResult();
    const WorkScope work(*this, std::nullopt);
    RunLog(QStringLiteral("Determining IP Detection method."), StatusKind::Info);
    // The interface is read first and the page last, so m_getIPOutcome ends up describing the
    // page's answer, which detectionResult() reports when no address is usable.
    const QString local = GetIP(0);
    RunLog(QStringLiteral("Local IP Detected as ") + local, StatusKind::Info);
    const QString remote = GetIP(1);
    // Method and address have not been touched yet, so a shutdown here leaves both as they were.
    if (m_shuttingDown)
        return m_lastCheck = detectionResult();
    RunLog(QStringLiteral("Remote IP Detected as ") +
               (remote.isEmpty() ? QStringLiteral("<Unavailable>") : remote),
           StatusKind::Info);

    if (remote.isEmpty() && ClassifyIPv4Address(local) == AddressScope::Internet) {
        // The method stays undetermined, so the next check asks the page again.
        m_iIPDetectMethod = -1;
        m_strCurrentIP = local;
        RunLog(QStringLiteral("The IP-check page gave no address; using the interface's "
                              "Internet address (") +
                   local + QStringLiteral(") and asking the page again at the next check."),
               StatusKind::Warning);
        RunLog(QStringLiteral("IP detected (") + m_strCurrentIP + QStringLiteral(")."),
               StatusKind::Info);
        if (withIPv6)
            determineIPv6Method();
        m_log.addSeparator();
    } else if (remote.isEmpty()) {
        m_iIPDetectMethod = -1;
        m_strCurrentIP = UnknownAddress;
        RunLog(QStringLiteral("IP detection method could not be determined."), StatusKind::Error);
        RunLog(QStringLiteral("Are you connected to the internet?"), StatusKind::Error);
        if (withIPv6)
            determineIPv6Method();
    } else {
        emit intervalMinimumChanged(1);
        // GetIP(1) returns Internet addresses only, so a local address equal to it needs no scope
        // test of its own.
        if (remote != local) {
            m_iIPDetectMethod = 1;
            m_strCurrentIP = remote;
            RunLog(QStringLiteral("Using Remote IP Detection."), StatusKind::Info);
        } else {
            m_iIPDetectMethod = 0;
            m_strCurrentIP = local;
            RunLog(QStringLiteral("Using Local IP Detection."), StatusKind::Info);
        }
        RunLog(QStringLiteral("IP detected (") + m_strCurrentIP + QStringLiteral(")."),
               StatusKind::Info);
        if (withIPv6)
            determineIPv6Method();
        // A one-shot run asks at most once a day; the window at every start.
        if (!m_versionCheckGate || m_versionCheckGate()) {
            RunLog(QStringLiteral("Checking for new version."), StatusKind::Info);
            // This waits for the network too. After a shutdown the method and address just found
            // stay set, but the result is Cancelled and nothing more is shown.
            const int upToDate = UpToDate();
            if (m_shuttingDown)
                return m_lastCheck = detectionResult();
            if (upToDate == 0) {
                const QString downloadPage =
                    ProviderProtocol::downloadPageAddress(m_servers.makerServer);
                RunLog(QStringLiteral("An new version of Tarvio Update is available!"),
                       StatusKind::Note);
                RunLog(QStringLiteral("You can download it at ") + downloadPage, StatusKind::Note);
                emit newVersionAvailable(downloadPage);
            } else if (upToDate == 1) {
                RunLog(QStringLiteral("Your copy is up to date."), StatusKind::Info);
            } else {
                RunLog(QStringLiteral("Couldn't connect to update server."), StatusKind::Info);
            }
        }
        m_log.addSeparator();
    }
    showCurrentIP();
    updateHealth();
    return m_lastCheck = detectionResult();
}

// Returns 0 when a newer version exists, 1 when there is none and -1 when no usable answer came or
// the engine is shutting down. With an own number of 120, an answer of 121 gives 0, while 120 or
// 119 gives 1.
int UpdateEngine::UpToDate()
{
    const QString version = ProviderProtocol::versionNumberText(
        TARVIO_VERSION_MAJOR, TARVIO_VERSION_MINOR, TARVIO_VERSION_PATCH);
    m_strURL = ProviderProtocol::versionCheckAddress(m_servers.makerServer);
    // The version is added to the request only; m_strURL keeps the address without it.
    const FetchResult result = m_http.FetchURL(m_strURL + version, m_wait);
    if (m_shuttingDown)
        return -1;
    // A failed request and an unreadable answer share the log call below; the parser's error
    // replaces the request's in the second case.
    int errorNumber = result.errorNumber;
    QString errorDescription = result.errorDescription;
    if (result.ok) {
        const ProviderProtocol::VersionAnswer answer =
            ProviderProtocol::parseVersionAnswer(result.body);
        if (answer.ok)
            return answer.number > version.toInt() ? 0 : 1;
        errorNumber = answer.errorNumber;
        errorDescription = answer.errorDescription;
    }
    m_log.logError(QStringLiteral("UpToDate"), errorNumber, errorDescription);
    return -1;
}
