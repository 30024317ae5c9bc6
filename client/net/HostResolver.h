// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class Waiter;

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

// Turns a host name into its IPv4 addresses. lookup() waits through the caller's Waiter, so
// the window keeps running while the name server answers; once the waiter is shut down, a
// lookup being waited for ends at once with LookupError::Cancelled, and so does every
// later one.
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
    virtual HostLookup lookup(const QString &name, Waiter &wait) = 0;

    virtual void prefetch(const QStringList &names) { Q_UNUSED(names) }
    virtual void clearPrefetch() {}

    // The answer of a lookup that the program's end abandoned.
    static HostLookup cancelled();
};

// The system's resolver (NSS: /etc/hosts, DNS, ...). Every lookup is a fresh query; the
// queries run on a small pool of worker threads, at most eight at a time.
class SystemHostResolver : public HostResolver
{
public:
    SystemHostResolver();
    ~SystemHostResolver() override;

    HostLookup lookup(const QString &name, Waiter &wait) override;
    void prefetch(const QStringList &names) override;
    void clearPrefetch() override;

    // The addresses of the machine's interfaces that are up, loopback excluded, in
    // interface order.
    static HostLookup localAddresses();

    struct Job;

private:
    static std::shared_ptr<Job> start(const QString &name);
    static HostLookup waitFor(const std::shared_ptr<Job> &job, Waiter &wait);

    QHash<QString, std::shared_ptr<Job>> m_prefetched;
};
