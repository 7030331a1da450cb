// Live readings into the logged-data table, the live-data stream and the saved live plot,
// through the whole program against the simulated instrument.
#include "E2E.h"
#include "FileLines.h"

#include "gui/DataLogger.h"
#include "submodules/Q410Thread.h"
#include "util/FileOptions.h"
#include "util/NumberText.h"

#include <QJsonDocument>
#include <QJsonObject>

class TestMainWindowData : public E2ESuite
{
    Q_OBJECT

private slots:
    void init()
    {
        E2ESuite::init();
        QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
    }

    void loggedRowsCarryTheShownReadings()
    {
        auto* d = e().ui()->frontpanel->smu1;
        d->voltspin->setValue(0.5);
        d->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->outcurrent->value() != 0.0, kHang);
        e().ui()->system->logbtn->click();
        const QString current = e().w()->table->item(0, 2)->text();
        // The shown number with the exponent of its prefix reads back as the reading.
        const double shown = d->outcurrent->value();
        QVERIFY(current.startsWith(util::numberText(shown)));
        QVERIFY(e().w()->windowTitle().startsWith(QLatin1Char('*')));
    }

    // The live plot is fed before its tab was ever shown: it has no size yet, and drawing it
    // then fills the log with the toolkit's painter warnings.
    void readingsBeforeThePlotTabWasShownWarnNothing()
    {
        QVERIFY(!e().ui()->liveplot->isVisible());
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                if (type == QtWarningMsg || type == QtCriticalMsg)
                    warnings.append(m);
            });
        auto* d = e().ui()->frontpanel->smu1;
        d->voltspin->setValue(0.5);
        d->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->outcurrent->reading().has_value(), kHang);
        // A few passes more, each one a new point for the plot.
        const int passes = e().sim->commandLog().size();
        QTRY_VERIFY_WITH_TIMEOUT(e().sim->commandLog().size() > passes + 20, kHang);
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    void switchingAChannelOffClearsItsReadoutsAndLogsZero()
    {
        auto* fp = e().ui()->frontpanel;
        fp->vsense1->togglebtn->click(); // the loop goes on after SMU 1 is off
        fp->smu1->voltspin->setValue(0.5);
        fp->smu1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(fp->smu1->outcurrent->reading().has_value(), kHang);
        QTRY_VERIFY_WITH_TIMEOUT(fp->vsense1->outvolt->reading().has_value(), kHang);
        fp->smu1->togglebtn->click();
        QVERIFY(!fp->smu1->outvolt->reading());
        QVERIFY(!fp->smu1->outcurrent->reading());
        // Later passes (and a reading of the pass under way at the click) bring nothing back.
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 set enabled False")), kHang);
        e().sim->clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(e().log().count(QStringLiteral("vsense1 measure")) >= 3, kHang);
        QVERIFY(!fp->smu1->outvolt->reading());
        QVERIFY(!fp->smu1->outcurrent->reading());

        e().ui()->system->logbtn->click();
        const auto item = [this](int column) { return e().w()->table->item(0, column)->text(); };
        QCOMPARE(item(1), QStringLiteral("0"));
        QCOMPARE(item(2), QStringLiteral("0"));
        // Vsense 1 is still on: its reading as shown.
        const InputDisplay::Reading vs = *fp->vsense1->outvolt->reading();
        QString shown = util::numberText(vs.digits);
        if (vs.exponent != 0)
            shown += QStringLiteral("e") + QString::number(vs.exponent);
        QCOMPARE(item(5), shown);
    }

    void aLiveRowThatCannotBeWrittenStopsTheStream()
    {
        auto* sys = e().ui()->system;
        sys->saveline->setText(m_dir.filePath(QStringLiteral("missing/live.csv")));
        sys->savecheck->click();
        e().ui()->frontpanel->vsense1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sys->savecheck->isChecked(), kHang);
        QVERIFY(
            e().ui()->errorlog->text().startsWith(QStringLiteral("Error, unable to save data: ")));
        QVERIFY(!e().w()->measure->save);
        QVERIFY(!sys->saveline->isReadOnly());
        // No row is tried, or reported, again while the passes go on.
        e().w()->errorMessage();
        e().sim->clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(e().log().count(QStringLiteral("vsense1 measure")) >= 3, kHang);
        QVERIFY(e().ui()->errorlog->text().isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
    }

    void streamingWritesOneHeaderThenRows()
    {
        const QString path = m_dir.filePath(QStringLiteral("live.csv"));
        e().ui()->system->saveline->setText(path);
        e().ui()->system->savecheck->click(); // before the loop exists: the new loop takes it over
        e().ui()->frontpanel->vsense1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 4, kHang);
        const QStringList l = fileLines(path);
        QCOMPARE(l[0], e().w()->table->headers.join(','));
        QCOMPARE(l.count(l[0]), 1);
        QCOMPARE(l[1].split(',').size(), 7);
        QCOMPARE(l[1].split(',')[1], QStringLiteral("0")); // SMU 1 off
    }

    // A stream rotated by size: the file already past the bound takes the stream's first row
    // (a start never makes an empty file of its own), the next row begins a file named with its
    // start, with its header and its own metadata file; no row is lost or written twice.
    void aStreamGoesOnInAFileNamedWithItsStart()
    {
        util::setStreamRotateMegabytesOption(1);
        const QString path = m_dir.filePath(QStringLiteral("rotated.csv"));
        const QString header = e().w()->table->headers.join(',');
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(header.toUtf8() + '\n');
            const QByteArray filler = "00:00:00,0,0,0,0,0.5,0\n";
            for (qint64 n = 0; n < 1000000 / filler.size() + 1; ++n)
                f.write(filler);
        }
        const int before = fileLines(path).size();
        auto* sys = e().ui()->system;
        sys->saveline->setText(path);
        sys->savecheck->click();
        e().ui()->frontpanel->vsense1->togglebtn->click();
        const QRegularExpression named(QStringLiteral("^rotated-\\d{8}-\\d{6}\\.csv$"));
        QString rotated;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString& f : QDir(m_dir.path()).entryList({"rotated-*.csv"}))
                    if (named.match(f).hasMatch())
                        rotated = m_dir.filePath(f);
                return !rotated.isEmpty() && fileLines(rotated).size() >= 4;
            }(),
            kHang);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(rotated + ".json"), kHang);
        sys->savecheck->click();
        const QString stopped = e().ui()->errorlog->text();
        QCoreApplication::processEvents();

        const QStringList first = fileLines(path);
        const QStringList second = fileLines(rotated);
        QCOMPARE(first.size(), before + 1);
        QCOMPARE(second.value(0), header);
        QCOMPARE(second.count(header), 1);
        const int rows = 1 + second.size() - 1;
        QCOMPARE(stopped, QStringLiteral("Stream stopped: %1 rows in %2 and 1 later file, the "
                                         "last %3")
                              .arg(rows)
                              .arg(path, rotated));
        // The rows follow each other across the boundary: the passes' times never go back.
        const QStringList all = QStringList{first.last()} + second.mid(1);
        for (int k = 1; k < all.size(); ++k)
            QVERIFY2(QTime::fromString(all.at(k - 1).section(',', 0, 0)) <=
                         QTime::fromString(all.at(k).section(',', 0, 0)),
                     qPrintable(all.at(k - 1) + " before " + all.at(k)));
        QFile meta(rotated + ".json");
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QJsonObject m = QJsonDocument::fromJson(meta.readAll()).object();
        QCOMPARE(m.value("data_file").toString(), QFileInfo(rotated).fileName());
        QCOMPARE(m.value("contents").toString(), QStringLiteral("live data stream"));
    }

    // The ISO form: every row's time is its pass's, with milliseconds and a zone; the stream
    // says where it goes and, when stopped, how many rows it wrote.
    void isoStampsInTheStreamAndTheTable()
    {
        util::setTimeStampOption(util::TimeStamps::Iso8601);
        const QString path = m_dir.filePath(QStringLiteral("iso.csv"));
        auto* sys = e().ui()->system;
        sys->saveline->setText(path);
        sys->savecheck->click();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Streaming to ") + path);
        e().ui()->frontpanel->vsense1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 4, kHang);
        sys->savecheck->click();
        const QString stopped = e().ui()->errorlog->text();
        // Rows of passes still on their way when it stopped are not written: two more passes
        // and their signals later, the file still holds the rows counted.
        e().sim->clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(e().log().count(QStringLiteral("vsense1 measure")) >= 2, kHang);
        QCoreApplication::processEvents();
        const QStringList l = fileLines(path);
        QCOMPARE(stopped,
                 QStringLiteral("Stream stopped: %1 rows in %2").arg(l.size() - 1).arg(path));
        for (const QString& row : l.mid(1)) {
            const QString time = row.split(',').first();
            const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
            QVERIFY2(parsed.isValid(), qPrintable(time));
            QVERIFY2(parsed.timeSpec() != Qt::LocalTime, qPrintable(time)); // it names its zone
            QVERIFY(time.contains(QLatin1Char('.')));
        }

        e().ui()->system->logbtn->click();
        const QString logged = e().w()->table->item(0, 0)->text();
        const QDateTime parsed = QDateTime::fromString(logged, Qt::ISODateWithMs);
        QVERIFY2(parsed.isValid() && parsed.timeSpec() != Qt::LocalTime, qPrintable(logged));
    }

    void savingTheLivePlot()
    {
        // In front, as a user saving the plot has it: a hidden plot keeps only the newest buffers.
        e().ui()->windowTabs->setCurrentWidget(e().ui()->liveplot);
        e().ui()->frontpanel->smu1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!e().ui()->liveplot->smu1volt->data()->isEmpty(), kHang);
        const QString path = m_dir.filePath(QStringLiteral("plot.txt"));
        e().prompts()->files << Prompts::FileChoice{path,
                                                    QStringLiteral("Text (Tab delimited) (*.txt)")};
        e().ui()->liveplot->savebtn->click();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Data saved"));
        const QStringList l = fileLines(path);
        QVERIFY(l.size() >= 2);
        QCOMPARE(l[0], e().w()->table->headers.mid(1).join('\t'));
        QCOMPARE(l[1].split('\t').size(), 6);
    }

    // The statistics beside the Data Plots never mix two settings: a new set voltage (here from
    // the legend, as a user on that tab sets it) starts them again, and the next readings are
    // all of the new voltage. The simulator reads without noise: one voltage, no spread.
    void aNewSetVoltageStartsTheStatisticsAgain()
    {
        MainUI* ui = e().ui();
        ui->windowTabs->setCurrentWidget(ui->liveplot);
        SMULegend* legend = ui->liveplot->smu1;
        ui->frontpanel->smu1->voltspin->setValue(0.5);
        ui->frontpanel->smu1->togglebtn->click();
        const QString pm = QStringLiteral(" \u00B1 ");
        QTRY_COMPARE_WITH_TIMEOUT(legend->voltstats->text(), "500.000 mV" + pm + "0 V", kHang);

        legend->voltspin->setValue(1.25);
        QCOMPARE(ui->frontpanel->smu1->voltspin->value(), 1.25);
        // Nothing measured at 1.25 V yet, and nothing of 0.5 V counts any more.
        QVERIFY2(legend->voltstats->text().isEmpty(), qPrintable(legend->voltstats->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!legend->voltstats->text().isEmpty(), kHang);
        QCOMPARE(legend->voltstats->text(), "1.25000 V" + pm + "0 V");
        QVERIFY2(legend->toolTip().contains("minimum 1.25000 V, maximum 1.25000 V"),
                 qPrintable(legend->toolTip()));
        QVERIFY(e().logged(QStringLiteral("smu1 set voltage 1.25")));
    }

    void saveAndExitClosesTheInstrument()
    {
        e().ui()->frontpanel->smu1->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
        e().ui()->system->logbtn->click();
        e().prompts()->answers << QMessageBox::Save;
        e().prompts()->files << Prompts::FileChoice{
            m_dir.filePath(QStringLiteral("exit.csv")),
            QStringLiteral("CSV (Comma delimited) (*.csv)")};
        e().w()->close();
        QCOMPARE(e().prompts()->asked, QStringList{"Save and Exit?"});
        // The window goes once the loop has switched everything off.
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->isVisible(), kHang);
        QVERIFY(e().logged(QStringLiteral("smu1 set enabled False")));
        QVERIFY(e().logged(QStringLiteral("set shutter False")));
    }
};

QTEST_MAIN(TestMainWindowData)
#include "tst_mainwindow_data.moc"
