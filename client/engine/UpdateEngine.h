// SPDX-License-Identifier: MIT
#pragma once

#include "CheckReason.h"
#include "DomainList.h"
#include "DomainListDownload.h"
#include "HttpClient.h"
#include "IPv4Address.h"
#include "Waiter.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class ClientStore;
struct HostState;
struct HostUpdateOutcome;
class HostResolver;
class HttpClient;
class Settings;
class StatusLog;
enum class StatusKind;
class cTarvio;
struct OutgoingHost;
struct SecretAnswer;
struct UserHostAddresses;
struct UserHostEntry;
struct UserHostRequest;

// The update engine: the one-minute check timer and its countdown, IP detection, the
// version check, the verification and update of the account's hosts, and the download
// of the account's domain list. It needs no window: it reports to the status log, saves
// through the client's store, and tells the rest through its signals (the window, the
// tray, or nothing at all). Everything runs on one thread. Every wait (a request, a name
// lookup, the pause between download attempts, the reader's turns for pending events)
// goes through the engine's one Waiter, so other handlers can run in between and the
// engine re-reads the domain list by key after every wait; shutDown() ends them all.
//
// Work is started by checkNow(), updateNow(), downloadDomainList(), the timer,
// requestCheck() and the start sequence (DetermineIPDetectMethod(), checkHostsAtStart()).
// isBusy() and busyChanged() tell when work runs; workRunningChanged() tells which
// button's work.
class UpdateEngine : public QObject
{
    Q_OBJECT

public:
    // The outside servers: scheme and host (and port) of each, without a trailing path.
    struct Servers
    {
        QString makerServer;
        QString providerApi;
    };

    // How finding the current address ended.
    enum class DetectOutcome
    {
        Detected,  // the address is known
        Failed,    // nothing came: the request or the lookup failed, or the answer was empty
        NotUsable, // an answer came, but not an Internet address (other text, a private
                   // or loopback address, ...): it would point the hosts at nothing
        Cancelled  // the program began to end
    };
    // What the latest check or detection found, for callers that report it.
    struct CheckResult
    {
        DetectOutcome outcome = DetectOutcome::Cancelled;
        QString address = UnknownAddress; // the detected address, or UnknownAddress
        bool detected() const { return outcome == DetectOutcome::Detected; }
    };

    // How a single host update ended. A request that never got an answer is not the
    // same as the provider declining the update: the host is tried again later.
    enum class UpdateOutcome
    {
        Updated,    // the provider confirmed the address, now or (unforced) earlier
        NotChanged, // the name resolves to the address already; nothing was sent
        Refused,    // the provider answered, but not with its confirmation
        Failed      // no answer
    };

    // One host of an update run: its name, how it ended and, when the provider refused,
    // the provider's answer as the status entry quotes it.
    struct HostResult
    {
        QString host;
        UpdateOutcome outcome = UpdateOutcome::Failed;
        QString answer;
        int errorNumber = 0; // why the request failed, when it got no answer
    };

    // What an update run did, for callers that report it (an exit status, a count).
    struct RunResult
    {
        bool addressUnknown = false; // nothing was sent: the current address is unknown
        QVector<HostResult> hosts;   // the hosts the run looked up, in list order
        QVector<HostResult> hostsWith(UpdateOutcome outcome) const;
    };

    // How a download of the domain list ended.
    enum class DownloadOutcome
    {
        Replaced,  // the list holds the account's hosts now
        Refused,   // the provider answered with an error; the list is as it was
        Failed,    // no usable answer; the list is as it was
        Cancelled, // the program began to end; the list is as it was
        Declined   // another download was running; nothing was done
    };
    struct DownloadResult
    {
        DownloadOutcome outcome = DownloadOutcome::Declined;
        QString answer;     // the provider's error answer, as logged, when refused
        bool saved = false; // the replaced list reached tarvio.ini
    };

    // Whether the client does its job: the address is known and every checked host was
    // confirmed at it (none refused or not reached). The tray, the service's status line
    // and tarvioctl show it.
    struct Health
    {
        bool addressKnown = false;
        int hostsNotUpdated = 0; // checked hosts refused or not reached
        bool healthy() const { return addressKnown && hostsNotUpdated == 0; }
        bool operator==(const Health &other) const
        {
            return addressKnown == other.addressKnown && hostsNotUpdated == other.hostsNotUpdated;
        }
        bool operator!=(const Health &other) const { return !(*this == other); }
    };
    // A balloon's icon.
    enum class BalloonIcon
    {
        Information,
        Warning
    };
    // How long the client stays unhealthy before a notice says so.
    static constexpr int UnhealthyNoticeMinutes = 30;

    // The work each of the window's buttons starts; the button is off while it runs.
    enum class Work
    {
        CheckIP,   // the IP-change check
        Update,    // an update run, and the host test of start-up
        GetDomains // the domain-list download
    };
    Q_ENUM(Work)

