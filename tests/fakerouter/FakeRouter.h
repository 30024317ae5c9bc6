// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

// A home router that answers NAT-PMP's public-address request and announces on demand,
// with the faults a real one does not show when asked: it can fall silent, refuse,
// answer garbage, lose its epoch, or have its messages forged by another host.
class FakeRouter : public QObject
{
    Q_OBJECT

public:
    enum class Answers
    {
        Address,
        Silence,
        Refusal,   // result code 2, "not authorised"
        Malformed, // a datagram one byte short
    };

    explicit FakeRouter(QObject *parent = nullptr);

    // Listens for requests on address:port; false when that cannot be bound.
    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_socket.localAddress(); }
    quint16 port() const { return m_socket.localPort(); }

    void setPublicAddress(const QHostAddress &address) { m_public = address; }
    void setAnswers(Answers answers) { m_answers = answers; }
    // The router's epoch counts on from the given second; 0 is a restart of its state.
    void setEpoch(quint32 seconds);
    // Multicast announcements leave through this interface (by name).
    void setMulticastInterface(const QString &name);

    // Sends the NAT-PMP announcement (or PCP's ANNOUNCE) from the router's own address.
    void announce(const QHostAddress &to, quint16 port);
    void announcePcp(const QHostAddress &to, quint16 port);
    // Sends the NAT-PMP announcement from another address of this machine, as a forger.
    bool announceFrom(const QHostAddress &forger, const QHostAddress &to, quint16 port);

    int requestsSeen() const { return m_requests; }

    QByteArray addressDatagram() const;
    QByteArray pcpAnnounceDatagram() const;

signals:
    void requestSeen();

private:
    void answerRequests();

    QUdpSocket m_socket;
    QHostAddress m_public;
    Answers m_answers = Answers::Address;
    QElapsedTimer m_epochStart;
    quint32 m_epochBase = 0;
    int m_requests = 0;
};
