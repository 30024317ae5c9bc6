// SPDX-License-Identifier: MIT
#include "frmTarvio.h"

#include "CutTextToolTip.h"
#include "DomainList.h"
#include "EngineTexts.h"
#include "ErrorReport.h"
#include "ForwardedCommands.h"
#include "IPv4Address.h"
#include "ListProxies.h"
#include "LozengePasswordStyle.h"
#include "Settings.h"
#include "ShellIcons.h"
#include "SingleInstance.h"
#include "StatusListModel.h"
#include "StatusLog.h"
#include "UpDown.h"
#include "UserHostsPanel.h"
#include "Version.h"
#include "basIE.h"
#include "frmSysTray.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace {

// The header's text: green on black, amber while the address is not known.
const QColor HeaderColor(0, 255, 0);
const QColor HeaderWarningColor(255, 176, 0);

// Layout sizes come in twips: 15 twips make one pixel at 96 dpi.
constexpr int Px(int twips)
{
    // Integer division drops the remainder: 1050 twips give 70 pixels, 375 give 25, and 1400 give
    // 93 rather than 93.3.
    return twips / 15;
}

// The parent owns the box through Qt's object tree, so callers keep a plain pointer and must not
// delete it.
QCheckBox *MakeCheckBox(const QString &caption, const char *name, QWidget *parent)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// The minimum size is 70 by 25 pixels, so short captions such as "Hide" get a button as large as
// the others; a longer caption can still widen its own.
QPushButton *MakeButton(const QString &caption, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(Px(1050), Px(375));
    return button;
}

// Settings keep check values as the stored numbers: 0 cleared, 1 checked, 2 greyed.
Qt::CheckState ToCheckState(int value)
{
    // A number outside 0 to 2, for example 7 or -1 from an edited settings file, falls to the
    // default and shows as a cleared box instead of failing.
    switch (value) {
    case 1:
        return Qt::Checked;
    case 2:
        return Qt::PartiallyChecked;
    default:
        return Qt::Unchecked;
    }
}

// The inverse of ToCheckState() for the values 0, 1 and 2. Other stored numbers do not survive the
// round trip: 7 shows as cleared, and a box in that state reads back as 0.
int ToCheckValue(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

// Puts a stored value on a box without writing it back: setCheckState() does not emit clicked(),
// the signal BindSettings() listens to for the user's changes. That keeps settings and box from
// calling each other in a circle.
void ShowCheckValue(QCheckBox *box, int value)
{
    const Qt::CheckState state = ToCheckState(value);
    // Only a stored greyed value shows the third state; a click then cycles normally.
    box->setTristate(state == Qt::PartiallyChecked);
    // The third state has to be allowed or withdrawn before the state is compared, and a box that
    // already shows the value is left alone, as happens when the user's own click comes back from
    // the settings.
    if (box->checkState() != state)
        box->setCheckState(state);
}

} // namespace

// Without Presence::OnScreen no control is created. The methods that the engine and main window
// code call later therefore test the control they need first, and new code that touches a control
// must do the same.
frmTarvio::frmTarvio(Settings &settings, DomainList &domains, StatusLog &log, Presence presence,
                     QWidget *parent)
    : QWidget(parent), m_settings(settings), m_domains(domains), m_log(log)
{
    setObjectName(QStringLiteral("frmTarvio"));
    setWindowTitle(QStringLiteral("Tarvio Update"));
    // This is more than the title bar's picture: SetIcon() reads it back through windowIcon() as
    // the tray's picture while the engine is healthy.
    setWindowIcon(TarvioIcon());
    // Sizable with a minimise button, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // BindSettings() fills and connects the boxes that BuildControls() creates, so the two calls
    // cannot change places.
    if (presence == Presence::OnScreen) {
        BuildControls();
        BindSettings();
    } else {
        // Never drawn: shown and hidden as anywhere else, but nothing paints it.
        setUpdatesEnabled(false);
    }
    // Every firewall value that reaches the settings, typed or loaded, runs the click.
    connect(&m_settings, &Settings::firewallChanged, this, &frmTarvio::chkFirewall_Click);
    // The tray object lives as long as the window; its icon appears with the first use.
    m_frmSysTray = new frmSysTray(this);
    // The tray reports what the user wants, and these connections carry it out. Restoring,
    // toggling and shutting down run the window's own methods, so the tray and the buttons share
    // one path.
    connect(m_frmSysTray, &frmSysTray::showRequested, this, &frmTarvio::RestoreWindow);
    connect(m_frmSysTray, &frmSysTray::showOrHideRequested, this, &frmTarvio::ShowOrHide);
    connect(m_frmSysTray, &frmSysTray::copyIPRequested, this, [this] {
        TARVIO_TRAP(m_reporter, "frmTarvio", "m_frmSysTray_MenuClick", [this] {
            // What gets copied is the bare address last given to showCurrentIP(), without the
            // caption's wording or time. While no address is known it is whatever text that call
            // passed.
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(m_currentIP);
        });
    });
    connect(m_frmSysTray, &frmSysTray::shutdownRequested, this, &frmTarvio::cmdShutdown_Click);
    resize(Px(6900), Px(5955));
}

