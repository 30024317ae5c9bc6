// SPDX-License-Identifier: MIT
#pragma once

#include "DefaultGateway.h"
#include "RouterMessages.h"
#include "UpnpAsk.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

class QSocketNotifier;

// What the home router has told about itself, for the status display.
struct RouterState
{
    enum class Protocol
    {
        None, // nothing answered (or not asked yet)
        NatPmp,
        Pcp, // announces over PCP, but does not answer NAT-PMP
        Upnp,
    };

    Protocol protocol = Protocol::None;
    QHostAddress gateway;
    QHostAddress publicAddress;
    bool announces = false; // a NAT-PMP or PCP announcement has come from it
};

// Asks the default gateway for its public address over NAT-PMP and listens for its
// announcements (NAT-PMP and PCP), accepted only from that gateway; a gateway that answers
// neither is asked over UPnP IGD, where that is turned on. When the router's
// address differs from the one it reported before, addressChanged() says so: the client
// then checks its address the usual way; the router's word is never used as the address.
//
// Costs while idle: one datagram a minute behind a router that announces (an announcement
// lost on the way is made up for within that minute), one every 30 s behind one that only
// answers, nothing at all once a few asks have gone unanswered.
//
// What a datagram from the LAN can cause is bounded, since any host there can forge the
// gateway's address: asks that announcements bring are at least announcedAskGapMs apart
// (the last one always made), and the entries they cause for the status log are said once
// each (an unreachable address once per address) and a few times an hour in all.
class RouterWatch : public QObject
{
    Q_OBJECT

public:
    struct Endpoints
    {
        quint16 routerPort = 5351;
        // Where announcements arrive. A unicast address here (tests) is bound as it is.
        QHostAddress announceAddress = QHostAddress(QStringLiteral("224.0.0.1"));
        quint16 announcePort = 5350;
    };
    struct Times
    {
        int firstRetryMs = 250; // doubled after each unanswered ask
        int asks = 4;
        int askAgainMs = 30000;       // behind a router that does not announce
        int askAnnouncingMs = 60000;  // behind one that does
        int announcedAskGapMs = 5000; // between asks that announcements bring
    };

    explicit RouterWatch(QObject *parent = nullptr);
    ~RouterWatch() override;

    void setEndpoints(const Endpoints &endpoints) { m_endpoints = endpoints; }
    void setTimes(const Times &times) { m_times = times; }
    // UPnP sends SSDP multicast on the gateway's link; off unless turned on.
    void setUpnpEnabled(bool enabled) { m_useUpnp = enabled; }

    // Opens the announcement socket; false, with the reason in errorString(), when it
    // cannot be opened (then only asking remains).
    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    // The port announcements are received on (the chosen one when 0 was asked for).
    quint16 announcePort() const;

    // The gateway to ask. A new one starts afresh: its first answer is no change.
    void setGateway(const DefaultGateway &gateway);
    RouterState state() const { return m_state; }

signals:
    void addressChanged();
    // A line for the status log; warning for what the user should know about.
    void note(const QString &text, bool warning);
    void stateChanged();

private:
    enum class Source
    {
        Answer,
        Announcement,
    };

    void ask();
    void askAgain();
    void scheduleAskAgain();
    void askForAnnouncement();
    void askAnnounced();
    void sendAsk();
    void takeUpnp(const QHostAddress &gateway, const QHostAddress &address);
    void askTimedOut();
    void readSocket(int fd, Source source);
    void take(const RouterMessage &message, Source source);
    void takeAddress(const QHostAddress &address);
    bool epochWasReset(quint32 routerSeconds);
    void diagnose(const QHostAddress &address);
    void noteOnce(bool &said, const QString &text);
    // Whether one more entry caused by a datagram fits this hour's budget (and counts it).
    bool mayNote();
    void closeSockets();

    Endpoints m_endpoints;
    Times m_times;
    bool m_running = false;
    QString m_error;
    DefaultGateway m_gateway;
    RouterState m_state;

    int m_askFd = -1;
    int m_announceFd = -1;
    QSocketNotifier *m_askNotifier = nullptr;
    QSocketNotifier *m_announceNotifier = nullptr;

    UpnpAsk m_upnp;
    bool m_useUpnp = false;
    QTimer m_retry;
    QTimer m_askAgain;
    QTimer m_announcedAsk; // an announcement's ask, held back to keep the gap
    qint64 m_lastAnnouncedAskMs = -1;
    int m_asksSent = 0;
    bool m_everAnswered = false;

    QElapsedTimer m_clock;
    bool m_haveEpoch = false;
    RouterEpoch m_epoch;

    QSet<quint32> m_diagnosed;   // unreachable addresses already named
    QList<qint64> m_noteTimesMs; // of the entries said within the last hour
    bool m_saidForged = false;
    bool m_saidMalformed = false;
    bool m_saidRefused = false;
};
