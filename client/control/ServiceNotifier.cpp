// SPDX-License-Identifier: MIT
#include "ServiceNotifier.h"

#include "ClientStore.h"
#include "DomainList.h"
#include "ServiceStatus.h"
#include "StatusLog.h"
#include "UpdateEngine.h"

#include <systemd/sd-daemon.h>

#include <cstring>
#include <unistd.h>

namespace {

// The watchdog interval systemd asks for, halved as sd_watchdog_enabled(3) advises; 0 when
// there is none or it is meant for another process.
int WatchdogIntervalMs()
{
    // An unset variable reads as an empty string, which does not convert, so no watchdog and a
    // malformed value both end as 0 here.
    bool ok = false;
    const qulonglong usec = qEnvironmentVariable("WATCHDOG_USEC").toULongLong(&ok);
    if (!ok || usec == 0)
        return 0;
    const QString pidText = qEnvironmentVariable("WATCHDOG_PID");
    // Without WATCHDOG_PID the interval counts for this process; a value that is no number is
    // treated like another process's.
    if (!pidText.isEmpty()) {
        const qlonglong pid = pidText.toLongLong(&ok);
        if (!ok || (pid != ::getpid() && pid != ::getppid()))
            return 0;
    }
    // Microseconds to milliseconds and halved in one step: 30000000 gives 15000. The lower bound
    // matters for tiny values: 1500 would divide to 0, which the constructor takes for no
    // watchdog. The upper one, a day, keeps the result within an int.
    const qulonglong ms = usec / 2000;
    return static_cast<int>(qBound<qulonglong>(1, ms, 24ULL * 3600 * 1000));
}

} // namespace

ServiceNotifier::ServiceNotifier(UpdateEngine &engine, const ClientStore &store, StatusLog &log,
                                 QObject *parent)
    : QObject(parent), m_engine(engine), m_store(store), m_log(log),
      m_active(!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
{
    // Nothing is connected below in this case, so no signal can lead to send().
    if (!m_active)
        return;
    send(QByteArrayLiteral("READY=1"));
    updateStatus();
    if (const int intervalMs = WatchdogIntervalMs(); intervalMs > 0) {
        m_watchdog.setInterval(intervalMs);
        connect(&m_watchdog, &QTimer::timeout, this,
                [this] { send(QByteArrayLiteral("WATCHDOG=1")); });
        m_watchdog.start();
    }
    // Looked at once the engine's step is over: when its work ends, the timer that tells
    // the next check starts again only after the signal.
    connect(&engine, &UpdateEngine::busyChanged, this, &ServiceNotifier::updateStatus,
            Qt::QueuedConnection);
    connect(&engine, &UpdateEngine::ipChecked, this, &ServiceNotifier::updateStatus,
            Qt::QueuedConnection);
    connect(&engine, &UpdateEngine::healthChanged, this, &ServiceNotifier::updateStatus,
            Qt::QueuedConnection);
    // The tick comes before the countdown moves.
    connect(&engine, &UpdateEngine::ticked, this, &ServiceNotifier::updateStatus,
            Qt::QueuedConnection);
    // Not queued like the engine signals above: within one thread the message leaves while the
    // signal is delivered, without another turn of the event loop.
    connect(&engine, &UpdateEngine::shuttingDown, this, &ServiceNotifier::stopping);
    // The hosts' health: the list replaced, a row changed, added or taken away.
    for (const QAbstractItemModel *hosts :
         {static_cast<const QAbstractItemModel *>(&store.domains()),
          static_cast<const QAbstractItemModel *>(&store.userHosts())}) {
        connect(hosts, &QAbstractItemModel::modelReset, this, &ServiceNotifier::updateStatus);
        connect(hosts, &QAbstractItemModel::dataChanged, this, &ServiceNotifier::updateStatus);
        connect(hosts, &QAbstractItemModel::rowsInserted, this, &ServiceNotifier::updateStatus);
        connect(hosts, &QAbstractItemModel::rowsRemoved, this, &ServiceNotifier::updateStatus);
    }
}

// The last status line is built from the engine and the store, and a failed send writes to the
// log, so these three must outlive this object.
ServiceNotifier::~ServiceNotifier()
{
    if (m_active)
        stopping();
}

void ServiceNotifier::send(const QByteArray &state)
{
    // The 0 leaves NOTIFY_SOCKET in the environment, where the later messages and the warning
    // below still need it. A failure comes back as a negative errno.
    const int rc = sd_notify(0, state.constData());
    // Later messages are still tried after a failure, but only the first failure is logged;
    // otherwise a dead socket would add a warning with every watchdog message.
    if (rc >= 0 || m_failureTold)
        return;
    m_failureTold = true;
    m_log.RunLog(
        QStringLiteral("The service manager's notify socket %1 does not take messages "
                       "(%2): it cannot see that Tarvio Update is up and running.")
            .arg(qEnvironmentVariable("NOTIFY_SOCKET"), QString::fromLocal8Bit(std::strerror(-rc))),
        StatusKind::Warning);
}

void ServiceNotifier::updateStatus()
{
    const QString line =
        ServiceStatusLine(ServiceStatusOf(m_engine, m_store.domains(), m_store.userHosts()));
    // The engine's ticks lead here too, so an unchanged line must not become a message.
    if (line == m_status)
        return;
    m_status = line;
    send("STATUS=" + line.toUtf8());
}

void ServiceNotifier::stopping()
{
    // Both the engine's shutdown and the destructor come here; the flag makes the second call do
    // nothing.
    if (m_stoppingSent)
        return;
    m_stoppingSent = true;
    m_watchdog.stop();
    send(QByteArrayLiteral("STOPPING=1"));
    updateStatus();
}
