// SPDX-License-Identifier: MIT
#include "QtTestText.h"
#include "cTarvio.h"

#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Every event of one Process call, in order: "P:<percent>" and "D:<domain>,<url>,<ip>".
struct Recorder
{
    // The lambdas keep a pointer to this recorder, and the connections last as long as the reader
    // does. The recorder must therefore stay alive, and at the same address, for as long as the
    // reader can still raise events.
    explicit Recorder(cTarvio &reader)
    {
        QObject::connect(&reader, &cTarvio::Progress,
                         [this](int percent) { events << QStringLiteral("P:%1").arg(percent); });
        QObject::connect(&reader, &cTarvio::DomainFound,
                         [this](const QString &domain, const QString &url, const QString &ip) {
                             // The signal passes the URL before the address, although a line holds
                             // them the other way round: "a|1|U" is recorded as "D:a,U,1". Passing
                             // all three texts in one arg call keeps a "%1" inside a URL from
                             // being replaced in turn.
                             events << QStringLiteral("D:%1,%2,%3").arg(domain, url, ip);
                         });
    }
    QStringList events;
};

// No events join to an empty text, which equals the QString() expected for the empty body.
QString show(const QStringList &events)
{
    return events.join(QLatin1Char(' '));
}

} // namespace

// The text is split at LF, and the percentage is the line's place among all pieces, an empty last
// one included. Progress is raised before the fields are checked, so the line that ends the
// reading still reports its percentage. With "a|1|U1", "b|2" and "c|3|U3", the second line gives
// P:67 and no domain, and the third is not reached.
TEST(cTarvio, ProcessAnnouncesWellFormedLinesInOrder)
{
    struct Case
    {
        const char *name;
        QString body;
        QString events;
    };
    const Case cases[] = {
        {"two lines and a final LF: the empty last piece ends the reading",
         QStringLiteral("a.example|192.0.2.1|U1\nb.example|192.0.2.2|U2\n"),
         QStringLiteral("P:33 D:a.example,U1,192.0.2.1 P:67 D:b.example,U2,192.0.2.2 P:100")},
        {"a single line without LF", QStringLiteral("a|1|U"), QStringLiteral("P:100 D:a,U,1")},
        {"a two-field line stops the reading", QStringLiteral("a|1|U1\nb|2\nc|3|U3"),
         QStringLiteral("P:33 D:a,U1,1 P:67")},
        {"an empty body raises nothing", QString(), QString()},
        {"a lone LF is two empty lines", QStringLiteral("\n"), QStringLiteral("P:50")},
        {"fields after the third are ignored", QStringLiteral("a|1|U|x|y"),
         QStringLiteral("P:100 D:a,U,1")},
        {"an empty address and an empty URL", QStringLiteral("a||U\nb|2|"),
         QStringLiteral("P:50 D:a,U, P:100 D:b,,2")},
        {"fields are not trimmed", QStringLiteral(" a | 1 | U "),
         QStringLiteral("P:100 D: a , U , 1 ")},
        {"an empty line in the middle stops the reading", QStringLiteral("a|1|U\n\nb|2|V"),
         QStringLiteral("P:33 D:a,U,1 P:67")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cTarvio reader;
        Recorder rec(reader);
        reader.Process(c.body);
        EXPECT_EQ(show(rec.events), c.events);
    }
}

TEST(cTarvio, CarriageReturnStaysWithTheUpdateURL)
{
    // Lines are split at LF alone, so the CR of a CRLF pair remains at the end of the last field,
    // which here is the URL.
    cTarvio reader;
    QStringList urls;
    QObject::connect(&reader, &cTarvio::DomainFound,
                     [&](const QString &, const QString &url, const QString &) { urls << url; });
    reader.Process(QStringLiteral("a|1|U1\r\nb|2|U2\r\n"));
    EXPECT_EQ(urls, (QStringList{QStringLiteral("U1\r"), QStringLiteral("U2\r")}));
}

TEST(cTarvio, PercentRoundsHalvesToEven)
{
    // Eight lines: 12.5, 37.5, 62.5 and 87.5 go to the even neighbour.
    QString body;
    for (int i = 0; i < 8; ++i)
        body += QStringLiteral("d%1|ip|u\n").arg(i);
    // Without this cut the final LF would add an empty ninth piece, and the first percentage would
    // be 11 instead of 12.5 rounded to 12.
    body.chop(1);
    cTarvio reader;
    QList<int> percents;
    QObject::connect(&reader, &cTarvio::Progress, [&](int p) { percents << p; });
    reader.Process(body);
    // Rounding halves upward would give 13 and 63 where 12 and 62 are expected; 37.5 and 87.5 go
    // up under both rules.
    EXPECT_EQ(percents, (QList<int>{12, 25, 38, 50, 62, 75, 88, 100}));

    // The line is counted from 1, so the last line of any text gives 100.
    EXPECT_EQ(LinePercent(1, 3), 33);
    EXPECT_EQ(LinePercent(2, 3), 67);
    EXPECT_EQ(LinePercent(1, 200), 0); // 0.5 goes down to 0
    EXPECT_EQ(LinePercent(3, 200), 2); // 1.5 goes up to 2
    EXPECT_EQ(LinePercent(1, 1), 100);
}

TEST(cTarvio, EventsRunOncePerLineBeforeTheFieldCheck)
{
    cTarvio reader;
    QStringList order;
    reader.setEventPump([&] { order << QStringLiteral("pump"); });
    QObject::connect(&reader, &cTarvio::DomainFound,
                     [&](const QString &d, const QString &, const QString &) { order << d; });
    reader.Process(QStringLiteral("a|1|U\nb|2|V\nbad"));
    // The line "bad" lacks the needed fields and announces no domain, yet the pump has run for it,
    // which puts the call ahead of the field check.
    EXPECT_EQ(order, Texts({"pump", "a", "pump", "b", "pump"}));
}

TEST(cTarvio, ListenersMayReenterOrDeleteTheReader)
{
    // A listener that reads another answer in the middle: both answers are read whole.
    {
        cTarvio reader;
        QStringList found;
        // The inner reading raises the same signal, so without this flag the listener would start
        // another reading for "x", and so on without end.
        bool nested = false;
        QObject::connect(&reader, &cTarvio::DomainFound,
                         [&](const QString &d, const QString &, const QString &) {
                             found << d;
                             if (!nested) {
                                 nested = true;
                                 reader.Process(QStringLiteral("x|1|X\ny|2|Y"));
                             }
                         });
        reader.Process(QStringLiteral("a|1|A\nb|2|B"));
        // The inner answer is read to its end between "a" and "b", so the outer call has to keep
        // its own text and position apart from the inner one.
        EXPECT_EQ(found, Texts({"a", "x", "y", "b"}));
    }
    // A listener that deletes the reader: the call ends quietly after that event.
    {
        auto *reader = new cTarvio;
        // A QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching the freed reader.
        QPointer<cTarvio> guard(reader);
        int found = 0;
        QObject::connect(reader, &cTarvio::DomainFound, [&] {
            ++found;
            delete reader;
        });
        reader->Process(QStringLiteral("a|1|A\nb|2|B"));
        EXPECT_TRUE(guard.isNull());
        // A count of 1 shows that the loop ended after the deletion and did not go on to "b".
        EXPECT_EQ(found, 1);
    }
    // The reader deleted while events run (a window closing mid-download).
    {
        auto *reader = new cTarvio;
        int found = 0;
        QObject::connect(reader, &cTarvio::DomainFound, [&] { ++found; });
        reader->setEventPump([&] { delete reader; });
        reader->Process(QStringLiteral("a|1|A\nb|2|B"));
        // The pump runs before the first line is announced, so deleting the reader there leaves no
        // domain event at all.
        EXPECT_EQ(found, 0);
    }
    // A listener that throws is ignored and the next line is read.
    {
        cTarvio reader;
        QStringList found;
        QObject::connect(&reader, &cTarvio::DomainFound,
                         [&](const QString &d, const QString &, const QString &) {
                             found << d;
                             throw std::runtime_error("listener failed");
                         });
        reader.Process(QStringLiteral("a|1|A\nb|2|B"));
        EXPECT_EQ(found, Texts({"a", "b"}));
    }
}

TEST(cTarvio, UrlIsKeptAndResetEmptiesTheDocument)
{
    cTarvio reader;
    reader.setURL(QStringLiteral("http://h.example/x"));
    EXPECT_EQ(reader.URL(), QStringLiteral("http://h.example/x"));
    // This goes through Qt's property system by name, so renaming the property would still compile
    // and fail only here, at run time.
    EXPECT_EQ(reader.property("URL").toString(), QStringLiteral("http://h.example/x"));

    reader.document()->LoadHTML(QStringLiteral("<b>x</b><a href=y>z"));
    // The three tags are the opening b, the closing b and the a; the text between them does not
    // count. The check must hold first, or the zero after Reset would prove nothing.
    ASSERT_EQ(reader.document()->TagCount(), 3);
    reader.Reset();
    EXPECT_EQ(reader.document()->TagCount(), 0);
    // An emptied document still has one entry of 0 in its link list, so code using it must not
    // take the size for the number of links.
    EXPECT_EQ(reader.document()->Links(), (QVector<qint32>{0}));
}
