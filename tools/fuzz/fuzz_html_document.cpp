// SPDX-License-Identifier: MIT
// Loads any bytes as a page and asks the document everything; checks that the answers
// hang together. The first byte picks the text decoding and a piece to cancel at.
#include "cHTMLDocument.h"

#include "FuzzCheck.h"

#include <cstdint>

namespace {

void checkList(const QVector<qint32> &list, qint32 tagCount)
{
    check(!list.isEmpty() && list.last() == 0);
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
        check(list.at(i) >= 0 && list.at(i) < tagCount);
        check(i == 0 || list.at(i) > list.at(i - 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const QString html = (control & 1) ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);

    cHTMLDocument doc;
    const qint32 cancelAt = (control & 2) ? (control >> 2) : -1;
    QObject::connect(&doc, &cHTMLDocument::Progress, [&](qint32 current, qint32 total) {
        check(current >= 1 && current <= total && doc.Mode() == cHTMLDocument::ModeLoading);
        if (current == cancelAt)
            doc.Cancel();
    });
    doc.LoadHTML(html);

    check(doc.Mode() == cHTMLDocument::ModeIdle);
    check(doc.HTML() == html);
    const qint32 count = doc.TagCount();
    check(count >= 0 && count <= html.count(QLatin1Char('<')));
    if (!html.contains(QLatin1Char('<')))
        check(doc.Text() == html && count == 0);
    for (const auto &list :
         {doc.Links(), doc.Images(), doc.Forms(), doc.Tables(), doc.Scripts(), doc.Styles()})
        checkList(list, count);

    for (qint32 i = 0; i < count; ++i) {
        const QString type = doc.TagType(i);
        check(type == type.toUpper() && !type.contains(QLatin1Char(' ')));
        check(doc.Tag(i).startsWith(QLatin1Char('<') + type));
        doc.GetAttribute(i, QStringLiteral("href"));
        doc.TagID(i);
    }
    // The walks over whole elements cost up to the page's size each: a few suffice.
    for (qint32 i = 0; i < count && i < 16; ++i) {
        doc.Tag(i, true);
        doc.TagText(i, true);
    }
    doc.Title();
    doc.Base();
    doc.TableText(count - 1);
    doc.TagType(count + 1);
    doc.Clear();
    check(doc.TagCount() == 0 && doc.Text().isEmpty() && doc.HTML().isEmpty());
    return 0;
}
