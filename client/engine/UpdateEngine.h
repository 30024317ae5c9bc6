// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class DomainList;
class EngineView;
class QEventLoop;
class HostResolver;
class HttpClient;
class Settings;
class StatusLog;
enum class StatusKind;
class TrayNotifier;
class cTarvio;

// The update engine: the one-minute check timer and its countdown, IP detection, the
// version check, the verification and update of the account's hosts, and the download
// of the account's domain list. Everything runs on the window's thread; requests wait
// in local event loops, so the window's handlers can run in between and the engine
// re-reads the domain list by key after every wait.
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

    UpdateEngine(HttpClient &http, HostResolver &resolver, StatusLog &log, DomainList &domains,
                 Settings &settings, EngineView &view, TrayNotifier &tray,
                 QObject *parent = nullptr);
    // For an owner that creates the window and the tray after the engine: until they are
    // set, nothing is shown and nothing is saved by the download.
    UpdateEngine(HttpClient &http, HostResolver &resolver, StatusLog &log, DomainList &domains,
                 Settings &settings, QObject *parent = nullptr);
    ~UpdateEngine() override;

    // nullptr detaches.
    void setView(EngineView *view);
    void setTray(TrayNotifier *tray);

    void setServers(const Servers &servers) { m_servers = servers; }
    const Servers &servers() const { return m_servers; }

    // The timer; it starts when the window exists and runs until the program ends.
    void startTimer();
    // When the window unloads, so that no tick runs while the program ends.
    void stopTimer() { m_timer.stop(); }

    // The program is ending: the timer stops, the running request and name lookup are
    // cancelled and no further one is made. Work under way ends at its next step without
    // further entries; one entry says that it was cancelled.
    void shutDown();
    bool isShuttingDown() const { return m_shuttingDown; }
    // A check, an update run, a detection or a download is under way.
    bool isBusy() const { return m_workDepth > 0; }
    bool timerEnabled() const { return m_timer.isActive(); }
    void setTimerIntervalMs(int ms) { m_timer.setInterval(ms); }
    int countdown() const { return m_countdown; }
    // Pause between attempts of the domain-list download after a transient failure.
    void setRetryPauseMs(int ms) { m_retryPauseMs = ms; }

    // Engine state shared with the window.
    QString currentIP() const { return m_strCurrentIP; }
    int ipDetectMethod() const { return g_iIPDetectMethod; }
    void setIPDetectMethod(int method) { g_iIPDetectMethod = method; }
    // The address of the last request made: the IP-check page, the version check without
    // the number, or the domain-list request with its placeholder (never the digest).
    QString requestURL() const { return m_strURL; }

    // The firewall box: checked forces remote detection and a lower bound of 5 minutes;
    // cleared only lowers the bound to 1.
    void chkFirewall_Click(bool checked);

    // Handlers and procedures under the names the window knows them by.
    void tmrTimer_Timer();
    void cmdCheckIP_Click();
    void cmdUpdate_Click();
    void cmdGetDomains_Click();
    void oTarvio_DomainFound(const QString &sDomain, const QString &sUpdateURL, const QString &sIP);

    void DetermineIPDetectMethod();
    QString GetIP(int method);
    int UpToDate();
    bool CheckAllIPs();
    void UpdateAllIPs(bool force, const QString &unused = QString());
    UpdateOutcome UpdateDomain(const QString &updateURL, const QString &resolvedAddress);

private:
    // Counts the work under way for as long as it lives.
    class WorkScope
    {
    public:
        explicit WorkScope(UpdateEngine &engine) : m_engine(engine) { ++m_engine.m_workDepth; }
        ~WorkScope() { --m_engine.m_workDepth; }
        WorkScope(const WorkScope &) = delete;
        WorkScope &operator=(const WorkScope &) = delete;

    private:
        UpdateEngine &m_engine;
    };

    void RunLog(const QString &message, StatusKind kind);
    // Starts the timer again after work that stopped it, unless the program is ending.
    void resumeTimer();
    void showCurrentIP();
    int reloadCountdown();
    bool hasMissedHosts() const;
    bool isUsableCurrentIP() const;
    int rowOfKey(int expectedRow, const QString &key) const;
    void waitMs(int ms);

    HttpClient &m_http;
    HostResolver &m_resolver;
    StatusLog &m_log;
    DomainList &m_domains;
    Settings &m_settings;
    EngineView *m_view;
    TrayNotifier *m_tray;
    cTarvio *m_oTarvio;
    Servers m_servers;

    QTimer m_timer;
    int m_countdown = 0;
    int m_lastValidInterval = 5;
    bool m_intervalRejected = false;
    QString m_rejectedIntervalText;
    int m_retryPauseMs = 2000;
    int m_workDepth = 0;
    bool m_shuttingDown = false;
    // The pause between download attempts, while it runs.
    QEventLoop *m_pause = nullptr;

    QString m_strCurrentIP;
    int g_iIPDetectMethod = 0;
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
