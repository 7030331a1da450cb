// The controller without an instrument: window placement, the message line, the readouts,
// the logged-data table and its files, the close confirmations and the IV export.
#include "WindowSuite.h"

#include "gui/DataLogger.h"
#include "gui/FrontPanel.h"
#include "gui/IVCurveView.h"
#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "util/FileOptions.h"

#include <QClipboard>
#include <QSettings>
#include <QtTest>

#include <unistd.h>

namespace
{
// Opens the file read-only and decodes it as UTF-8. A file that cannot be opened gives an empty
// string, so a missing file and an empty one compare the same in the checks below.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
// Gives one entry per column, with an empty string where a cell has no item. The list is therefore
// always columnCount() long, and callers can index a column or take mid(1) without checking
// whether the row was ever filled.
QStringList rowTexts(DataTable* table, int row)
{
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return out;
}
// An SMU reading carries both a voltage and a current.
Reading smuReading(double volts, double amperes)
{
    return Reading{volts, amperes};
}
// A Vsense channel measures only a voltage, so its current is nullopt rather than zero.
Reading vsenseReading(double volts)
{
    return Reading{volts, std::nullopt};
}
// The filter strings the prompts return as the chosen file type. The suffix rule takes ".csv" or
// ".txt" from them for a name typed without one, for example "/tmp/a" with kCsv becomes
// "/tmp/a.csv".
const QString kCsv = QStringLiteral("CSV (Comma delimited) (*.csv)");
const QString kTxt = QStringLiteral("Text (Tab delimited) (*.txt)");
} // namespace

// Each test works on a window built by the suite. It reaches it through w(), gets a temporary
// folder in m_dir, and can rebuild the window through m_w. prompts() answers every question and
// file dialog from queues filled beforehand and records what was asked. An empty queue acts as a
// dialog closed without a choice, which is how the cancelled cases below come about.
class TestMainWindowFrame : public WindowSuite
{
    Q_OBJECT
    void select(int top, int left, int bottom, int right)
    {
        // The selection is cleared first because setRangeSelected adds to what is already
        // selected. Without it, a range picked earlier in the same test would still be copied or
        // deleted.
        w()->table->clearSelection();
        w()->table->setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
    }

private slots:
    // With nothing in the settings store, the window opens unmaximised at the point centreWindow()
    // computes.
    void freshStoreOpensAtTheCentringPoint()
    {
        QVERIFY(w()->isVisible());
        QVERIFY(!w()->isMaximized());
        QCOMPARE(w()->pos(), w()->centreWindow());
        // The exact title is the unmarked state. Logging a reading prefixes it with '*' until the
        // data is saved or removed.
        QCOMPARE(w()->windowTitle(), QStringLiteral("Velmor Front Panel v1.2.2.1"));
        QCOMPARE(w()->minimumSize(), QSize(1075, 750));
    }

    // The window is destroyed before the store is written, and a new one is built after. The
    // placement is read only when a window is built, so writing it under a live window would test
    // nothing.
    void storedPlacementIsRestored()
    {
        m_w.reset();
        {
            // The braces end this QSettings object before the next window reads the same keys.
            QSettings s;
            s.setValue(QStringLiteral("MainWindow/maximised"), false);
            s.setValue(QStringLiteral("MainWindow/pos"), QPoint(40, 30));
            s.setValue(QStringLiteral("MainWindow/geometry"), QRect(40, 30, 1200, 800));
        }
        m_w = std::make_unique<WindowFixture>();
        QCOMPARE(w()->geometry(), QRect(40, 30, 1200, 800));
        m_w.reset();
        // Only the flag changes here. The stored geometry is still present, yet the window must
        // come up maximised.
        QSettings().setValue(QStringLiteral("MainWindow/maximised"), true);
        m_w = std::make_unique<WindowFixture>();
        QVERIFY(w()->isMaximized());
    }

    // With no logged rows and no IV curves, closing asks no question and still writes the
    // placement keys.
    void plainCloseAsksNothingAndStoresThePlacement()
    {
        QVERIFY(w()->close());
        QVERIFY(prompts()->asked.isEmpty());
        QSettings s;
        QVERIFY(s.contains(QStringLiteral("MainWindow/geometry")));
        QCOMPARE(s.value(QStringLiteral("MainWindow/maximised")).toBool(), false);
    }

    // Each message replaces the last one and starts the 10000 ms reset timer again.
    // messageTimeout() empties the line and stops the timer. errorMessage() called with no text
    // does the same at once, without waiting for the timer.
    void messageLineReplacesAndClears()
    {
        auto* line = w()->main_ui->errorlog;
        w()->errorMessage(QStringLiteral("first"));
        QCOMPARE(line->text(), QStringLiteral("first"));
        QVERIFY(w()->messageReset.isActive());
        QCOMPARE(w()->messageReset.interval(), 10000);
        w()->errorMessage(QStringLiteral("second"));
        QCOMPARE(line->text(), QStringLiteral("second"));
        w()->messageTimeout();
        QVERIFY(line->text().isEmpty());
        QVERIFY(!w()->messageReset.isActive());
        w()->errorMessage(QStringLiteral("third"));
        w()->errorMessage();
        QVERIFY(line->text().isEmpty());
        QVERIFY(!w()->messageReset.isActive());
    }