frmTarvio::~frmTarvio() = default;

// The links may arrive before or after the About page is built. They are stored either way; labels
// that exist are refreshed now, and otherwise BuildAboutPage() fills them in when it runs.
void frmTarvio::setAboutLinks(const AboutLinks &links)
{
    m_links = links;
    if (lblLink[0])
        ShowAboutLinks();
}

// Needs all three labels. The "tag" property of a label holds the target that lblLink_Click()
// opens, while the visible text stays separate; label 2 alone also gets its text here, because the
// mail address comes with the links. The provider's address is joined directly to "/urgent/", so
// it should come without a closing slash.
void frmTarvio::ShowAboutLinks()
{
    lblLink[2]->setText(m_links.contactMail);
    lblLink[0]->setProperty("tag", QString(m_links.providerWeb + QStringLiteral("/urgent/")));
    lblLink[1]->setProperty("tag", m_links.donateUrl);
    lblLink[2]->setProperty("tag", QString(QStringLiteral("mailto:") + m_links.contactMail +
                                           QStringLiteral("?subject=Tarvio%20Update")));
}

void frmTarvio::BuildControls()
{
    lblCurrentIP = new QLabel(QStringLiteral("Current IP: ") + UnknownAddress, this);
    lblCurrentIP->setObjectName(QStringLiteral("lblCurrentIP"));
    lblCurrentIP->setAlignment(Qt::AlignCenter);
    lblCurrentIP->setMinimumHeight(Px(285));
    // A QLabel does not paint the palette's Window colour by itself; without this the black
    // background set below would not appear.
    lblCurrentIP->setAutoFillBackground(true);
    QFont bold = lblCurrentIP->font();
    bold.setBold(true);
    lblCurrentIP->setFont(bold);
    QPalette header = lblCurrentIP->palette();
    header.setColor(QPalette::Window, Qt::black);
    header.setColor(QPalette::WindowText, HeaderColor);
    lblCurrentIP->setPalette(header);

    lvStatus = new QTreeView(this);
    lvStatus->setObjectName(QStringLiteral("lvStatus"));
    lvStatus->setRootIsDecorated(false);
    // The view then takes one row's height for the whole list instead of measuring every row,
    // which holds as long as no entry is taller than the others.
    lvStatus->setUniformRowHeights(true);
    lvStatus->setSelectionMode(QAbstractItemView::SingleSelection);
    lvStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvStatus->setIconSize(QSize(16, 16));
    // setItemDelegate() does not take ownership, so the delegate has to live as long as the view.
    lvStatus->setItemDelegate(new CutTextToolTip(lvStatus));
    // The one column follows the list's width.
    lvStatus->header()->setStretchLastSection(true);
    // A view does not own its model either; the window is the model's parent and deletes it.
    auto *statusModel = new StatusListModel(m_log, this);
    lvStatus->setModel(statusModel);
    // The newest entry is always in view.
    connect(statusModel, &StatusListModel::entriesAdded, lvStatus, &QTreeView::scrollToBottom);

    TabOne1 = new QTabWidget(this);
    TabOne1->setObjectName(QStringLiteral("TabOne1"));
    TabOne1->addTab(lvStatus, SmallIcon(QStringLiteral(":/shell/tab-status.png")),
                    QStringLiteral("&Status"));
    TabOne1->addTab(BuildSettingsPage(), SmallIcon(QStringLiteral(":/shell/tab-settings.png")),
                    QStringLiteral("S&ettings"));
    // The About page gets its controls when it is first opened: a window that starts
    // hidden, or is never turned to that page, does not need them. (The Settings page
    // is built at once: its controls set the window's smallest width.)
    elAbout = new QWidget;
    // Made without a parent, because addTab() hands the page to the tab widget. The missing layout
    // marks it as not yet built.
    elAbout->setObjectName(QStringLiteral("elAbout"));
    TabOne1->addTab(elAbout, SmallIcon(QStringLiteral(":/shell/tab-about.png")),
                    QStringLiteral("&About"));
    TabOne1->setCurrentIndex(0);
    // BuildAboutPage() puts a layout on elAbout, so the layout test lets the page be built on the
    // first visit and skips it on later ones.
    connect(TabOne1, &QTabWidget::currentChanged, this, [this](int index) {
        if (TabOne1->widget(index) == elAbout && !elAbout->layout())
            BuildAboutPage();
    });

    cmdCheckIP = MakeButton(QStringLiteral("Check IP"), "cmdCheckIP", this);
    cmdUpdate = MakeButton(QStringLiteral("Update Now"), "cmdUpdate", this);
    cmdShutdown = MakeButton(QStringLiteral("Shutdown"), "cmdShutdown", this);
    cmdHide = MakeButton(QStringLiteral("Hide"), "cmdHide", this);
    connect(cmdCheckIP, &QPushButton::clicked, this, &frmTarvio::cmdCheckIP_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmTarvio::cmdUpdate_Click);
    connect(cmdShutdown, &QPushButton::clicked, this, &frmTarvio::cmdShutdown_Click);
    connect(cmdHide, &QPushButton::clicked, this, &frmTarvio::cmdHide_Click);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(Px(60));
    buttons->addWidget(cmdCheckIP);
    buttons->addWidget(cmdUpdate);
    buttons->addStretch(1);
    buttons->addWidget(cmdShutdown);
    buttons->addWidget(cmdHide);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(90), Px(90), Px(90), Px(90));
    layout->setSpacing(Px(60));
    layout->addWidget(lblCurrentIP);
    layout->addWidget(TabOne1, 1);
    layout->addLayout(buttons);
}

