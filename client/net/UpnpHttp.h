// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <atomic>

// The HTTP exchanges of a UPnP ask (the gateway's device description, its SOAP answer),
// on libcurl's easy interface: they run on the ask's own thread and block it. A router's
// answers are a few kilobytes; what a hostile one may send is bounded here:
//   - at most MaxAnswerBytes, announced or streamed (nothing is decoded: no compression is
//     asked for);
//   - done by the ask's deadline, however slowly the answer drips;
//   - abandoned within a second once the flag is set (a new gateway, the program ending).
// Only plain http, never through a proxy (the gateway is on the LAN) and no redirects.
namespace UpnpHttp {

constexpr qsizetype MaxAnswerBytes = qsizetype{64} * 1024;

struct Answer
{
    bool ok = false;
    QByteArray body;
};

Answer Get(const QByteArray &url, const QDeadlineTimer &deadline,
           const std::atomic<bool> &abandoned);
// A SOAP action: POSTs the envelope with the SOAPAction header "serviceType#action".
Answer Soap(const QByteArray &controlUrl, const QByteArray &serviceType, const QByteArray &action,
            const QByteArray &envelope, const QDeadlineTimer &deadline,
            const std::atomic<bool> &abandoned);

} // namespace UpnpHttp
