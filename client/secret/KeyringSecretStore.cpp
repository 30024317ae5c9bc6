// SPDX-License-Identifier: MIT
#include "KeyringSecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QProcess>
#include <QTimer>

#include <memory>

// Stores and fetches passwords in the desktop keyring through a helper process. Probe asks the
// session bus once and remembers the result, with early callers queued in m_waiting. Read, Write
// and Remove each build a request for Ask, which starts one helper, sends the encoded request and
// turns the reply or the failure into a SecretAnswer. Results come back through signals and
// timers, so an event loop must be running.
KeyringSecretStore::KeyringSecretStore(QString helper, QObject *parent)
    : QObject(parent), m_helper(std::move(helper))
{}

QString KeyringSecretStore::DefaultHelper()
{
    // cleanPath folds the "..": a program in /usr/bin gets /usr/libexec/tarvio-keyring. The
    // application object must exist by then.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/tarvio-keyring"));
}

QString KeyringSecretStore::ItemKey(const SecretAccount &account)
{
    // A host that is set decides the form of the key; the user name is then ignored.
    if (!account.host.isEmpty())
        return account.host + QStringLiteral(" (") + account.settingsFile +
               QStringLiteral(") [Host]");
    return account.userName + QStringLiteral(" (") + account.settingsFile + QLatin1Char(')');
}

void KeyringSecretStore::Probe(std::function<void(bool)> answer)
{
    if (m_present) {
        // A remembered result still goes through the event loop, so the callback does not run
        // inside Probe, just as on the first call.
        QTimer::singleShot(0, this, [this, answer = std::move(answer)] { answer(*m_present); });
        return;
    }
    m_waiting.push_back(std::move(answer));
    // The first waiting caller has already started the question; its settle serves this one too.
    if (m_waiting.size() > 1)
        return;
    auto settle = [this](bool present) {
        m_present = present;
        // m_present is set before this, so a callback that calls Probe again takes the remembered
        // result and adds nothing to the list. Moving the list out first lets the loop walk a
        // local copy.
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
                // Any reply without an error counts as a keyring. The collections themselves are
                // not looked at, so an empty list is a yes too.
                settle(!done->isError());
            });
}

void KeyringSecretStore::Read(const SecretAccount &account, Answer answer)
{
    Ask({KeyringRequest::Kind::Read, ItemKey(account), QString()}, std::move(answer));
}

void KeyringSecretStore::Write(const SecretAccount &account, const QString &secret, Answer answer)
{
    Ask({KeyringRequest::Kind::Write, ItemKey(account), secret}, std::move(answer));
}

void KeyringSecretStore::Remove(const SecretAccount &account, Answer answer)
{
    Ask({KeyringRequest::Kind::Remove, ItemKey(account), QString()}, std::move(answer));
}

void KeyringSecretStore::Ask(const KeyringRequest &request, Answer answer)
{
    auto *helper = new QProcess(this);
    // Only standard error is passed through; standard output stays readable here, since it carries
    // the answer record.
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Either signal may come first or alone; the first one answers.
    auto pending = std::make_shared<Answer>(std::move(answer));
    auto settle = [helper, pending](const SecretAnswer &result) {
        helper->deleteLater();
        if (!*pending)
            return;
        // The callback is taken out and the shared slot emptied before it runs, so a second signal
        // finds nothing to call. The explicit nullptr is needed because a moved-from std::function
        // need not be empty.
        const Answer then = std::move(*pending);
        *pending = nullptr;
        then(result);
    };
    auto failed = [this](const QString &why) {
        SecretAnswer result;
        result.outcome = SecretAnswer::Outcome::Refused;
        result.reason = QStringLiteral("the keyring helper %1 %2").arg(m_helper, why);
        return result;
    };
    connect(helper, &QProcess::errorOccurred, this,
            [helper, settle, failed](QProcess::ProcessError error) {
                // A helper that never started emits no finished signal, so it is answered here. A
                // crash emits both and is left to the finished handler.
                if (error == QProcess::FailedToStart)
                    settle(failed(QStringLiteral("did not start: ") + helper->errorString()));
            });
    connect(helper, &QProcess::finished, this,
            [helper, settle, failed](int code, QProcess::ExitStatus status) {
                QByteArray reply = helper->readAllStandardOutput();
                std::optional<SecretAnswer> result = DecodeAnswer(reply);
                Wipe(reply);
                // The last branch also takes exit status 0 when the reply did not decode.
                if (status == QProcess::NormalExit && code == 0 && result)
                    settle(*result);
                else if (status != QProcess::NormalExit)
                    settle(failed(QStringLiteral("ended abnormally")));
                else
                    settle(failed(QStringLiteral("ended with exit status %1").arg(code)));
            });
    helper->start(m_helper, {});
    QByteArray record = EncodeRequest(request);
    helper->write(record);
    Wipe(record);
    // The helper reads its input to the end, so it would wait forever without this. The channel
    // closes only once the pending data is written.
    helper->closeWriteChannel();
}
