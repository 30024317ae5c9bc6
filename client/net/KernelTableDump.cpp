// SPDX-License-Identifier: MIT
#include "KernelTableDump.h"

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
constexpr std::size_t BufferSize = std::size_t{32} * 1024;

// True once the dump's closing message (or an error) has come.
bool EndsDump(const std::vector<nlmsghdr> &buffer, std::size_t length)
{
    auto *header = buffer.data();
    auto remaining = static_cast<unsigned int>(length);
    for (; NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
            return true;
    }
    return false;
}

} // namespace

QList<RouteEvent> DumpKernelTable(quint16 requestType, quint8 family)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return {};
    timeval wait{0, static_cast<suseconds_t>(AnswerWaitMs) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // Both request bodies begin with the family; the rest stays zero: everything asked.
    struct
    {
        nlmsghdr header;
        rtmsg body;
    } request{};
    const std::size_t bodySize = requestType == RTM_GETROUTE ? sizeof(rtmsg) : sizeof(ifaddrmsg);
    request.header.nlmsg_len = NLMSG_LENGTH(bodySize);
    request.header.nlmsg_type = requestType;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtm_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    QList<RouteEvent> events;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) == ssize_t(request.header.nlmsg_len)) {
        // nlmsghdr elements keep the buffer aligned for the kernel's macros.
        std::vector<nlmsghdr> buffer(BufferSize / sizeof(nlmsghdr));
        for (;;) {
            const ssize_t received = ::recv(fd, buffer.data(), buffer.size() * sizeof(nlmsghdr), 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                break;
            events += ParseRouteMessages(
                QByteArrayView(reinterpret_cast<const char *>(buffer.data()), received));
            if (EndsDump(buffer, std::size_t(received)))
                break;
        }
    }
    ::close(fd);
    return events;
}