    // The readout turns the reading into a prefixed value. For example, 0.5 A shows as 500.0 in
    // mA, and -0.0123456789 V at precision 4 shows as -12.34 in mV. That value needs 6 digit
    // cells: 4 figures, the point and the sign.
    void readingsGoToTheirChannelAtTheWindowsPrecision()
    {
        // Not connected: every reading is shown (no switch to consult).
        w()->precision = 4;
        w()->displayResults(QStringLiteral("smu2"), smuReading(-0.0123456789, 0.5));
        w()->displayResults(QStringLiteral("vsense1"), vsenseReading(1.25));
        auto* fp = w()->main_ui->frontpanel;
        QCOMPARE(fp->smu2->outvolt->digitCount(), 6);
        QCOMPARE(fp->smu2->outvolt->value(), -12.34);
        QCOMPARE(fp->smu2->outcurrent->value(), 500.0);
        QCOMPARE(fp->vsense1->outvolt->value(), 1.25);
        // Channels that were sent nothing hold no reading, so later logging treats them as off.
        QVERIFY(!fp->smu1->outvolt->reading());
        QVERIFY(!fp->vsense2->outvolt->reading());
    }

    // Reset puts the readout back to its blank form: 7 digit cells and value 0. The unit label
    // keeps whatever text it last had.
    void resetDisplayPutsDashesBack()
    {
        w()->displayResults(QStringLiteral("smu1"), smuReading(1.0, 0.001));
        w()->resetDisplay(QStringLiteral("all"));
        auto* d = w()->main_ui->frontpanel->smu1;
        QCOMPARE(d->outvolt->digitCount(), 7);
        QCOMPARE(d->outvolt->value(), 0.0);
        QCOMPARE(d->currentunit->text(), QStringLiteral("mA")); // labels keep their texts
    }

