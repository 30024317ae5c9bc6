// SPDX-License-Identifier: MIT
#include "HostPasswords.h"

#include "Settings.h"
#include "SettingsStorage.h"
#include "StatusLog.h"
#include "UserHosts.h"
#include "clsINI.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

SecretAnswer Answered(SecretAnswer::Outcome outcome, const QString &reason = {},
                      const QString &secret = {})
{
    SecretAnswer answer;
    answer.outcome = outcome;
    answer.reason = reason;
    answer.secret = secret;
    return answer;
}

SecretAnswer Done()
{
    return Answered(SecretAnswer::Outcome::Done);
}

SecretAnswer Refused(const QString &reason)
{
    return Answered(SecretAnswer::Outcome::Refused, reason);
}

} // namespace

HostPasswords::HostPasswords(clsINI &ini, Settings &settings, StatusLog &log, SecretStore *keyring)
    : m_ini(ini), m_settings(settings), m_log(log), m_keyring(keyring)
{}

SecretAccount HostPasswords::account(const QString &hostName) const
{
    return {QString(), QFileInfo(m_ini.INIFile()).absoluteFilePath(), hostName.toLower()};
}

PasswordSource HostPasswords::sourceOf(const QString &hostName)
{
    if (!HostNameProblem(hostName).isEmpty())
        return PasswordSource::None;
    switch (LoadSectionPassword(m_ini, UserHostSection(hostName), nullptr)) {
    case PasswordEntry::Keyring:
        return PasswordSource::Keyring;
    case PasswordEntry::Enciphered:
        return PasswordSource::SettingsFile;
    case PasswordEntry::None:
        break;
    }
    return PasswordSource::None;
}

void HostPasswords::enqueue(const QString &hostName, SecretStore::Answer answer,
                            std::function<void(const SecretStore::Answer &done)> operation)
{
    ++m_waiting;
    const QString key = hostName.toLower();
    QPointer<HostPasswords> self(this);
    SecretStore::Answer done = [self, key, answer = std::move(answer)](const SecretAnswer &result) {
        if (!self)
            return;
        --self->m_waiting;
        self->m_queues[key].running = false;
        if (answer)
            answer(result);
        if (!self)
            return;
        emit self->answered();
        QTimer::singleShot(0, self, [self, key] { self->pump(key); });
    };
    const QString problem = HostNameProblem(hostName);
    if (!problem.isEmpty()) {
        QTimer::singleShot(0, this, [done, problem] { done(Refused(problem)); });
        return;
    }
    m_queues[key].operations.push_back(
        [operation = std::move(operation), done] { operation(done); });
    QTimer::singleShot(0, this, [this, key] { pump(key); });
}

void HostPasswords::pump(const QString &key)
{
    const auto found = m_queues.find(key);
    if (found == m_queues.end())
        return;
    Queue &queue = found.value();
    if (queue.running)
        return;
    if (queue.operations.empty()) {
        m_queues.erase(found);
        return;
    }
    queue.running = true;
    const std::function<void()> next = std::move(queue.operations.front());
    queue.operations.pop_front();
    next();
}

void HostPasswords::Read(const QString &hostName, SecretStore::Answer answer)
{
    enqueue(hostName, std::move(answer),
            [this, hostName](const SecretStore::Answer &done) { read(hostName, done); });
}

void HostPasswords::Write(const QString &hostName, const QString &password,
                          SecretStore::Answer answer)
{
    enqueue(hostName, std::move(answer),
            [this, hostName, password](const SecretStore::Answer &done) {
                write(hostName, password, done);
            });
}

void HostPasswords::Remove(const QString &hostName, SecretStore::Answer answer)
{
    // Known now: the section may be gone by the time the removal runs.
    const bool keyringHeldIt = sourceOf(hostName) == PasswordSource::Keyring;
    enqueue(hostName, std::move(answer),
            [this, hostName, keyringHeldIt](const SecretStore::Answer &done) {
                remove(hostName, keyringHeldIt, done);
            });
}

