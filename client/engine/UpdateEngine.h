// SPDX-License-Identifier: MIT
#pragma once

#include "CheckReason.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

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
        Updated,
        NotChanged,
        Failed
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
    void UpdateAllIPs(bool force, const QString &unused = QString());
    UpdateOutcome UpdateDomain(const QString &updateURL, const QString &resolvedAddress);
    void oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL, const QString &sIP);

public slots:
    // The IP-change check (the window's cmdCheckIP_Click, and every timed check): finds
    // the current address and, when it changed, updates the hosts.
    void checkNow();
    // A forced update run over all enabled hosts (cmdUpdate_Click).
    void updateNow();
    // Replaces the domain list by the account's hosts at the provider and saves it
    // (cmdGetDomains_Click).
    void downloadDomainList();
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
    // A download replaced the domain list by the provider's answer (its error row
    // included); the list is saved next. A failed or cancelled download keeps the list.
    void domainListReplaced();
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
    // The requested check, when one waits and nothing else runs.
    void runPendingCheck();
    // Starts the timer again after work that stopped it, unless the program is ending.
    void resumeTimer();
    // The timed check: also run before its time on request.
    void checkAndRestartCountdown();
    void showCurrentIP();
    void showToolTip();
    int reloadCountdown();
    bool hasMissedHosts() const;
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
    CheckReason m_pendingReason = CheckReason::NetworkChange;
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
