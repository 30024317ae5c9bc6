// SPDX-License-Identifier: MIT
#include "PasswordKeeper.h"

#include "Settings.h"
#include "StatusLog.h"
#include "clsINI.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// Settles which store holds the account's password, and moves it there. Loaded records what
// tarvio.ini's entry was found to hold and may start a keyring read; Save compares the settings'
// password with that record and hands it to writeFile or writeKeyring, so Loaded has to come
// first. Keyring requests answer through callbacks: each request raises m_waiting, and its answer
// lowers it and ends in settle, which lets Finish check the count again. What is known of both
// stores changes only after a store has answered or a write has succeeded, so a failed step is
// tried again by a later save.
QString ReadFailure(const QString &reason)
{
    return QStringLiteral("The password in the keyring could not be read: %1; enter it on the "
                          "Settings page or with `tarvioctl login`.")
        .arg(reason);
}

// Compares just the two members that account() fills in; the third, which it leaves empty, takes
// no part.
bool SameAccount(const SecretAccount &a, const SecretAccount &b)
{
    return a.userName == b.userName && a.settingsFile == b.settingsFile;
}

} // namespace

// Only the override is taken over. The references and the keyring pointer are kept as they are, so
// what they point to must outlive the keeper.
PasswordKeeper::PasswordKeeper(clsINI &ini, Settings &settings, StatusLog &log,
                               SecretStore *keyring, PasswordOverride given)
    : m_ini(ini), m_settings(settings), m_log(log), m_keyring(keyring), m_override(std::move(given))
{}

// An override with a problem does not count: the stored password is then in use and is saved as
// usual.
bool PasswordKeeper::usesOverride() const
{
    return m_override.source != PasswordSource::None && m_override.problem.isEmpty();
}

// Built anew on each call, so a changed user name gives another account, which writeKeyring
// notices. The absolute path keeps the account the same when the ini file is named by a relative
// one.
SecretAccount PasswordKeeper::account() const
{
    return {m_settings.userName(), QFileInfo(m_ini.INIFile()).absoluteFilePath(), QString()};
}

void PasswordKeeper::report(const QStringList &problems)
{
    for (const QString &problem : problems)
        m_log.RunLog(problem, StatusKind::Error);
}

void PasswordKeeper::settle()
{
    emit answered();
}

void PasswordKeeper::Loaded(PasswordEntry entry, bool readStored)
{
    m_entry = entry;
    m_loadedEnciphered = entry == PasswordEntry::Enciphered;
    // Copied before an override replaces the settings' password; otherwise writeFile would take
    // the override for the file's content.
    m_filePassword = m_loadedEnciphered ? m_settings.password() : QString();
    if (m_override.source != PasswordSource::None) {
        if (usesOverride()) {
            m_settings.setPassword(m_override.password);
            return;
        }
        m_log.RunLog(m_override.problem + QStringLiteral(" The stored password is used."),
                     StatusKind::Error);
    }
    if (entry == PasswordEntry::Keyring && readStored) {
        readKeyring();
        return;
    }
    // Asked now, so that the first save knows where the password goes.
    if (m_settings.keyring() == 1 && m_keyring)
        whenProbed([] {});
}

// Runs then at once when the answer is known, and queues it otherwise. One probe serves the whole
// queue: a Save during the probe that Loaded started only adds its step to the list.
void PasswordKeeper::whenProbed(std::function<void()> then)
{
    if (!m_keyring)
        m_keyringState = Keyring::Absent;
    if (m_keyringState == Keyring::Present || m_keyringState == Keyring::Absent) {
        then();
        return;
    }
    m_afterProbe.push_back(std::move(then));
    if (m_keyringState == Keyring::Asking)
        return;
    // State and count are set before the call, so they already hold if the keyring answers from
    // within Probe.
    m_keyringState = Keyring::Asking;
    ++m_waiting;
    QPointer<PasswordKeeper> self(this);
    m_keyring->Probe([self](bool present) {
        if (!self)
            return;
        --self->m_waiting;
        // Set before the queued steps run, so that a Save among them takes the Present or Absent
        // branch instead of queueing again.
        self->m_keyringState = present ? Keyring::Present : Keyring::Absent;
        if (!present && self->m_entry == PasswordEntry::Enciphered)
            self->sayNoKeyring(self->m_filePassword);
        // The steps run from a local list, which does not depend on the member staying unchanged
        // or alive.
        const std::vector<std::function<void()>> waiting = std::move(self->m_afterProbe);
        self->m_afterProbe.clear();
        for (const std::function<void()> &next : waiting)
            next();
        if (self)
            self->settle();
    });
}

