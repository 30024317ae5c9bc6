// SPDX-License-Identifier: MIT
#include "UserHostDialog.h"

#include "LozengePasswordStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A field with the sentence of its problem under it (hidden while there is none).
QWidget *WithProblem(QWidget *field, QWidget *below)
{
    // Adding both widgets to this layout makes the box their parent. Two methods rely on that:
    // showProtocolFields() reaches a form row through its label's parentWidget(), and
    // showProblems() takes item 0 of the box's layout as the widget to focus, so the field must be
    // added first.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    layout->addWidget(below);
    return box;
}

// The edit is made without a parent; it gets one when its row is put into a layout.
QLineEdit *MakeEdit(const char *name, const QString &placeholder)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

// With no host to load, the texts start empty, the combo boxes stand on their first entries
// (dyndns2 and IPv4), and m_enabled keeps its default of true.
UserHostDialog::UserHostDialog(std::function<bool(const QString &)> nameTaken, QWidget *parent)
    : QDialog(parent), m_nameTaken(std::move(nameTaken))
{
    build(false);
}

// m_nameTaken stays empty here, so accept() skips the duplicate test; the host's own entry in the
// list would otherwise count as a clash.
UserHostDialog::UserHostDialog(const UserHost &host, QWidget *parent) : QDialog(parent)
{
    build(true);
    // No field shows the check mark; it is carried along so that host() can return it.
    m_enabled = host.enabled;
    txtHostName->setText(host.name);
    // Choosing Custom URL moves the index from 0 to 1, and the signal connected in build() swaps
    // the visible rows. For dyndns2 the index stays 0 and no signal comes, but build() has already
    // shown the right rows.
    cboProtocol->setCurrentIndex(cboProtocol->findData(static_cast<int>(host.protocol)));
    txtServer->setText(host.server);
    txtUrl->setText(host.urlTemplate);
    txtSuccess->setText(host.success);
    txtHostUser->setText(host.user);
    cboFamily->setCurrentIndex(cboFamily->findData(static_cast<int>(host.family)));
}

// The dialog is the parent only until WithProblem() moves the label into its box. The explicit
// hide() keeps it hidden when the dialog itself is shown.
QLabel *UserHostDialog::problemLabel(const char *name)
{
    auto *label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    QPalette red = label->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(red);
    label->hide();
    return label;
}

void UserHostDialog::build(bool changing)
{
    setObjectName(QStringLiteral("UserHostDialog"));
    setWindowTitle(changing ? QStringLiteral("Edit Host") : QStringLiteral("Add Host"));

    txtHostName = MakeEdit("txtHostName", QStringLiteral("home.example.org"));
    // The password and the state are kept under the name: a host keeps it for life.
    txtHostName->setReadOnly(changing);
    // Each entry carries its enum value as an int, which host() casts back and the changing
    // constructor looks up with findData(). The captions are free to change, but the first entry
    // is what a new host starts with.
    cboProtocol = new QComboBox;
    cboProtocol->setObjectName(QStringLiteral("cboProtocol"));
    cboProtocol->addItem(QStringLiteral("dyndns2"), static_cast<int>(UserHost::Protocol::Dyndns2));
    cboProtocol->addItem(QStringLiteral("Custom URL"), static_cast<int>(UserHost::Protocol::Url));
    txtServer = MakeEdit("txtServer", QStringLiteral("members.example.net"));
    txtServer->setToolTip(QStringLiteral(
        "The provider's host name (https is used), or an http or https address of its update "
        "page"));
    txtUrl = MakeEdit("txtUrl", QStringLiteral("https://dyn.example/update?ip={address}"));
    txtUrl->setToolTip(QStringLiteral(
        "The provider's update address; {address} and {address6} stand for the addresses, "
        "{password} for a token kept as the password below"));
    txtSuccess = MakeEdit("txtSuccess", QStringLiteral("good, nochg, OK"));
    txtSuccess->setToolTip(QStringLiteral(
        "The first word of a successful answer (several separated by commas), or /an "
        "expression/ found in it"));
    txtHostUser = MakeEdit("txtHostUser", QString());
    // The kept password is not loaded into the box: an empty box means keep it, which the
    // placeholder says when a host is changed.
    txtHostPassword =
        MakeEdit("txtHostPassword", changing ? QStringLiteral("unchanged") : QString());
    txtHostPassword->setEchoMode(QLineEdit::Password);
    txtHostPassword->setStyle(new LozengePasswordStyle(txtHostPassword));
    cboFamily = new QComboBox;
    cboFamily->setObjectName(QStringLiteral("cboFamily"));
    cboFamily->addItem(QStringLiteral("IPv4"), static_cast<int>(UserHost::Family::IPv4));
    cboFamily->addItem(QStringLiteral("IPv6"), static_cast<int>(UserHost::Family::IPv6));
    cboFamily->addItem(QStringLiteral("IPv4 and IPv6"), static_cast<int>(UserHost::Family::Both));

    lblNameProblem = problemLabel("lblNameProblem");
    lblServerProblem = problemLabel("lblServerProblem");
    lblUrlProblem = problemLabel("lblUrlProblem");
    lblSuccessProblem = problemLabel("lblSuccessProblem");
    lblUserProblem = problemLabel("lblUserProblem");

    QWidget *password = txtHostPassword;
    // When adding, chkClearPassword stays null, and passwordChange() tests for that.
    if (changing) {
        chkClearPassword = new QCheckBox(QStringLiteral("Remove the kept password"));
        chkClearPassword->setObjectName(QStringLiteral("chkClearPassword"));
        connect(chkClearPassword, &QCheckBox::toggled, this, [this](bool clear) {
            // Emptying the box makes removing and replacing exclude each other. Unchecking enables
            // the box again but does not bring the typed text back, so the answer is then Keep.
            if (clear)
                txtHostPassword->clear();
            txtHostPassword->setEnabled(!clear);
        });
        password = WithProblem(txtHostPassword, chkClearPassword);
    }

    m_form = new QFormLayout;
    m_form->addRow(QStringLiteral("&Host name"), WithProblem(txtHostName, lblNameProblem));
    m_form->addRow(QStringLiteral("&Protocol"), cboProtocol);
    m_form->addRow(QStringLiteral("&Server"), WithProblem(txtServer, lblServerProblem));
    m_form->addRow(QStringLiteral("Update &URL"), WithProblem(txtUrl, lblUrlProblem));
    m_form->addRow(QStringLiteral("Succ&ess words"), WithProblem(txtSuccess, lblSuccessProblem));
    m_form->addRow(QStringLiteral("User &name"), WithProblem(txtHostUser, lblUserProblem));
    m_form->addRow(QStringLiteral("Pass&word"), password);
    m_form->addRow(QStringLiteral("&Addresses"), cboFamily);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &UserHostDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UserHostDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumWidth(440);

    // Connected only now because the first addItem() on an empty combo box changes its index from
    // -1 to 0; the slot would then have run before the form and the other fields existed.
    connect(cboProtocol, &QComboBox::currentIndexChanged, this,
            &UserHostDialog::showProtocolFields);
    // That first index change went by unheard, so the rows are set once by hand.
    showProtocolFields();
}

