// SPDX-License-Identifier: MIT
#include "FakeRouter.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QtEndian>

namespace {

// Speaks the router's side of NAT-PMP over one UDP socket, answering requests and sending
// announcements on demand. Replies and NAT-PMP announcements share one datagram builder, which
// reads the public address, answer mode and epoch at send time, so a setter takes effect with the
// next datagram. Requests are answered from readyRead, so an event loop must be running. Silence
// holds back replies only; announcements still go out.
void Append32(QByteArray &bytes, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char *>(&big), 4);
}

} // namespace

FakeRouter::FakeRouter(QObject *parent) : QObject(parent)
{
    m_epochStart.start();
    connect(&m_socket, &QUdpSocket::readyRead, this, &FakeRouter::answerRequests);
}

bool FakeRouter::listen(const QHostAddress &address, quint16 port)
{
    return m_socket.bind(address, port);
}

void FakeRouter::setEpoch(quint32 seconds)
{
    m_epochBase = seconds;
    m_epochStart.start();
}

void FakeRouter::setMulticastInterface(const QString &name)
{
    m_socket.setMulticastInterface(QNetworkInterface::interfaceFromName(name));
}

QByteArray FakeRouter::addressDatagram() const
{
    // Version 0, then opcode 128, the reply to request 0. With result, epoch and address this
    // makes 12 bytes, or 11 when malformed.
    QByteArray bytes = QByteArray::fromHex("0080");
    const bool refuse = m_answers == Answers::Refusal;
    bytes += QByteArray::fromHex(refuse ? "0002" : "0000");
    // Whole seconds only: base 100 and 2500 ms elapsed give 102.
    Append32(bytes, m_epochBase + quint32(m_epochStart.elapsed() / 1000));
    Append32(bytes, refuse ? 0 : m_public.toIPv4Address());
    if (m_answers == Answers::Malformed)
        bytes.chop(1);
    return bytes;
}

QByteArray FakeRouter::pcpAnnounceDatagram() const
{
    // fromHex skips the space, so this is 8 bytes; epoch and padding bring the datagram to 24.
    QByteArray bytes = QByteArray::fromHex("02800000 00000000");
    Append32(bytes, m_epochBase + quint32(m_epochStart.elapsed() / 1000));
    return bytes + QByteArray(12, '\0');
}

void FakeRouter::answerRequests()
{
    // Drain the queue, as readyRead is not emitted again for datagrams left unread.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram request = m_socket.receiveDatagram(64);
        if (request.data() != QByteArray(2, '\0'))
            continue;
        // Counted before the mode is looked at, so a silent router still reports requests.
        ++m_requests;
        emit requestSeen();
        if (m_answers != Answers::Silence)
            m_socket.writeDatagram(addressDatagram(), request.senderAddress(),
                                   quint16(request.senderPort()));
    }
}

void FakeRouter::announce(const QHostAddress &to, quint16 port)
{
    m_socket.writeDatagram(addressDatagram(), to, port);
}

void FakeRouter::announcePcp(const QHostAddress &to, quint16 port)
{
    m_socket.writeDatagram(pcpAnnounceDatagram(), to, port);
}

bool FakeRouter::announceFrom(const QHostAddress &forger, const QHostAddress &to, quint16 port)
{
    QUdpSocket socket;
    // Port 0 lets the system pick a free one, so the forged source port differs from the router's
    // too.
    if (!socket.bind(forger, 0))
        return false;
    socket.setMulticastInterface(m_socket.multicastInterface());
    return socket.writeDatagram(addressDatagram(), to, port) > 0;
}
