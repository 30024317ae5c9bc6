// SPDX-License-Identifier: MIT
#include "IdleHeapTrim.h"

#include <malloc.h>

// A single-shot timer, stopped by each busy report and started afresh by each idle one, runs the
// trim after quietMs without a further report.
IdleHeapTrim::IdleHeapTrim(std::function<void()> trim, int quietMs, QObject *parent)
    : QObject(parent), m_trim(std::move(trim))
{
    if (!m_trim)
        m_trim = [] { malloc_trim(0); };
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMs);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_trim(); });
}

void IdleHeapTrim::busyChanged(bool busy)
{
    if (busy)
        m_quiet.stop();
    else
        m_quiet.start();
}
