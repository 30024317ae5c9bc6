// SPDX-License-Identifier: MIT
#include "StatusLog.h"

#include "LocalClock.h"
#include "LogLine.h"

namespace {

// Text from outside (host names and answers of servers) reaches the entries; a line
// break or another control character in it could forge lines of the log file or
// terminal commands. Each such character becomes U+FFFD.
QString WithoutControls(const QString &message)
{
    QString text = message;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

StatusLog::StatusLog(QObject *parent)
    : QAbstractListModel(parent), m_clock([clock = LocalClock()]() mutable { return clock.now(); })
{}

void StatusLog::RunLog(const QString &message, StatusKind kind)
{
    const QDateTime when = m_clock();
    const QString line = m_format.line(WithoutControls(message), when);

    const int row = m_entries.size();
    beginInsertRows({}, row, row);
    m_entries.append({line, kind});
    endInsertRows();
    if (m_entries.size() > MaxEntries) {
        beginRemoveRows({}, 0, 0);
        m_entries.removeFirst();
        endRemoveRows();
    }
    emit lineLogged(line, kind, when);
}

void StatusLog::logError(const QString &procedure, int number, const QString &description)
{
    RunLog(ProcedureErrorText(procedure, number, description), StatusKind::Error);
}

int StatusLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant StatusLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return entry.line;
    if (role == KindRole)
        return static_cast<int>(entry.kind);
    return {};
}

QVariant StatusLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Status Message");
    return {};
}
