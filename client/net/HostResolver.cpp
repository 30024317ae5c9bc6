// SPDX-License-Identifier: MIT
#include "HostResolver.h"
#include "StringBite.h"
#include "Waiter.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QThreadPool>

#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <vector>

struct SystemHostResolver::Job
{
    QString name;
    std::mutex mutex;
    bool done = false;
    HostLookup result;
    QEventLoop *waiter = nullptr; // set while someone waits; guarded by mutex
};

namespace {

// Never destroyed: a query stuck in the name server's time-outs must not hold up the
// program's exit, which waiting for the pool would do.
QThreadPool *lookupPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        // Lookups come in bursts minutes apart (the start-up, an update run): a thread
        // with nothing more to do ends soon instead of idling with its stack.
        p->setExpiryTimeout(2000);
        return p;
    }();
    return pool;
}

int socketError(int hostError)
{
    switch (hostError) {
    case HOST_NOT_FOUND:
        return LookupError::HostNotFound;
    case TRY_AGAIN:
        return LookupError::TryAgain;
    case NO_DATA:
        return LookupError::NoData;
    default:
        return LookupError::NoRecovery;
    }
}

// The blocking query, run on a pool thread. gethostbyname_r gives the IPv4 addresses in
// the order the name service returned them (getaddrinfo would re-sort them) and tells
// "no such name", "no address" and "try again" apart.
HostLookup queryName(const QString &name)
{
    HostLookup out;
    const QByteArray encoded = name.toUtf8();
    // A control character would cut the name short or change what is asked for.
    for (char c : encoded) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            out.error = LookupError::HostNotFound;
            return out;
        }
    }

    hostent entry{};
    hostent *found = nullptr;
    int hostError = 0;
    std::vector<char> buffer(4096);
    int rc = 0;
    while ((rc = gethostbyname_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found,
                                 &hostError)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);

    if (rc != 0 || !found) {
        out.error = rc == 0 ? socketError(hostError) : LookupError::NoRecovery;
        return out;
    }
    for (char **addr = found->h_addr_list; addr && *addr; ++addr) {
        QStringList bytes;
        for (int i = 0; i < found->h_length; ++i)
            bytes << QString::number(static_cast<unsigned char>((*addr)[i]));
        out.addresses << bytes.join(QLatin1Char('.'));
    }
    if (out.addresses.isEmpty())
        out.error = LookupError::NoData;
    return out;
}

} // namespace

SystemHostResolver::SystemHostResolver() = default;

SystemHostResolver::~SystemHostResolver()
{
    clearPrefetch();
}

HostLookup SystemHostResolver::localAddresses()
{
    HostLookup out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                out.addresses << ip.toString();
        }
    }
    if (out.addresses.isEmpty())
        out.error = LookupError::NoData;
    return out;
}

std::shared_ptr<SystemHostResolver::Job> SystemHostResolver::start(const QString &name)
{
    auto job = std::make_shared<Job>();
    job->name = name;
    lookupPool()->start([job] {
        HostLookup result = queryName(job->name);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->result = std::move(result);
        job->done = true;
        // The waiter clears this under the same lock before its loop goes away, so the
        // loop is alive when the wake-up is posted; a posted call dies with its loop.
        if (job->waiter)
            QMetaObject::invokeMethod(job->waiter, "quit", Qt::QueuedConnection);
    });
    return job;
}

HostLookup HostResolver::cancelled()
{
    HostLookup out;
    out.error = LookupError::Cancelled;
    return out;
}

HostLookup SystemHostResolver::waitFor(const std::shared_ptr<Job> &job, Waiter &wait)
{
    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (job->done)
            return job->result;
        job->waiter = &loop;
    }
    wait.run(loop);
    std::lock_guard<std::mutex> lock(job->mutex);
    job->waiter = nullptr;
    if (job->done)
        return job->result;
    // The wait ended early because the program is closing; the query finishes on its own
    // and its answer is dropped.
    return cancelled();
}

HostLookup SystemHostResolver::lookup(const QString &rawName, Waiter &wait)
{
    if (wait.isShutDown())
        return cancelled();
    const QString name = TrimSpaces(rawName).toString();
    if (name.isEmpty())
        return localAddresses();
    if (auto job = m_prefetched.take(name))
        return waitFor(job, wait);
    return waitFor(start(name), wait);
}

void SystemHostResolver::prefetch(const QStringList &names)
{
    for (const QString &rawName : names) {
        const QString name = TrimSpaces(rawName).toString();
        if (!name.isEmpty() && !m_prefetched.contains(name))
            m_prefetched.insert(name, start(name));
    }
}

void SystemHostResolver::clearPrefetch()
{
    m_prefetched.clear();
}
