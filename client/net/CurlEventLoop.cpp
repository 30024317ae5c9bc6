// SPDX-License-Identifier: MIT
#include "CurlEventLoop.h"

#include <QSocketNotifier>

#include <poll.h>

#include <mutex>
#include <utility>
#include <vector>

// Debian's libcurl brings GnuTLS along (through librtmp, for protocols this client never
// enables), and GnuTLS initialises itself as it loads: its random generator, its system
// priorities and PKCS#11 modules, a megabyte of memory and milliseconds of every start,
// for a library nothing here calls. GnuTLS skips that when the program defines this
// function (its documented GNUTLS_SKIP_GLOBAL_INIT); a caller of GnuTLS still initialises
// it with gnutls_global_init(), as librtmp does. The executable exports the name (see
// CMakeLists.txt), so that it takes the library's place.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip()
{
    return 1;
}

namespace {

// Couples libcurl's callbacks to Qt: onSocket() and onTimer() record what curl waits for as
// notifiers and a timer, and their signals lead through act() back into curl. After each such call
// readEnded() takes finished transfers out of the multi handle and hands them to m_done. add()
// starts a transfer the same way and then polls a few rounds itself. m_running counts the
// transfers between add() and remove(), and a postponed dropConnections() waits for it to reach 0.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A new connection to a nearby server completes within a few of these rounds; a distant
// one is left to the event loop.
constexpr int kReadyRounds = 4;
// Transfer handles kept for the next requests: one for the request waited for, one for a
// prefetched one.
constexpr std::size_t kSpareTransfers = 2;

} // namespace

CurlEventLoop::CurlEventLoop(Done done, QObject *parent) : QObject(parent), m_done(std::move(done))
{
    initialiseCurlOnce();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    createMulti();
}

CurlEventLoop::~CurlEventLoop()
{
    destroyMulti();
    for (CURL *easy : m_spareTransfers)
        curl_easy_cleanup(easy);
}

void CurlEventLoop::createMulti()
{
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlEventLoop::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlEventLoop::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

void CurlEventLoop::destroyMulti()
{
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    m_timer.stop();
    unwatchAll();
}

void CurlEventLoop::add(CURL *easy)
{
    curl_multi_add_handle(m_multi, easy);
    // Counted before act(), since a transfer can end inside that call: readEnded() then calls
    // remove(), which takes the count from 1 back to 0.
    ++m_running;
    act(CURL_SOCKET_TIMEOUT, 0);
    driveReady();
}

void CurlEventLoop::remove(CURL *easy)
{
    if (curl_multi_remove_handle(m_multi, easy) == CURLM_OK)
        --m_running;
    // When readEnded() removes the last transfer, the postponed drop happens before m_done runs,
    // so a request started from m_done already gets the new multi handle.
    if (m_dropPending && m_running == 0)
        dropConnections();
}

CURL *CurlEventLoop::takeTransfer()
{
    if (m_spareTransfers.empty())
        return curl_easy_init();
    CURL *easy = m_spareTransfers.back();
    m_spareTransfers.pop_back();
    return easy;
}

void CurlEventLoop::handBack(CURL *easy)
{
    // A kept handle saves the next request curl's set-up of a transfer and its buffers;
    // the reset leaves no option behind, nor a pointer into the request that used it.
    if (m_spareTransfers.size() < kSpareTransfers) {
        curl_easy_reset(easy);
        m_spareTransfers.push_back(easy);
    } else {
        curl_easy_cleanup(easy);
    }
}

void CurlEventLoop::dropConnections()
{
    // With two transfers running only the flag is set; the remove() that brings the count to 0
    // calls this again, which clears the flag and rebuilds the handle.
    m_dropPending = m_running > 0;
    if (m_dropPending)
        return;
    destroyMulti();
    createMulti();
}

int CurlEventLoop::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    static_cast<CurlEventLoop *>(self)->watch(socket, what);
    return 0;
}

int CurlEventLoop::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *loop = static_cast<CurlEventLoop *>(self);
    // A negative time-out means that curl needs no timer. A time-out of 0 still goes through the
    // timer, so curl is not entered again from within its own callback.
    if (timeoutMs < 0)
        loop->m_timer.stop();
    else
        loop->m_timer.start(int(timeoutMs));
    return 0;
}

void CurlEventLoop::watch(curl_socket_t socket, int what)
{
    Watch &w = m_watches[socket];
    if (what == CURL_POLL_REMOVE) {
        m_socketDropped = true;
    } else if (!w.read) {
        w.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(w.read, &QSocketNotifier::activated, this,
                [this, socket] { act(socket, CURL_CSELECT_IN); });
        w.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(w.write, &QSocketNotifier::activated, this,
                [this, socket] { act(socket, CURL_CSELECT_OUT); });
    }
    // A socket curl lets go of keeps its notifiers, switched off: a kept-alive connection
    // is let go of at the end of every transfer and taken up again by the next, and a new
    // socket often gets the number of one just closed. A switched-off notifier watches
    // nothing, whatever has become of its number meanwhile.
    if (w.read) {
        w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }
}

void CurlEventLoop::unwatchAll()
{
    for (const Watch &w : std::as_const(m_watches)) {
        // The event that may be running a notifier is over before it goes.
        for (QSocketNotifier *notifier : {w.read, w.write}) {
            if (!notifier)
                continue;
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
    m_watches.clear();
}

void CurlEventLoop::act(curl_socket_t socket, int events)
{
    if (!m_multi)
        return;
    int running = 0;
    m_socketDropped = false;
    curl_multi_socket_action(m_multi, socket, events, &running);
    readEnded();
    // When a connection attempt gives up on an address, this curl drops its socket and
    // moves on to the next address, but opens that one's socket only once something else
    // wakes the transfer: with no socket and no timer left before the connect time-out,
    // that is the time-out itself. Running every transfer once more opens it now and
    // reports its socket.
    while (m_multi && m_running > 0 && std::exchange(m_socketDropped, false)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        curl_multi_socket_all(m_multi, &running);
#pragma GCC diagnostic pop
        readEnded();
    }
}

void CurlEventLoop::readEnded()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        // The message is gone once the handle leaves the multi handle.
        remove(easy);
        // The handle has left the multi handle by now, so curl lets the callback add it again or
        // free it.
        m_done(easy, code);
        if (!m_multi)
            return;
    }
}

void CurlEventLoop::driveReady()
{
    for (int round = 0; round < kReadyRounds && m_multi; ++round) {
        std::vector<pollfd> fds;
        for (auto it = m_watches.cbegin(); it != m_watches.cend(); ++it) {
            if (!it->read)
                continue;
            const short events = short((it->read->isEnabled() ? POLLIN : 0) |
                                       (it->write->isEnabled() ? POLLOUT : 0));
            if (events)
                fds.push_back({it.key(), events, 0});
        }
        if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        for (const pollfd &fd : fds) {
            int events = 0;
            if (fd.revents & (POLLIN | POLLHUP))
                events |= CURL_CSELECT_IN;
            if (fd.revents & POLLOUT)
                events |= CURL_CSELECT_OUT;
            if (fd.revents & POLLERR)
                events |= CURL_CSELECT_ERR;
            // An action of this round may have let go of the socket.
            const Watch w = m_watches.value(fd.fd);
            if (events && w.read && (w.read->isEnabled() || w.write->isEnabled()))
                act(fd.fd, events);
        }
    }
}