    // The window relies on this order: the compliance notice arrives first, then that pass's
    // reading. The reading keeps the flag, the style and the message. The next reading that
    // arrives without a notice clears all three.
    void complianceIsShownUntilAReadingWithoutIt()
    {
        auto* d = w()->main_ui->frontpanel->smu2;
        // The loop reports compliance before the reading of the same pass.
        w()->complianceReached(QStringLiteral("smu2"));
        w()->displayResults(QStringLiteral("smu2"), smuReading(1.0, 0.02));
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("SMU 2 in compliance"));
        QVERIFY(d->outcurrent->property("compliance").toBool());
        QVERIFY(!d->outcurrent->styleSheet().isEmpty());
        w()->displayResults(QStringLiteral("smu2"), smuReading(1.0, 0.01));
        QVERIFY(!d->outcurrent->property("compliance").toBool());
        QVERIFY(d->outcurrent->styleSheet().isEmpty());
        QVERIFY(w()->main_ui->errorlog->text().isEmpty());
    }

    // A channel that was shown and then reset logs zeros, just like one never switched on. The
    // first column holds the stamp in the default yyyy/MM/dd HH:mm:ss form. A logged row marks the
    // title with '*' and enables Save.
    void loggingChannelsWithoutAReadingGivesZeros()
    {
        // Never on, or switched off since (the readout back to dashes): logged as the live
        // stream writes a channel that is off.
        w()->displayResults(QStringLiteral("smu2"), smuReading(1.0, 0.002));
        w()->resetDisplay(QStringLiteral("smu2"));
        w()->recordReading();
        const QStringList row = rowTexts(w()->table, 0);
        // The columns after the stamp are SMU1 V, SMU1 I, SMU2 V, SMU2 I, Vsense1 and Vsense2. The
        // other tests index them the same way, for example 1, 2 and 6 for SMU1 and Vsense2.
        QCOMPARE(row.mid(1), (QStringList{"0", "0", "0", "0", "0", "0"}));
        QVERIFY(QDateTime::fromString(row[0], QStringLiteral("yyyy/MM/dd HH:mm:ss")).isValid());
        QCOMPARE(w()->table->loggedRows(), 1);
        QVERIFY(w()->windowTitle().startsWith(QLatin1Char('*')));
        QVERIFY(w()->main_ui->datalog->save->isEnabled());
    }

    // Logged cells take the shown digits, with the prefix written as an exponent. For example,
    // 0.00012 A shown as 120.0 µA logs as "120.0e-6", and -0.25 V shown as -250.0 mV logs as
    // "-250.0e-3". A value already in volts, such as 1.5, carries no exponent.
    void loggingTakesTheShownValuesAndPrefixes()
    {
        w()->displayResults(QStringLiteral("smu1"), smuReading(1.5, 0.00012));
        w()->displayResults(QStringLiteral("vsense1"), vsenseReading(-0.25));
        w()->recordReading();
        const QStringList row = rowTexts(w()->table, 0);
        QCOMPARE(row[1], QStringLiteral("1.5"));
        QCOMPARE(row[2], QStringLiteral("120.0e-6"));
        QCOMPARE(row[5], QStringLiteral("-250.0e-3"));
    }

    // The shown digits are cut to the width, not rounded. For example, -0.0123456789 V shows as
    // -12.3456 mV, 8 characters with the sign, and logs as -0.0123456 even though the next digit
    // is 7. Likewise 12345.678 logs as 12345.6.
    void loggedValueIsTheReadingAsShown_data()
    {
        // The reading, the unit shown with it (volts) and the number Log Data must log: the
        // digits the display shows (precision 6: 7 characters, 8 with a minus sign) times the
        // prefix, at every prefix the readouts can show.
        QTest::addColumn<double>("reading");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("logged");
        // The micro sign U+00B5, which the readouts use for 1e-6.
        const QString micro = QString(QChar(0x00B5));
        QTest::newRow("1e-20") << 1e-20 << "zV" << 1e-20;
        QTest::newRow("-1.23456789e-20") << -1.23456789e-20 << "zV" << -1.23456e-20;
        QTest::newRow("-7.5e-18") << -7.5e-18 << "aV" << -7.5e-18;
        QTest::newRow("1.234567891e-16") << 1.234567891e-16 << "aV" << 1.23456e-16;
        QTest::newRow("500 fA-sized") << 5e-13 << "fV" << 5e-13;
        QTest::newRow("-9.87654321e-14") << -9.87654321e-14 << "fV" << -9.87654e-14;
        QTest::newRow("2.5e-12") << 2.5e-12 << "pV" << 2.5e-12;
        QTest::newRow("-3.3e-10") << -3.3e-10 << "pV" << -3.3e-10;
        QTest::newRow("4.2e-8") << 4.2e-8 << "nV" << 4.2e-8;
        QTest::newRow("1.23456789e-5") << 1.23456789e-5 << micro + "V" << 1.23456e-5;
        QTest::newRow("-0.0123456789") << -0.0123456789 << "mV" << -0.0123456;
        // 0.999999 V fits in 7 characters as 999.999 mV, so it stays under the milli prefix and is
        // not promoted to volts.
        QTest::newRow("0.999999") << 0.999999 << "mV" << 0.999999;
        QTest::newRow("1.5") << 1.5 << "V" << 1.5;
        QTest::newRow("-2.25") << -2.25 << "V" << -2.25;
        QTest::newRow("0") << 0.0 << "V" << 0.0;
        // Close enough to 1000 that the displayed figure becomes 1000. The value moves up to the
        // kilo prefix and logs as exactly 1000.
        QTest::newRow("999.99999999996 carries") << 999.99999999996 << "kV" << 1000.0;
        QTest::newRow("12345.678") << 12345.678 << "kV" << 12345.6;
        QTest::newRow("-250000") << -250000.0 << "kV" << -250000.0;
        QTest::newRow("1e6") << 1e6 << "MV" << 1e6;
        QTest::newRow("-1.234567e6") << -1.234567e6 << "MV" << -1.23456e6;
        // The outermost prefixes, and beyond them the number in exponent form without a prefix
        // (the digits give way to the exponent where the readout is too narrow for both).
        QTest::newRow("1e-24") << 1e-24 << "yV" << 1e-24;
        // The largest prefix covers values up to just below 1e27; 9.99e26 still shows under it.
        QTest::newRow("1e25") << 1e25 << "YV" << 1e25;
        QTest::newRow("9.99e26") << 9.99e26 << "YV" << 9.99e26;
        // Below the smallest prefix the unit has no prefix and the number takes exponent form.
        QTest::newRow("1e-30") << 1e-30 << "V" << 1e-30;
        QTest::newRow("-1e-27") << -1e-27 << "V" << -1e-27;
        // Here the exponent takes the room of the digits. "-1.2e-30" is 8 characters, so only two
        // figures of -1.23456789e-30 survive, and that is what gets logged.
        QTest::newRow("-1.23456789e-30") << -1.23456789e-30 << "V" << -1.2e-30;
        QTest::newRow("1e30") << 1e30 << "V" << 1e30;
    }
    // The same value is sent as an SMU voltage, an SMU current and a Vsense voltage. The current
    // label must be the voltage label with its last letter changed to 'A', for example "mV" to
    // "mA". Each of the three logged cells must parse back to the expected number.
    void loggedValueIsTheReadingAsShown()
    {
        QFETCH(double, reading);
        QFETCH(QString, unit);
        QFETCH(double, logged);
        w()->precision = 6;
        // The same number as voltage and as current, and on a Vsense.
        w()->displayResults(QStringLiteral("smu1"), smuReading(reading, reading));
        w()->displayResults(QStringLiteral("vsense2"), vsenseReading(reading));
        auto* d = w()->main_ui->frontpanel->smu1;
        QCOMPARE(d->voltunit->text(), unit);
        QCOMPARE(d->currentunit->text(), unit.left(unit.size() - 1) + QLatin1Char('A'));
        w()->recordReading();
        const QStringList row = rowTexts(w()->table, 0);
        for (int column : {1, 2, 6}) {
            bool ok = false;
            // QCOMPARE on doubles is a fuzzy comparison, so a cell that rounds back to the
            // expected value passes. The separate ok check catches text that does not parse at
            // all.
            QCOMPARE(row[column].toDouble(&ok), logged);
            QVERIFY2(ok, qPrintable(row[column]));
        }
    }

    // Copying with no selection leaves the clipboard untouched. With a selection, the clipboard
    // receives exactly the table's selectionText(), and that text ends with a newline.
    void copyPutsTheSelectionOnTheClipboard()
    {
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        w()->recordReading();
        w()->copyTableData(); // nothing selected: the clipboard keeps its text
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        select(0, 1, 0, 2);
        w()->copyTableData();
        QCOMPARE(QApplication::clipboard()->text(), w()->table->selectionText());
        QVERIFY(QApplication::clipboard()->text().endsWith(QLatin1Char('\n')));
    }

    // Neither Shift+C nor a bare C copies; only the Control chords do. Ctrl+Insert copies the
    // single selected stamp cell followed by "\n".
    void copyKeysNeedControl()
    {
        w()->recordReading();
        select(0, 0, 0, 0);
        QApplication::clipboard()->setText(QStringLiteral("untouched"));
        QTest::keyClick(w(), Qt::Key_C, Qt::ShiftModifier);
        QTest::keyClick(w(), Qt::Key_C);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
        QTest::keyClick(w(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), rowTexts(w()->table, 0)[0] + "\n");
    }

    // Delete asks its question only when the logged-data tab, index 2, is current. On the first
    // tab the key does nothing. Answering No keeps the row.
    void deleteKeyOnlyOnTheLoggedDataTab()
    {
        w()->recordReading();
        select(0, 0, 0, 0);
        w()->main_ui->windowTabs->setCurrentIndex(0);
        QTest::keyClick(w(), Qt::Key_Delete);
        QVERIFY(prompts()->asked.isEmpty());
        w()->main_ui->windowTabs->setCurrentIndex(2);
        prompts()->answers << QMessageBox::No;
        QTest::keyClick(w(), Qt::Key_Delete);
        QCOMPARE(prompts()->asked, QStringList{"Delete Rows?"});
        QCOMPARE(w()->table->loggedRows(), 1);
    }

    // Every call with a selection asks the question, three times in all here. When the only
    // selected rows are empty rows below the data, a Yes removes no logged row and leaves both the
    // '*' mark and Save as they were. Once the last logged row is deleted, the title goes back to
    // its plain form and Save is disabled.
    void deletingRows()
    {
        w()->recordReading();
        // Nothing selected: nothing is asked.
        w()->deleteTableRow();
        QVERIFY(prompts()->asked.isEmpty());
        // Empty rows below the logged one: the logged row and the mark stay.
        select(5, 0, 6, 3);
        prompts()->answers << QMessageBox::Yes;
        w()->deleteTableRow();
        QCOMPARE(w()->table->loggedRows(), 1);
        QVERIFY(w()->windowTitle().startsWith(QLatin1Char('*')));
        QVERIFY(w()->main_ui->datalog->save->isEnabled());
        // The only logged row, answered No: it stays.
        select(0, 0, 0, 0);
        prompts()->answers << QMessageBox::No;
        w()->deleteTableRow();
        QCOMPARE(w()->table->loggedRows(), 1);
        // Answered Yes: buttons off, mark gone.
        prompts()->answers << QMessageBox::Yes;
        w()->deleteTableRow();
        QCOMPARE(prompts()->asked, (QStringList{"Delete Rows?", "Delete Rows?", "Delete Rows?"}));
        QCOMPARE(w()->table->loggedRows(), 0);
        QCOMPARE(w()->windowTitle(), w()->title);
        QVERIFY(!w()->main_ui->datalog->save->isEnabled());
    }

    // After a No the 17 rows stay. After a Yes the table holds no logged rows yet still has 15
    // empty rows, and the Clear button is disabled.
    void clearingTheTable()
    {
        for (int i = 0; i < 17; ++i)
            w()->recordReading();
        prompts()->answers << QMessageBox::No;
        w()->clearTableData();
        QCOMPARE(w()->table->loggedRows(), 17);
        prompts()->answers << QMessageBox::Yes;
        w()->clearTableData();
        QCOMPARE(prompts()->asked.last(), QStringLiteral("Clear Table?"));
        QCOMPARE(w()->table->loggedRows(), 0);
        QCOMPARE(w()->table->rowCount(), 15);
        QCOMPARE(w()->windowTitle(), w()->title);
        QVERIFY(!w()->main_ui->datalog->clear->isEnabled());
    }

    // The first save has no queued file, so it counts as cancelled: it returns false and shows a
    // message. Both filters are offered, joined by the ";;" separator that Qt file dialogs use.
    void savingTheTable()
    {
        w()->recordReading();
        // Cancelled.
        QVERIFY(!w()->saveTableData());
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("Saving cancelled"));
        QCOMPARE(prompts()->captions.last(), QStringLiteral("Save Data"));
        QCOMPARE(prompts()->filterLists.last(), kCsv + ";;" + kTxt);
        // A name without a suffix takes the chosen type's.
        const QString base = m_dir.filePath(QStringLiteral("table"));
        prompts()->files << Prompts::FileChoice{base, kTxt};
        // The saved file is the header row and then the logged row, tab-joined because the text
        // type was chosen. A successful save clears the '*' mark and makes the file's folder the
        // next default folder.
        QVERIFY(w()->saveTableData());
        const QStringList lines = readAll(base + ".txt").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], w()->table->headers.join('\t'));
        QCOMPARE(lines[1], rowTexts(w()->table, 0).join('\t'));
        QCOMPARE(w()->windowTitle(), w()->title);
        QCOMPARE(w()->defaultpath, m_dir.path());
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("Data saved"));
    }

    // Two kinds of failure, and after both the window still shows unsaved data. One is a read-only
    // file, which gives a permission message. The other is a folder that does not exist.
    void failedSavesKeepTheMark()
    {
        w()->recordReading();
        const QString readOnly = m_dir.filePath(QStringLiteral("ro.csv"));
        {
            QFile f(readOnly);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile::setPermissions(readOnly, QFile::ReadOwner);
        // Running as root, the effective user id is 0 and the write would succeed, so the
        // permission case only runs otherwise.
        if (::geteuid() != 0) { // root writes read-only files anyway
            prompts()->files << Prompts::FileChoice{readOnly, kCsv};
            QVERIFY(!w()->saveTableData());
            QCOMPARE(w()->main_ui->errorlog->text(),
                     QStringLiteral("Error, unable to save data: permission was denied"));
            QVERIFY(w()->windowTitle().startsWith('*'));
        }
        // A missing directory is a message with the reason, not a crash dialog.
        prompts()->files << Prompts::FileChoice{m_dir.filePath("missing/x.csv"), kCsv};
        QVERIFY(!w()->saveTableData());
        QVERIFY(w()->main_ui->errorlog->text().startsWith(
            QStringLiteral("Error, unable to save data")));
        QVERIFY(w()->windowTitle().startsWith('*'));
    }

    // Cancel, no answer, and Save followed by a cancelled file dialog all keep the window open.
    // Only Discard lets it close.
    void closeWithUnsavedReadings_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancel") << QList<int>{QMessageBox::Cancel} << false << "";
        QTest::newRow("closed without choice") << QList<int>{} << false << "";
        QTest::newRow("save, dialog cancelled")
            << QList<int>{QMessageBox::Save} << false << "Saving cancelled";
        QTest::newRow("discard") << QList<int>{QMessageBox::Discard} << true << "";
    }
    // Exactly one question is asked however it is answered. The message is checked only for rows
    // where a message is expected.
    void closeWithUnsavedReadings()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        w()->recordReading();
        for (int a : answers)
            prompts()->answers << QMessageBox::StandardButton(a);
        QCOMPARE(w()->close(), closes);
        QCOMPARE(prompts()->asked, QStringList{"Save and Exit?"});
        if (!message.isEmpty())
            QCOMPARE(w()->main_ui->errorlog->text(), message);
    }

    // IV curves not yet exported get their own question. When logged readings exist too, the
    // readings question comes first, and a Cancel on the IV question still keeps the window open.
    void closeWithUnexportedIVCurves_data()
    {
        // Asked as for unsaved readings: the answers, whether the window closes, the message.
        QTest::addColumn<bool>("tableToo");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("exported");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancel") << false << QList<int>{QMessageBox::Cancel} << false << false << "";
        QTest::newRow("closed without choice") << false << QList<int>{} << false << false << "";
        QTest::newRow("save, dialog cancelled")
            << false << QList<int>{QMessageBox::Save} << false << false << "Saving cancelled";
        QTest::newRow("save") << false << QList<int>{QMessageBox::Save} << true << true
                              << "Data saved";
        QTest::newRow("discard") << false << QList<int>{QMessageBox::Discard} << false << true
                                 << "";
        QTest::newRow("readings discarded, curves cancelled")
            << true << QList<int>{QMessageBox::Discard, QMessageBox::Cancel} << false << false
            << "";
        QTest::newRow("both discarded")
            << true << QList<int>{QMessageBox::Discard, QMessageBox::Discard} << false << true
            << "";
    }
    // The export file is removed first, so its existence afterwards shows whether this close wrote
    // it. When the data includes a queued file, the Save answer exports to it and the window
    // closes.
    void closeWithUnexportedIVCurves()
    {
        QFETCH(bool, tableToo);
        QFETCH(QList<int>, answers);
        QFETCH(bool, exported);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        w()->storeIVResult(IVResult{{0.0, 0.5}, {0.0, 1e-05}, {}, {}, {}, {}});
        if (tableToo)
            w()->recordReading();
        for (int a : answers)
            prompts()->answers << QMessageBox::StandardButton(a);
        const QString path = m_dir.filePath(QStringLiteral("iv-exit.csv"));
        QFile::remove(path);
        if (exported)
            prompts()->files << Prompts::FileChoice{path, kCsv};
        QCOMPARE(w()->close(), closes);
        const QStringList asked = tableToo ? QStringList{"Save and Exit?", "Save IV Data and Exit?"}
                                           : QStringList{"Save IV Data and Exit?"};
        QCOMPARE(prompts()->asked, asked);
        // The body of the most recent question. It is the IV question in every row, even when the
        // readings question came first.
        QCOMPARE(prompts()->texts.last(),
                 QStringLiteral("There are IV curves that have not been exported, do you want to "
                                "save them before exiting?"));
        QCOMPARE(QFile::exists(path), exported);
        if (!message.isEmpty())
            QCOMPARE(w()->main_ui->errorlog->text(), message);
    }

    // Curves that were exported, or cleared, close without any question. The first window is
    // already closed when the second fixture replaces it.
    void exportedOrClearedIVCurvesCloseWithoutAQuestion()
    {
        w()->storeIVResult(IVResult{{0.0}, {0.0}, {}, {}, {}, {}});
        prompts()->files << Prompts::FileChoice{m_dir.filePath(QStringLiteral("iv2.csv")), kCsv};
        QVERIFY(w()->saveIVData());
        QVERIFY(w()->close());
        QVERIFY(prompts()->asked.isEmpty());

        m_w = std::make_unique<WindowFixture>();
        w()->storeIVResult(IVResult{{0.0}, {0.0}, {}, {}, {}, {}});
        w()->clearIVPlot();
        QVERIFY(w()->close());
        QVERIFY(prompts()->asked.isEmpty());
    }

    // Save, followed by a chosen file, writes the table and lets the window close.
    void closeSavesAndExits()
    {
        w()->recordReading();
        prompts()->answers << QMessageBox::Save;
        prompts()->files << Prompts::FileChoice{m_dir.filePath("exit.csv"), kCsv};
        QVERIFY(w()->close());
        QVERIFY(QFile::exists(m_dir.filePath("exit.csv")));
    }

    // The live stream writes the header only when it starts a new file. Its values are written as
    // plain numbers, for example "0.00012", not in the prefixed form the table logs. A second
    // window streaming onto the same non-empty file writes no second header.
    void streamingWritesOneHeader()
    {
        const QString path = m_dir.filePath(QStringLiteral("stream.csv"));
        QFile::remove(path);
        w()->main_ui->system->saveline->setText(path);
        const LiveRow row{QStringLiteral("12:00:00"), 1.5, 0.00012, 0, 0, 0.25, 0};
        w()->dataStream(row);
        w()->dataStream(row);
        const QString header = w()->table->headers.join(',');
        QCOMPARE(readAll(path),
                 header + "\n12:00:00,1.5,0.00012,0,0,0.25,0\n12:00:00,1.5,0.00012,0,0,0.25,0\n");
        // A restarted stream onto the existing file adds no second header.
        m_w.reset();
        m_w = std::make_unique<WindowFixture>();
        w()->main_ui->system->saveline->setText(path);
        w()->dataStream(row);
        QCOMPARE(readAll(path).count(header), 1);
    }

    // A file that exists but is empty still gets the header before the first row.
    void streamingOntoAnEmptyFileWritesTheHeader()
    {
        // An empty file is what an earlier first write that failed leaves behind.
        const QString path = m_dir.filePath(QStringLiteral("empty.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        w()->main_ui->system->saveline->setText(path);
        w()->dataStream(LiveRow{QStringLiteral("12:00:00"), 1.5, 0.00012, 0, 0, 0.25, 0});
        QCOMPARE(readAll(path),
                 w()->table->headers.join(',') + "\n12:00:00,1.5,0.00012,0,0,0.25,0\n");
    }

    // The field's open action asks with the same "Save Data" caption, starting in the field's
    // current text. The chosen path goes into the field. The second trigger finds no queued file,
    // so it is cancelled and the field keeps its path.
    void theLiveDataFileIsChosenThroughThePrompts()
    {
        auto* sys = w()->main_ui->system;
        const QString before = sys->saveline->text();
        const QString path = m_dir.filePath(QStringLiteral("live.csv"));
        prompts()->files << Prompts::FileChoice{path, kCsv};
        sys->saveline->open->trigger();
        QCOMPARE(prompts()->captions, QStringList{"Save Data"});
        QCOMPARE(prompts()->dirs, QStringList{before});
        QCOMPARE(sys->saveline->text(), path);
        // Cancelled: the field keeps its file.
        sys->saveline->open->trigger();
        QCOMPARE(prompts()->captions.size(), 2);
        QCOMPARE(sys->saveline->text(), path);
    }

    // The folder does not exist yet. Checking the box locks the field as read-only while
    // streaming.
    void aLiveRowThatCannotBeWrittenStopsTheStream()
    {
        auto* sys = w()->main_ui->system;
        const QString dir = m_dir.filePath(QStringLiteral("later"));
        const QString path = dir + QStringLiteral("/live.csv");
        sys->saveline->setText(path);
        sys->savecheck->setChecked(true);
        QVERIFY(sys->saveline->isReadOnly());
        const LiveRow row{QStringLiteral("12:00:00"), 1.5, 0.00012, 0, 0, 0.25, 0};
        // The failed write unchecks the box and unlocks the field. The next row, still from a pass
        // already under way, is neither written nor reported. After the folder is made, checking
        // the box again starts a new file with its header.
        w()->dataStream(row);
        // Stopped, with the reason; not dropping row after row behind a button that shows on.
        QVERIFY(!sys->savecheck->isChecked());
        QVERIFY(!sys->saveline->isReadOnly());
        QVERIFY(w()->main_ui->errorlog->text().startsWith(
            QStringLiteral("Error, unable to save data: ")));
        // A row of a pass already under way is not tried again.
        w()->errorMessage();
        w()->dataStream(row);
        QVERIFY(w()->main_ui->errorlog->text().isEmpty());
        // Started again once the folder exists: the file begins with the header.
        QVERIFY(QDir().mkdir(dir));
        sys->savecheck->setChecked(true);
        w()->dataStream(row);
        QCOMPARE(readAll(path),
                 w()->table->headers.join(',') + "\n12:00:00,1.5,0.00012,0,0,0.25,0\n");
    }

    // The plot export uses the table's header without the stamp column. It writes numbers with a
    // trailing ".0", for example "1.0" and "0.0", and does not touch the unsaved mark.
    void savingThePlot()
    {
        const QString path = m_dir.filePath(QStringLiteral("plot.csv"));
        prompts()->files << Prompts::FileChoice{path, kCsv};
        w()->savePlotData({{1.0, 0.001, 0.0, 0.0, 0.5, 0.0}});
        QCOMPARE(readAll(path),
                 w()->table->headers.mid(1).join(',') + "\n1.0,0.001,0.0,0.0,0.5,0.0\n");
        QCOMPARE(w()->windowTitle(), w()->title);
    }

    // With no curves there is only a message and no dialog. Each curve takes two columns. Shorter
    // curves are padded with empty fields, so the 3-point curve leaves ",," in the last two of the
    // 5 data rows, giving 6 lines with the header. A name without a suffix gets ".csv".
    void ivExportPadsShorterSweeps()
    {
        w()->saveIVData();
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("No IV data to save"));
        QVERIFY(prompts()->captions.isEmpty());

        w()->iv_data_list = {
            IVResult{{0.0, 0.5, 1.0}, {0.0, 1e-05, 0.002}, {}, {}, {}, {}},
            IVResult{
                {-1.0, -0.5, 0.0, 0.5, 1.0}, {-1e-09, -5e-10, 0.0, 2e-05, 0.003}, {}, {}, {}, {}}};
        const QString path = m_dir.filePath(QStringLiteral("iv"));
        prompts()->files << Prompts::FileChoice{path, kCsv};
        w()->saveIVData();
        QCOMPARE(prompts()->captions.last(), QStringLiteral("Save IV Data"));
        const QStringList lines = readAll(path + ".csv").split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("Voltage (V),Current (A),Voltage (V),Current (A)"));
        QCOMPARE(lines[1], QStringLiteral("0.0,0.0,-1.0,-1e-09"));
        QCOMPARE(lines[3], QStringLiteral("1.0,0.002,0.0,0.0"));
        QCOMPARE(lines[4], QStringLiteral(",,0.5,2e-05"));
        QCOMPARE(lines[5], QStringLiteral(",,1.0,0.003"));
        QCOMPARE(w()->iv_data_list.size(), 2); // kept for a later export

        // The IV view's clear question goes through the same seam.
        prompts()->answers << QMessageBox::No << QMessageBox::Yes;
        w()->main_ui->iv_curve->clearPlot();
        QCOMPARE(w()->iv_data_list.size(), 2);
        w()->main_ui->iv_curve->clearPlot();
        QCOMPARE(prompts()->asked, (QStringList{"Clear Plot?", "Clear Plot?"}));
        QVERIFY(w()->iv_data_list.isEmpty());
        w()->saveIVData();
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("No IV data to save"));
    }

    // Each setting is stored under its group and name. The boolean is read back as the text
    // "true".
    void ivSettingsAreStored()
    {
        IVSettings s;
        s.SYSTEM.v_source = 1;
        s.SYSTEM.i_range = 2;
        s.IV.v_inc = 0.05;
        s.IV.hysteresis = true;
        w()->writeIVConfig(s);
        QSettings store;
        QCOMPARE(store.value("SYSTEM/v_source").toInt(), 1);
        QCOMPARE(store.value("SYSTEM/i_range").toInt(), 2);
        QCOMPARE(store.value("IV/v_inc").toDouble(), 0.05);
        QCOMPARE(store.value("IV/hysteresis").toString(), QStringLiteral("true"));
    }

    // A suffix is added only when the typed name has none and a filter was chosen. An empty name,
    // meaning the dialog was cancelled, stays empty.
    void suffixRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none, csv") << "/tmp/a" << kCsv << "/tmp/a.csv";
        QTest::newRow("none, txt") << "/tmp/a" << kTxt << "/tmp/a.txt";
        QTest::newRow("own suffix kept") << "/tmp/a.dat" << kTxt << "/tmp/a.dat";
        QTest::newRow("cancelled") << "" << kCsv << "";
        QTest::newRow("no filter chosen") << "/tmp/a"
                                          << ""
                                          << "/tmp/a";
    }
    void suffixRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(withChosenSuffix(typed, filter), expected);
    }

    // Fifteen preparation stages are expected.
    void splashStagesAreFifteen() { QCOMPARE(int(MainWindow::preparationStages().size()), 15); }

    // ISO 8601: the logged row carries when the newest shown reading was measured, with its zone.
    void isoLoggedTimeIsTheNewestShownReadingsPass()
    {
        // With the ISO option, the row takes the newest measurement time among the shown readings,
        // including its UTC offset. Here that offset is 3600 s, written "+01:00". The Vsense2
        // reading is 2 s older and arrives after the SMU1 reading, yet it does not replace the
        // newer time.
        util::setTimeStampOption(util::TimeStamps::Iso8601);
        const QDateTime measured(QDate(2026, 12, 16), QTime(18, 40, 2, 125), Qt::OffsetFromUTC,
                                 3600);
        w()->displayResults(QStringLiteral("vsense1"),
                            Reading{0.5, std::nullopt, measured.addSecs(-1)});
        w()->displayResults(QStringLiteral("smu1"), Reading{1.5, 0.001, measured});
        // An older pass's reading arriving late leaves the newest time.
        w()->displayResults(QStringLiteral("vsense2"),
                            Reading{0.25, std::nullopt, measured.addSecs(-2)});
        w()->recordReading();
        QCOMPARE(rowTexts(w()->table, 0).at(0), QStringLiteral("2026-12-16T18:40:02.125+01:00"));
        // Parsing the cell back must give the same instant, milliseconds included.
        QCOMPARE(QDateTime::fromString(rowTexts(w()->table, 0).at(0), Qt::ISODateWithMs), measured);
        // The column makes room for the longer stamp.
        QVERIFY(w()->table->columnWidth(0) >= w()->table->timeColumnMinimum());
        // The stamp column's minimum width must be wider than the default stamp needs, so the
        // longer ISO text is not cut off.
        QVERIFY(w()->table->timeColumnMinimum() >
                w()->table->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")));

        // Nothing shown: the time of logging, in the same form.
        w()->resetDisplay(channels::kAll);
        // With every channel reset there is no measurement time, so the row takes the time of
        // logging. It is still written in ISO form with an explicit offset, not as local time.
        w()->recordReading();
        const QDateTime logged =
            QDateTime::fromString(rowTexts(w()->table, 1).at(0), Qt::ISODateWithMs);
        QVERIFY(logged.isValid());
        QVERIFY(logged.timeSpec() != Qt::LocalTime);
    }

    // Starting the stream names its file on the message line, and stopping it reports how many
    // rows were written. The row after the stop is not written: the file holds the header and
    // three rows, four newlines in all. A restarted stream counts from zero again.
    void theStreamSaysWhereItWritesAndHowManyRows()
    {
        auto* sys = w()->main_ui->system;
        const QString path = m_dir.filePath(QStringLiteral("said.csv"));
        QFile::remove(path);
        sys->saveline->setText(path);
        sys->savecheck->setChecked(true);
        QCOMPARE(w()->main_ui->errorlog->text(), QStringLiteral("Streaming to ") + path);
        const LiveRow row{QStringLiteral("12:00:00"), 1.5, 0.00012, 0, 0, 0.25, 0};
        for (int k = 0; k < 3; ++k)
            w()->dataStream(row);
        sys->savecheck->setChecked(false);
        QCOMPARE(w()->main_ui->errorlog->text(),
                 QStringLiteral("Stream stopped: 3 rows in ") + path);
        // A row of a pass under way at the stop is not written after the count was given.
        w()->dataStream(row);
        QCOMPARE(readAll(path).count('\n'), 4);
        // Started again, the count starts again.
        sys->savecheck->setChecked(true);
        w()->dataStream(row);
        sys->savecheck->setChecked(false);
        QCOMPARE(w()->main_ui->errorlog->text(),
                 QStringLiteral("Stream stopped: 1 rows in ") + path);
    }

    // A row from the loop carries its pass's stamp: the ISO form shows it, not the time of
    // writing; a stream started under the default keeps the row's own text.
    void isoStreamRowsShowTheirPassesStamp()
    {
        // The first stream runs under the default option and writes the row's own time text. After
        // switching to ISO, the second row takes its pass stamp. That stamp's offset of -5 × 3600
        // - 1800 = -19800 s is written "-05:30". Both rows land in one file under a single header.
        auto* sys = w()->main_ui->system;
        const QString path = m_dir.filePath(QStringLiteral("iso-stream.csv"));
        QFile::remove(path);
        sys->saveline->setText(path);
        LiveRow row{QStringLiteral("18:40:02"), 1.5, 0.00012, 0, 0, 0.25, 0};
        row.stamp = PassStamp{12.5, QDateTime(QDate(2026, 12, 16), QTime(18, 40, 2, 125),
                                              Qt::OffsetFromUTC, -5 * 3600 - 1800)};
        sys->savecheck->setChecked(true);
        w()->dataStream(row);
        sys->savecheck->setChecked(false);
        util::setTimeStampOption(util::TimeStamps::Iso8601);
        sys->savecheck->setChecked(true);
        w()->dataStream(row);
        sys->savecheck->setChecked(false);
        const QString header = w()->table->headers.join(',');
        QCOMPARE(readAll(path), header + "\n18:40:02,1.5,0.00012,0,0,0.25,0\n" +
                                    "2026-12-16T18:40:02.125-05:30,1.5,0.00012,0,0,0.25,0\n");
    }

    // The default folder starts at home. After a save into "kept", the next window starts there
    // and restores the live file's path. That window's save dialog opens in the folder; its empty
    // choice cancels it.
    void theSaveFoldersAndTheLiveFileAreRemembered()
    {
        QCOMPARE(w()->defaultpath, QDir::homePath());
        const QString folder = m_dir.filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(folder));
        const QString live = m_dir.filePath(QStringLiteral("kept/live.csv"));
        w()->main_ui->system->saveline->setText(live);
        w()->recordReading();
        prompts()->files << Prompts::FileChoice{folder + QStringLiteral("/table.csv"), kCsv};
        QVERIFY(w()->saveTableData());

        m_w.reset();
        m_w = std::make_unique<WindowFixture>(); // the next run
        QCOMPARE(w()->defaultpath, folder);
        QCOMPARE(w()->main_ui->system->saveline->text(), live);
        prompts()->files << Prompts::FileChoice{};
        w()->saveTableData();
        QCOMPARE(prompts()->dirs.last(), folder);

        // A folder that has gone since is not offered again.
        QVERIFY(QDir(folder).removeRecursively());
        m_w.reset();
        m_w = std::make_unique<WindowFixture>();
        QCOMPARE(w()->defaultpath, QDir::homePath());
        QVERIFY(w()->main_ui->system->saveline->text() != live);
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets, key events and clipboard used here
// require.
QTEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindow_frame.moc"