void PasswordKeeper::readKeyring()
{
    // Pending from before the probe on, so that a Save in the meantime does not take the empty
    // password for the user's choice.
    m_settings.setPasswordPending(true);
    whenProbed([this] {
        if (m_keyringState == Keyring::Absent) {
            m_log.RunLog(ReadFailure(QStringLiteral("no keyring answered")), StatusKind::Error);
            m_settings.setPasswordPending(false);
            return;
        }
        // The account is fixed at the time of asking; the user name may have changed by the time
        // the answer comes.
        const SecretAccount asked = account();
        ++m_waiting;
        QPointer<PasswordKeeper> self(this);
        m_keyring->Read(asked, [self, asked](const SecretAnswer &answer) {
            if (!self)
                return;
            --self->m_waiting;
            switch (answer.outcome) {
            case SecretAnswer::Outcome::Done:
                // Noted even when a typed password stands: the next Save then sees that the two
                // differ and writes the typed one.
                self->m_keyringHolds = answer.secret;
                self->m_keyringAccount = asked;
                // A password typed meanwhile stands.
                if (self->m_settings.passwordPending())
                    self->m_settings.setPassword(answer.secret);
                break;
            // m_keyringHolds stays unset here and in the refused cases, by which Save knows to
            // leave the marker alone while the password is empty.
            case SecretAnswer::Outcome::Missing:
                self->m_log.RunLog(ReadFailure(QStringLiteral("the keyring holds no password "
                                                              "for '%1'")
                                                   .arg(asked.userName)),
                                   StatusKind::Error);
                break;
            case SecretAnswer::Outcome::Refused:
            case SecretAnswer::Outcome::NoKeyring:
                self->m_log.RunLog(ReadFailure(answer.reason), StatusKind::Error);
                break;
            }
            self->m_settings.setPasswordPending(false);
            self->settle();
        });
    });
}

void PasswordKeeper::sayNoKeyring(const QString &password)
{
    if (m_saidNoKeyring || password.isEmpty() || m_settings.keyring() != 1)
        return;
    m_saidNoKeyring = true;
    m_log.RunLog(QStringLiteral("The password is kept in tarvio.ini because no keyring answered."),
                 StatusKind::Warning);
}

// The record of the entry changes only when the write met no problem. After a failure the old
// values stay, and the next save does not skip the write.
QStringList PasswordKeeper::writeFile(const QString &password)
{
    if (m_entry == PasswordEntry::Enciphered && m_filePassword == password)
        return {};
    QStringList problems = SavePasswordEntry(m_ini, password);
    if (problems.isEmpty()) {
        m_entry = password.isEmpty() ? PasswordEntry::None : PasswordEntry::Enciphered;
        m_filePassword = password;
    }
    return problems;
}

QStringList PasswordKeeper::Save()
{
    const QString password = m_settings.password();
    // A password typed over the override differs from it and is saved like any other.
    if (usesOverride() && password == m_override.password)
        return {};
    // Nothing is known yet, or an item that could not be read: the entry stays.
    if (m_settings.passwordPending() ||
        (m_entry == PasswordEntry::Keyring && !m_keyringHolds && password.isEmpty()))
        return {};
    // With the file chosen, this also brings a password back from the keyring: the entry is still
    // Keyring then, so writeFile does not skip it.
    if (m_settings.keyring() != 1 || !m_keyring)
        return writeFile(password);
    switch (m_keyringState) {
    case Keyring::Absent:
        sayNoKeyring(password);
        return writeFile(password);
    case Keyring::Present:
        return writeKeyring(password);
    case Keyring::Unknown:
    case Keyring::Asking:
        break;
    }
    // The file keeps the password until it is known where it goes.
    QStringList problems;
    // Skipped when the marker stands and the keyring is known to hold this very password; a write
    // would put it back into the file for nothing.
    if (m_entry != PasswordEntry::Keyring || m_keyringHolds != password)
        problems = writeFile(password);
    // Several saves during one probe queue a single later Save, which reads the password afresh.
    // The probe's state is known by then, so it cannot end up here again.
    if (!m_saveAfterProbe) {
        m_saveAfterProbe = true;
        whenProbed([this] {
            m_saveAfterProbe = false;
            report(Save());
        });
    }
    return problems;
}

