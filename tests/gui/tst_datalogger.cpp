// Logged-data tab: the table's shape, read-only cells, the context menu and the buttons.
#include "DataLogger.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QtTest>

class TestDataLogger : public QObject
{
    Q_OBJECT

private slots:
    void startsWithFifteenEmptyRowsUnderSevenTitles();
    void cellsCannotBeEdited();
    void contextMenuListsCopyAboveDeleteWithShortcuts();
    void buttonsFollowTurnOnAndTurnOff();
    void timeColumnStretchesButFitsATimeStamp();
};

void TestDataLogger::startsWithFifteenEmptyRowsUnderSevenTitles()
{
    DataLoggerUI tab;
    DataTable* table = tab.table;
    QCOMPARE(table->rowCount(), 15);
    const QStringList titles{"Time",        "SMU 1 V (V)",    "SMU 1 I (A)",   "SMU 2 V (V)",
                             "SMU 2 I (A)", "Vsense 1 V (V)", "Vsense 2 V (V)"};
    QCOMPARE(table->headers, titles);
    QCOMPARE(table->columnCount(), 7);
    for (int c = 0; c < 7; ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), titles.at(c));
    QVERIFY(table->item(0, 0) == nullptr);
    QVERIFY(table->alternatingRowColors());
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    QCOMPARE(tab.clear->toolTip(), QStringLiteral("Clear Table"));
    QCOMPARE(tab.save->toolTip(), QStringLiteral("Save Data"));
}

void TestDataLogger::cellsCannotBeEdited()
{
    DataLoggerUI tab;
    tab.resize(800, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5")));
    const QRect cell = tab.table->visualItemRect(tab.table->item(0, 1));
    QTest::mouseDClick(tab.table->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(tab.table->findChild<QLineEdit*>() == nullptr);
    QCOMPARE(tab.table->item(0, 1)->text(), QStringLiteral("1.5"));
}

void TestDataLogger::contextMenuListsCopyAboveDeleteWithShortcuts()
{
    DataLoggerUI tab;
    DataTable* table = tab.table;
    emit table->customContextMenuRequested(QPoint(10, 10));
    QVERIFY(table->menu);
    const QList<QAction*> actions = table->menu->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0), table->copyAction);
    QCOMPARE(actions.at(1), table->deleteAction);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Delete Row"));
    QCOMPARE(table->copyAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Copy));
    QCOMPARE(table->deleteAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Delete));
    QVERIFY(table->copyAction->isShortcutVisibleInContextMenu());
    QVERIFY(table->deleteAction->isShortcutVisibleInContextMenu());
    table->menu->close();
}

void TestDataLogger::buttonsFollowTurnOnAndTurnOff()
{
    DataLoggerUI tab;
    QVERIFY(!tab.save->isEnabled());
    QVERIFY(!tab.clear->isEnabled());
    tab.turnOn();
    QVERIFY(tab.save->isEnabled());
    QVERIFY(tab.clear->isEnabled());
    tab.turnOff();
    QVERIFY(!tab.save->isEnabled());
    QVERIFY(!tab.clear->isEnabled());
}

// Sized to its contents, the time column was narrower than the others while the table was empty
// and jumped at the first logged row.
void TestDataLogger::timeColumnStretchesButFitsATimeStamp()
{
    DataLoggerUI tab;
    QHeaderView* header = tab.table->horizontalHeader();
    const QString stamp = QStringLiteral("2026/12/16 15:40:00");

    // Wide: the seven share the width alike.
    tab.resize(1800, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QCoreApplication::processEvents();
    for (int c = 1; c < 7; ++c)
        QVERIFY(std::abs(header->sectionSize(c) - header->sectionSize(0)) <= 1);
    QVERIFY(std::abs(header->length() - header->width()) <= 1);

    // Narrow: the time column keeps room for a time stamp, the readings share the rest.
    tab.resize(800, 500);
    QCoreApplication::processEvents();
    const int time = header->sectionSize(0);
    QVERIFY(time >= tab.table->fontMetrics().horizontalAdvance(stamp));
    QVERIFY(time > header->sectionSize(1));
    for (int c = 2; c < 7; ++c)
        QVERIFY(std::abs(header->sectionSize(c) - header->sectionSize(1)) <= 1);
    QVERIFY(std::abs(header->length() - header->width()) <= 1);

    // Logging a row, and more rows than fit (a scroll bar appears), moves nothing but the bar.
    tab.table->setItem(0, 0, new QTableWidgetItem(stamp));
    QCoreApplication::processEvents();
    QCOMPARE(header->sectionSize(0), time);
    tab.table->setRowCount(60);
    QCoreApplication::processEvents();
    QVERIFY(header->sectionSize(0) >= tab.table->fontMetrics().horizontalAdvance(stamp));
    QVERIFY(std::abs(header->length() - header->width()) <= 1);
}

QTEST_MAIN(TestDataLogger)
#include "tst_datalogger.moc"
