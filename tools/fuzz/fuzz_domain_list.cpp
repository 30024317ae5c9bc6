// SPDX-License-Identifier: MIT
// Reads any bytes as the provider's domain list; checks what the reader announces.
#include "cTarvio.h"

#include "FuzzCheck.h"

#include <cstdint>

// Decodes the bytes as UTF-8, runs them through one reader and aborts when an announcement breaks
// a rule: the percentage stays within 0 to 100 and does not fall, and the three fields hold no
// separator or line break.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    cTarvio reader;
    // No progress yet; a first report of 0 still passes the comparison.
    int lastPercent = -1;
    int found = 0;
    QObject::connect(&reader, &cTarvio::Progress, [&](int percent) {
        check(percent >= 0 && percent <= 100 && percent >= lastPercent);
        lastPercent = percent;
    });
    QObject::connect(&reader, &cTarvio::DomainFound,
                     [&](const QString &domain, const QString &url, const QString &ip) {
                         check(!domain.contains(QLatin1Char('|')) &&
                               !ip.contains(QLatin1Char('|')) && !url.contains(QLatin1Char('|')));
                         for (const QString *field : {&domain, &url, &ip})
                             check(!field->contains(QLatin1Char('\n')));
                         ++found;
                     });
    reader.Process(body);
    // The last line needs no break: two breaks allow three domains.
    check(found <= body.count(QLatin1Char('\n')) + 1);
    check(body.isEmpty() ? lastPercent == -1 : lastPercent >= 0);
    return 0;
}
