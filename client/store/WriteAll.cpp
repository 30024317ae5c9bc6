// SPDX-License-Identifier: MIT
#include "WriteAll.h"

#include <cerrno>
#include <unistd.h>

// Loops over write() until no bytes are left; empty data succeeds without a call.
bool WriteAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        // Nothing was written before the signal, so the same bytes go again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}
