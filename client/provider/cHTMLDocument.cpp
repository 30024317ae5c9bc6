// SPDX-License-Identifier: MIT
#include "cHTMLDocument.h"

#include "StringBite.h"

#include <QHash>
#include <QPointer>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QLatin1String kScript("SCRIPT");
const QLatin1String kStyle("STYLE");
const QLatin1String kCrLf("\r\n");

bool isTagBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

QString blanked(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (isTagBlank(c))
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace

// What a tag name means to the reader, worked out once per name and load.
cHTMLDocument::TypeRole cHTMLDocument::roleOf(const QString &type)
{
    // Entries are in upper case because typeNumber is given names in upper case and the comparison
    // is exact. Closing tags are entries of their own, slash included. A name that is not listed
    // gets None: its record is kept, but it joins no list.
    static const struct
    {
        const char *name;
        TypeRole role;
    } roles[] = {
        {"TITLE", TypeRole::Title},
        {"BASE", TypeRole::Base},
        {"HEAD", TypeRole::Head},
        {"/HEAD", TypeRole::EndHead},
        {"A", TypeRole::Link},
        {"IMG", TypeRole::Image},
        {"FORM", TypeRole::Form},
        {"TABLE", TypeRole::Table},
        {"SCRIPT", TypeRole::Script},
        {"STYLE", TypeRole::Style},
        {"APPLET", TypeRole::OtherScriptLike},
        {"EMBED", TypeRole::OtherScriptLike},
        {"OBJECT", TypeRole::OtherScriptLike},
        {"BR", TypeRole::LineEnd},
        {"HR", TypeRole::LineEnd},
        {"/H1", TypeRole::LineEnd},
        {"/H2", TypeRole::LineEnd},
        {"/H3", TypeRole::LineEnd},
        {"/H4", TypeRole::LineEnd},
        {"/H5", TypeRole::LineEnd},
        {"/H6", TypeRole::LineEnd},
        {"/P", TypeRole::LineEnd},
        {"/TH", TypeRole::LineEnd},
        {"/TR", TypeRole::LineEnd},
        {"/TD", TypeRole::LineEnd},
    };
    for (const auto &entry : roles) {
        if (type == QLatin1String(entry.name))
            return entry.role;
    }
    return TypeRole::None;
}

namespace {

bool isTextContainer(const QString &type)
{
    static const char *const types[] = {"A", "DIV", "TABLE", "TH", "TR", "TD"};
    for (const char *t : types) {
        if (type == QLatin1String(t))
            return true;
    }
    return false;
}

// The list's last element is the placeholder 0; the new number takes its place and a new
// placeholder follows.
void appendTag(QVector<qint32> &list, qint32 tag)
{
    // The list must already hold its placeholder, which resetLists puts there: {0} becomes {5, 0}
    // after tag 5 and {5, 9, 0} after tag 9.
    list.last() = tag;
    list.append(0);
}

// Turns every CR LF from position `from` on into the two characters backslash and "n".
// Both forms are two characters long, so positions before `from` stay valid and a caller
// can convert a growing text piece by piece in linear time.
void escapeLineEnds(QString &text, qsizetype from)
{
    for (qsizetype i = qMax<qsizetype>(from, 0); i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n')) {
            text[i] = QLatin1Char('\\');
            text[i + 1] = QLatin1Char('n');
            ++i;
        }
    }
}

std::optional<qint32> numericIndex(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    // Rounds halves to the even neighbour, as a whole-number conversion of a numeric
    // argument does.
    const double whole = std::nearbyint(number);
    // With the default rounding, 2.5 has become 2 and 3.5 has become 4. The range is checked
    // before the cast, since casting a double that does not fit is undefined.
    if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(whole);
}

} // namespace

cHTMLDocument::cHTMLDocument(QObject *parent) : QObject(parent) {}

cHTMLDocument::~cHTMLDocument() = default;

void cHTMLDocument::setEventPump(EventPump pump)
{
    m_pump = std::move(pump);
}

void cHTMLDocument::Cancel()
{
    // Outside a load there is nothing to stop, and the mode must not be left at ModeCancelled. A
    // running load sees the change right after its next Progress signal.
    if (m_mode == ModeLoading)
        m_mode = ModeCancelled;
}

// LoadHTML returns early for an empty text and leaves m_html and m_text as they are, so both are
// emptied here first. That call also raises m_generation, which ends a load that is running
// further up the stack.
void cHTMLDocument::Clear()
{
    m_mode = ModeIdle;
    m_html.clear();
    m_text.clear();
    LoadHTML(QString());
}

