// SPDX-License-Identifier: MIT
#pragma once

#include "ShellRules.h"
#include "UpdateEngine.h"
#include "frmSysTray.h"

#include <QIcon>
#include <QWidget>

class ClientStore;
class DomainList;
class ErrorReporter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class Settings;
class SingleInstance;
class StatusLog;
enum class StatusKind;
class UpDown;

// Where the About page's links lead.
struct AboutLinks
{
    QString contactMail;
    QString providerWeb;
    QString donateUrl;
};

// The main window: the current address, the Status, Settings and About pages and the
// four buttons. It shows the status log and the domain list and binds its controls to
// the settings. It runs the client's start and stop sequences in their order; the steps
// that are not the window's own it asks for through its signals, and the buttons and
// boxes tell their intents the same way. Whoever composes the client connects them (the
// engine and the store in main.cpp), and the engine's signals to the slots below.
class frmTarvio : public QWidget
{
    Q_OBJECT

public:
    // Where nobody can ever see the window (Qt's offscreen platform: a server, the
    // service), it runs its sequences, its tray object and its slots without controls.
    enum class Presence
    {
        OnScreen,
        Headless
    };

    frmTarvio(Settings &settings, DomainList &domains, StatusLog &log,
              Presence presence = Presence::OnScreen, QWidget *parent = nullptr);
    ~frmTarvio() override;

    void setInstance(SingleInstance *instance) { m_instance = instance; }
    void setErrorReporter(ErrorReporter *reporter) { m_reporter = reporter; }
    void setAboutLinks(const AboutLinks &links);
    // The Settings page's list of the user's own hosts, kept in this store.
    void showUserHosts(ClientStore &store);

    // The start sequence; runs once, right after the window is made.
    void Form_Load();
    // Every close attempt: cancels requests, saves, and tells whether the close goes on.
    bool Form_QueryUnload(CloseReason reason);
    // A close that ends the program whatever the shutdown flag says (session end, signal).
    void closeFor(CloseReason reason);

    // One forwarded command.
    void ParseCommand(const QString &command);
    // Back from the tray: normal state, shown, in front.
    void RestoreWindow();
    // A single click on the tray icon: a window in view is hidden, any other comes back.
    void ShowOrHide();

    bool shutdownRequested() const { return m_bShutdown; }
    bool isUnloaded() const { return m_unloaded; }
    // The tray object; its icon shows from the start sequence until the window unloads.
    frmSysTray *sysTray() const { return m_frmSysTray; }
    QString CreditsText() const;
    int intervalMinimum() const;

public slots:
    // What the engine shows on the window and the tray.
    void showCurrentIP(const QString &address, const QDateTime &when);
    // The IPv6 address under the IPv4 one while a host wants IPv6 (empty: not detected).
    void showCurrentIPv6(const QString &address, bool inUse);
    void setTrayToolTip(const QString &tip);
    void showBalloon(const QString &message, const QString &title, int timeOutMs,
                     UpdateEngine::BalloonIcon icon = UpdateEngine::BalloonIcon::Information);
    void setWorkRunning(UpdateEngine::Work work, bool running);
    // Any engine work holds "Check IP" and "Update Now" alike: both wait while it runs.
    void setBusy(bool busy);
    // How far an update run is, in the header.
    void showRunProgress(int done, int total);
    // The tray icon with or without its warning mark.
    void setHealth(const UpdateEngine::Health &health);
    bool isHealthy() const { return m_healthy; }
    void setIntervalMinimum(int minutes);
    // Opens a web address in the user's browser (a link, the download page).
    void OpenInternet(const QString &address);
    // Gives the tray icon the window's icon again, with its menu.
    void SetIcon();

    void cmdCheckIP_Click();
    void cmdUpdate_Click();
    void cmdGetDomains_Click();
    void cmdShutdown_Click();
    void cmdHide_Click();
    void lblLink_Click(int index);

signals:
    // The steps of the start sequence that are not the window's, in this order.
    void loadRequested();      // settings, then the domain list
    void detectionRequested(); // the IP detection method
    void hostCheckRequested(); // the host test of start-up and its update run
    // Every close attempt, before the close is decided: the running request is
    // cancelled, settings and domain list are saved.
    void closeAttempted();
    // The close goes through: the engine's work ends (the shutdown).
    void unloading();
    // The window is gone; the program ends now.
    void unloaded();

    // What the user asked for.
    void checkIPRequested();
    void updateRequested();
    void getDomainsRequested();
    void firewallBoxChanged(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    QWidget *BuildSettingsPage();
    void BuildAboutPage();
    void ShowAboutLinks();
    void BindSettings();
    void chkFirewall_Click(int value);
    void Form_Unload();
    void RunLog(const QString &message, StatusKind kind);
    void CreateSysTray();

    Settings &m_settings;
    DomainList &m_domains;
    StatusLog &m_log;
    SingleInstance *m_instance = nullptr;
    ErrorReporter *m_reporter = nullptr;
    frmSysTray *m_frmSysTray = nullptr;
    AboutLinks m_links;
    QString m_currentIP;
    int m_intervalMinimum = 1;

    bool m_bShutdown = false;
    bool m_unloaded = false;
    bool m_loaded = false;
    CloseReason m_closeReason = CloseReason::User;

    // The header's caption without the progress of a run.
    QString m_caption;
    QString m_currentIPv6;
    bool m_ipv6InUse = false;
    // The caption, the run's progress after it, and the IPv6 line while one is in use.
    void showHeader(const QString &progress = QString());
    bool m_healthy = true;
    QIcon m_warningIcon;
    QLabel *lblCurrentIP = nullptr;
    QLabel *lblDomainsAnswer = nullptr;
    QTabWidget *TabOne1 = nullptr;
    QTreeView *lvStatus = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdGetDomains = nullptr;
    QCheckBox *chkMinStart = nullptr;
    QLineEdit *txtUpdateInterval = nullptr;
    UpDown *m_upDown = nullptr;
    QCheckBox *chkFirewall = nullptr;
    QCheckBox *chkLogStatus = nullptr;
    QCheckBox *chkAskRouter = nullptr;
    QCheckBox *chkKeyring = nullptr;
    QTreeView *lvDomains = nullptr;
    // Holds the list of the user's own hosts once there is a store for it.
    QWidget *elUserHosts = nullptr;
    // The About page: empty until first opened.
    QWidget *elAbout = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *lblCredits = nullptr;
    QLabel *lblLink[3] = {};
    QPushButton *cmdCheckIP = nullptr;
    QPushButton *cmdUpdate = nullptr;
    QPushButton *cmdShutdown = nullptr;
    QPushButton *cmdHide = nullptr;
};
