// SPDX-License-Identifier: MIT
#pragma once

#include "cHTMLDocument.h"

#include <QObject>
#include <QString>

// Reads the provider's answer to the domain-list request and announces every domain in
// it. The answer holds one domain per line (lines end at LF; a CR before it stays part of
// the line), each line "domain|address|update URL"; reading stops at the first line with
// fewer than three fields. The event pump runs once per line, so a listener may call
// Process again or delete the reader meanwhile: the running call then ends quietly.
class cTarvio : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)

public:
    // Without a pump set, no other event runs while a text is read (EventPump.h).
    explicit cTarvio(QObject *parent = nullptr);
    ~cTarvio() override;

    // A free text, kept for callers; nothing in the reader uses it.
    QString URL() const { return m_url; }
    void setURL(const QString &URL) { m_url = URL; }

    void Process(const QString &sHTMLData);
    // Empties the owned document.
    void Reset();

    void setEventPump(EventPump pump);
    cHTMLDocument *document() const { return m_document; }

signals:
    void DomainFound(const QString &sDomain, const QString &sUpdateURL, const QString &sIP);
    // The share of the answer's lines reached, in percent.
    void Progress(int iPercent);

private:
    QString m_url;
    cHTMLDocument *m_document;
    EventPump m_pump;
};

// k * 100 / n rounded to the nearest whole number, halves to the even neighbour.
int LinePercent(qint64 k, qint64 n);