// Returns the page without a parent; addTab() in BuildControls() takes it over. The controls are
// children of the page, and the member pointers only refer to them.
QWidget *frmTarvio::BuildSettingsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("elSettings"));

    txtUserName = new QLineEdit(page);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtPassword = new QLineEdit(page);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // QWidget::setStyle() leaves ownership with the caller, so this style has to live as long as
    // the password field that draws with it.
    txtPassword->setStyle(new LozengePasswordStyle(txtPassword));
    cmdGetDomains = new QPushButton(QStringLiteral("Get Domain List"), page);
    cmdGetDomains->setObjectName(QStringLiteral("cmdGetDomains"));
    connect(cmdGetDomains, &QPushButton::clicked, this, &frmTarvio::cmdGetDomains_Click);

    chkMinStart = MakeCheckBox(QStringLiteral("Minimize on start"), "chkMinStart", page);
    chkFirewall = MakeCheckBox(QStringLiteral("I am behind a firewall"), "chkFirewall", page);
    chkLogStatus = MakeCheckBox(QStringLiteral("Log Status Messages"), "chkLogStatus", page);
    chkAskRouter = MakeCheckBox(QStringLiteral("Ask the home router"), "chkAskRouter", page);
    chkAskRouter->setToolTip(QStringLiteral(
        "Learn address changes from the router at once (NAT-PMP, PCP and UPnP on the LAN)"));
    chkKeyring =
        MakeCheckBox(QStringLiteral("Keep the password in the keyring"), "chkKeyring", page);
    chkKeyring->setToolTip(QStringLiteral(
        "The desktop keyring holds the password where one answers; cleared: tarvio.ini does"));

    // The 5 is a placeholder: BindSettings() overwrites it with the stored interval before the
    // constructor ends.
    txtUpdateInterval = new QLineEdit(QStringLiteral("5"), page);
    txtUpdateInterval->setObjectName(QStringLiteral("txtUpdateInterval"));
    txtUpdateInterval->setAlignment(Qt::AlignCenter);
    // The width comes to 35 pixels: 195 twips give 13, plus 22.
    txtUpdateInterval->setFixedWidth(Px(195) + 22);
    m_upDown = new UpDown(txtUpdateInterval, page);
    m_upDown->setObjectName(QStringLiteral("UpDown"));

    const QString captions[] = {QStringLiteral("Username"), QStringLiteral("Password"),
                                QStringLiteral("Update Interval\n(in minutes)")};
    QLabel *Label1[3];
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(captions[i], page);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    }

    auto *interval = new QHBoxLayout;
    interval->setSpacing(2);
    interval->addWidget(Label1[2]);
    interval->addWidget(txtUpdateInterval);
    interval->addWidget(m_upDown);
    interval->addStretch(1);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1[0], 0, 0);
    grid->addWidget(txtUserName, 0, 1);
    grid->addWidget(Label1[1], 0, 2);
    grid->addWidget(txtPassword, 0, 3);
    grid->addWidget(cmdGetDomains, 0, 4);
    // The grid has five columns. Row 0 sets two label and field pairs and the button side by side;
    // the rows below let their items span a label column and its field column, so the items line
    // up with those pairs.
    grid->addWidget(chkMinStart, 1, 0, 1, 2);
    grid->addLayout(interval, 1, 2, 1, 2);
    grid->addWidget(chkFirewall, 1, 4);
    grid->addWidget(chkLogStatus, 2, 0, 1, 2);
    grid->addWidget(chkAskRouter, 2, 2, 1, 2);
    grid->addWidget(chkKeyring, 2, 4);
    // Extra width goes in equal parts to columns 1 and 3, the user name and password fields, while
    // labels and button keep their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    lvDomains = new QTreeView(page);
    lvDomains->setObjectName(QStringLiteral("lvDomains"));
    lvDomains->setRootIsDecorated(false);
    lvDomains->setUniformRowHeights(true);
    lvDomains->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *domainModel = new DomainLookProxy(this);
    domainModel->setSourceModel(&m_domains);
    lvDomains->setModel(domainModel);
    // The widths must follow setModel(), because the header has no columns to size before it has a
    // model. They come to 200, 93 and 142 pixels.
    lvDomains->setColumnWidth(DomainList::DomainColumn, Px(3000));
    lvDomains->setColumnWidth(DomainList::AddressColumn, Px(1400));
    lvDomains->setColumnWidth(DomainList::StatusColumn, Px(2130));

    // A refused download's answer stands above the hosts, which stay in view.
    lblDomainsAnswer = new QLabel(page);
    lblDomainsAnswer->setObjectName(QStringLiteral("lblDomainsAnswer"));
    lblDomainsAnswer->setWordWrap(true);
    QPalette answer = lblDomainsAnswer->palette();
    answer.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblDomainsAnswer->setPalette(answer);
    // An empty text hides the label altogether, so it takes no room above the hosts while there is
    // no refusal to show.
    auto showAnswer = [this](const QString &text) {
        lblDomainsAnswer->setText(text);
        lblDomainsAnswer->setVisible(!text.isEmpty());
    };
    // Called once by hand because a refusal already present in the list sends no further signal;
    // the connection after it covers later changes.
    showAnswer(m_domains.refusal());
    connect(&m_domains, &DomainList::refusalChanged, lblDomainsAnswer, showAnswer);

    // The user's own hosts share the height with the provider's; the user moves the line.
    elUserHosts = new QWidget(page);
    elUserHosts->setObjectName(QStringLiteral("elUserHosts"));
    // Stays hidden, and so takes no share of the splitter, until showUserHosts() has put a panel
    // into it.
    elUserHosts->hide();
    auto *lists = new QSplitter(Qt::Vertical, page);
    lists->setObjectName(QStringLiteral("splLists"));
    // Dragging the dividing line can then shrink either list only to its minimum size, not make it
    // disappear.
    lists->setChildrenCollapsible(false);
    lists->addWidget(lvDomains);
    lists->addWidget(elUserHosts);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(Px(90), Px(90), Px(90), Px(90));
    layout->addLayout(grid);
    layout->addWidget(lblDomainsAnswer);
    layout->addWidget(lists, 1);
    return page;
}

