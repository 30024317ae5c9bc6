// SPDX-License-Identifier: MIT
#include "cTarvio.h"

#include <QPointer>
#include <QVector>

int LinePercent(qint64 k, qint64 n)
{
    if (n <= 0)
        return 0;
    const qint64 scaled = k * 100;
    qint64 quotient = scaled / n;
    const qint64 twiceRemainder = 2 * (scaled % n);
    if (twiceRemainder > n || (twiceRemainder == n && quotient % 2 != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

cTarvio::cTarvio(QObject *parent) : QObject(parent), m_document(new cHTMLDocument(this)) {}

cTarvio::~cTarvio() = default;

void cTarvio::setEventPump(EventPump pump)
{
    m_pump = std::move(pump);
}

void cTarvio::Reset()
{
    m_document->LoadHTML(QString());
}

void cTarvio::Process(const QString &sHTMLData)
{
    if (sHTMLData.isEmpty())
        return;
    // Own copy: a listener may change the caller's text while events run.
    const QString data = sHTMLData; // NOLINT(performance-unnecessary-copy-initialization)
    const QList<QStringView> lines = QStringView(data).split(QLatin1Char('\n'));
    const qint64 n = lines.size();
    // The pump is copied too, so a listener that replaces or deletes it cannot pull it
    // out from under the running call.
    const EventPump pump = m_pump;
    QPointer<cTarvio> self(this);

    // A listener that fails is ignored: the next line is read as if it had succeeded.
    auto deliver = [](auto &&raise) {
        try {
            raise();
        } catch (...) {
        }
    };

    for (qint64 k = 1; k <= n; ++k) {
        const int percent = LinePercent(k, n);
        deliver([&] { emit Progress(percent); });
        if (!self)
            return;

        const QStringView line = lines.at(k - 1);
        QStringView fields[3];
        int fieldCount = 0;
        if (!line.isEmpty()) {
            // Only the first three fields matter; the last one ends at the next "|" or
            // at the line's end.
            qsizetype start = 0;
            while (fieldCount < 3) {
                const qsizetype bar = line.indexOf(QLatin1Char('|'), start);
                const qsizetype end = bar < 0 ? line.size() : bar;
                fields[fieldCount++] = line.mid(start, end - start);
                if (bar < 0)
                    break;
                start = bar + 1;
            }
        }

        if (pump)
            pump();
        if (!self)
            return;

        if (fieldCount < 3)
            return;
        const QString domain = fields[0].toString();
        const QString address = fields[1].toString();
        const QString updateURL = fields[2].toString();
        deliver([&] { emit DomainFound(domain, updateURL, address); });
        if (!self)
            return;
    }
}
