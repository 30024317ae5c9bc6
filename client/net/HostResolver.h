// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class QEventLoop;

// Socket error numbers of a failed lookup; clsGetIPListByName has their texts.
namespace LookupError {
enum : int
{
    Cancelled = 10004,    // the wait was abandoned (the program is closing)
    HostNotFound = 11001, // the name does not exist
    TryAgain = 11002,     // no answer from the name server, or a server failure
    NoRecovery = 11003,   // any other resolver failure
    NoData = 11004,       // the name exists but has no IPv4 address
};
}

struct HostLookup
{
    int error = 0;         // 0 on success, else a LookupError number
    QStringList addresses; // IPv4 addresses in dotted decimal, in the resolver's order

    bool ok() const { return error == 0; }
};

// Turns a host name into its IPv4 addresses. lookup() waits in a local event loop, so the
// window keeps running while the name server answers.
//
// An update run knows all its names at its start: prefetch() starts their lookups
// together, and each later lookup() of one of those names takes that answer instead of
// asking again, so the run does not add one name server round trip per host to its
// duration. A prefetched answer serves one lookup() only; clearPrefetch() drops the
// unused ones when the run ends, so nothing outlives it.
class HostResolver
{
public:
    virtual ~HostResolver() = default;

    // Surrounding blanks of the name are ignored. The empty name gives the machine's own
    // non-loopback IPv4 addresses.
    virtual HostLookup lookup(const QString &name) = 0;

    virtual void prefetch(const QStringList &names) { Q_UNUSED(names) }
    virtual void clearPrefetch() {}

    // The program is ending: the lookups being waited for end at once with
    // LookupError::Cancelled, and so does every later one.
    virtual void shutDown() {}
};

// The system's resolver (NSS: /etc/hosts, DNS, ...). Every lookup is a fresh query; the
// queries run on a small pool of worker threads, at most eight at a time.
class SystemHostResolver : public HostResolver
{
public:
    SystemHostResolver();
    ~SystemHostResolver() override;

    HostLookup lookup(const QString &name) override;
    void prefetch(const QStringList &names) override;
    void clearPrefetch() override;
    void shutDown() override;

    // The addresses of the machine's interfaces that are up, loopback excluded, in
    // interface order.
    static HostLookup localAddresses();

    struct Job;

private:
    static std::shared_ptr<Job> start(const QString &name);
    HostLookup wait(const std::shared_ptr<Job> &job);

    QHash<QString, std::shared_ptr<Job>> m_prefetched;
    // The loops of the lookups being waited for, innermost last.
    QList<QEventLoop *> m_waiting;
    bool m_shutDown = false;
};