// Sets up what the rest relies on: each list ends in a placeholder 0, m_records ends in an empty
// record, and type number 0 is the empty name in m_types, m_typeRoles and m_typeNumbers alike.
void cHTMLDocument::resetLists()
{
    for (QVector<qint32> *list : {&m_links, &m_images, &m_forms, &m_tables, &m_scripts, &m_styles})
        *list = QVector<qint32>{0};
    m_titleTag = -1;
    m_baseTag = -1;
    m_records.clear();
    m_records.emplace_back();
    m_types = {QString()};
    m_typeRoles = {TypeRole::None};
    m_typeNumbers.clear();
    m_typeNumbers.insert(QString(), 0);
}

qint32 cHTMLDocument::typeNumber(const QString &upperName)
{
    const auto found = m_typeNumbers.constFind(upperName);
    if (found != m_typeNumbers.cend())
        return *found;
    const auto number = static_cast<qint32>(m_types.size());
    m_types.append(upperName);
    m_typeNumbers.insert(upperName, number);
    m_typeRoles.append(roleOf(upperName));
    return number;
}

qint32 cHTMLDocument::findType(const QString &upperName) const
{
    // No record has the type -1, so a caller can compare with the result without asking first
    // whether the name occurs in the document.
    return m_typeNumbers.value(upperName, -1);
}

