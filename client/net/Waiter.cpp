// SPDX-License-Identifier: MIT
#include "Waiter.h"

#include <QCoreApplication>
#include <QTimer>

void Waiter::run(QEventLoop &loop)
{
    if (m_shutDown)
        return;
    m_loops.append(&loop);
    loop.exec();
    m_loops.removeOne(&loop);
}

bool Waiter::pause(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool elapsed = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    timer.start(ms);
    run(loop);
    return elapsed;
}

void Waiter::pump()
{
    if (!m_shutDown && QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void Waiter::shutDown()
{
    m_shutDown = true;
    // The inner loops return first; each outer one was quit too and returns when control
    // is back in it.
    for (QEventLoop *loop : std::as_const(m_loops))
        loop->quit();
}