void HostPasswords::read(const QString &hostName, const SecretStore::Answer &done)
{
    QString password;
    switch (LoadSectionPassword(m_ini, UserHostSection(hostName), &password)) {
    case PasswordEntry::Enciphered:
        // Asked first, so that no moment counts as finished before the move.
        moveIntoKeyring(hostName, password);
        done(Answered(SecretAnswer::Outcome::Done, {}, password));
        return;
    case PasswordEntry::None:
        done(Answered(SecretAnswer::Outcome::Missing,
                      QStringLiteral("no password is kept for the host %1").arg(hostName)));
        return;
    case PasswordEntry::Keyring:
        break;
    }
    if (!m_keyring) {
        done(Refused(QStringLiteral("the password of the host %1 is in the desktop keyring, "
                                    "but there is no keyring here")
                         .arg(hostName)));
        return;
    }
    QPointer<HostPasswords> self(this);
    m_keyring->Probe([self, hostName, done](bool present) {
        if (!self)
            return;
        if (!present) {
            done(Refused(QStringLiteral("the password of the host %1 is in the desktop keyring, "
                                        "but no keyring answered")
                             .arg(hostName)));
            return;
        }
        self->m_keyring->Read(self->account(hostName), [hostName, done](const SecretAnswer &got) {
            switch (got.outcome) {
            case SecretAnswer::Outcome::Done:
                done(got);
                return;
            case SecretAnswer::Outcome::Missing:
                done(Answered(
                    SecretAnswer::Outcome::Missing,
                    QStringLiteral("the keyring holds no password for the host %1").arg(hostName)));
                return;
            case SecretAnswer::Outcome::Refused:
            case SecretAnswer::Outcome::NoKeyring:
                break;
            }
            done(Refused(QStringLiteral("the password of the host %1 in the keyring could not "
                                        "be read: %2")
                             .arg(hostName, got.reason)));
        });
    });
}

void HostPasswords::moveIntoKeyring(const QString &hostName, const QString &password)
{
    const QString key = hostName.toLower();
    if (m_settings.keyring() != 1 || !m_keyring || m_moveTried.contains(key))
        return;
    m_moveTried.insert(key);
    enqueue(hostName, nullptr, [this, hostName, password](const SecretStore::Answer &moved) {
        QString stored;
        if (LoadSectionPassword(m_ini, UserHostSection(hostName), &stored) !=
                PasswordEntry::Enciphered ||
            stored != password) {
            moved(Done());
            return;
        }
        writeKeyring(hostName, password, true, moved);
    });
}

void HostPasswords::write(const QString &hostName, const QString &password,
                          const SecretStore::Answer &done)
{
    if (!HasUserHostSection(m_ini, hostName)) {
        done(Refused(QStringLiteral("there is no host %1 in tarvio.ini").arg(hostName)));
        return;
    }
    const QString section = UserHostSection(hostName);
    const PasswordEntry before = LoadSectionPassword(m_ini, section, nullptr);
    if (password.isEmpty()) {
        remove(hostName, before == PasswordEntry::Keyring, done);
        return;
    }
    // The file holds the password until the keyring has it.
    const QStringList problems = SaveSectionPassword(m_ini, section, password);
    if (!problems.isEmpty()) {
        done(Refused(problems.join(QLatin1Char(' '))));
        return;
    }
    if (m_settings.keyring() == 1 && m_keyring) {
        writeKeyring(hostName, password, false, done);
        return;
    }
    // The keyring's copy is an old password now.
    if (before == PasswordEntry::Keyring && m_keyring) {
        removeItem(hostName, false, [done](const SecretAnswer &) { done(Done()); });
        return;
    }
    done(Done());
}

