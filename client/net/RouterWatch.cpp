// SPDX-License-Identifier: MIT
#include "RouterWatch.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A PCP datagram is at most 1100 bytes; one byte more shows a longer one was cut.
constexpr std::size_t DatagramRoom = 1101;
// Datagrams read per wake-up; a flood waits for the next turn of the event loop.
constexpr int DatagramsPerWakeUp = 16;
// Entries for the status log that datagrams may cause within an hour, all kinds together.
constexpr int NotesPerHour = 6;
constexpr qint64 HourMs = qint64{3600} * 1000;

// toIPv4Address() gives the address in host byte order, so address and port are both swapped here;
// readSocket() swaps them back with ntohl() and ntohs().
sockaddr_in SocketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address.toIPv4Address());
    return out;
}

// Reads errno, so it has to run before another system call can change it: start() builds its text
// first and closes the socket afterwards.
QString SystemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RouterWatch::RouterWatch(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_askAgain.setSingleShot(true);
    m_announcedAsk.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &RouterWatch::askTimedOut);
    connect(&m_askAgain, &QTimer::timeout, this, &RouterWatch::askAgain);
    connect(&m_announcedAsk, &QTimer::timeout, this, &RouterWatch::askAnnounced);
    connect(&m_upnp, &UpnpAsk::answered, this, &RouterWatch::takeUpnp);
    m_clock.start();
}

RouterWatch::~RouterWatch()
{
    closeSockets();
}

bool RouterWatch::start()
{
    if (m_running)
        return true;
    // Set before the socket is opened: setGateway() and ask() look at this flag, so the router is
    // still asked when listening for announcements fails and start() returns false.
    m_running = true;
    m_error.clear();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = SystemError("cannot open a socket for the router's announcements");
        return false;
    }
    // Other programs on this machine listen for the same announcements.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    const sockaddr_in local = SocketAddress(m_endpoints.announceAddress, m_endpoints.announcePort);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        m_error = SystemError("cannot listen for the router's announcements");
        ::close(fd);
        return false;
    }
    m_announceFd = fd;
    // The lambda reads m_announceFd when it fires. After closeSockets() it passes -1, and
    // readSocket() then reads nothing.
    m_announceNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_announceNotifier, &QSocketNotifier::activated, this,
            [this] { readSocket(m_announceFd, Source::Announcement); });
    // setGateway() only stores a gateway while the watch is stopped; its first round starts here.
    if (!m_gateway.address.isNull())
        ask();
    return true;
}

void RouterWatch::stop()
{
    m_running = false;
    m_retry.stop();
    m_askAgain.stop();
    m_announcedAsk.stop();
    closeSockets();
    setGateway({});
}

