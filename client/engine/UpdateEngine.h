// SPDX-License-Identifier: MIT
#pragma once

#include "CheckReason.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class ClientStore;
class DomainList;
class HostResolver;
class HttpClient;
class QEventLoop;
class Settings;
class StatusLog;
enum class StatusKind;
class cTarvio;

// The update engine: the one-minute check timer and its countdown, IP detection, the
// version check, the verification and update of the account's hosts, and the download
// of the account's domain list. It needs no window: it reports to the status log, saves
// through the client's store, and tells the rest through its signals (the window, the
// tray, or nothing at all). Everything runs on one thread; requests wait in local event
// loops, so other handlers can run in between and the engine re-reads the domain list
// by key after every wait.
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
    // Asked before the detection's version check; false leaves the check out. Without a
    // gate the check runs every time.
    void setVersionCheckGate(std::function<bool()> gate) { m_versionCheckGate = std::move(gate); }
    const Servers &servers() const { return m_servers; }

    // The one-minute timer; it runs from the window's creation until the program ends.
    void startTimer();
    bool timerEnabled() const { return m_timer.isActive(); }
    void setTimerIntervalMs(int ms) { m_timer.setInterval(ms); }
    int countdown() const { return m_countdown; }
    // Pause between attempts of the domain-list download after a transient failure.
    void setRetryPauseMs(int ms) { m_retryPauseMs = ms; }

    // A check, an update run, a detection or a download is under way.
    bool isBusy() const { return m_workDepth > 0; }
    bool isShuttingDown() const { return m_shuttingDown; }
    // A check was requested while other work ran; it runs when that work has ended.
    bool isCheckPending() const { return m_checkPending; }
    // A download runs: the domain list is about to be replaced.
    bool isDownloading() const { return m_incoming != nullptr; }

    QString currentIP() const { return m_strCurrentIP; }
    int ipDetectMethod() const { return m_iIPDetectMethod; }
    void setIPDetectMethod(int method) { m_iIPDetectMethod = method; }
    // The address of the last request made: the IP-check page, the version check without
    // the number, or the domain-list request with its placeholder (never the digest).
    QString requestURL() const { return m_strURL; }

    // The procedures under their own names.
    void DetermineIPDetectMethod();
    QString GetIP(int method);
    int UpToDate();
    bool CheckAllIPs();
    RunResult UpdateAllIPs(bool force, const QString &unused = QString());
    // Sends the host's update request; only the outcome and the answer of the result are set.
    HostResult UpdateDomain(const QString &updateURL, const QString &resolvedAddress);
    void oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL, const QString &sIP);

public slots:
    // The IP-change check (the window's cmdCheckIP_Click, and every timed check): finds
    // the current address and, when it changed, updates the hosts; the run, when one was
    // made. While other work runs, the check waits and runs when that work has ended, so
    // that no update run starts inside another.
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
    // An address was detected or a detection failed ("0.0.0.0"): the header's caption.
    void ipChecked(const QString &address, const QDateTime &when);
    // The tray's tooltip.
    void toolTipChanged(const QString &tip);
    // An information balloon at the tray icon.
    void balloonRequested(const QString &message, const QString &title, int timeOutMs);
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

private:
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
    // Marks a check to run when the work under way has ended.
    void deferCheck();
    void showCurrentIP();
    void showToolTip();
    int reloadCountdown();
    bool hasMissedHosts() const;
    // The provider confirmed the update URL for the current address while the name
    // resolved to resolvedAddress, as it still does.
    bool isConfirmed(const QString &updateURL, const QString &resolvedAddress) const;
    // The names of the enabled rows, in list order.
    QStringList enabledNames() const;
    bool isUsableCurrentIP() const;
    int rowOfKey(int expectedRow, const QString &key) const;
    void waitMs(int ms);

    HttpClient &m_http;
    HostResolver &m_resolver;
    StatusLog &m_log;
    ClientStore &m_store;
    DomainList &m_domains;
    Settings &m_settings;
    cTarvio *m_oTarvio;
    Servers m_servers;
    std::function<bool()> m_versionCheckGate;

    QTimer m_timer;
    int m_countdown = 0;
    int m_lastValidInterval = 5;
    bool m_intervalRejected = false;
    QString m_rejectedIntervalText;
    int m_retryPauseMs = 2000;
    int m_workDepth = 0;
    bool m_shuttingDown = false;
    bool m_checkPending = false;
    bool m_updatePending = false;
    // What brought the waiting check forward; none for a timed check or a click.
    std::optional<CheckReason> m_pendingReason;
    // The pause between download attempts, while it runs.
    QEventLoop *m_pause = nullptr;

    QString m_strCurrentIP;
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
    // The list the running download reads the answer into.
    DomainList *m_incoming = nullptr;
};
