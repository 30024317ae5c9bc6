// SPDX-License-Identifier: MIT
#include "DomainList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

DomainEntry Host(int n)
{
    return {QStringLiteral("host%1.example").arg(n),
            QStringLiteral("http://u.example/%1").arg(n),
            QStringLiteral("192.0.2.1"),
            QString(),
            true,
            {}};
}

void TurnFor(int ms)
{
    QElapsedTimer turning;
    turning.start();
    while (turning.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A download appends a row per line and lets the event loop turn after each: the views
// get the rows in batches, while the list itself always holds every entry.
TEST(DomainList, ViewsGetAppendedRowsInBatches)
{
    DomainList list;
    int insertions = 0;
    int changesOfUnknownRows = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&](const QModelIndex &first) {
        if (!first.isValid() || first.row() >= list.rowCount())
            ++changesOfUnknownRows;
    });
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    while (clock.elapsed() < qint64{4} * CoalescedCall::DefaultIntervalMs) {
        ASSERT_TRUE(list.append(Host(n)));
        EXPECT_EQ(list.count(), n + 1);
        EXPECT_EQ(list.indexOfKey(Host(n).updateUrl), n);
        // A row the views do not know yet changes quietly.
        list.setAddressAndStatus(n, QStringLiteral("203.0.113.7"), QStringLiteral("Updated"));
        ++n;
        QCoreApplication::processEvents();
    }
    TurnFor(2 * CoalescedCall::DefaultIntervalMs);
    EXPECT_EQ(list.rowCount(), n);
    EXPECT_LE(insertions, 8) << n << " rows";
    EXPECT_GE(insertions, 2) << "the views are not held back during a long burst";
    EXPECT_EQ(changesOfUnknownRows, 0);
    EXPECT_EQ(list.index(n - 1, DomainList::StatusColumn).data().toString(),
              QStringLiteral("Updated"));

    // A new look shows every row at once.
    list.append(Host(n));
    list.setLook(DomainList::Look::Domains);
    EXPECT_EQ(list.rowCount(), n + 1);
}

} // namespace
