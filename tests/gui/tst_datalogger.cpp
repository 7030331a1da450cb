// Logged-data tab: the table's shape, read-only cells, the context menu, the buttons and the
// table's rows (appending, copying, deleting, clearing, the rows a save writes).
#include "gui/DataLogger.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QtTest>

// Qt Test runs each private slot below as a test; a slot ending in _data fills the table of cases,
// and the slot of the same name without it runs once per row.
class TestDataLogger : public QObject
{
    Q_OBJECT

private slots:
    void startsWithFifteenEmptyRowsUnderSevenTitles();
    void cellsCannotBeEdited();
    void contextMenuListsCopyAboveDeleteWithShortcuts();
    void buttonsFollowTurnOnAndTurnOff();
    void timeColumnStretchesButFitsATimeStamp();
    void appendingPastTheLastRowAddsARow();
    void selectionTextIsTabSeparatedLines();
    void deletingCountsOnlyLoggedRowsAndKeepsFifteen_data();
    void deletingCountsOnlyLoggedRowsAndKeepsFifteen();
    void clearingEmptiesTheTableButKeepsTheTitles();
    void textRowsAreTheTitlesAndTheLoggedRows();
};

namespace
{
// A row of seven texts that name their place: "r0c0", "r0c1", ...
QStringList rowTexts(int row)
{
    QStringList texts;
    // Seven columns, one per title the table is built with; row 3 gives r3c0 to r3c6, so any cell
    // can be told apart by its text.
    for (int c = 0; c < 7; ++c)
        texts << QStringLiteral("r%1c%2").arg(row).arg(c);
    return texts;
}
// Logs rows 0 to count-1 through appendRow, the path real logging takes; a count of 0 appends
// nothing.
void logRows(DataTable& table, int count)
{
    for (int r = 0; r < count; ++r)
        table.appendRow(rowTexts(r));
}
void select(DataTable& table, int top, int left, int bottom, int right)
{
    // setRangeSelected adds to what is already selected, so the old selection is cleared first and
    // the given range is the only one.
    table.clearSelection();
    table.setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
}
} // namespace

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
    // An empty cell has no item at all until something is logged, so item() gives null, not an
    // empty item.
    QVERIFY(table->item(0, 0) == nullptr);
    QVERIFY(table->alternatingRowColors());
    // Section 3 stands for the reading columns; the time-column test checks the widths this mode
    // gives.
    QCOMPARE(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
    QCOMPARE(tab.clear->toolTip(), QStringLiteral("Clear Table"));
    QCOMPARE(tab.save->toolTip(), QStringLiteral("Save Data"));
}

void TestDataLogger::cellsCannotBeEdited()
{
    DataLoggerUI tab;
    tab.resize(800, 500);
    // The double click needs a shown, exposed window so the cell has a real rectangle on the
    // viewport.
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5")));
    const QRect cell = tab.table->visualItemRect(tab.table->item(0, 1));
    QTest::mouseDClick(tab.table->viewport(), Qt::LeftButton, {}, cell.center());
    // An editable cell opens a QLineEdit editor as a child of the table on double click; finding
    // none means no edit began.
    QVERIFY(tab.table->findChild<QLineEdit*>() == nullptr);
    QCOMPARE(tab.table->item(0, 1)->text(), QStringLiteral("1.5"));
}

void TestDataLogger::contextMenuListsCopyAboveDeleteWithShortcuts()
{
    DataLoggerUI tab;
    DataTable* table = tab.table;
    // Emitting the signal runs the table's menu handler without a real right click; the point only
    // places the menu.
    emit table->customContextMenuRequested(QPoint(10, 10));
    // The handler is expected to leave the menu in a member that the test can inspect.
    QVERIFY(table->menu);
    const QList<QAction*> actions = table->menu->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0), table->copyAction);
    QCOMPARE(actions.at(1), table->deleteAction);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Delete Row"));
    // The standard key bindings can hold more than one sequence per platform, so the whole lists
    // are compared.
    QCOMPARE(table->copyAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Copy));
    QCOMPARE(table->deleteAction->shortcuts(), QKeySequence::keyBindings(QKeySequence::Delete));
    QVERIFY(table->copyAction->isShortcutVisibleInContextMenu());
    QVERIFY(table->deleteAction->isShortcutVisibleInContextMenu());
    // Closes the popup so none is left open when the tab is destroyed.
    table->menu->close();
}

