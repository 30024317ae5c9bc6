// SPDX-License-Identifier: MIT
#include "QtTestText.h"
#include "cHTMLDocument.h"

#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The records as "TYPE[attributes]{text}", one per tag.
QString records(const cHTMLDocument &doc)
{
    QStringList out;
    for (qint32 i = 0; i < doc.TagCount(); ++i) {
        // Tag returns the bracketed tag followed by its own text, so the attributes have to be cut
        // out of it.
        QString attributes = doc.Tag(i);
        // From behind the opening bracket up to the first closing one, then past the type and one
        // blank. For a DIV with id=a the bracket stands at 9, so 8 characters are taken, "DIV
        // id=a", and dropping 3 + 1 of them leaves "id=a". With no attributes the second cut
        // starts past the end and gives an empty string.
        attributes = attributes.mid(1, attributes.indexOf(QLatin1Char('>')) - 1);
        attributes = attributes.mid(doc.TagType(i).size() + 1);
        out << QStringLiteral("%1[%2]{%3}").arg(doc.TagType(i), attributes, doc.TagText(i));
    }
    return out.join(QLatin1Char(' '));
}

// Loads while it is constructed, which is too early for any listener. Tests that watch signals or
// set an event pump therefore use cHTMLDocument itself and call LoadHTML later.
struct Loaded : cHTMLDocument
{
    explicit Loaded(const QString &html) { LoadHTML(html); }
};

// A string of one NUL character, not an empty one, for input that a plain C literal would cut
// short.
const QString nul(QChar(0));

} // namespace