void frmTarvio::showUserHosts(ClientStore &store)
{
    // Does nothing in a window built without controls, or when the panel is already there. A
    // second call with another store is therefore ignored, and the panel keeps the first one.
    if (!elUserHosts || elUserHosts->layout())
        return;
    auto *holder = new QVBoxLayout(elUserHosts);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(new UserHostsPanel(store, elUserHosts));
    elUserHosts->show();
}

void frmTarvio::BuildAboutPage()
{
    // The page is on screen already: what is made on it shows together, at once.
    auto *page = new QWidget;

    Image1 = new QLabel(page);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMinimumSize(416, 102);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(ShellPicture(QStringLiteral(":/shell/banner.png")));

    lblCredits = new QLabel(CreditsText(), page);
    lblCredits->setObjectName(QStringLiteral("lblCredits"));
    lblCredits->setAlignment(Qt::AlignCenter);
    lblCredits->setWordWrap(true);

    // The third caption is empty because ShowAboutLinks() sets that label to the mail address.
    const QString captions[] = {
        QStringLiteral("Link 1: Tarvio is an awesome service.  Please show your support."),
        QStringLiteral("Link 2: Support future development of Tarvio Update!"), QString()};
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(Image1);
    layout->addWidget(lblCredits, 1);
    // The order on the page is the mail address first, directly under the credits that refer to
    // it, then the two links. The array index stays the label's identity for ShowAboutLinks() and
    // lblLink_Click(), whatever its place on the page.
    for (int i : {2, 0, 1}) {
        lblLink[i] = new QLabel(captions[i], page);
        lblLink[i]->setObjectName(QStringLiteral("lblLink_%1").arg(i));
        lblLink[i]->setCursor(Qt::PointingHandCursor);
        QPalette blue = lblLink[i]->palette();
        blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
        lblLink[i]->setPalette(blue);
        // A QLabel has no clicked signal, so its mouse events are sent through this window's
        // eventFilter(), which finds the label by its pointer.
        lblLink[i]->installEventFilter(this);
        layout->addWidget(lblLink[i], 0, i == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    ShowAboutLinks();

    auto *holder = new QVBoxLayout(elAbout);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(page);
    page->show();
}

void frmTarvio::BindSettings()
{
    // Typing reaches the settings; loaded values reach the boxes.
    using TextSetter = std::function<void(const QString &)>;
    // Uses textEdited, which Qt emits for the user's editing but not for setText(). Values shown
    // by the program therefore do not travel back into the settings.
    auto bindText = [this](QLineEdit *box, const QString &value, const TextSetter &write) {
        box->setText(value);
        connect(box, &QLineEdit::textEdited, &m_settings, write);
    };
    // Typing goes to the settings and may come back here as a change signal. Setting the same text
    // again would move the cursor to the end, so someone typing in the middle of a name would lose
    // their place; the comparison prevents that.
    auto showText = [](QLineEdit *box) {
        return [box](const QString &text) {
            if (box->text() != text)
                box->setText(text);
        };
    };
    bindText(txtUserName, m_settings.userName(),
             [this](const QString &text) { m_settings.setUserName(text); });
    bindText(txtPassword, m_settings.password(),
             [this](const QString &text) { m_settings.setPassword(text); });
    bindText(txtUpdateInterval, m_settings.updateInterval(),
             [this](const QString &text) { m_settings.setUpdateInterval(text); });
    connect(&m_settings, &Settings::userNameChanged, txtUserName, showText(txtUserName));
    connect(&m_settings, &Settings::passwordChanged, txtPassword, showText(txtPassword));
    connect(&m_settings, &Settings::updateIntervalChanged, txtUpdateInterval,
            showText(txtUpdateInterval));

    using CheckSetter = std::function<void(int)>;
    // Connects to clicked, which setCheckState() does not emit, so ShowCheckValue() can display a
    // loaded value without storing it again. The box has already taken its new state when the
    // signal arrives.
    auto bindCheck = [this](QCheckBox *box, int value, const CheckSetter &write) {
        ShowCheckValue(box, value);
        connect(box, &QCheckBox::clicked, &m_settings,
                [box, write] { write(ToCheckValue(box->checkState())); });
    };
    bindCheck(chkMinStart, m_settings.minStart(), [this](int v) { m_settings.setMinStart(v); });
    bindCheck(chkLogStatus, m_settings.logStatus(), [this](int v) { m_settings.setLogStatus(v); });
    // Checking the box raises the interval's lower bound; the box shows the new bound at
    // once when it held less.
    bindCheck(chkFirewall, m_settings.firewall(), [this](int v) {
        // The setting has to change first: firewallChanged runs chkFirewall_Click(), which lets
        // the engine decide on the bound that raiseToMinimum() then applies. In the opposite order
        // the box would be held to the old bound.
        m_settings.setFirewall(v);
        m_upDown->raiseToMinimum();
    });
    bindCheck(chkAskRouter, m_settings.askRouter(), [this](int v) { m_settings.setAskRouter(v); });
    bindCheck(chkKeyring, m_settings.keyring(), [this](int v) { m_settings.setKeyring(v); });
    auto showCheck = [](QCheckBox *box) {
        return [box](int value) { ShowCheckValue(box, value); };
    };
    connect(&m_settings, &Settings::minStartChanged, chkMinStart, showCheck(chkMinStart));
    connect(&m_settings, &Settings::logStatusChanged, chkLogStatus, showCheck(chkLogStatus));
    connect(&m_settings, &Settings::firewallChanged, chkFirewall, showCheck(chkFirewall));
    connect(&m_settings, &Settings::askRouterChanged, chkAskRouter, showCheck(chkAskRouter));
    connect(&m_settings, &Settings::keyringChanged, chkKeyring, showCheck(chkKeyring));
}

QString frmTarvio::CreditsText() const
{
    return QStringLiteral(
        "Tarvio Update was written by the Tarvio Update developers.\n\n"
        "Comments, ideas and problem reports are welcome: send them by mail to the "
        "address below.\n\n"
        "If Tarvio Update serves you well, please support the Tarvio service and the "
        "further development of this program through the links below.");
}

// ---- Start and stop -----------------------------------------------------------------

void frmTarvio::Form_Load()
{
    // The flag is set before any work starts, so a second call made while the start is still
    // waiting on a request returns at once.
    if (m_loaded)
        return;
    m_loaded = true;
    TARVIO_TRAP(m_reporter, "frmTarvio", "Form_Load", [this] {
        // Forwarded commands are handled from here on, and other copies can find us.
        if (m_instance) {
            ForwardedCommands::Receive(
                *m_instance, {[this](const QString &text) { ParseCommand(text); },
                              [this] { RestoreWindow(); }, [this] { return isVisible(); }});
            // A failure to listen is only logged; the program starts all the same, without
            // receiving commands from other copies.
            if (!m_instance->Listen())
                RunLog(QStringLiteral("Commands of other copies cannot reach this one: ") +
                           m_instance->errorString(),
                       StatusKind::Error);
        }
        // The response reader and the INI store belong to the engine and the store.
        show();
        // Filling the menu first means that SetIcon() finds a loaded tray with items and does not
        // fill it a second time.
        CreateSysTray();
        SetIcon();
        // The HTTP client takes the title as its User-Agent (windowTitleChanged).
        setWindowTitle(
            WindowTitle(TARVIO_VERSION_MAJOR, TARVIO_VERSION_MINOR, TARVIO_VERSION_PATCH));
        // Loading puts the stored values into the controls.
        emit loadRequested();
        // Requests let events run: a shutdown may arrive at any wait and end the start.
        emit detectionRequested();
        if (m_unloaded)
            return;
        RunLog(QStringLiteral("Tarvio Update Initialized."), StatusKind::Info);
        m_log.addSeparator();
        // Read only after loadRequested, when the stored value is in the settings. Only 1
        // minimises; a greyed 2 leaves the window open. Minimising ends in changeEvent(), which
        // hides the window.
        if (m_settings.minStart() == 1)
            setWindowState(windowState() | Qt::WindowMinimized);
        emit hostCheckRequested();
    });
}

// Adds the complete menu, so it belongs on an empty one; SetIcon() checks for that before it
// calls. It also sets the plain program name as tooltip, which replaces a text the engine set
// before the menu was rebuilt.
void frmTarvio::CreateSysTray()
{
    m_frmSysTray->AddMenuItem(QStringLiteral("Show  Tarvio Update"), QStringLiteral("show"), true);
    m_frmSysTray->AddMenuItem(QStringLiteral("Copy IP to Clipboard"), QStringLiteral("copyip"),
                              false);
    m_frmSysTray->AddMenuItem(QStringLiteral("-"), QString(), false);
    m_frmSysTray->AddMenuItem(QStringLiteral("Shutdown"), QStringLiteral("shutdown"), false);
    m_frmSysTray->setToolTip(QStringLiteral("Tarvio Update"));
}

// Announces the attempt through closeAttempted, so that listeners can save, and then returns
// whether the window may really end. It has no part in hiding or unloading; closeEvent() and
// closeFor() act on the answer.
bool frmTarvio::Form_QueryUnload(CloseReason reason)
{
    bool proceeds = false;
    TARVIO_TRAP(m_reporter, "frmTarvio", "Form_QueryUnload", [&] {
        emit closeAttempted();
        proceeds = CloseProceeds(reason, m_bShutdown);
    });
    // Even a failed save must not keep a session end or a shutdown from ending us.
    return proceeds || CloseProceeds(reason, m_bShutdown);
}

void frmTarvio::closeEvent(QCloseEvent *event)
{
    // After the unload a further close event is accepted as it is, so closeAttempted and unloading
    // are not sent again.
    if (m_unloaded) {
        event->accept();
        return;
    }
    // A refused close turns into hiding: the window leaves the screen and the program runs on in
    // the tray. The reason is User unless closeFor() has set another for the length of its call.
    if (!Form_QueryUnload(m_closeReason)) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
    Form_Unload();
}

void frmTarvio::Form_Unload()
{
    if (m_unloaded)
        return;
    // Set before anything is torn down, for two reasons. A close that arrives from a slot of the
    // signals below finds the work already taken, and SetIcon(), setTrayToolTip() and
    // showBalloon() stop using the tray, whose next use would bring it back.
    m_unloaded = true;
    TARVIO_TRAP(m_reporter, "frmTarvio", "Form_Unload", [this] {
        emit unloading();
        m_frmSysTray->Unload();
        // The lock stays until the process ends (main gives it back); a copy started
        // from now on finds nobody listening and waits for it.
        if (m_instance) {
            ForwardedCommands::StopReceiving(*m_instance);
            m_instance->StopListening();
        }
    });
    // These two steps stand outside the trap, so the window still goes and unloaded is still sent
    // when a step above fails.
    hide();
    emit unloaded();
}

// Closes the window for a reason that a close event cannot carry. On a shutdown, close() calls
// closeEvent(), which reads m_closeReason, asks Form_QueryUnload() and runs Form_Unload(); the
// last test then finds m_unloaded set and does nothing. That test asks CloseProceeds() first, so a
// refused close does not send closeAttempted twice.
void frmTarvio::closeFor(CloseReason reason)
{
    if (m_unloaded)
        return;
    m_closeReason = reason;
    close();
    // close() has delivered its event by now, so the reason goes back to User; otherwise the next
    // click on the title bar's close button would count as this one.
    m_closeReason = CloseReason::User;
    // A window that was never shown gets no close event; the sequence must still run.
    if (!m_unloaded && CloseProceeds(reason, m_bShutdown) && Form_QueryUnload(reason))
        Form_Unload();
}

// ---- Commands, buttons, tray --------------------------------------------------------

void frmTarvio::ParseCommand(const QString &command)
{
    TARVIO_TRAP(m_reporter, "frmTarvio", "ParseCommand", [&] {
        switch (ClassifyCommand(command)) {
        case ShellCommand::ShowTrayIcon:
            SetIcon();
            break;
        case ShellCommand::RemoveTrayIcon:
            // Takes away the icon but not the window. The removal is not permanent: the next
            // SetIcon(), for example from a health report, restores the icon and its menu.
            m_frmSysTray->Unload();
            break;
        case ShellCommand::Shutdown:
            // Must be set before closeFor(), since CloseProceeds() takes the flag into account
            // when it decides between ending and hiding.
            m_bShutdown = true;
            closeFor(CloseReason::Code);
            break;
        case ShellCommand::ShowWindow:
            // A minimised window is normally hidden as well, so both states have to be undone.
            // Unlike RestoreWindow(), this neither raises the window nor gives it the focus.
            if (!isVisible())
                show();
            if (isMinimized())
                setWindowState(windowState() & ~Qt::WindowMinimized);
            break;
        }
    });
}

void frmTarvio::RestoreWindow()
{
    // The minimised flag outlives hiding, and show() would honour it and bring the window up
    // minimised, so it is cleared first.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void frmTarvio::ShowOrHide()
{
    // Qt counts a minimised window as visible, so isVisible() alone would take one that is not yet
    // hidden for an open window.
    if (isVisible() && !isMinimized())
        cmdHide_Click();
    else
        RestoreWindow();
}

void frmTarvio::cmdCheckIP_Click()
{
    TARVIO_TRAP(m_reporter, "frmTarvio", "cmdCheckIP_Click", [this] { emit checkIPRequested(); });
}

void frmTarvio::cmdUpdate_Click()
{
    TARVIO_TRAP(m_reporter, "frmTarvio", "cmdUpdate_Click", [this] { emit updateRequested(); });
}

void frmTarvio::cmdGetDomains_Click()
{
    TARVIO_TRAP(m_reporter, "frmTarvio", "cmdGetDomains_Click",
                [this] { emit getDomainsRequested(); });
}

void frmTarvio::cmdShutdown_Click()
{
    m_bShutdown = true;
    closeFor(CloseReason::Code);
}

void frmTarvio::cmdHide_Click()
{
    // Only sets the state; the actual hiding, and the release of the native window, follow in
    // changeEvent().
    setWindowState(windowState() | Qt::WindowMinimized);
}

void frmTarvio::chkFirewall_Click(int value)
{
    // The engine decides what the box means, the interval's lower bound included.
    TARVIO_TRAP(m_reporter, "frmTarvio", "chkFirewall_Click",
                [&] { emit firewallBoxChanged(value == 1); });
}

// Ignores an index outside 0 to 2 and a label that does not exist yet, as before the About page is
// first opened.
void frmTarvio::lblLink_Click(int index)
{
    if (index >= 0 && index < 3 && lblLink[index])
        OpenInternet(lblLink[index]->property("tag").toString());
}

void frmTarvio::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimised always means hidden: the tray icon is the program's only sign then. The
    // native window and the buffer the window is drawn into (near a megabyte) are given
    // up until it is shown again, which may be never; it comes back where it was.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] {
            // The work waits for the event loop, so that the native window is not destroyed while
            // its own state change is being handled. The window may have been restored by then,
            // hence the second look at the state.
            if (windowState() & Qt::WindowMinimized) {
                hide();
                // The position is read before destroy() and set again afterwards, so that the
                // native window made by the next show() opens at the same place.
                const QPoint place = pos();
                destroy();
                move(place);
            }
        });
}