void TestDataLogger::buttonsFollowTurnOnAndTurnOff()
{
    DataLoggerUI tab;
    // Built disconnected, neither button is usable until turnOn.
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
    // Lets the layout settle after showing, so the section sizes follow the window width.
    QCoreApplication::processEvents();
    for (int c = 1; c < 7; ++c)
        QVERIFY(std::abs(header->sectionSize(c) - header->sectionSize(0)) <= 1);
    // A length equal to the header's width means the sections fill it with no gap and no overflow.
    QVERIFY(std::abs(header->length() - header->width()) <= 1);

    // Narrow: the time column keeps room for a time stamp, the readings share the rest.
    tab.resize(800, 500);
    QCoreApplication::processEvents();
    const int time = header->sectionSize(0);
    // horizontalAdvance gives the width the time stamp needs in the table's own font.
    QVERIFY(time >= tab.table->fontMetrics().horizontalAdvance(stamp));
    QVERIFY(time > header->sectionSize(1));
    for (int c = 2; c < 7; ++c)
        QVERIFY(std::abs(header->sectionSize(c) - header->sectionSize(1)) <= 1);
    QVERIFY(std::abs(header->length() - header->width()) <= 1);

    // Logging a row, and more rows than fit (a scroll bar appears), moves nothing but the bar.
    tab.table->setItem(0, 0, new QTableWidgetItem(stamp));
    QCoreApplication::processEvents();
    // A logged stamp must not change the width; a column sized to its contents would grow here.
    QCOMPARE(header->sectionSize(0), time);
    // Sixty rows cannot fit in 500 pixels, so a vertical scroll bar takes width from the viewport;
    // the time column must still fit a stamp while the sections fill the narrower header.
    tab.table->setRowCount(60);
    QCoreApplication::processEvents();
    QVERIFY(header->sectionSize(0) >= tab.table->fontMetrics().horizontalAdvance(stamp));
    QVERIFY(std::abs(header->length() - header->width()) <= 1);
}

void TestDataLogger::appendingPastTheLastRowAddsARow()
{
    DataTable table;
    // Fifteen rows fill the empty rows the table is built with, so the row count stays 15; the
    // sixteenth has to add a row.
    logRows(table, 15);
    QCOMPARE(table.rowCount(), 15);
    table.appendRow(rowTexts(15));
    QCOMPARE(table.rowCount(), 16);
    // loggedRows counts only rows that hold data, while rowCount also counts the empty rows kept
    // below them.
    QCOMPARE(table.loggedRows(), 16);
    QCOMPARE(table.item(15, 6)->text(), QStringLiteral("r15c6"));
}

void TestDataLogger::selectionTextIsTabSeparatedLines()
{
    DataTable table;
    // With nothing selected the text is empty, not a lone newline.
    QVERIFY(!table.hasSelection());
    QVERIFY(table.selectionText().isEmpty());
    logRows(table, 2);
    // takeItem removes the item and hands it to the caller, who deletes it, leaving cell (1,2)
    // with no item.
    delete table.takeItem(1, 2);
    // Two rows by three columns; the empty cell gives an empty text between its tabs.
    select(table, 0, 1, 1, 3);
    QVERIFY(table.hasSelection());
    // Rows 0 to 1, columns 1 to 3; every line, the last one too, ends in a newline.
    QCOMPARE(table.selectionText(), QStringLiteral("r0c1\tr0c2\tr0c3\nr1c1\t\tr1c3\n"));
}

