// SPDX-License-Identifier: MIT
#pragma once

#include <QEventLoop>
#include <QList>
#include <QObject>

// The one way the program's thread waits: for a request's answer, a name lookup, a pause
// between attempts, or a turn for pending events while a long answer is read. A wait runs
// a local event loop, so the window, its timers and forwarded commands keep running
// meanwhile; every wait is therefore a point where other handlers run, and the caller
// finds its state again after it.
//
// shutDown() ends every wait under way and makes every later one return at once, so a
// program that is ending is never held up by a request, a lookup or a pause. After
// QCoreApplication::exit() every local event loop returns at once as well; a wait that
// ended before what it waited for reports so, and the caller treats it as abandoned.
class Waiter
{
public:
    Waiter() = default;
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // Runs events until the sender emits the signal. False when the wait ended first: the
    // sender was destroyed, shutDown() was called, or the application is exiting.
    template <typename Sender, typename Signal> bool waitFor(const Sender *sender, Signal signal)
    {
        QEventLoop loop;
        bool signalled = false;
        QObject::connect(sender, signal, &loop, [&] {
            signalled = true;
            loop.quit();
        });
        QObject::connect(sender, &QObject::destroyed, &loop, &QEventLoop::quit);
        run(loop);
        return signalled;
    }

    // Runs a loop that the caller has connected (or will post, from another thread, a
    // quit() to) when what it waits for has happened. The caller tells by its own state
    // whether it did; shutDown() quits the loop too.
    void run(QEventLoop &loop);

    // Runs events for the time given; false when the pause was cut short.
    bool pause(int ms);

    // Lets the events pending now run once, between pieces of a long piece of work;
    // nothing once the program is ending.
    void pump();

    void shutDown();
    bool isShutDown() const { return m_shutDown; }

private:
    // The loops of the waits under way, innermost last.
    QList<QEventLoop *> m_loops;
    bool m_shutDown = false;
};