// Splits the text at each "<" and makes one record of each piece that is not empty. For
// "hi<b>you</b>" the text "hi" goes straight to m_text, then the pieces "b>you" and "/b>" become
// the records B with the text "you" and /B with none. Records hold positions in the text, so they
// are valid only together with the m_html they were read from.
void cHTMLDocument::LoadHTML(const QString &HTML)
{
    // Raised before the test for an empty text, so that an outer load notices even a call that has
    // nothing to read.
    const quint64 generation = ++m_generation;
    resetLists();
    if (HTML.isEmpty())
        return;

    m_html = HTML;
    // A listener may load another text while this load lets events run; this copy keeps
    // the views below valid whatever happens to m_html.
    const QString html = HTML; // NOLINT(performance-unnecessary-copy-initialization)
    const QStringView all(html);
    const qsizetype firstLt = all.indexOf(QLatin1Char('<'));
    if (firstLt < 0) {
        m_text = html;
        return;
    }

    const qint32 total = static_cast<qint32>(
        qMin<qsizetype>(all.count(QLatin1Char('<')), std::numeric_limits<qint32>::max()));
    // Every "<" makes at most one record: room for all of them at once spares a large page
    // the repeated copying of a growing record list.
    m_records.reserve(static_cast<size_t>(total) + 1);
    qsizetype cursor = firstLt + 1; // start of the next piece
    auto offsetOf = [&](QStringView part) { return part.data() - all.data(); };
    // Pages use few tag names: each spelling is converted to upper case once.
    QHash<QString, qint32> spellings;
    auto typeOfSpelling = [&](QStringView raw) {
        const auto found = spellings.constFind(QString::fromRawData(raw.data(), raw.size()));
        if (found != spellings.cend())
            return *found;
        const qint32 number = typeNumber(raw.toString().toUpper());
        // The limit keeps a text with very many spellings from filling the hash. Past 1024 entries
        // a new spelling still gets the right number from typeNumber, at the cost of another
        // conversion to upper case.
        if (spellings.size() < 1024)
            spellings.insert(raw.toString(), number);
        return number;
    };
    auto pieceEnd = [&](qsizetype start) {
        const qsizetype end = all.indexOf(QLatin1Char('<'), start);
        return end < 0 ? all.size() : end;
    };

    m_text = all.left(firstLt).toString();
    m_mode = ModeLoading;
    // Copied, so a listener that deletes the document does not destroy the running pump.
    const EventPump pump = m_pump;
    QPointer<cHTMLDocument> self(this);
    // A listener that deleted this document or started another load ends this one.
    auto replaced = [&] { return !self || m_generation != generation; };

    // Number of the next record. It falls further behind k, which counts the "<" characters,
    // whenever a piece is empty or is taken up as script content.
    qint32 t = 0;
    bool inHead = false;
    for (qint32 k = 1; k <= total; ++k) {
        emit Progress(k, total);
        if (replaced()) {
            // The newer call may have returned early, for an empty text or one without "<", and
            // left the mode at ModeLoading; this load then has to reset it. After a deletion no
            // member may be touched.
            if (self)
                m_mode = ModeIdle;
            return;
        }
        if (m_mode != ModeLoading)
            break;

        const qsizetype end = pieceEnd(cursor);
        const QStringView piece = all.mid(cursor, end - cursor);
        cursor = end + 1;
        if (piece.isEmpty())
            continue;

        const qsizetype gt = piece.indexOf(QLatin1Char('>'));
        const bool twoParts = gt >= 0 && piece.indexOf(QLatin1Char('>'), gt + 1) < 0;
        const QStringView part0 = gt < 0 ? piece : piece.left(gt);
        const QStringView part1 = twoParts ? piece.mid(gt + 1) : QStringView();

        Record rec;
        qsizetype blank = 0;
        while (blank < part0.size() && !isTagBlank(part0.at(blank)))
            ++blank;
        // In the piece a href="x"> the name is one character long, so the attributes start at
        // offset 2 and are 10 - 1 - 1 = 8 characters long. A blank right after the "<" gives the
        // empty name, type 0.
        rec.type = typeOfSpelling(part0.left(blank));
        if (blank < part0.size()) {
            rec.attributesPos = offsetOf(part0) + blank + 1;
            rec.attributesLen = part0.size() - blank - 1;
        }

        const TypeRole role = m_typeRoles.at(rec.type);
        switch (role) {
        case TypeRole::Title:
            m_titleTag = t;
            break;
        case TypeRole::Base:
            m_baseTag = t;
            break;
        case TypeRole::Head:
            inHead = true;
            break;
        case TypeRole::EndHead:
            inHead = false;
            break;
        case TypeRole::Link:
            appendTag(m_links, t);
            break;
        case TypeRole::Image:
            appendTag(m_images, t);
            break;
        case TypeRole::Form:
            appendTag(m_forms, t);
            break;
        case TypeRole::Table:
            appendTag(m_tables, t);
            break;
        case TypeRole::Script:
            appendTag(m_scripts, t);
            break;
        case TypeRole::Style:
            appendTag(m_styles, t);
            break;
        default:
            break;
        }

        if (role == TypeRole::Script || role == TypeRole::Style ||
            role == TypeRole::OtherScriptLike) {
            // The content runs up to the piece that holds the closing tag, with the "<"
            // between the pieces put back: one unbroken range of the text. Each piece is
            // searched once.
            qsizetype contentStart = -1;
            qsizetype contentEnd = -1;
            // Text behind the opening tag is the start of the content. Without it the content
            // starts with the next piece, after that piece's "<".
            if (twoParts && !part1.isEmpty()) {
                contentStart = offsetOf(part1);
                contentEnd = contentStart + part1.size();
            }
            const QString closing = QLatin1Char('/') + m_types.at(rec.type);
            while (k < total) {
                const qsizetype nextEnd = pieceEnd(cursor);
                // The piece with the closing tag is left for the main loop, where it gets its own
                // record. If none comes, the content runs to the end of the text.
                if (all.mid(cursor, nextEnd - cursor).contains(closing, Qt::CaseInsensitive))
                    break;
                if (contentStart < 0)
                    contentStart = cursor;
                contentEnd = nextEnd;
                cursor = nextEnd + 1;
                // k has to move along with the cursor, since it counts the pieces; otherwise the
                // main loop would go on after the text has ended.
                ++k;
            }
            if (contentStart >= 0) {
                rec.textPos = contentStart;
                rec.textLen = contentEnd - contentStart;
            }
            rec.scriptContent = true;
        } else if (twoParts) {
            const QStringView trimmed = TrimSpaces(part1);
            rec.textPos = offsetOf(trimmed);
            rec.textLen = trimmed.size();
            if (role == TypeRole::LineEnd)
                m_text += kCrLf;
            // Text in the head, such as the title's, stays in its record but out of the plain
            // text. The blank keeps the texts of neighbouring tags apart.
            if (!trimmed.isEmpty() && !inHead) {
                appendAsText(m_text, trimmed);
                m_text += QLatin1Char(' ');
            }
        }

        // The record is not stored yet, so a listener that reads the document now finds the tags
        // before this one, while the lists may already name tag t. After the pump no member is
        // used until replaced() has been asked.
        if (k % 100 == 0 && pump) {
            pump();
            if (replaced()) {
                if (self)
                    m_mode = ModeIdle;
                return;
            }
        }

        // Overwrites the placeholder and adds a new one, so TagCount() rises by one.
        m_records.back() = rec;
        m_records.emplace_back();
        ++t;
    }
    m_mode = ModeIdle;
}

