// SPDX-License-Identifier: MIT
#pragma once

#include "EventPump.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <vector>

// Reads an HTML text into a flat, numbered list of tag records (document order, from 0),
// keeps the numbers of the links, images, forms, tables, scripts and styles, remembers the
// title and base tags, and renders the document as plain text.
//
// The reader is forgiving: any text loads, whatever its markup. Loading is linear in the
// size of the text. While a load runs, Progress is emitted before every piece and the
// event pump runs every 100 pieces; a listener may call Cancel(), load another text,
// Clear() or delete the document, and the running load then stops at its next step.
class cHTMLDocument : public QObject
{
    Q_OBJECT

public:
    enum : qint16
    {
        ModeIdle = 0,
        ModeLoading = 1,
        ModeCancelled = 999
    };

    // Without a pump set, no other event runs while a text loads (EventPump.h).
    explicit cHTMLDocument(QObject *parent = nullptr);
    ~cHTMLDocument() override;

    void setEventPump(EventPump pump);

    void Clear();
    void LoadHTML(const QString &HTML);
    QString GetAttribute(qint32 Index, const QString &AttributeName) const;
    static QString HTMLtoText(const QString &sHTML);

    QString Title() const;
    QString Base() const;
    QString HTML() const { return m_html; }
    QString Text() const { return m_text; }

    // Out-of-range numbers give an empty text or 0.
    QString TagType(qint32 Index) const;
    QString TagID(qint32 Index) const;
    QString TagName(qint32 Index) const;
    QString Tag(qint32 Index, bool Extended = false) const;
    QString TagText(qint32 Index, bool Extended = false) const;
    // Null unless Index holds a number; Column and Row are accepted and not used.
    QVariant TableHTML(const QVariant &Index, qint32 Column = 0, qint32 Row = 0) const;
    QVariant TableText(const QVariant &Index, qint32 Column = 0, qint32 Row = 0) const;
    qint32 TagCount() const;

    // Each list ends with one extra element 0 that belongs to no tag; empty before the
    // first load.
    QVector<qint32> Links() const { return m_links; }
    QVector<qint32> Images() const { return m_images; }
    QVector<qint32> Forms() const { return m_forms; }
    QVector<qint32> Tables() const { return m_tables; }
    QVector<qint32> Scripts() const { return m_scripts; }
    QVector<qint32> Styles() const { return m_styles; }
    qint32 Form(qint32 Index) const { return element(m_forms, Index); }
    qint32 TableID(qint32 Index) const { return element(m_tables, Index); }
    qint32 Script(qint32 Index) const { return element(m_scripts, Index); }
    qint32 Style(qint32 Index) const { return element(m_styles, Index); }

    qint16 Mode() const { return m_mode; }

public slots:
    // Asks a running load to stop at its next piece; the records read so far stay.
    void Cancel();

signals:
    // Before every piece of a load; Current counts from 1 to Total.
    void Progress(qint32 Current, qint32 Total);

private:
    // A record keeps its attributes and text as ranges of m_html and turns them into
    // text only when asked, and its type as a number in m_types, so a load allocates
    // nothing per tag and the record list grows by plain copies.
    struct Record
    {
        qint32 type = 0;
        bool scriptContent = false;
        qsizetype attributesPos = 0;
        qsizetype attributesLen = 0;
        qsizetype textPos = 0;
        qsizetype textLen = 0;
    };

    enum class TypeRole : quint8
    {
        None,
        Title,
        Base,
        Head,
        EndHead,
        Link,
        Image,
        Form,
        Table,
        Script,
        Style,
        OtherScriptLike,
        LineEnd
    };
    static TypeRole roleOf(const QString &type);
    qint32 typeNumber(const QString &upperName);
    qint32 findType(const QString &upperName) const;
    const QString &typeOf(const Record &rec) const { return m_types.at(rec.type); }
    QString attributes(const Record &rec) const;
    QString text(const Record &rec) const;
    QString source(const Record &rec) const;
    const Record *record(qint32 index) const;
    template <typename Visit> void walkElement(qint32 index, Visit visit) const;
    static qint32 element(const QVector<qint32> &list, qint32 index);
    static void appendAsText(QString &out, QStringView text);
    void resetLists();

    std::vector<Record> m_records;
    // Every tag name of the current load, in upper case; 0 is the empty name.
    QVector<QString> m_types;
    QHash<QString, qint32> m_typeNumbers;
    QVector<TypeRole> m_typeRoles;
    QVector<qint32> m_links, m_images, m_forms, m_tables, m_scripts, m_styles;
    qint32 m_titleTag = -1;
    qint32 m_baseTag = -1;
    QString m_html;
    QString m_text;
    qint16 m_mode = ModeIdle;
    // Counts loads, so a load that lets events run can tell that a newer one replaced it.
    quint64 m_generation = 0;
    EventPump m_pump;
};
