// SPDX-License-Identifier: MIT
#include "DefaultGateway.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace {

// The kernel answers a dump at once; this only bounds a kernel that does not.
constexpr int AnswerWaitMs = 500;
// Finds the IPv4 default router by asking the kernel over a netlink socket. QueryDefaultGateway()
// sends one dump request, collects routes from as many reads as the answer takes, and passes them
// to ChooseDefaultGateway(). EndsDump() tells it when to stop reading. A failure on the way leaves
// fewer routes or none, and with none the result has a null address.
constexpr std::size_t BufferSize = std::size_t{32} * 1024;

// True once the dump's closing message (or an error) has come.
bool EndsDump(const std::vector<nlmsghdr> &buffer, std::size_t length)
{
    auto *header = buffer.data();
    auto remaining = static_cast<unsigned int>(length);
    // NLMSG_OK ends the walk when the bytes left hold no complete message; NLMSG_NEXT lowers
    // remaining as it advances.
    for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
            return true;
    }
    return false;
}

} // namespace

DefaultGateway ChooseDefaultGateway(const QList<RouteEvent> &routes)
{
    DefaultGateway best;
    quint32 bestMetric = 0;
    for (const RouteEvent &route : routes) {
        // Prefix length 0 marks a default route. One without a gateway address leads straight onto
        // a link, so there is no router to report.
        if (route.kind != RouteEvent::Kind::RouteChanged || route.prefixLength != 0 ||
            route.gateway.isNull())
            continue;
        // The first usable route is taken whatever its metric, later ones only if strictly lower:
        // of metrics 600, 100 and 100 the second route wins.
        if (best.address.isNull() || route.metric < bestMetric) {
            best = {route.gateway, route.interfaceIndex};
            bestMetric = route.metric;
        }
    }
    return best;
}

DefaultGateway QueryDefaultGateway()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};
    // The wait is given in microseconds, 500 ms being 500000; this field must stay below one
    // million.
    timeval wait{0, static_cast<suseconds_t>(AnswerWaitMs) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    struct
    {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    QList<RouteEvent> routes;
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) == ssize_t(sizeof request)) {
        // nlmsghdr elements keep the buffer aligned for the kernel's macros.
        std::vector<nlmsghdr> buffer(BufferSize / sizeof(nlmsghdr));
        for (;;) {
            const ssize_t received = ::recv(fd, buffer.data(), buffer.size() * sizeof(nlmsghdr), 0);
            if (received < 0 && errno == EINTR)
                continue;
            // A time-out, an error or an empty read ends the loop, and the routes read so far are
            // still used.
            if (received <= 0)
                break;
            routes += ParseRouteMessages(
                QByteArrayView(reinterpret_cast<const char *>(buffer.data()), received));
            // Checked after parsing, because the closing message can share a read with the last
            // routes.
            if (EndsDump(buffer, std::size_t(received)))
                break;
        }
    }
    ::close(fd);
    return ChooseDefaultGateway(routes);
}