// HTMLtoText appended to out, without the copies when there is nothing to convert.
void cHTMLDocument::appendAsText(QString &out, QStringView text)
{
    // Everything HTMLtoText looks for starts with one of these three characters. A replacement
    // added there that starts with another one must be added to this test as well, or it would be
    // missed here.
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('&')) {
            out += HTMLtoText(text.toString());
            return;
        }
    }
    out += text;
}

QString cHTMLDocument::HTMLtoText(const QString &sHTML)
{
    QString text = sHTML;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&copy;"), QString(QChar(0x00A9)));
    text.replace(QLatin1String("&raquo;"), QString(QChar(0x00BB)));
    return text;
}

const cHTMLDocument::Record *cHTMLDocument::record(qint32 index) const
{
    // The placeholder behind the last tag passes this test: with 3 tags, index 3 gives an empty
    // record and index 4 gives null.
    if (index < 0 || static_cast<size_t>(index) >= m_records.size())
        return nullptr;
    return &m_records[static_cast<size_t>(index)];
}

qint32 cHTMLDocument::element(const QVector<qint32> &list, qint32 index)
{
    return index >= 0 && index < list.size() ? list.at(index) : 0;
}

qint32 cHTMLDocument::TagCount() const
{
    return m_records.empty() ? 0 : static_cast<qint32>(m_records.size() - 1);
}

