// SPDX-License-Identifier: MIT
#include "StatusKindKeys.h"

#include "StatusLog.h"

namespace {
// Translates status kinds to text keys and back. StatusKindKey's switch is the only table, and
// StatusKindOfKey searches it by trying the kinds in this array, so a new kind needs an entry in
// both, or its key comes back as Blank.
constexpr StatusKind AllKinds[] = {StatusKind::Error, StatusKind::Search, StatusKind::Down,
                                   StatusKind::Info,  StatusKind::Check,  StatusKind::Note,
                                   StatusKind::Blank, StatusKind::Warning};
} // namespace

QString StatusKindKey(StatusKind kind)
{
    switch (kind) {
    case StatusKind::Error:
        return QStringLiteral("error");
    case StatusKind::Search:
        return QStringLiteral("search");
    case StatusKind::Down:
        return QStringLiteral("down");
    case StatusKind::Info:
        return QStringLiteral("info");
    case StatusKind::Check:
        return QStringLiteral("check");
    case StatusKind::Note:
        return QStringLiteral("note");
    case StatusKind::Blank:
        // Shares the return below the switch with values that match no case.
        break;
    case StatusKind::Warning:
        return QStringLiteral("warning");
    }
    return QStringLiteral("blank");
}

StatusKind StatusKindOfKey(const QString &key)
{
    for (const StatusKind kind : AllKinds) {
        // The comparison is exact: "error" gives Error, while "Error" matches nothing and ends as
        // Blank.
        if (StatusKindKey(kind) == key)
            return kind;
    }
    return StatusKind::Blank;
}
