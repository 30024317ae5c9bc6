// SPDX-License-Identifier: MIT
#pragma once

#include "EngineView.h"
#include "ShellRules.h"
#include "frmSysTray.h"

#include <QWidget>

class ClientHooks;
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
// four buttons. It shows the status log and the domain list, binds its controls to the
// settings, and runs the client's start and stop sequences; everything else it asks of
// the hooks (storage and engine), the tray and the instance lock it is given.
class frmTarvio : public QWidget, public EngineView
{
    Q_OBJECT

public:
    frmTarvio(Settings &settings, DomainList &domains, StatusLog &log, QWidget *parent = nullptr);
    ~frmTarvio() override;

    void setHooks(ClientHooks *hooks);
    void setInstance(SingleInstance *instance) { m_instance = instance; }
    void setErrorReporter(ErrorReporter *reporter) { m_reporter = reporter; }
    void setAboutLinks(const AboutLinks &links);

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

    bool shutdownRequested() const { return m_bShutdown; }
    bool isUnloaded() const { return m_unloaded; }
    // The tray object, for the engine's balloons and tooltip; its icon shows from the
    // start sequence until the window unloads.
    frmSysTray *sysTray() const { return m_frmSysTray; }
    QString CreditsText() const;

    // EngineView: what the engine drives on the window.
    void setCurrentIPCaption(const QString &caption) override;
    void setCheckIPEnabled(bool enabled) override;
    void setUpdateEnabled(bool enabled) override;
    void setGetDomainsEnabled(bool enabled) override;
    void setIntervalMinimum(int minutes) override;
    void OpenInternet(const QString &address) override;
    void SetIcon() override;
    void SaveSettings() override;
    void SaveDomainList() override;
    int intervalMinimum() const;

public slots:
    void cmdCheckIP_Click();
    void cmdUpdate_Click();
    void cmdGetDomains_Click();
    void cmdShutdown_Click();
    void cmdHide_Click();
    void lblLink_Click(int index);

signals:
    // The close went through; the program ends now.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    QWidget *BuildSettingsPage();
    QWidget *BuildAboutPage();
    void BindSettings();
    void chkFirewall_Click(int value);
    void Form_Unload();
    void RunLog(const QString &message, StatusKind kind);
    void LogProblems(const QStringList &problems);
    void CreateSysTray();

    Settings &m_settings;
    DomainList &m_domains;
    StatusLog &m_log;
    ClientHooks *m_hooks;
    SingleInstance *m_instance = nullptr;
    ErrorReporter *m_reporter = nullptr;
    frmSysTray *m_frmSysTray = nullptr;
    AboutLinks m_links;

    bool m_bShutdown = false;
    bool m_unloaded = false;
    bool m_loaded = false;
    CloseReason m_closeReason = CloseReason::User;

    QLabel *lblCurrentIP = nullptr;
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
    QTreeView *lvDomains = nullptr;
    QLabel *lblCredits = nullptr;
    QLabel *lblLink[3] = {};
    QPushButton *cmdCheckIP = nullptr;
    QPushButton *cmdUpdate = nullptr;
    QPushButton *cmdShutdown = nullptr;
    QPushButton *cmdHide = nullptr;
};