void TestDataLogger::deletingCountsOnlyLoggedRowsAndKeepsFifteen_data()
{
    // Rows logged, the selected rows (top, bottom), then the logged rows, the row count and the
    // first cell left.
    QTest::addColumn<int>("logged");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("loggedAfter");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QString>("firstCell");
    // One logged row; rows 5 and 6 are empty, so deleting them leaves the logged count at 1 and
    // the table is refilled to 15.
    QTest::newRow("empty rows below the logged") << 1 << 5 << 6 << 1 << 15 << "r0c0";
    // With no item left at (0,0) the main test maps it to an empty QString, matched here by "".
    QTest::newRow("the only logged row") << 1 << 0 << 0 << 0 << 15 << "";
    // Rows 1 to 4 are selected but only rows 1 and 2 hold data: 3 logged minus 2 leaves 1.
    QTest::newRow("logged and empty rows") << 3 << 1 << 4 << 1 << 15 << "r0c0";
    QTest::newRow("the first of three") << 3 << 0 << 0 << 2 << 15 << "r1c0";
    // 18 logged, 2 deleted: 16 logged, and 16 rows, since that is already more than fifteen.
    QTest::newRow("beyond fifteen") << 18 << 2 << 3 << 16 << 16 << "r0c0";
    // Deleting rows 0 to 9 of 18 leaves 8, fewer than fifteen, so empty rows are added back up to
    // 15 and row 10's data comes to the top.
    QTest::newRow("refilled to fifteen") << 18 << 0 << 9 << 8 << 15 << "r10c0";
}

void TestDataLogger::deletingCountsOnlyLoggedRowsAndKeepsFifteen()
{
    QFETCH(int, logged);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, loggedAfter);
    QFETCH(int, rowsAfter);
    QFETCH(QString, firstCell);
    DataTable table;
    logRows(table, logged);
    // Only columns 0 to 3 are selected; each row touched by the selection is still deleted whole.
    select(table, top, 0, bottom, 3);
    table.deleteSelectedRows();
    QCOMPARE(table.loggedRows(), loggedAfter);
    QCOMPARE(table.rowCount(), rowsAfter);
    // item() is null for an empty cell, so it is turned into an empty QString before comparing.
    QCOMPARE(table.item(0, 0) ? table.item(0, 0)->text() : QString(), firstCell);
    // The logged rows stay together at the top: the next one goes right after them.
    table.appendRow(rowTexts(99));
    QCOMPARE(table.item(loggedAfter, 0)->text(), QStringLiteral("r99c0"));
}

void TestDataLogger::clearingEmptiesTheTableButKeepsTheTitles()
{
    DataTable table;
    // 17 rows grow the table past fifteen, so clearing also has to shrink it back.
    logRows(table, 17);
    table.clearRows();
    QCOMPARE(table.loggedRows(), 0);
    QCOMPARE(table.rowCount(), 15);
    QVERIFY(!table.item(0, 0));
    QCOMPARE(table.horizontalHeaderItem(0)->text(), QStringLiteral("Time"));
    // textRows starts with the titles; with nothing logged they are its only row.
    QCOMPARE(table.textRows(), QList<QStringList>{table.headers});
}

void TestDataLogger::textRowsAreTheTitlesAndTheLoggedRows()
{
    DataTable table;
    logRows(table, 2);
    // A missing item inside a logged row gives an empty string in its column, not a shorter list.
    delete table.takeItem(1, 4);
    QStringList second = rowTexts(1);
    second[4].clear();
    // The thirteen empty rows below the two logged ones are left out.
    QCOMPARE(table.textRows(), (QList<QStringList>{table.headers, rowTexts(0), second}));
}

// QTEST_MAIN builds the application and runs the slots; the .moc include is needed because the
// Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestDataLogger)
#include "tst_datalogger.moc"