    UpdateEngine(HttpClient &http, HostResolver &resolver, StatusLog &log, ClientStore &store,
                 QObject *parent = nullptr);
    ~UpdateEngine() override;

    void setServers(const Servers &servers) { m_servers = servers; }
    // The clock that times the hosts' attempts and retries (UTC); the system's without one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const;
    // Asked before the detection's version check; false leaves the check out. Without a
    // gate the check runs every time.
    void setVersionCheckGate(std::function<bool()> gate) { m_versionCheckGate = std::move(gate); }
    const Servers &servers() const { return m_servers; }
    // How long the download waits for a password still being read from the keyring
    // (the user may be unlocking it) before it goes on without.
    void setPasswordWait(int ms) { m_passwordWaitMs = ms; }

    // The one-minute timer; it runs from the window's creation until the program ends.
    void startTimer();
    bool timerEnabled() const { return m_timer.isActive(); }
    void setTimerIntervalMs(int ms) { m_timer.setInterval(ms); }
    int countdown() const { return m_countdown; }
    // When the timer's countdown next runs out; none while the timer is stopped (during a
    // check, after the shutdown).
    std::optional<QDateTime> nextCheckTime() const;
    // Pause between attempts of the domain-list download after a transient failure.
    void setRetryPauseMs(int ms) { m_download.setRetryPauseMs(ms); }

    // A check, an update run, a detection or a download is under way.
    bool isBusy() const { return m_workDepth > 0; }
    bool isShuttingDown() const { return m_shuttingDown; }
    // A check was requested while other work ran; it runs when that work has ended.
    bool isCheckPending() const { return m_checkPending; }
    // A download runs: the domain list is about to be replaced.
    bool isDownloading() const { return m_download.isRunning(); }

    QString currentIP() const { return m_strCurrentIP; }
    // The machine's IPv6 address, found when a host the user added asks for IPv6; empty
    // while unknown.
    QString currentIPv6() const { return m_strCurrentIPv6; }
    // How the IPv6 address is found: -1 not determined, 0 the interfaces, 1 the page.
    int ipv6DetectMethod() const { return m_iIPv6DetectMethod; }
    // An enabled user host is sent an IPv6 address (family ipv6 or both).
    bool wantsIPv6() const;
    // Where the interfaces' IPv6 address comes from; QueryLocalIPv6Address without one.
    void setLocalIPv6Query(std::function<QString()> query) { m_localIPv6 = std::move(query); }
    // What the latest detection (a check's or DetermineIPDetectMethod()'s) found; Failed
    // with the unknown address before the first one.
    const CheckResult &lastCheck() const { return m_lastCheck; }
    int ipDetectMethod() const { return m_iIPDetectMethod; }
    const Health &health() const { return m_health; }
    void setIPDetectMethod(int method) { m_iIPDetectMethod = method; }
    // The address of the last request made: the IP-check page, the version check without
    // the number, or the domain-list request with its placeholder (never the digest).
    QString requestURL() const { return m_strURL; }

    // The procedures under their own names.
    CheckResult DetermineIPDetectMethod();
    QString GetIP(int method);
    // The IPv6 address by a method (0 the interfaces, 1 the IP-check page over IPv6 only):
    // an Internet address in canonical form, or the empty text with an entry why.
    QString GetIPv6(int method);
    // The IP-check page's answer over the family (the page answers the address the request
    // came from), its blanks trimmed; empty after a failure, which is logged under the
    // procedure's name, or once the program began to end.
    QString askIPCheckPage(const QString &procedure, HttpClient::Family family);
    int UpToDate();
    bool CheckAllIPs();
    RunResult UpdateAllIPs(bool force, const QString &unused = QString());
    // Sends the host's update request; only the outcome and the answer of the result are set.
    HostResult UpdateDomain(const QString &updateURL, const QString &resolvedAddress);
    void oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL, const QString &sIP);