void HostPasswords::writeKeyring(const QString &hostName, const QString &password, bool moving,
                                 const SecretStore::Answer &done)
{
    QPointer<HostPasswords> self(this);
    m_keyring->Probe([self, hostName, password, moving, done](bool present) {
        if (!self)
            return;
        if (!present && moving) {
            done(Done());
            return;
        }
        if (!present) {
            self->m_log.RunLog(QStringLiteral("The password of the host %1 is kept in tarvio.ini "
                                              "because no keyring answered.")
                                   .arg(hostName),
                               StatusKind::Warning);
            done(Done());
            return;
        }
        self->m_keyring->Write(
            self->account(hostName), password,
            [self, hostName, password, moving, done](const SecretAnswer &answer) {
                if (!self)
                    return;
                if (answer.outcome != SecretAnswer::Outcome::Done && moving) {
                    done(Done());
                    return;
                }
                if (answer.outcome != SecretAnswer::Outcome::Done) {
                    self->m_log.RunLog(QStringLiteral("The desktop keyring did not keep the "
                                                      "password of the host %1 (%2); it is "
                                                      "kept in tarvio.ini.")
                                           .arg(hostName, answer.reason),
                                       StatusKind::Warning);
                    done(Done());
                    return;
                }
                // Only what this write put there gives way to the marker: a host removed
                // or a password changed meanwhile by another program stays as it is.
                const QString section = UserHostSection(hostName);
                QString stored;
                if (HasUserHostSection(self->m_ini, hostName) &&
                    LoadSectionPassword(self->m_ini, section, &stored) ==
                        PasswordEntry::Enciphered &&
                    stored == password) {
                    const QStringList problems = SaveSectionKeyringMarker(self->m_ini, section);
                    for (const QString &problem : problems)
                        self->m_log.RunLog(problem, StatusKind::Error);
                    if (problems.isEmpty() && moving)
                        self->m_log.RunLog(QStringLiteral("The password of the host %1 was moved "
                                                          "from tarvio.ini into the desktop "
                                                          "keyring.")
                                               .arg(hostName),
                                           StatusKind::Info);
                }
                done(Done());
            });
    });
}

void HostPasswords::remove(const QString &hostName, bool keyringHeldIt,
                           const SecretStore::Answer &done)
{
    const QString section = UserHostSection(hostName);
    const bool marker =
        keyringHeldIt || LoadSectionPassword(m_ini, section, nullptr) == PasswordEntry::Keyring;
    QPointer<HostPasswords> self(this);
    auto dropEntry = [self, section, done](const SecretAnswer &keyring) {
        if (!self)
            return;
        const QStringList problems = RemoveSectionPassword(self->m_ini, section);
        if (!problems.isEmpty() && keyring.outcome == SecretAnswer::Outcome::Done)
            done(Refused(problems.join(QLatin1Char(' '))));
        else
            done(keyring);
    };
    // An item may be there without the marker: a write whose marker was not written.
    if (m_keyring && (marker || m_settings.keyring() == 1))
        removeItem(hostName, marker, dropEntry);
    else
        dropEntry(Done());
}

void HostPasswords::removeItem(const QString &hostName, bool required,
                               const SecretStore::Answer &done)
{
    QPointer<HostPasswords> self(this);
    m_keyring->Probe([self, hostName, required, done](bool present) {
        if (!self)
            return;
        if (!present) {
            done(required ? Refused(QStringLiteral("no keyring answered; its item for the host %1 "
                                                   "stays")
                                        .arg(hostName))
                          : Done());
            return;
        }
        self->m_keyring->Remove(self->account(hostName), [hostName, done](const SecretAnswer &got) {
            if (got.outcome == SecretAnswer::Outcome::Done ||
                got.outcome == SecretAnswer::Outcome::Missing) {
                done(Done());
                return;
            }
            done(Refused(QStringLiteral("the keyring did not remove the password of the host "
                                        "%1: %2")
                             .arg(hostName, got.reason)));
        });
    });
}

bool HostPasswords::Finish(int timeoutMs)
{
    if (m_waiting == 0)
        return true;
    QEventLoop loop;
    connect(this, &HostPasswords::answered, &loop, [this, &loop] {
        if (m_waiting == 0)
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return m_waiting == 0;
}