QString cHTMLDocument::GetAttribute(qint32 Index, const QString &AttributeName) const
{
    if (AttributeName.isEmpty())
        return {};
    const Record *rec = record(Index);
    if (!rec) {
        qWarning("cHTMLDocument::GetAttribute: there is no tag number %d", Index);
        return {};
    }
    // Attribute text is small, so the cuts may copy what remains of it.
    QString rest = TrimSpaces(attributes(*rec)).toString();
    // Each round takes one pair off the front of the rest. With href="a b" id=x the first round
    // reads up to the closing quote, so the blank inside stays in the value; in the second no
    // blank is left and the whole rest, x, is the value.
    while (!rest.isEmpty()) {
        QString name = TrimSpaces(LeftBite(rest, QStringLiteral("="), 0, true)).toString();
        // Valueless attributes in front of the name ("nowrap name=x") are skipped.
        if (name.contains(QLatin1Char(' ')))
            name = TrimSpaces(RightBite(name, QStringLiteral(" "), 0, true)).toString();

        rest = TrimSpaces(rest).toString();
        QString value;
        // at(0) must not be called on an empty rest, as after a final "name="; the value is then
        // empty, which the caller cannot tell from a missing attribute.
        const QChar quote = rest.isEmpty() ? QChar() : rest.at(0);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            rest.remove(0, 1);
            value = LeftBite(rest, QString(quote), 0, true);
        } else if (rest.contains(QLatin1Char(' '))) {
            value = LeftBite(rest, QStringLiteral(" "), 0, true);
        } else {
            value = rest;
            rest.clear();
        }

        // A pair without a name ends the search: it cannot match, because the name asked for is
        // not empty.
        if (name.isEmpty())
            rest.clear();
        if (name.compare(AttributeName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString cHTMLDocument::Title() const
{
    return m_titleTag < 0 ? QString() : TagText(m_titleTag);
}

QString cHTMLDocument::Base() const
{
    return m_baseTag < 0 ? QString() : GetAttribute(m_baseTag, QStringLiteral("HREF"));
}

QString cHTMLDocument::TagType(qint32 Index) const
{
    const Record *rec = record(Index);
    return rec ? typeOf(*rec) : QString();
}

QString cHTMLDocument::TagID(qint32 Index) const
{
    // GetAttribute logs a warning for an unknown number; asking record() first keeps a wrong index
    // silent here.
    return record(Index) ? GetAttribute(Index, QStringLiteral("ID")) : QString();
}

QString cHTMLDocument::TagName(qint32 Index) const
{
    return record(Index) ? GetAttribute(Index, QStringLiteral("NAME")) : QString();
}

QString cHTMLDocument::attributes(const Record &rec) const
{
    return blanked(QStringView(m_html).mid(rec.attributesPos, rec.attributesLen));
}

QString cHTMLDocument::text(const Record &rec) const
{
    QString out = QStringView(m_html).mid(rec.textPos, rec.textLen).toString();
    if (rec.scriptContent) {
        // Comment markers would confuse whoever reads the script as plain text.
        out.replace(QLatin1String("<!--"), QLatin1String("//"));
        // When a comment opens directly behind the script tag, the content starts after its "<",
        // with "!--". The longer marker has to be replaced first, or "<!--" would end up as "<//".
        out.replace(QLatin1String("!--"), QLatin1String("//"));
        out.replace(QLatin1String("-->"), QLatin1String("//"));
    }
    return out;
}

QString cHTMLDocument::source(const Record &rec) const
{
    // Rebuilt rather than copied: the name comes out in upper case, and tabs and line breaks among
    // the attributes become spaces.
    QString out = QLatin1Char('<') + typeOf(rec);
    if (rec.attributesLen > 0)
        out += QLatin1Char(' ') + attributes(rec);
    out += QLatin1Char('>');
    return out;
}

// Visits the records of the element that starts at the given tag: up to the closing tag
// that brings the nesting of its type back to zero, or to the document's last tag.
template <typename Visit> void cHTMLDocument::walkElement(qint32 index, Visit visit) const
{
    // The index must be within m_records; the callers check it with record(). The placeholder is
    // allowed: its index lies past the last tag, so it is visited once and the walk ends.
    const Record &start = m_records[static_cast<size_t>(index)];
    const qint32 closing = findType(QLatin1Char('/') + typeOf(start));
    const qint32 last = TagCount() - 1;
    // The start tag itself counts as 1. A table inside a table gives 1, 2, 1, 0, so the walk ends
    // at the outer closing tag and not at the inner one. Tags of other types do not count.
    int depth = 0;
    for (qint32 i = index;; ++i) {
        const Record &rec = m_records[static_cast<size_t>(i)];
        if (rec.type == start.type)
            ++depth;
        const bool isClosing = rec.type == closing;
        if (isClosing)
            --depth;
        visit(rec, isClosing);
        if ((isClosing && depth < 1) || i >= last)
            break;
    }
}

QString cHTMLDocument::Tag(qint32 Index, bool Extended) const
{
    if (Index < 0)
        return {};
    const Record *start = record(Index);
    if (!start) {
        qWarning("cHTMLDocument::Tag: there is no tag number %d", Index);
        return {};
    }

    QString out;
    if (!Extended) {
        out = source(*start) + text(*start);
    } else {
        walkElement(Index, [&](const Record &rec, bool isClosing) {
            out += source(rec);
            if (!isClosing)
                out += text(rec);
        });
    }
    const QString &type = typeOf(*start);
    if (type == kScript || type == kStyle)
        out += kCrLf + QLatin1String("</") + type + QLatin1Char('>');
    return out;
}

QString cHTMLDocument::TagText(qint32 Index, bool Extended) const
{
    if (Index < 0)
        return {};
    const Record *start = record(Index);
    if (!start) {
        qWarning("cHTMLDocument::TagText: there is no tag number %d", Index);
        return {};
    }

    QString out;
    if (!Extended || !isTextContainer(typeOf(*start))) {
        out = text(*start);
    } else {
        const qint32 endCell = findType(QStringLiteral("/TD"));
        const qint32 endRow[] = {findType(QStringLiteral("/TH")), findType(QStringLiteral("/TR"))};
        // Everything before this position has had its line ends escaped already.
        qsizetype escapedUpTo = 0;
        walkElement(Index, [&](const Record &rec, bool) {
            const bool endsRow = rec.type == endRow[0] || rec.type == endRow[1];
            // The separator goes in ahead of the record's own text. A table of a single row with
            // the cells 1.2 and x gives "1.2|x|" and then CR LF.
            if (endsRow || rec.type == endCell) {
                // A CR at the end of the escaped part may pair with an LF after it.
                escapeLineEnds(out, escapedUpTo - 1);
                escapedUpTo = out.size();
                out += endsRow ? QString(kCrLf) : QStringLiteral("|");
            }
            out += text(rec);
        });
    }
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    return out;
}

QVariant cHTMLDocument::TableHTML(const QVariant &Index, qint32, qint32) const
{
    const std::optional<qint32> index = numericIndex(Index);
    // The index is a tag number as TableID() gives it, not a position among the tables. Null
    // stands for an index that is no number; a number without a tag gives an empty text.
    return index ? QVariant(Tag(*index, true)) : QVariant();
}

QVariant cHTMLDocument::TableText(const QVariant &Index, qint32, qint32) const
{
    const std::optional<qint32> index = numericIndex(Index);
    return index ? QVariant(TagText(*index, true)) : QVariant();
}