public slots:
    // The IP-change check (the window's cmdCheckIP_Click, and every timed check): finds
    // the current address and, when it changed, updates the hosts; the run, when one was
    // made (lastCheck() tells what the detection found). While other work runs, the check
    // waits and runs when that work has ended, so that no update run starts inside another.
    std::optional<RunResult> checkNow();
    // A forced update run over all enabled hosts (cmdUpdate_Click): every host that does
    // not resolve to the current address is sent, whatever was confirmed before. While
    // other work runs, the run waits as a check does.
    std::optional<RunResult> updateNow();
    // Replaces the domain list by the account's hosts at the provider and saves it
    // (cmdGetDomains_Click). An error answer of the provider is shown, and the hosts stay.
    DownloadResult downloadDomainList();
    // The start sequence's host test looks up every enabled name: this starts those
    // lookups, so that they run while the detection waits for the network. The test
    // takes the answers; anything left over is dropped when it ends.
    void lookUpHostsAhead();
    // The last step of the start sequence: a forced update run when any enabled host
    // resolves to something other than the current address.
    void checkHostsAtStart();
    // The firewall box (chkFirewall_Click): checked forces remote detection and a lower
    // bound of 5 minutes for the interval; cleared only lowers the bound to 1.
    void setBehindFirewall(bool behindFirewall);
    // A close attempt of the window: the running request fails, the work goes on.
    void cancelRequests();
    // The program is ending: the timer stops, the running request and name lookup are
    // cancelled and no further one is made. Work under way ends at its next step without
    // further entries; one entry says that it was cancelled.
    void shutDown();
    // One tick of the timer: counts the update interval down and checks at zero.
    void tmrTimer_Timer();
    // A check before its time, after a network change or a wake from sleep: it runs as a
    // timed check does, after an entry that says why, and the countdown starts over.
    // While other work runs it waits, and runs once when that work has ended, however
    // many requests came meanwhile.
    void requestCheck(CheckReason reason);

signals:
    // An address was detected or a detection failed (UnknownAddress): the header's caption.
    void ipChecked(const QString &address, const QDateTime &when);
    // The IPv6 address was detected (empty: it failed) while a host wants it; inUse is
    // false once none does: the header then shows the IPv4 address alone.
    void ipv6Checked(const QString &address, bool inUse);
    // The tray's tooltip.
    void toolTipChanged(const QString &tip);
    // A balloon at the tray icon.
    void balloonRequested(const QString &message, const QString &title, int timeOutMs,
                          UpdateEngine::BalloonIcon icon);
    // An update run is about to send host `done` of the `total` it sends.
    void runProgress(int done, int total);
    // The health changed: the tray's icon.
    void healthChanged(const UpdateEngine::Health &health);
    // The version check found a newer version; its download page.
    void newVersionAvailable(const QString &downloadPage);
    // Every minute: the tray icon is set again (it may have been taken away).
    void trayIconRefreshRequested();
    // The lowest update interval the user may choose, in minutes.
    void intervalMinimumChanged(int minutes);
    void workRunningChanged(UpdateEngine::Work work, bool running);
    void busyChanged(bool busy);
    // Every tick of the timer, for what rides on it (the clock check for a wake from sleep).
    void ticked();
    // shutDown() has begun: the program is ending.
    void shuttingDown();