void UserHostDialog::showProtocolFields()
{
    const bool dyndns2 = host().protocol == UserHost::Protocol::Dyndns2;
    // The form knows a row by the widget added to it, which is the box around field and label, not
    // the edit. Hidden rows keep their text, so switching the protocol back and forth loses
    // nothing typed.
    m_form->setRowVisible(lblServerProblem->parentWidget(), dyndns2);
    m_form->setRowVisible(lblUrlProblem->parentWidget(), !dyndns2);
    m_form->setRowVisible(lblSuccessProblem->parentWidget(), !dyndns2);
}

// Reads the widgets anew on each call and takes the texts as typed, without trimming. A server
// typed before switching to Custom URL stays in its hidden box but is left out of the result.
UserHost UserHostDialog::host() const
{
    UserHost host;
    host.name = txtHostName->text();
    host.protocol = static_cast<UserHost::Protocol>(cboProtocol->currentData().toInt());
    host.user = txtHostUser->text();
    host.family = static_cast<UserHost::Family>(cboFamily->currentData().toInt());
    host.enabled = m_enabled;
    // Only the fields of the chosen protocol are kept.
    if (host.protocol == UserHost::Protocol::Dyndns2) {
        host.server = txtServer->text();
    } else {
        host.urlTemplate = txtUrl->text();
        host.success = txtSuccess->text();
    }
    return host;
}

UserHostDialog::PasswordChange UserHostDialog::passwordChange() const
{
    // The check box must be asked first: checking it empties the password box, so the text alone
    // would read as Keep.
    if (chkClearPassword && chkClearPassword->isChecked())
        return PasswordChange::Clear;
    return txtHostPassword->text().isEmpty() ? PasswordChange::Keep : PasswordChange::Set;
}

QString UserHostDialog::password() const
{
    // Empty for both Keep and Clear; a caller needs passwordChange() to tell them apart.
    return passwordChange() == PasswordChange::Set ? txtHostPassword->text() : QString();
}

void UserHostDialog::accept()
{
    // The same snapshot is used for both checks. The dialog closes, and accepted() is emitted,
    // only when the list of problems ends up empty.
    const UserHost entered = host();
    QList<UserHostProblem> problems = UserHostProblems(entered);
    if (m_nameTaken && m_nameTaken(entered.name))
        problems.prepend({UserHostProblem::Field::Name,
                          QStringLiteral("A host of this name is in the list already.")});
    // Called with an empty list too, which clears the sentences left from an earlier try.
    showProblems(problems);
    if (problems.isEmpty())
        QDialog::accept();
}

void UserHostDialog::showProblems(const QList<UserHostProblem> &problems)
{
    using Field = UserHostProblem::Field;
    // In the order of the form from top to bottom, so that the focus goes to the topmost problem.
    // A problem of a field without an entry here would keep the dialog open without showing why.
    const std::pair<Field, QLabel *> labels[] = {
        {Field::Name, lblNameProblem},       {Field::Server, lblServerProblem},
        {Field::UrlTemplate, lblUrlProblem}, {Field::Success, lblSuccessProblem},
        {Field::User, lblUserProblem},
    };
    QWidget *first = nullptr;
    for (const auto &[field, label] : labels) {
        QStringList sentences;
        for (const UserHostProblem &problem : problems) {
            if (problem.field == field)
                sentences << problem.message;
        }
        // Several problems of one field become one text, joined by spaces; a field without any
        // gets an empty text and its label is hidden.
        label->setText(sentences.join(QLatin1Char(' ')));
        label->setVisible(!sentences.isEmpty());
        // The field above the sentence takes the focus, the first one with a problem.
        if (!first && !sentences.isEmpty())
            first = label->parentWidget()->layout()->itemAt(0)->widget();
    }
    if (first)
        first->setFocus();
    // A long sentence wraps: the dialog grows to the height its lines need at its width.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    // The dialog only grows: at a height of 380, a need of 420 resizes it to 420, while a need of
    // 350 leaves it as it is, also after the sentences have gone.
    if (needed > height())
        resize(width(), needed);
}