TEST(cHTMLDocument, LoadHTMLReadsRecordsAndText)
{
    struct Case
    {
        const char *name;
        // The input, and also what HTML() has to return unchanged after the load.
        QString html;
        QString records;
        QString text;
    };
    // Text in front of the first tag gets no record but does go into Text. Each later piece of
    // visible text is followed by one blank there, and /P and BR each add a line end: the entities
    // row gives "A & B ", two line ends and "C ". Records keep entities as written; only Text has
    // them decoded.
    const Case cases[] = {
        {"no tag at all", QStringLiteral("Hello, world"), QString(),
         QStringLiteral("Hello, world")},
        {"closing tag keeps the trimmed text after it", QStringLiteral("Hello <b>big</b> world"),
         QStringLiteral("B[]{big} /B[]{world}"), QStringLiteral("Hello big world ")},
        {"entities and line breaks", QStringLiteral("<p>A &amp; B</p><br>C"),
         QStringLiteral("P[]{A &amp; B} /P[]{} BR[]{C}"), QStringLiteral("A & B \r\n\r\nC ")},
        {"amp is decoded before copy", QStringLiteral("<p>&amp;copy; 2024"),
         QStringLiteral("P[]{&amp;copy; 2024}"), QStringLiteral("\u00A9 2024 ")},
        {"line ends leave the text, blanks inside stay", QStringLiteral("<p>\r\n one\r\ntwo </p>"),
         QStringLiteral("P[]{\r\n one\r\ntwo} /P[]{}"), QStringLiteral(" onetwo \r\n")},
        {"text inside HEAD never reaches Text",
         QStringLiteral("<html><head><title>My page</title></head><body>Hi</body>"),
         QStringLiteral("HTML[]{} HEAD[]{} TITLE[]{My page} /TITLE[]{} /HEAD[]{} BODY[]{Hi} "
                        "/BODY[]{}"),
         QStringLiteral("Hi ")},
        {"a < inside a script is put back", QStringLiteral("<script>if (a < b) x();</script>after"),
         QStringLiteral("SCRIPT[]{if (a < b) x();} /SCRIPT[]{after}"), QStringLiteral("after ")},
        {"script comments become //", QStringLiteral("<script><!-- a --></script>"),
         QStringLiteral("SCRIPT[]{// a //} /SCRIPT[]{}"), QString()},
        {"the closing tag is found in any letter case", QStringLiteral("<style>b{}<x></STYLE>t"),
         QStringLiteral("STYLE[]{b{}<x>} /STYLE[]{t}"), QStringLiteral("t ")},
        {"tabs and line ends in a tag are blanks", QStringLiteral("<A\tHREF=x\r\nid=y>t"),
         QStringLiteral("A[HREF=x  id=y]{t}"), QStringLiteral("t ")},
        {"attributes are kept as written", QStringLiteral("<img  src=a  >"),
         QStringLiteral("IMG[ src=a  ]{}"), QString()},
        // Malformed markup is read, never rejected.
        {"a piece without >", QStringLiteral("a<b"), QStringLiteral("B[]{}"), QStringLiteral("a")},
        {"a piece with two >", QStringLiteral("<a>x>y"), QStringLiteral("A[]{}"), QString()},
        {"stray brackets", QStringLiteral("<<>>"), QStringLiteral("[]{}"), QString()},
        {"a lone <", QStringLiteral("<"), QString(), QString()},
        {"a stray > only", QStringLiteral("x>y"), QString(), QStringLiteral("x>y")},
        {"a blank right after <", QStringLiteral("< b>t"), QStringLiteral("[b]{t}"),
         QStringLiteral("t ")},
        {"an unclosed script takes the rest", QStringLiteral("<script>a<b<c"),
         QStringLiteral("SCRIPT[]{a<b<c}"), QString()},
        {"binary bytes",
         nul + QStringLiteral("<") + nul + QChar(0xD800) + QStringLiteral(">") + nul,
         QStringLiteral("%1[]{%2}").arg(nul + QChar(0xD800), nul), nul + nul + QLatin1Char(' ')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loaded doc(c.html);
        EXPECT_EQ(records(doc), c.records);
        EXPECT_EQ(doc.Text(), c.text);
        // The source survives as given, even where the records had to mend or drop part of it.
        EXPECT_EQ(doc.HTML(), c.html);
        // Back at 0, as before the load.
        EXPECT_EQ(doc.Mode(), 0);
    }
}

TEST(cHTMLDocument, KeepsListsTitleAndBase)
{
    Loaded doc(QStringLiteral(
        "<html><head><title>One</title><title>Two</title><base href='http://b.example/'>"
        "<style>s</style></head><body><a href=1>l</a><img src=i><form><table><tr><td>c</td>"
        "</tr></table></form><script>x</script><A>2</A></body></html>"));
    // Closing tags have records of their own, and counting starts at 0: the first TITLE is 2,
    // STYLE 7, the first A 11, IMG 13, FORM 14, TABLE 15, SCRIPT 22, the second A 24 and /HTML 27,
    // which makes 28.
    EXPECT_EQ(doc.TagCount(), 28);
    // The lists hold record numbers in source order and end with one extra 0, so their size is one
    // more than the number of elements. The second link is written with a capital letter and is
    // found all the same.
    EXPECT_EQ(doc.Links(), (QVector<qint32>{11, 24, 0}));
    EXPECT_EQ(doc.Images(), (QVector<qint32>{13, 0}));
    EXPECT_EQ(doc.Forms(), (QVector<qint32>{14, 0}));
    EXPECT_EQ(doc.Tables(), (QVector<qint32>{15, 0}));
    EXPECT_EQ(doc.Scripts(), (QVector<qint32>{22, 0}));
    EXPECT_EQ(doc.Styles(), (QVector<qint32>{7, 0}));
    EXPECT_EQ(doc.Form(0), 14);
    EXPECT_EQ(doc.TableID(0), 15);
    EXPECT_EQ(doc.Script(0), 22);
    EXPECT_EQ(doc.Style(0), 7);
    // The extra element, and numbers outside the lists.
    EXPECT_EQ(doc.Form(1), 0);
    // A number outside the list gives 0, which is also the number of the first record, so the
    // result alone does not tell whether the element exists.
    EXPECT_EQ(doc.Form(5), 0);
    EXPECT_EQ(doc.Style(-1), 0);
    // The last title wins.
    EXPECT_EQ(doc.Title(), QStringLiteral("Two"));
    EXPECT_EQ(doc.Base(), QStringLiteral("http://b.example/"));
    // The titles, the style and the script add nothing to the visible text.
    EXPECT_EQ(doc.Text(), QStringLiteral("l c \r\n\r\n2 "));
    EXPECT_EQ(doc.TagType(3), QStringLiteral("/TITLE"));
    // 28 is one past the last record. Reading outside the range, on either side, gives an empty
    // string.
    EXPECT_EQ(doc.TagType(28), QString());
    EXPECT_EQ(doc.TagType(99), QString());
    EXPECT_EQ(doc.TagType(-1), QString());

    Loaded plain(QStringLiteral("<p>no title"));
    EXPECT_EQ(plain.Title(), QString());
    EXPECT_EQ(plain.Base(), QString());
    EXPECT_EQ(plain.Links(), (QVector<qint32>{0}));

    // Before any load the lists are truly empty, without the closing 0 that even a page with no
    // links gets.
    cHTMLDocument fresh;
    EXPECT_EQ(fresh.Mode(), 0);
    EXPECT_EQ(fresh.TagCount(), 0);
    EXPECT_TRUE(fresh.Links().isEmpty());
    EXPECT_EQ(fresh.TagType(0), QString());
    EXPECT_EQ(fresh.Title(), QString());
}

TEST(cHTMLDocument, GetAttributeFindsNamedValues)
{
    struct Case
    {
        const char *tag;
        const char *name;
        const char *value;
    };
    // Names match in any letter case, blanks around "=" are allowed, and only the first "="
    // splits, so href=a=b has the value "a=b". An attribute that is missing and one without a
    // value both give an empty string and cannot be told apart.
    const Case cases[] = {
        {"<a class=x href=\"q r.html\" TITLE='t'>", "href", "q r.html"},
        {"<a class=x href=\"q r.html\" TITLE='t'>", "HREF", "q r.html"},
        {"<a class=x href=\"q r.html\" TITLE='t'>", "title", "t"},
        {"<a class=x href=\"q r.html\" TITLE='t'>", "class", "x"},
        {"<a class=x href=\"q r.html\" TITLE='t'>", "id", ""},
        {"<input nowrap name=n>", "NAME", "n"},
        {"<input nowrap name=n>", "nowrap", ""},
        {"<a href = \"sp\">", "href", "sp"},
        {"<a href=a=b>", "href", "a=b"},
        {"<a title='say \"hi\"'>", "title", "say \"hi\""},
        {"<a title=\"it's\">", "title", "it's"},
        // An unclosed quote gives an empty value; what follows is read on.
        {"<a href=\"x.html title=t>", "href", ""},
        {"<a href=\"x.html title=t>", "title", "t"},
        // An empty name ends the reading.
        {"<a =x b=c>", "b", ""},
        {"<a b>", "b", ""},
        {"<a b=c>", "", ""},
        {"<a>", "href", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.name);
        Loaded doc(QString::fromUtf8(c.tag));
        EXPECT_EQ(doc.GetAttribute(0, QString::fromUtf8(c.name)), QString::fromUtf8(c.value));
    }

    Loaded doc(QStringLiteral("<div id=main name='n 1'>"));
    // TagID and TagName read the id and name attributes; the element's own name comes from
    // TagType.
    EXPECT_EQ(doc.TagID(0), QStringLiteral("main"));
    EXPECT_EQ(doc.TagName(0), QStringLiteral("n 1"));
    EXPECT_EQ(doc.TagID(7), QString());
    EXPECT_EQ(doc.GetAttribute(-1, QStringLiteral("id")), QString());
}

TEST(cHTMLDocument, TagGivesSourceOfTagOrElement)
{
    // Five records: the outer DIV, the inner DIV with "in", its closing tag with "x", the outer
    // closing tag, and P with "t".
    Loaded doc(QStringLiteral("<div id=a><div>in</div>x</div><p>t"));
    struct Case
    {
        qint32 index;
        bool extended;
        QString source;
    };
    // Types come back in upper case and attributes as written. Without extended the result is one
    // tag and its own text. With it, the result runs to the matching closing tag: for record 0
    // that is record 3, not the inner one at 2, and the "x" held by record 2 is left out.
    const Case cases[] = {
        {0, false, QStringLiteral("<DIV id=a>")},
        {1, false, QStringLiteral("<DIV>in")},
        // Nested elements of the same type; closing tags bring no text along.
        {0, true, QStringLiteral("<DIV id=a><DIV>in</DIV></DIV>")},
        {1, true, QStringLiteral("<DIV>in</DIV>")},
        // Unclosed: runs to the last tag.
        {4, true, QStringLiteral("<P>t")},
        {-1, false, QString()},
        {-1, true, QString()},
        {99, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(doc.Tag(c.index, c.extended), c.source);
    }

    Loaded script(QStringLiteral("<script src=s>a</script>"));
    // A script gets a line end and a closing tag added even when only its own tag is asked for.
    // The extended form adds them too, behind the closing tag it has already gathered.
    EXPECT_EQ(script.Tag(0), QStringLiteral("<SCRIPT src=s>a\r\n</SCRIPT>"));
    EXPECT_EQ(script.Tag(0, true), QStringLiteral("<SCRIPT src=s>a</SCRIPT>\r\n</SCRIPT>"));
}

TEST(cHTMLDocument, TagTextRendersElementsAndTables)
{
    Loaded table(QStringLiteral(
        "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"));
    // Each data cell ends with "|". A line end inside the result is written as a backslash and an
    // n, and only the last one is a real line end, so a whole table stays on one line.
    EXPECT_EQ(table.TagText(0, true), QStringLiteral("a|b|\\nc|d|\r\n"));
    EXPECT_EQ(table.TagText(1, true), QStringLiteral("a|b|\r\n"));
    EXPECT_EQ(table.TagText(2, true), QStringLiteral("a|"));
    EXPECT_EQ(table.TagText(2), QStringLiteral("a"));
    // The argument is a record number, the same as for TagText, and not a position in Tables().
    EXPECT_EQ(table.TableText(0), QVariant(QStringLiteral("a|b|\\nc|d|\r\n")));

    // A cell's own line ends are escaped too; header cells end a line.
    Loaded cells(QStringLiteral("<tr><th>h</th><td>x\r\ny</td></tr>"));
    // The header cell closes with a line end where a data cell closes with "|". That line end and
    // the one between x and y are both escaped, and the row adds the real one at the end.
    EXPECT_EQ(cells.TagText(0, true), QStringLiteral("h\\nx\\ny|\r\n"));

    Loaded link(QStringLiteral("<a href=x>click <b>here</b>&NBSP;now</a>"));
    // Blanks at the end of a piece are trimmed, so "click " and "here" meet without a gap. The one
    // before "now" comes from the entity, which is decoded here in capitals too, unlike in
    // HTMLtoText.
    EXPECT_EQ(link.TagText(0, true), QStringLiteral("clickhere now"));
    EXPECT_EQ(link.TagText(0), QStringLiteral("click"));
    // B is not an element whose text is gathered.
    EXPECT_EQ(link.TagText(1, true), QStringLiteral("here"));
    EXPECT_EQ(link.TagText(2), QStringLiteral(" now"));
    EXPECT_EQ(link.TagText(-1, true), QString());
    EXPECT_EQ(link.TagText(50, true), QString());
}

TEST(cHTMLDocument, TableAccessorsNeedANumber)
{
    Loaded doc(QStringLiteral("<table><tr><td>a</td></tr></table><p>b"));
    const QString whole = doc.Tag(0, true);
    EXPECT_EQ(doc.TableHTML(0), QVariant(whole));
    // Text that reads as a number will do, and the two further arguments do not change the result.
    EXPECT_EQ(doc.TableHTML(QStringLiteral("0"), 3, 4), QVariant(whole));
    EXPECT_EQ(doc.TableHTML(0.5), QVariant(whole)); // halves go to the even neighbour
    // 6.5 goes to 6, the P behind the table's six records. Any element's number is taken, not just
    // a table's.
    EXPECT_EQ(doc.TableText(6.5), QVariant(QStringLiteral("b")));
    // What is no number gives an invalid QVariant rather than an empty text, and so does 1e12,
    // which is too large for a 32-bit record number.
    EXPECT_FALSE(doc.TableHTML(QStringLiteral("first")).isValid());
    EXPECT_FALSE(doc.TableText(QVariant()).isValid());
    EXPECT_FALSE(doc.TableText(1e12).isValid());
}

TEST(cHTMLDocument, HTMLtoTextDecodesFewEntitiesInOrder)
{
    struct Case
    {
        QString in;
        QString out;
    };
    // The order shows in the double encodings: &nbsp; is replaced before &amp;, so "&amp;nbsp;"
    // stops at "&nbsp;", while &copy; comes after it, so "&amp;copy;" goes all the way to the
    // sign. Letter case matters, &lt; and &gt; stay, and line ends vanish without leaving a blank.
    const Case cases[] = {
        {QStringLiteral("a\r\nb\nc"), QStringLiteral("abc")},
        {QStringLiteral("&nbsp;x&nbsp;"), QStringLiteral(" x ")},
        {QStringLiteral("&NBSP;&Amp;"), QStringLiteral("&NBSP;&Amp;")},
        {QStringLiteral("&amp;copy;"), QStringLiteral("\u00A9")},
        {QStringLiteral("&amp;nbsp;"), QStringLiteral("&nbsp;")},
        {QStringLiteral("&raquo;&lt;&gt;"), QStringLiteral("\u00BB&lt;&gt;")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cHTMLDocument::HTMLtoText(c.in), c.out) << c.in.toStdString();
}

TEST(cHTMLDocument, ModeProgressAndCancel)
{
    cHTMLDocument doc;
    QStringList seen;
    QObject::connect(&doc, &cHTMLDocument::Progress, [&](qint32 current, qint32 total) {
        // Mode is read inside the signal, while the load is still running, where it is 1.
        seen << QStringLiteral("%1/%2@%3").arg(current).arg(total).arg(doc.Mode());
    });
    doc.LoadHTML(QStringLiteral("x<a>1<<b>2"));
    EXPECT_EQ(seen, Texts({"1/3@1", "2/3@1", "3/3@1"}));
    EXPECT_EQ(doc.Mode(), 0);

    // Text without "<" raises nothing and leaves Mode alone.
    seen.clear();
    doc.LoadHTML(QStringLiteral("plain"));
    EXPECT_TRUE(seen.isEmpty());

    // An empty load empties the records but keeps HTML and Text; Clear empties all.
    doc.LoadHTML(QStringLiteral("<b>x"));
    doc.LoadHTML(QString());
    EXPECT_EQ(doc.TagCount(), 0);
    EXPECT_EQ(doc.HTML(), QStringLiteral("<b>x"));
    EXPECT_EQ(doc.Text(), QStringLiteral("x "));
    doc.Clear();
    EXPECT_EQ(doc.HTML(), QString());
    EXPECT_EQ(doc.Text(), QString());
    // Clear leaves the closing 0 in the lists, so a cleared document differs here from one never
    // loaded.
    EXPECT_EQ(doc.Links(), (QVector<qint32>{0}));

    // Cancel does nothing outside a load.
    doc.Cancel();
    EXPECT_EQ(doc.Mode(), 0);

    struct Case
    {
        int cancelAt;
        QString records;
    };
    const Case cases[] = {
        {1, QString()},
        {3, QStringLiteral("A[]{} B[]{}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cancelAt);
        cHTMLDocument cancelled;
        QObject::connect(&cancelled, &cHTMLDocument::Progress, [&](qint32 current, qint32) {
            // Cancel only marks the load, with Mode 999, and the load itself then stops and sets
            // Mode back to 0. Cancelling at the first signal leaves no record, at the third the
            // two for A and B; the text in front of them stays in both cases.
            if (current == c.cancelAt) {
                cancelled.Cancel();
                EXPECT_EQ(cancelled.Mode(), 999);
            }
        });
        cancelled.LoadHTML(QStringLiteral("t<a><b><c><d>"));
        EXPECT_EQ(records(cancelled), c.records);
        EXPECT_EQ(cancelled.Mode(), 0);
        EXPECT_EQ(cancelled.Text(), QStringLiteral("t"));
    }
}

TEST(cHTMLDocument, EventsRunEveryHundredPieces)
{
    QString html;
    for (int i = 0; i < 250; ++i)
        html += QStringLiteral("<i>");
    cHTMLDocument doc;
    int pumps = 0;
    doc.setEventPump([&] { ++pumps; });
    doc.LoadHTML(html);
    // Once at 100 pieces and once at 200; the last 50 do not fill another hundred.
    EXPECT_EQ(pumps, 2);
    EXPECT_EQ(doc.TagCount(), 250);

    // Cancelled while events run: the record of that piece is still stored.
    cHTMLDocument cancelled;
    // The first pump comes at piece 100 and cancels there, so 100 of the 250 records remain.
    cancelled.setEventPump([&] { cancelled.Cancel(); });
    cancelled.LoadHTML(html);
    EXPECT_EQ(cancelled.TagCount(), 100);
    EXPECT_EQ(cancelled.Mode(), 0);
}

TEST(cHTMLDocument, ListenersMayReloadClearOrDeleteDuringALoad)
{
    {
        cHTMLDocument doc;
        bool reloaded = false;
        QObject::connect(&doc, &cHTMLDocument::Progress, [&](qint32 current, qint32) {
            // The inner load reports its progress to this same listener, and the flag keeps it
            // from starting yet another load.
            if (current == 2 && !reloaded) {
                reloaded = true;
                doc.LoadHTML(QStringLiteral("<x id=1>y"));
            }
        });
        doc.LoadHTML(QStringLiteral("<a><b><c>"));
        // The inner load wins: when the outer one resumes it must add nothing more, so no trace of
        // A, B or C is left.
        EXPECT_EQ(records(doc), QStringLiteral("X[id=1]{y}"));
        EXPECT_EQ(doc.HTML(), QStringLiteral("<x id=1>y"));
        EXPECT_EQ(doc.Links(), (QVector<qint32>{0}));
        EXPECT_EQ(doc.Mode(), 0);
    }
    {
        cHTMLDocument doc;
        QObject::connect(&doc, &cHTMLDocument::Progress, [&](qint32 current, qint32) {
            if (current == 2)
                doc.Clear();
        });
        doc.LoadHTML(QStringLiteral("<a><b><c>"));
        // After a Clear from the listener, the interrupted load must not store its remaining
        // pieces in the emptied document.
        EXPECT_EQ(doc.TagCount(), 0);
        EXPECT_EQ(doc.HTML(), QString());
        EXPECT_EQ(doc.Mode(), 0);
    }
    {
        auto *doc = new cHTMLDocument;
        // QPointer turns null when its object is destroyed, so the deletion can be checked without
        // touching the dangling pointer.
        QPointer<cHTMLDocument> guard(doc);
        QObject::connect(doc, &cHTMLDocument::Progress, [&](qint32 current, qint32) {
            if (current == 2)
                delete doc;
        });
        // The object is gone when the signal returns, so LoadHTML has to leave without using any
        // member again.
        doc->LoadHTML(QStringLiteral("<a><b><c>"));
        EXPECT_TRUE(guard.isNull());
    }
    {
        QString html;
        // 150 pieces reach the mark of one hundred once, so the pump runs and deletes the document
        // in the middle of the load, this time outside any signal.
        for (int i = 0; i < 150; ++i)
            html += QStringLiteral("<i>");
        auto *doc = new cHTMLDocument;
        QPointer<cHTMLDocument> guard(doc);
        doc->setEventPump([&] { delete doc; });
        doc->LoadHTML(html);
        EXPECT_TRUE(guard.isNull());
    }
}
