// SPDX-License-Identifier: MIT
#include "KeyringSecretStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const QString ServiceName = QStringLiteral("Tarvio Update");

// A keyring's error text for one status line: a text of several lines (a trace) ends
// with what went wrong.
QString ReasonLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().simplified().left(200);
}

SecretAnswer AnswerOf(const QKeychain::Job &job)
{
    SecretAnswer answer;
    answer.reason = ReasonLine(job.errorString());
    switch (job.error()) {
    case QKeychain::NoError:
        answer.outcome = SecretAnswer::Outcome::Done;
        break;
    case QKeychain::EntryNotFound:
        answer.outcome = SecretAnswer::Outcome::Missing;
        break;
    case QKeychain::NoBackendAvailable:
        answer.outcome = SecretAnswer::Outcome::NoKeyring;
        break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        answer.outcome = SecretAnswer::Outcome::Refused;
        break;
    }
    if (answer.outcome != SecretAnswer::Outcome::Done && answer.reason.isEmpty())
        answer.reason = QStringLiteral("the keyring gave no reason");
    return answer;
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QObject *parent) : QObject(parent) {}

QString KeyringSecretStore::ItemKey(const SecretAccount &account)
{
    return account.userName + QStringLiteral(" (") + account.settingsFile + QLatin1Char(')');
}

void KeyringSecretStore::Probe(std::function<void(bool)> answer)
{
    if (m_present) {
        QTimer::singleShot(0, this, [this, answer = std::move(answer)] { answer(*m_present); });
        return;
    }
    m_waiting.push_back(std::move(answer));
    if (m_waiting.size() > 1)
        return;
    auto settle = [this](bool present) {
        m_present = present;
        const std::vector<std::function<void(bool)>> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const std::function<void(bool)> &then : waiting)
            then(present);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [settle] { settle(false); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, ProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [settle](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                settle(!done->isError());
            });
}

void KeyringSecretStore::Read(const SecretAccount &account, Answer answer)
{
    auto *job = new QKeychain::ReadPasswordJob(ServiceName, this);
    job->setKey(ItemKey(account));
    connect(job, &QKeychain::Job::finished, this,
            [answer = std::move(answer)](QKeychain::Job *done) {
                SecretAnswer result = AnswerOf(*done);
                if (result.outcome == SecretAnswer::Outcome::Done)
                    result.secret = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
                answer(result);
            });
    job->start();
}

void KeyringSecretStore::Write(const SecretAccount &account, const QString &secret, Answer answer)
{
    auto *job = new QKeychain::WritePasswordJob(ServiceName, this);
    job->setKey(ItemKey(account));
    job->setTextData(secret);
    connect(job, &QKeychain::Job::finished, this,
            [answer = std::move(answer)](QKeychain::Job *done) { answer(AnswerOf(*done)); });
    job->start();
}