private:
    static constexpr int BalloonTimeOutMs = 30000;

    // Counts the work under way for as long as it lives, and tells when a button's work
    // starts and ends.
    class WorkScope
    {
    public:
        WorkScope(UpdateEngine &engine, std::optional<Work> work);
        ~WorkScope();
        WorkScope(const WorkScope &) = delete;
        WorkScope &operator=(const WorkScope &) = delete;

    private:
        UpdateEngine &m_engine;
        std::optional<Work> m_work;
    };

    void RunLog(const QString &message, StatusKind kind);
    // The requested update run or check, when one waits and nothing else runs.
    void runPendingWork();
    // Starts the timer again after work that stopped it, unless the program is ending.
    void resumeTimer();
    // The timed check: also run before its time on request.
    void checkAndRestartCountdown();
    // The IP-change check itself, with no other work running.
    std::optional<RunResult> runCheck();
    // The detection of the start sequence; withIPv6 false leaves the IPv6 side as it is
    // (a check that determines the IPv4 method again).
    CheckResult determineMethods(bool withIPv6);
    // The IPv6 side of a check: true when a new IPv6 address was found.
    bool checkIPv6();
    // Chooses the IPv6 method and finds the address (only while a host wants IPv6).
    void determineIPv6Method();
    // No host wants IPv6: the address is forgotten and the header told.
    void dropIPv6();
    void showCurrentIPv6();
    // Marks a check to run when the work under way has ended.
    void deferCheck();
    void showCurrentIP();
    // Takes the health from the hosts' states and the address: the tooltip, the
    // healthChanged() signal and the notices of a long failure and of its end.
    void updateHealth();
    void noticeLongFailure();
    enum class BackOff
    {
        Honour, // a refused host waits its turn
        Restart // every host is sent now, and a refusal waits the first time again
    };
    // The hosts a run goes over.
    enum class Hosts
    {
        All,
        UserAdded // the start sequence found the provider's hosts at the address
    };
    // What a run has done so far: its balloon's lines, its progress, the servers that let
    // a request time out (their further hosts are not waited for again and go to the next
    // check) and those hosts.
    struct RunTally
    {
        QString updated = QStringLiteral("Updated: ");
        QString unchanged = QStringLiteral("Not Changed: ");
        QString notUpdated = QStringLiteral("Not updated: ");
        QSet<QString> silentServers;
        QStringList notReached;
        int sent = 0;
        int total = 0;
        bool sentIPv6 = false;
        void add(const HostResult &host);
    };
    RunResult runUpdate(bool force, BackOff backOff, Hosts hosts = Hosts::All);
    void logWaiting(const QString &host, const HostState &state);
    bool isDue(const DomainEntry &entry, bool force) const;
    // The hosts the user added: sent after the provider's, through their own protocols.
    UserHostAddresses userHostAddresses() const;
    bool hasDueUserHosts(bool force) const;
    int dueUserHostCount(bool force) const;
    void runUserHosts(bool force, RunTally &tally, RunResult &run);
    // The password of a user host's login, waited for as the account's is.
    SecretAnswer readUserHostPassword(const QString &hostName);
    void sendUserHostRequest(const UserHostRequest &request, RunTally &tally, RunResult &run);
    // Records how the attempt at a host ended, with its entry; a host changed or removed
    // meanwhile keeps what the user gave it.
    void recordUserHost(const OutgoingHost &host, const HostUpdateOutcome &outcome, RunTally &tally,
                        RunResult &run);
    void recordUserHostNotReached(const OutgoingHost &host, const QString &why, RunTally &tally,
                                  RunResult &run);
    void setUserHostProgress(const OutgoingHost &host, UserHostEntry entry);
    void restartUserHostBackOff();
    void userHostCheckMarkChanged(int row, bool checked);
    // The server an update URL goes to: scheme, host and port.
    static QString serverOf(const QString &updateUrl);
    static bool isTimeOut(int errorNumber);
    void recordOutcome(int row, const DomainEntry &entry, const HostResult &host);
    void restartBackOff();
    // A host checked again is tried at once; the health counts the checked hosts.
    void checkMarkChanged(int row, bool checked);
    int reloadCountdown();
    bool hasMissedHosts() const;
    // The provider confirmed the update URL for the current address while the name
    // resolved to resolvedAddress, as it still does.
    bool isConfirmed(const QString &updateURL, const QString &resolvedAddress) const;
    // The names of the enabled rows, in list order.
    QStringList enabledNames() const;
    bool isUsableCurrentIP() const;
    int rowOfKey(int expectedRow, const QString &key) const;
    // The outcome of a detection that ended with the current address as it is now.
    CheckResult detectionResult() const;

    HttpClient &m_http;
    HostResolver &m_resolver;
    StatusLog &m_log;
    ClientStore &m_store;
    DomainList &m_domains;
    Settings &m_settings;
    // Every wait of the engine. While one runs, other handlers may call in, and each
    // entry point guards itself:
    //   - a check, an update run or a timed check asked for while work runs is deferred
    //     (isBusy(), runPendingWork()), so no run starts inside another;
    //   - a second download is declined while one runs (m_download.isRunning());
    //   - a download may replace the list under a running update run, which therefore
    //     finds each row again by its key before writing it (rowOfKey());
    //   - cancelRequests() fails the running request, and the work goes on;
    //   - shutDown() ends every wait, and each procedure checks m_shuttingDown after its
    //     waits and ends without further entries.
    // Declared before everything that waits through it.
    Waiter m_wait;
    int m_passwordWaitMs = 15 * 1000;
    cTarvio *m_oTarvio;
    DomainListDownload m_download;
    Servers m_servers;
    std::function<bool()> m_versionCheckGate;

    QTimer m_timer;
    int m_countdown = 0;
    int m_lastValidInterval = 5;
    bool m_intervalRejected = false;
    QString m_rejectedIntervalText;
    int m_workDepth = 0;
    bool m_shuttingDown = false;
    bool m_checkPending = false;
    bool m_updatePending = false;
    // What brought the waiting check forward; none for a timed check or a click.
    std::optional<CheckReason> m_pendingReason;

    QString m_strCurrentIP;
    QString m_strCurrentIPv6;
    int m_iIPv6DetectMethod = -1;
    bool m_ipv6InUse = false; // the header was last told of an IPv6 address
    std::function<QString()> m_localIPv6;
    // Why the latest GetIP() gave no address, when it gave none.
    DetectOutcome m_getIPOutcome = DetectOutcome::Failed;
    CheckResult m_lastCheck{DetectOutcome::Failed};
    int m_iIPDetectMethod = 0;
    QString m_strURL;
    // The resolved address (and the address it was updated to) with which the provider
    // last confirmed each update URL. While the name still resolves to the old address
    // the confirmation stands and no second request goes out.
    struct Confirmed
    {
        QString resolved;
        QString address;
    };
    QHash<QString, Confirmed> m_confirmed;

    std::function<QDateTime()> m_clock;
    Health m_health;
    bool m_healthTold = false;
    bool m_retryPending = false;
    QDateTime m_unhealthySince; // invalid while healthy
    bool m_failureNoticeShown = false;
};