QStringList PasswordKeeper::writeKeyring(const QString &password)
{
    const SecretAccount target = account();
    // The account counts too: after a change of user name the same password is written again,
    // under the new account.
    if (m_entry == PasswordEntry::Keyring && m_keyringHolds == password &&
        SameAccount(m_keyringAccount, target))
        return {};
    // An empty password goes to the file alone, which ends the marker; the keyring's item is not
    // touched.
    if (password.isEmpty())
        return writeFile(password);
    // One write at a time. If B and then C are saved while A is being written, a single Save
    // follows A's answer and writes C.
    if (m_writing) {
        m_saveAfterWrite = true;
        return {};
    }
    // Said when a password that the file held before moves, not for one just typed that
    // the file kept only until the keyring answered.
    const bool moved = m_entry == PasswordEntry::Enciphered && m_loadedEnciphered;
    // The file holds the password until the keyring has it.
    QStringList problems;
    if (m_entry != PasswordEntry::Keyring)
        problems = writeFile(password);
    m_writing = true;
    ++m_waiting;
    QPointer<PasswordKeeper> self(this);
    m_keyring->Write(target, password, [self, target, password, moved](const SecretAnswer &answer) {
        if (!self)
            return;
        --self->m_waiting;
        self->m_writing = false;
        if (answer.outcome == SecretAnswer::Outcome::Done) {
            self->m_keyringHolds = password;
            self->m_keyringAccount = target;
            // A password changed meanwhile is written by the next save.
            if (self->m_settings.password() == password && self->m_settings.keyring() == 1) {
                const QStringList written = SaveKeyringMarker(self->m_ini);
                self->report(written);
                // If the marker could not be written, m_entry stays as it was and the next save
                // goes through the keyring again.
                if (written.isEmpty()) {
                    self->m_entry = PasswordEntry::Keyring;
                    self->m_filePassword.clear();
                    self->m_loadedEnciphered = false;
                    if (moved) {
                        self->m_log.RunLog(QStringLiteral("The password was moved from "
                                                          "tarvio.ini into the desktop keyring."),
                                           StatusKind::Info);
                    }
                }
            }
        } else {
            self->m_log.RunLog(QStringLiteral("The desktop keyring did not keep the password "
                                              "(%1); it is kept in tarvio.ini.")
                                   .arg(answer.reason),
                               StatusKind::Warning);
            // With the marker in place the file holds no password, so it is put there now; in the
            // other case it was written before the keyring was asked.
            if (self->m_entry == PasswordEntry::Keyring)
                self->report(self->writeFile(password));
        }
        // Comes after m_writing is cleared, so that this Save can start a write, and before
        // settle, so that Finish sees the new request in the count.
        if (self->m_saveAfterWrite) {
            self->m_saveAfterWrite = false;
            self->report(self->Save());
        }
        self->settle();
    });
    return problems;
}

// Waits for the count to reach zero, not for one answer, because an answer can start the next
// request. Reading a stored password takes the count from 1 to 0 at the probe's answer and back to
// 1 for the read before answered is emitted, so the loop goes on until the read is answered too.
bool PasswordKeeper::Finish(int timeoutMs)
{
    if (m_waiting == 0)
        return true;
    QEventLoop loop;
    connect(this, &PasswordKeeper::answered, &loop, [this, &loop] {
        if (m_waiting == 0)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return m_waiting == 0;
}