bool frmTarvio::eventFilter(QObject *watched, QEvent *event)
{
    // Checking the event type first is what makes the cast to QMouseEvent valid. Other buttons and
    // other events go on to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < 3; ++i) {
            if (watched == lblLink[i]) {
                lblLink_Click(i);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- What the engine drives ---------------------------------------------------------

void frmTarvio::showCurrentIP(const QString &address, const QDateTime &when)
{
    m_currentIP = address;
    // The caption is kept because showHeader() rebuilds the whole text on each call, with or
    // without progress. The address is stored even when there is no header, since the tray's copy
    // command uses it.
    m_caption = CurrentIPCaption(address, when);
    showHeader();
}

void frmTarvio::showCurrentIPv6(const QString &address, bool inUse)
{
    // Until the first showCurrentIP() the caption is empty, and drawing now would replace the
    // header's starting text with an IPv6 line alone. The values wait for that call instead.
    m_currentIPv6 = address;
    m_ipv6InUse = inUse;
    if (!m_caption.isEmpty())
        showHeader();
}

void frmTarvio::showHeader(const QString &progress)
{
    if (!lblCurrentIP)
        return;
    // The progress text is added to the label but not stored, so the next call without it removes
    // it.
    QString text = m_caption + progress;
    if (m_ipv6InUse)
        text += QLatin1Char('\n') + CurrentIPv6Caption(m_currentIPv6);
    lblCurrentIP->setText(text);
    // An address that is not known stands out in the warning colour.
    const bool unknown = m_currentIP == UnknownAddress || (m_ipv6InUse && m_currentIPv6.isEmpty());
    // Amber needs one unknown address among those in use. With IPv4 known and IPv6 in use but
    // empty the header turns amber; with IPv6 not in use its empty address does not count.
    QPalette header = lblCurrentIP->palette();
    header.setColor(QPalette::WindowText, unknown ? HeaderWarningColor : HeaderColor);
    lblCurrentIP->setPalette(header);
}

void frmTarvio::showRunProgress(int done, int total)
{
    showHeader(QStringLiteral("   Updating %1 of %2\u2026").arg(done).arg(total));
}

void frmTarvio::setBusy(bool busy)
{
    if (!cmdCheckIP)
        return;
    cmdCheckIP->setEnabled(!busy);
    cmdUpdate->setEnabled(!busy);
    // Drawing the header again at the end of a run clears the "Updating 3 of 12" text that
    // showRunProgress() left there.
    if (!busy && !m_caption.isEmpty())
        showHeader();
}

void frmTarvio::setHealth(const UpdateEngine::Health &health)
{
    m_healthy = health.healthy();
    SetIcon();
}

void frmTarvio::setTrayToolTip(const QString &tip)
{
    // Using the tray after Form_Unload() would make it load again, so late texts from the engine
    // are dropped.
    if (!m_unloaded)
        m_frmSysTray->setToolTip(tip);
}

void frmTarvio::showBalloon(const QString &message, const QString &title, int timeOutMs,
                            UpdateEngine::BalloonIcon icon)
{
    if (!m_unloaded)
        m_frmSysTray->ShowBalloonTip(message, title,
                                     icon == UpdateEngine::BalloonIcon::Warning
                                         ? frmSysTray::Warning
                                         : frmSysTray::Information,
                                     timeOutMs);
}

void frmTarvio::setWorkRunning(UpdateEngine::Work work, bool running)
{
    // "Check IP" and "Update Now" follow setBusy().
    if (cmdGetDomains && work == UpdateEngine::Work::GetDomains)
        cmdGetDomains->setEnabled(!running);
}

void frmTarvio::setIntervalMinimum(int minutes)
{
    // Stored even when there is no interval control, so that intervalMinimum() gives the engine's
    // bound in a window without controls too.
    m_intervalMinimum = minutes;
    if (m_upDown)
        m_upDown->setMinimum(minutes);
}

int frmTarvio::intervalMinimum() const
{
    return m_intervalMinimum;
}

// The leading :: in the call is required: inside the class the plain name finds this one-argument
// member and hides the free function.
void frmTarvio::OpenInternet(const QString &address)
{
    ::OpenInternet(address, true);
}

void frmTarvio::SetIcon()
{
    if (m_unloaded)
        return;
    // An icon taken away comes back with its whole menu, also when another use (a
    // tooltip of the engine) brought the bare icon back first.
    if (!m_frmSysTray->isLoaded() || m_frmSysTray->menuItemCount() == 0)
        CreateSysTray();
    // One warning icon for the program's life: the tray re-sets only an icon that changed.
    if (!m_healthy && m_warningIcon.isNull())
        m_warningIcon = TarvioWarningIcon();
    m_frmSysTray->setIconHandle(m_healthy ? windowIcon() : m_warningIcon);
}

void frmTarvio::RunLog(const QString &message, StatusKind kind)
{
    m_log.RunLog(message, kind);
}