// The port the socket is really bound to, which the kernel chooses when the configured one is 0.
// Gives 0 when the socket is not open.
quint16 RouterWatch::announcePort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_announceFd < 0 ||
        ::getsockname(m_announceFd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void RouterWatch::closeSockets()
{
    // The notifiers go first, so that none watches a descriptor number that is closed or already
    // reused. deleteLater() because this may run from within a notifier's own signal.
    for (QSocketNotifier **notifier : {&m_askNotifier, &m_announceNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    for (int *fd : {&m_askFd, &m_announceFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void RouterWatch::setGateway(const DefaultGateway &gateway)
{
    if (gateway == m_gateway)
        return;
    m_gateway = gateway;
    m_retry.stop();
    m_askAgain.stop();
    m_announcedAsk.stop();
    // The old gateway's UPnP answer is of no use any more, and may never come.
    m_upnp.abandon();
    m_everAnswered = false;
    m_haveEpoch = false;
    m_state = RouterState();
    m_state.gateway = gateway.address;
    // Membership of the all-hosts group is the kernel's own on every interface; joining
    // on the gateway's interface as well costs nothing and holds where it is not.
    if (m_announceFd >= 0 && m_endpoints.announceAddress.isMulticast() &&
        gateway.interfaceIndex > 0) {
        ip_mreqn join{};
        join.imr_multiaddr.s_addr = htonl(m_endpoints.announceAddress.toIPv4Address());
        join.imr_ifindex = gateway.interfaceIndex;
        ::setsockopt(m_announceFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
    }
    emit stateChanged();
    if (m_running && !gateway.address.isNull())
        ask();
}

// Starts a new round of NAT-PMP asks. The socket is opened at the first round and kept for later
// ones until closeSockets().
void RouterWatch::ask()
{
    if (!m_running || m_gateway.address.isNull())
        return;
    if (m_askFd < 0) {
        m_askFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_askFd < 0)
            return;
        m_askNotifier = new QSocketNotifier(qintptr(m_askFd), QSocketNotifier::Read, this);
        connect(m_askNotifier, &QSocketNotifier::activated, this,
                [this] { readSocket(m_askFd, Source::Answer); });
    }
    m_asksSent = 0;
    sendAsk();
}

void RouterWatch::askAgain()
{
    if (m_state.protocol == RouterState::Protocol::Upnp)
        m_upnp.ask(m_gateway);
    else
        ask();
}

void RouterWatch::scheduleAskAgain()
{
    m_askAgain.start(m_state.announces ? m_times.askAnnouncingMs : m_times.askAgainMs);
}

// An announcement asks at once unless the last such ask is too recent; then one ask, made
// when the gap has passed, stands for every announcement meanwhile.
void RouterWatch::askForAnnouncement()
{
    if (m_announcedAsk.isActive())
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 wait =
        m_lastAnnouncedAskMs < 0 ? 0 : m_lastAnnouncedAskMs + m_times.announcedAskGapMs - now;
    if (wait > 0)
        m_announcedAsk.start(int(wait));
    else
        askAnnounced();
}

void RouterWatch::askAnnounced()
{
    m_lastAnnouncedAskMs = m_clock.elapsed();
    ask();
}

void RouterWatch::sendAsk()
{
    const QByteArray request = NatPmpAddressRequest();
    const sockaddr_in router = SocketAddress(m_gateway.address, m_endpoints.routerPort);
    // A send that fails (no route yet) counts like one that went unanswered.
    ::sendto(m_askFd, request.constData(), std::size_t(request.size()), 0,
             reinterpret_cast<const sockaddr *>(&router), sizeof router);
    // The wait doubles with each send: if firstRetryMs were 250, the waits would be 250, 500 and
    // 1000 ms. The shift stops growing at 16. The last send gets its wait too, before
    // askTimedOut() ends the round.
    m_retry.start(m_times.firstRetryMs << qMin(m_asksSent, 16));
    ++m_asksSent;
}

void RouterWatch::askTimedOut()
{
    if (m_asksSent < m_times.asks) {
        sendAsk();
        return;
    }
    // A router that answered before may be restarting: it is asked again later. One that
    // never answered does not speak NAT-PMP; its announcements are still listened to, and
    // it may speak UPnP instead.
    if (m_everAnswered)
        scheduleAskAgain();
    else if (!m_everAnswered && m_state.protocol == RouterState::Protocol::None && m_useUpnp)
        m_upnp.ask(m_gateway);
}

void RouterWatch::takeUpnp(const QHostAddress &gateway, const QHostAddress &address)
{
    if (!m_running || gateway != m_gateway.address)
        return;
    if (address.isNull()) {
        // Asked before and answered then: the router may be restarting.
        if (m_state.protocol == RouterState::Protocol::Upnp)
            scheduleAskAgain();
        return;
    }
    if (m_state.protocol != RouterState::Protocol::Upnp) {
        m_state.protocol = RouterState::Protocol::Upnp;
        emit stateChanged();
    }
    takeAddress(address);
    scheduleAskAgain();
}

void RouterWatch::readSocket(int fd, Source source)
{
    char buffer[DatagramRoom];
    for (int n = 0; n < DatagramsPerWakeUp && fd >= 0; ++n) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr *>(&sender), &senderLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN, or an ICMP error of an earlier ask: nothing to read
        }
        const QHostAddress from(ntohl(sender.sin_addr.s_addr));
        // RFC 6886 and 6887: only the gateway speaks for the router.
        if (from != m_gateway.address ||
            (source == Source::Answer && ntohs(sender.sin_port) != m_endpoints.routerPort)) {
            noteOnce(m_saidForged,
                     QStringLiteral("Ignored a router message from %1, which is not the "
                                    "gateway%2.")
                         .arg(from.toString(),
                              m_gateway.address.isNull()
                                  ? QString()
                                  : QStringLiteral(" (%1)").arg(m_gateway.address.toString())));
            continue;
        }
        // An answer counts while its ask is under way: once an announcement has told the
        // router's word meanwhile (the two come on different sockets, in either order), or
        // the asks have ended, it is older news.
        if (source == Source::Answer && !m_retry.isActive())
            continue;
        const auto message = ParseRouterMessage(QByteArrayView(buffer, received));
        if (!message) {
            noteOnce(m_saidMalformed,
                     QStringLiteral("Ignored a message from the router at %1 that is neither "
                                    "NAT-PMP nor PCP (%2 bytes).")
                         .arg(from.toString())
                         .arg(received));
            continue;
        }
        take(*message, source);
    }
}

void RouterWatch::take(const RouterMessage &message, Source source)
{
    const bool reset = epochWasReset(message.epoch);
    if (source == Source::Announcement && !m_state.announces) {
        m_state.announces = true;
        emit stateChanged();
    }
    if (message.kind == RouterMessage::Kind::PcpAnnounce) {
        if (m_state.protocol == RouterState::Protocol::None) {
            m_state.protocol = RouterState::Protocol::Pcp;
            emit stateChanged();
        }
        // The announcement carries no address: a router that lost its state may have a
        // new one, so it is asked.
        if (reset || m_state.publicAddress.isNull())
            askForAnnouncement();
        return;
    }
    if (message.resultCode != 0) {
        if (source == Source::Answer) {
            m_retry.stop();
            noteOnce(m_saidRefused,
                     QStringLiteral("The router at %1 refuses to tell its Internet address "
                                    "(NAT-PMP result %2).")
                         .arg(m_gateway.address.toString())
                         .arg(message.resultCode));
        }
        return;
    }
    m_retry.stop();
    m_everAnswered = true;
    m_state.protocol = RouterState::Protocol::NatPmp;
    takeAddress(message.address);
    scheduleAskAgain();
}

// For the addresses A, A, B in turn, the first A emits stateChanged() only, the second nothing,
// and B both signals. setGateway() clears the address, so a new router's first answer counts as a
// first one again.
void RouterWatch::takeAddress(const QHostAddress &address)
{
    const QHostAddress before = m_state.publicAddress;
    if (address == before)
        return;
    m_state.publicAddress = address;
    emit stateChanged();
    diagnose(address);
    // The first answer of a router is what it has; the start-up's own check covers it.
    if (!before.isNull())
        emit addressChanged();
}

// The first epoch after a gateway change is never a reset. Example: epoch 1000 at client second
// 50, then 1064 at second 110, is within the tolerance (64 against 60 seconds passed); a following
// epoch of 5 is a reset.
bool RouterWatch::epochWasReset(quint32 routerSeconds)
{
    const RouterEpoch now{routerSeconds, m_clock.elapsed() / 1000};
    const bool reset = m_haveEpoch && EpochWasReset(m_epoch, now);
    // Replaced after a reset too, so that one restart is reported once.
    m_epoch = now;
    m_haveEpoch = true;
    return reset;
}

void RouterWatch::diagnose(const QHostAddress &address)
{
    const QString kind = UnreachableAddressKind(address);
    if (kind.isEmpty() || m_diagnosed.contains(address.toIPv4Address()) || !mayNote())
        return;
    m_diagnosed.insert(address.toIPv4Address());
    emit note(QStringLiteral("The router's own Internet address %1 is a %2 address: it sits "
                             "behind carrier-grade NAT (or a second router), so host names "
                             "cannot reach this machine over IPv4.")
                  .arg(address.toString(), kind),
              true);
}

void RouterWatch::noteOnce(bool &said, const QString &text)
{
    if (said || !mayNote())
        return;
    said = true;
    emit note(text, false);
}

bool RouterWatch::mayNote()
{
    const qint64 now = m_clock.elapsed();
    while (!m_noteTimesMs.isEmpty() && now - m_noteTimesMs.constFirst() >= HourMs)
        m_noteTimesMs.removeFirst();
    if (m_noteTimesMs.size() >= NotesPerHour)
        return false;
    m_noteTimesMs.append(now);
    return true;
}
