// The metadata file beside every data file the program writes, checked against the simulated
// instrument the window talks to; the switch that turns it off; a metadata file that cannot be
// written; and the options dialog that keeps both file options.
#include "E2E.h"
#include "FileLines.h"

#include "gui/DataLogger.h"
#include "gui/OptionsDialog.h"
#include "util/FileOptions.h"
#include "util/Version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>

namespace
{

// The four ways the window writes a data file; each one is a data row in writers() and a branch in
// write().
enum class Writer { Table, Plot, Stream, IV };

// An instrument unlike the simulator's defaults, so nothing passes by coincidence; firmware
// before 2.4.0 names the first range "150 mA".
velmorsim::Identity distinctIdentity()
{
    velmorsim::Identity id;
    // Hardware and firmware versions separated by a comma; the checks below read them back as
    // "1.7" and "2.3.9", and the firmware being older than 2.4.0 gives the "150 mA" range name.
    id.version = QStringLiteral("1.7,2.3.9");
    // Comes back in the metadata as board label "Q4321" and as serial_number.board_number.
    id.boardNumber = 4321;
    id.week = 20;
    id.model = 5;
    id.product = 9;
    id.mac = QStringLiteral("02:56:4C:4D:10:E1");
    return id;
}

// Reads the metadata file, which is the data path with ".json" appended. A file that is missing,
// cannot be opened or does not parse yields an empty object, so callers test isEmpty() rather than
// handle errors. JSON whose top level is not an object also ends up empty, because doc.object()
// returns {} in that case.
QJsonObject sidecar(const QString& dataPath)
{
    QFile f(dataPath + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

QJsonObject channel(const QJsonObject& meta, const QString& id)
{
    for (const QJsonValue& c : meta.value("channels").toArray())
        if (c.toObject().value("channel").toString() == id)
            return c.toObject();
    return {};
}

} // namespace

// QTest::addColumn needs registered metatypes, so both enums are declared here for use as data
// columns.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(util::TimeStamps)

class TestMainWindowMetadata : public E2ESuite
{
    Q_OBJECT

    QString pathFor(const QString& suffix = QStringLiteral(".csv"))
    {
        // Helpers placed above "private slots:" are plain members, so QtTest does not run them as
        // tests. The name joins the test function and the data tag, so each row writes its own
        // file in m_dir; callers add suffixes such as "-old.csv" to keep two files of one test
        // apart.
        return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                              QString::fromLatin1(QTest::currentDataTag()) + suffix);
    }

    void connect()
    {
        // Starts the simulator with distinctIdentity() over tcp; the status line must read
        // "Connected" before any test goes on.
        QCOMPARE(e().startAndConnect("tcp", distinctIdentity()), QString("Connected"));
    }

    void sweep()
    {
        auto* iv = e().ui()->iv_curve;
        // These become the start_V, end_V and step_V values the IV branch expects in the curve's
        // settings (0.0, 0.2, 0.1).
        iv->iv_settings->v_start_spin->setValue(0.0);
        iv->iv_settings->v_end_spin->setValue(0.2);
        iv->iv_settings->v_inc_spin->setValue(0.1);
        iv->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang); // the sweep has ended
        // Exactly one kept result, so later code can use iv_data_list.at(0) without a bounds
        // check.
        QCOMPARE(e().w()->iv_data_list.size(), 1);
    }

    // SMU 1 on with settings of the test's own choosing, as a user enters them; Vsense 1 stays off.
    void smu1On()
    {
        SMUDisplay* d = e().ui()->frontpanel->smu1;
        // setCurrentIndex does not emit activated(), which Qt sends only on user interaction, so
        // the signal is emitted by hand to reach the window's handler. Combo index 0 is reported
        // in the metadata as range_index 1, named "150 mA" for this firmware.
        d->rangebox->setCurrentIndex(0);
        emit d->rangebox->activated(0);
        d->voltspin->setValue(0.5);
        d->voltlimitspin->setValue(8.0);
        // Reported in the metadata as current_limit_A 0.05, i.e. 50 mA / 1000.
        d->currentlimitspin->setValue(50.0); // mA on the first range
        d->osrbox->setCurrentIndex(2);       // "512"
        emit d->osrbox->activated(2);
        // Waits until the output current shows a reading, so the channel is really on before any
        // file is written.
        d->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(d->outcurrent->reading().has_value(), kHang);
    }

    // One data file of the kind, to `path`; the caller has connected (and swept for IV).
    void write(Writer writer, const QString& path)
    {
        // The answer queued for the next save dialog; the comma-delimited filter matches the ','
        // that the header is later split on.
        const Prompts::FileChoice choice{path, QStringLiteral("CSV (Comma delimited) (*.csv)")};
        MainUI* ui = e().ui();
        switch (writer) {
        case Writer::Table:
            // Logs one row first, so the table has something to save.
            ui->system->logbtn->click();
            e().prompts()->files << choice;
            ui->datalog->save->click();
            break;
        case Writer::Plot:
            // The plot is shown and must hold points before saving, otherwise the file would have
            // a header only.
            ui->windowTabs->setCurrentWidget(ui->liveplot);
            QTRY_VERIFY_WITH_TIMEOUT(!ui->liveplot->smu1volt->data()->isEmpty(), kHang);
            e().prompts()->files << choice;
            ui->liveplot->savebtn->click();
            break;
        case Writer::Stream:
            // The stream asks no dialog: the path comes from the line edit, and ticking the box
            // starts it. The wait asks for a header plus at least one row.
            ui->system->saveline->setText(path);
            ui->system->savecheck->click();
            QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 2, kHang);
            break;
        case Writer::IV:
            e().prompts()->files << choice;
            ui->iv_curve->iv_save->save_btn->click();
            break;
        }
    }

    // For IV, the sweep runs before smu1On, so the front panel ends up set differently from the
    // sweep. The IV branch of the first test relies on that difference to show that the metadata
    // describes the sweep.
    void prepare(Writer writer)
    {
        connect();
        if (writer == Writer::IV) {
            sweep();
            // Gives the kept curve a known name, which the metadata must carry as the curve's
            // "name".
            e().w()->renameIVResult(0, QStringLiteral("diode A")); // as the legend renames it
        }
        smu1On();
    }

    // The row names double as the expected "contents" value in the metadata and as part of each
    // file name.
    static void writers()
    {
        QTest::addColumn<Writer>("writer");
        QTest::newRow("logged data") << Writer::Table;
        QTest::newRow("live plot") << Writer::Plot;
        QTest::newRow("live data stream") << Writer::Stream;
        QTest::newRow("IV curves") << Writer::IV;
    }

private slots:
    void everyDataFileIsDescribedBesideIt_data() { writers(); }
    void everyDataFileIsDescribedBesideIt()
    {
        QFETCH(Writer, writer);
        prepare(writer);
        const QString path = pathFor();
        // One second earlier than now, as slack, so the written time parsed back still falls
        // inside [before, now].
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        write(writer, path);
        // A stream reports no "Data saved"; its metadata is waited for below instead.
        if (writer != Writer::Stream)
            QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Data saved"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path + ".json"), kHang);
        const QJsonObject meta = sidecar(path);
        QVERIFY2(!meta.isEmpty(), "the metadata file is no JSON object");

        QCOMPARE(meta.value("program").toObject().value("name").toString(),
                 QStringLiteral("Velmor Front Panel"));
        QCOMPARE(meta.value("program").toObject().value("version").toString(),
                 QString::fromLatin1(velmor::kVersion));
        QCOMPARE(meta.value("data_file").toString(), QFileInfo(path).fileName());
        QCOMPARE(meta.value("contents").toString(), QString::fromLatin1(QTest::currentDataTag()));
        // ISO 8601 with its zone: it reads back as the same moment wherever it is read.
        const QString written = meta.value("written").toString();
        // Requires a time with milliseconds and a zone at the end, either Z or ±hh:mm.
        QVERIFY2(written.contains(
                     QRegularExpression("T\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d(Z|[+-]\\d\\d:\\d\\d)$")),
                 qPrintable(written));
        const QDateTime when = QDateTime::fromString(written, Qt::ISODateWithMs);
        // The parsed moment must lie between the start of the test row and now.
        QVERIFY(when >= before && when <= QDateTime::currentDateTime());

        const QJsonObject in = meta.value("instrument").toObject();
        QCOMPARE(in.value("address").toString(), e().address);
        // Each expected value here comes from distinctIdentity(), so a simulator default cannot
        // match by accident.
        QCOMPARE(in.value("link").toString(), QStringLiteral("tcp"));
        QCOMPARE(in.value("board_label").toString(), QStringLiteral("Q4321"));
        QCOMPARE(in.value("board_type").toString(), QStringLiteral("full"));
        QCOMPARE(in.value("hardware_version").toString(), QStringLiteral("1.7"));
        QCOMPARE(in.value("firmware_version").toString(), QStringLiteral("2.3.9"));
        QCOMPARE(in.value("mac").toString(), QStringLiteral("02:56:4C:4D:10:E1"));
        // True because the file is written while this instrument is connected.
        QCOMPARE(in.value("connected").toBool(), true);
        const QJsonObject word = in.value("serial_number").toObject();
        QCOMPARE(word.value("board_number").toInt(), 4321);
        QCOMPARE(word.value("week").toInt(), 20);
        QCOMPARE(word.value("model").toInt(), 5);
        QCOMPARE(word.value("product").toInt(), 9);

        const QJsonObject smu1 = channel(meta, "smu1");
        const QJsonObject smu2 = channel(meta, "smu2");
        const QJsonObject vsense1 = channel(meta, "vsense1");
        // Exactly four channel entries; only smu1, smu2 and vsense1 are checked by name.
        QCOMPARE(meta.value("channels").toArray().size(), 4);
        // Vsense 1 carries no set-voltage key at all, not even a null one.
        QVERIFY(!vsense1.contains("set_voltage_V"));
        if (writer == Writer::IV) {
            // The channels as the sweep drove them, not the front panel set up afterwards
            // (0.5 V, 512 samples, 50 mA): SMU 1 stepped on range 1 with the IV tab's 4096
            // samples and the limit it read back; SMU 2 held 0 V; the Vsense channels took no
            // part.
            const IVResult& kept = e().w()->iv_data_list.at(0);
            // The limit read back must exist and differ from the front panel's 0.05 A. Otherwise
            // the comparison with current_limit_A could pass on the panel's value.
            QVERIFY(kept.limiti_in_force.has_value());
            QVERIFY(*kept.limiti_in_force != 0.05);
            QCOMPARE(smu1.value("on").toBool(), true);
            // QJsonValue::isNull() is true only for an explicit JSON null; a missing key is
            // undefined. So these checks require the key to be present with a null value.
            QVERIFY(smu1.value("set_voltage_V").isNull());
            QCOMPARE(smu1.value("range").toString(), QStringLiteral("150 mA"));
            QCOMPARE(smu1.value("range_index").toInt(), 1);
            QCOMPARE(smu1.value("samples_per_point").toInt(), 4096);
            QVERIFY(smu1.value("voltage_limit_V").isNull());
            QCOMPARE(smu1.value("current_limit_A").toDouble(), *kept.limiti_in_force);
            QCOMPARE(smu2.value("on").toBool(), true);
            // Default of -1, so a missing or non-numeric value fails instead of reading as 0.
            QCOMPARE(smu2.value("set_voltage_V").toDouble(-1), 0.0);
            QVERIFY(smu2.value("samples_per_point").isNull());
            QVERIFY(vsense1.value("on").isNull());
            QVERIFY(vsense1.value("samples_per_point").isNull());
        } else {
            // Settings exactly as smu1On() entered them: 0.5 V, 8 V, 50 mA as 0.05 A, and the
            // third sample choice as 512.
            QCOMPARE(smu1.value("on").toBool(), true);
            QCOMPARE(smu1.value("set_voltage_V").toDouble(), 0.5);
            QCOMPARE(smu1.value("range").toString(), QStringLiteral("150 mA"));
            QCOMPARE(smu1.value("range_index").toInt(), 1);
            QCOMPARE(smu1.value("samples_per_point").toInt(), 512);
            QCOMPARE(smu1.value("voltage_limit_V").toDouble(), 8.0);
            QCOMPARE(smu1.value("current_limit_A").toDouble(), 0.05);
            // Default of true, so a missing "on" fails instead of reading as off.
            QCOMPARE(vsense1.value("on").toBool(true), false);
            // Vsense 1 is off, yet it still reports its samples setting.
            QCOMPARE(vsense1.value("samples_per_point").toInt(), 4096);
        }

        // The columns are the file's header, in order, with their units.
        const QChar delimiter = QLatin1Char(',');
        // value(0) gives an empty string for an empty file, which would split into one empty title
        // and fail the size check.
        const QStringList header = fileLines(path).value(0).split(delimiter);
        const QJsonArray columns = meta.value("columns").toArray();
        // One metadata column per header cell, in the same order, with "index" equal to the
        // position.
        QCOMPARE(columns.size(), header.size());
        for (int i = 0; i < header.size(); ++i) {
            const QJsonObject c = columns.at(i).toObject();
            QCOMPARE(c.value("index").toInt(), i);
            QCOMPARE(c.value("title").toString(), header.at(i));
            const QString unit = c.value("unit").toString();
            // The Time column must have an explicit null unit and skips the name check. Every
            // other title must rebuild as "name (unit)"; for example, "SMU 1 V (V)" splits into
            // name "SMU 1 V" and unit "V".
            if (header.at(i) == QLatin1String("Time"))
                QVERIFY(c.value("unit").isNull());
            else
                QCOMPARE(c.value("name").toString() + " (" + unit + ")", header.at(i));
        }

        // Only the table and the stream have a time column.
        const bool timed = writer == Writer::Table || writer == Writer::Stream;
        // Plot and IV files must carry time_stamps as an explicit null, not leave it out. The
        // plot-time option is off by default here.
        QCOMPARE(meta.value("time_stamps").isNull(), !timed);

        // "stream" appears only for the stream and "curves" only for IV.
        QCOMPARE(meta.contains("stream"), writer == Writer::Stream);
        if (writer == Writer::Stream) {
            const QDateTime started = QDateTime::fromString(
                meta.value("stream").toObject().value("started").toString(), Qt::ISODateWithMs);
            // The start time parses and is no earlier than the row's start, less the slack.
            QVERIFY(started >= before);
            QVERIFY(meta.value("stream").toObject().value("interval_s").isNull()); // every pass
        }
        QCOMPARE(meta.contains("curves"), writer == Writer::IV);
        if (writer == Writer::IV) {
            const QJsonArray curves = meta.value("curves").toArray();
            QCOMPARE(curves.size(), 1);
            const QJsonObject curve = curves.at(0).toObject();
            const IVResult& kept = e().w()->iv_data_list.at(0);
            QCOMPARE(curve.value("name").toString(), QStringLiteral("diode A"));
            // An IV file here holds one curve: voltage in column 0, current in column 1.
            QCOMPARE(curve.value("voltage_column").toInt(), 0);
            QCOMPARE(curve.value("current_column").toInt(), 1);
            // Point count equals the kept result's voltage samples.
            QCOMPARE(curve.value("points").toInt(), kept.voltage.size());
            // The sweep's settings where the engine hands them over with the result.
            QCOMPARE(curve.value("settings").isNull(), !kept.settings.has_value());
            if (kept.settings) {
                const QJsonObject s = curve.value("settings").toObject();
                QCOMPARE(s.value("source").toString(), QStringLiteral("smu1"));
                QCOMPARE(s.value("start_V").toDouble(), 0.0);
                QCOMPARE(s.value("end_V").toDouble(), 0.2);
                QCOMPARE(s.value("step_V").toDouble(), 0.1);
                // Only the spacing used: the other spacings' boxes were not part of the sweep.
                QCOMPARE(s.value("spacing").toString(), QStringLiteral("step"));
                QVERIFY(!s.contains("points"));
                QVERIFY(!s.contains("points_per_decade"));
            }
        }
    }

    // A row takes its time form when it is logged (the table) or when the stream starts; the
    // option may have changed before the file is written. `logged`: the option for each row
    // logged (the stream: at its start); `atWrite`: the option set just after.
    void theTimeColumnsFormIsTheFilesOwn_data()
    {
        using TS = util::TimeStamps;
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QVector<TS>>("logged");
        QTest::addColumn<TS>("atWrite");
        QTest::addColumn<QString>("expected");
        // Each row gives the writer, the option for each logged row (or the stream's start), the
        // option set just before writing, and the expected time_stamps value.
        QTest::newRow("table, default")
            << Writer::Table << QVector<TS>{TS::Clock} << TS::Clock << "clock";
        QTest::newRow("table logged as clock, saved under ISO")
            << Writer::Table << QVector<TS>{TS::Clock, TS::Clock} << TS::Iso8601 << "clock";
        QTest::newRow("table logged as ISO, saved under clock")
            << Writer::Table << QVector<TS>{TS::Iso8601} << TS::Clock << "iso8601";
        // A clock row and an ISO row in one table report as "mixed".
        QTest::newRow("table of both")
            << Writer::Table << QVector<TS>{TS::Clock, TS::Iso8601} << TS::Iso8601 << "mixed";
        QTest::newRow("stream, default")
            << Writer::Stream << QVector<TS>{TS::Clock} << TS::Clock << "clock";
        QTest::newRow("stream started under ISO")
            << Writer::Stream << QVector<TS>{TS::Iso8601} << TS::Clock << "iso8601";
        // The stream keeps the form it started with, even after the option changes to ISO.
        QTest::newRow("stream started as clock")
            << Writer::Stream << QVector<TS>{TS::Clock} << TS::Iso8601 << "clock";
    }
    void theTimeColumnsFormIsTheFilesOwn()
    {
        QFETCH(Writer, writer);
        QFETCH(QVector<util::TimeStamps>, logged);
        QFETCH(util::TimeStamps, atWrite);
        QFETCH(QString, expected);
        connect();
        smu1On();
        const QString path = pathFor();
        MainUI* ui = e().ui();
        if (writer == Writer::Table) {
            // The option is set before each log click, so each row takes the form current at its
            // own logging.
            for (const util::TimeStamps option : logged) {
                util::setTimeStampOption(option);
                ui->system->logbtn->click();
            }
            util::setTimeStampOption(atWrite);
            e().prompts()->files << Prompts::FileChoice{
                path, QStringLiteral("CSV (Comma delimited) (*.csv)")};
            ui->datalog->save->click();
        } else {
            // A stream uses only the first entry, the option in force when it starts.
            util::setTimeStampOption(logged.constFirst());
            ui->system->saveline->setText(path);
            ui->system->savecheck->click();
            util::setTimeStampOption(atWrite); // before the first row reaches the file
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path + ".json"), kHang);
        const QJsonObject meta = sidecar(path);
        QCOMPARE(meta.value("time_stamps").toString(), expected);
        // Table clock times carry the date; stream clock times carry only the time of day.
        const QString format = writer == Writer::Table ? "yyyy/MM/dd HH:mm:ss" : "HH:mm:ss";
        // toString() gives "" for both a missing and a null value, so non-clock files may leave
        // time_format out or set it to null.
        QCOMPARE(meta.value("time_format").toString(), expected == "clock" ? format : QString());

        // What the rows hold.
        const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]+([+-]\\d\\d:\\d\\d|Z)$");
        const QStringList rows = fileLines(path).mid(1);
        QVERIFY(!rows.isEmpty());
        // Checks only as many rows as there are logged options, so a stream has only its first row
        // checked.
        for (int r = 0; r < rows.size() && r < logged.size(); ++r) {
            const QString time = rows.at(r).section(QLatin1Char(','), 0, 0);
            const bool isIso = iso.match(time).hasMatch();
            // Each row's form must match the option it was logged under, and a clock time must
            // also parse with the expected format.
            QVERIFY2(isIso == (logged.at(r) == util::TimeStamps::Iso8601) &&
                         (isIso || QDateTime::fromString(time, format).isValid()),
                     qPrintable(time));
        }
    }

    void noMetadataFileWhenTurnedOff_data() { writers(); }
    void noMetadataFileWhenTurnedOff()
    {
        QFETCH(Writer, writer);
        // Turned off before anything is prepared, so no part of the run writes metadata.
        util::setMetadataOption(false);
        prepare(writer);
        const QString path = pathFor();
        write(writer, path);
        // Header plus three rows gives the stream several passes in which a metadata file could
        // have appeared.
        if (writer == Writer::Stream) // a few more rows: none of them brings the file
            QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() >= 4, kHang);
        else
            QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Data saved"));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + ".json"));
    }

    void aMetadataFileThatCannotBeWrittenLeavesTheDataAndSaysSo_data() { writers(); }
    void aMetadataFileThatCannotBeWrittenLeavesTheDataAndSaysSo()
    {
        QFETCH(Writer, writer);
        prepare(writer);
        const QString path = pathFor();
        // A directory at the metadata path makes writing that file fail while the data file itself
        // can still be written.
        QVERIFY(QDir().mkpath(path + ".json"));
        write(writer, path);
        // For example: "Data saved to " plus the native-separator path, then "; metadata file not
        // written: ", then a reason that must follow.
        const QString said = QStringLiteral("%1 %2; metadata file not written: ")
                                 .arg(writer == Writer::Stream ? "Streaming to" : "Data saved to",
                                      QDir::toNativeSeparators(path));
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->errorlog->text().startsWith(said), kHang);
        QVERIFY2(e().ui()->errorlog->text().size() > said.size(), "the reason is missing");
        QVERIFY(fileLines(path).size() >= 2);
        // The blocking directory is left as it was.
        QVERIFY(QFileInfo(path + ".json").isDir());
        if (writer == Writer::Stream) {
            // The stream goes on.
            const int rows = fileLines(path).size();
            // Rows keep coming after the failure, and the stream's box stays ticked.
            QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() > rows, kHang);
            QVERIFY(e().ui()->system->savecheck->isChecked());
        }
        // The window title's leading '*' marks unsaved logged data; a save whose metadata failed
        // still clears it.
        if (writer == Writer::Table) // saved: the unsaved mark is gone
            QVERIFY(!e().w()->windowTitle().startsWith(QLatin1Char('*')));
    }

    void aStreamIsDescribedAgainAtEachStart()
    {
        connect();
        smu1On();
        const QString path = pathFor();
        write(Writer::Stream, path);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path + ".json"), kHang);
        // Kept so the rewrite at the second start can be detected by a changed value.
        const QString first = sidecar(path).value("stream").toObject().value("started").toString();
        e().ui()->system->savecheck->click(); // off
        e().ui()->frontpanel->smu1->voltspin->setValue(0.25);
        // Row count before restarting; growth past it shows the second start has written.
        const int rows = fileLines(path).size();
        e().ui()->system->savecheck->click(); // on again, onto the same file
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(path).size() > rows, kHang);
        QTRY_VERIFY_WITH_TIMEOUT(
            sidecar(path).value("stream").toObject().value("started").toString() != first, kHang);
        // The rewritten metadata describes the new set voltage, not the first start's 0.5 V.
        QCOMPARE(channel(sidecar(path), "smu1").value("set_voltage_V").toDouble(), 0.25);
    }

    // Each start onto the same file is described, from its own first row on, and is stamped
    // with that row's time (the time column shows the same moment).
    void aRestartedStreamListsEveryStartFromItsFirstRow()
    {
        // ISO rows parse with Qt::ISODateWithMs, so each row's time can be compared exactly with
        // the starts' "started" values.
        util::setTimeStampOption(util::TimeStamps::Iso8601);
        connect();
        smu1On();
        const QString path = pathFor();
        write(Writer::Stream, path);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path + ".json"), kHang);
        e().ui()->system->savecheck->click(); // off
        e().ui()->frontpanel->smu1->voltspin->setValue(0.25);
        // Line count minus the header is the number of the first start's data rows. It is also the
        // 0-based data index where the second start begins: 3 lines means 2 rows, so the second
        // start begins at data row 2.
        const int before = fileLines(path).size() - 1; // data rows of the first start
        e().ui()->system->savecheck->click();          // on again, onto the same file
        QTRY_VERIFY_WITH_TIMEOUT(
            sidecar(path).value("stream").toObject().value("starts").toArray().size() == 2, kHang);

        const QJsonObject meta = sidecar(path);
        const QStringList rows = fileLines(path);
        const auto timeOfRow = [&rows](int dataRow) {
            return QDateTime::fromString(rows.value(1 + dataRow).section(QLatin1Char(','), 0, 0),
                                         Qt::ISODateWithMs);
        };
        const auto when = [](const QJsonValue& v) {
            return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        };
        const QJsonArray starts = meta.value("stream").toObject().value("starts").toArray();
        const QJsonObject first = starts.at(0).toObject();
        const QJsonObject second = starts.at(1).toObject();
        QCOMPARE(first.value("first_row").toInt(), 0);
        QCOMPARE(second.value("first_row").toInt(), before);
        // Guards the comparisons below, since two invalid datetimes would compare equal.
        QVERIFY(timeOfRow(0).isValid());
        QCOMPARE(when(first.value("started")), timeOfRow(0));
        QCOMPARE(when(second.value("started")), timeOfRow(before));
        // The file's own "started" is the latest start, as it always was.
        QCOMPARE(when(meta.value("stream").toObject().value("started")), timeOfRow(before));
        // Each start keeps the settings it was made with.
        QCOMPARE(channel(first, "smu1").value("set_voltage_V").toDouble(), 0.5);
        QCOMPARE(channel(second, "smu1").value("set_voltage_V").toDouble(), 0.25);
        QCOMPARE(channel(meta, "smu1").value("set_voltage_V").toDouble(), 0.25);
        // Each start also carries its own time_stamps and instrument.
        QCOMPARE(first.value("time_stamps").toString(), QStringLiteral("iso8601"));
        QCOMPARE(first.value("instrument").toObject().value("board_label").toString(),
                 QStringLiteral("Q4321"));
    }

    // Curves kept across a reconnection to another instrument name the one they were measured
    // on, not the one connected when the file is saved.
    void anIVExportNamesTheInstrumentOfEachCurve()
    {
        connect();
        sweep();
        // Disconnects, then waits until the connection object is gone before the simulator's
        // identity is changed.
        e().ui()->connbar->disbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        velmorsim::Identity other = distinctIdentity();
        // Firmware 2.4.2 is not older than 2.4.0, so its first range is named "200 mA", as checked
        // at the end.
        other.version = QStringLiteral("1.8,2.4.2");
        other.boardNumber = 555;
        other.mac = QStringLiteral("02:56:4C:4D:02:2B");
        e().sim->setIdentity(other);
        e().connect();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Connected"));

        // The first file holds only the curve measured on the old instrument.
        const QString onlyOld = pathFor(QStringLiteral("-old.csv"));
        write(Writer::IV, onlyOld);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(onlyOld + ".json"), kHang);
        QJsonObject meta = sidecar(onlyOld);
        const QJsonObject in = meta.value("instrument").toObject();
        QCOMPARE(in.value("board_label").toString(), QStringLiteral("Q4321"));
        QCOMPARE(in.value("firmware_version").toString(), QStringLiteral("2.3.9"));
        QCOMPARE(in.value("mac").toString(), QStringLiteral("02:56:4C:4D:10:E1"));
        // False because a different instrument is connected at save time.
        QCOMPARE(in.value("connected").toBool(), false);
        QJsonObject curve0 = meta.value("curves").toArray().at(0).toObject();
        QCOMPARE(curve0.value("instrument").toObject().value("board_label").toString(),
                 QStringLiteral("Q4321"));
        // Its range from its own firmware's table (before 2.4.0), not the connected one's.
        QCOMPARE(curve0.value("settings").toObject().value("range").toString(),
                 QStringLiteral("150 mA"));

        // A second curve on the instrument connected now: each names its own, the file none.
        e().ui()->iv_curve->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);
        QCOMPARE(e().w()->iv_data_list.size(), 2);
        const QString both = pathFor(QStringLiteral("-both.csv"));
        write(Writer::IV, both);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(both + ".json"), kHang);
        meta = sidecar(both);
        // With curves from two instruments, the file-level instrument is an explicit null and each
        // curve names its own.
        QVERIFY(meta.value("instrument").isNull());
        const QJsonArray curves = meta.value("curves").toArray();
        const QJsonObject old = curves.at(0).toObject().value("instrument").toObject();
        const QJsonObject now = curves.at(1).toObject().value("instrument").toObject();
        QCOMPARE(old.value("board_label").toString(), QStringLiteral("Q4321"));
        QCOMPARE(old.value("connected").toBool(), false);
        QCOMPARE(now.value("board_label").toString(), QStringLiteral("Q555"));
        QCOMPARE(now.value("firmware_version").toString(), QStringLiteral("2.4.2"));
        QCOMPARE(now.value("mac").toString(), other.mac);
        QCOMPARE(now.value("connected").toBool(), true);
        QCOMPARE(curves.at(1).toObject().value("settings").toObject().value("range").toString(),
                 QStringLiteral("200 mA"));
    }

    // "Add sample time to saved live plots": off, the file is the six readings' columns it
    // always was; on, a first column of seconds since the first row's pass, and the metadata
    // lists it and says when 0 s was.
    void aSavedLivePlotHasItsTimeColumnWhenAsked_data()
    {
        QTest::addColumn<bool>("timed");
        QTest::newRow("option off (default)") << false;
        QTest::newRow("option on") << true;
    }
    void aSavedLivePlotHasItsTimeColumnWhenAsked()
    {
        QFETCH(bool, timed);
        // Only turned on; the "off" row relies on the default.
        if (timed)
            util::setPlotTimeOption(true);
        connect();
        // Taken before SMU 1 is switched on, so the first pass of the plot comes after it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        smu1On();
        MainUI* ui = e().ui();
        ui->windowTabs->setCurrentWidget(ui->liveplot);
        // At least three points, so the file has at least three data rows, which the check for
        // four lines relies on.
        QTRY_VERIFY_WITH_TIMEOUT(ui->liveplot->smu1volt->data()->size() >= 3, kHang);
        const QString path = pathFor();
        write(Writer::Plot, path);
        QCOMPARE(ui->errorlog->text(), QStringLiteral("Data saved"));
        const QDateTime after = QDateTime::currentDateTime();

        const QStringList lines = fileLines(path);
        // The table's headers without its first one are the readings' titles the plot file uses.
        QStringList titles = e().w()->table->headers.mid(1);
        if (timed)
            titles.prepend(QStringLiteral("Time (s)"));
        QCOMPARE(lines.value(0), titles.join(QLatin1Char(',')));
        QVERIFY(lines.size() >= 4);
        double previous = -1.0;
        for (const QString& line : lines.mid(1)) {
            const QStringList cells = line.split(QLatin1Char(','));
            QCOMPARE(cells.size(), titles.size());
            if (!timed)
                continue;
            // Seconds to the millisecond, from 0, rising with the passes.
            QVERIFY2(QRegularExpression("^\\d+\\.\\d{3}$").match(cells.at(0)).hasMatch(),
                     qPrintable(cells.at(0)));
            const double t = cells.at(0).toDouble();
            // The first row must be exactly 0, and each later time no less than the one before.
            QVERIFY(previous < 0 ? t == 0.0 : t >= previous);
            previous = t;
        }
        if (timed) // the whole run fits between the switch-on and the save
            QVERIFY(previous <= before.msecsTo(after) / 1000.0);

        const QJsonObject meta = sidecar(path);
        const QJsonArray columns = meta.value("columns").toArray();
        QCOMPARE(columns.size(), titles.size());
        QCOMPARE(columns.at(0).toObject().value("title").toString(), titles.at(0));
        if (!timed) {
            QVERIFY(meta.value("time_stamps").isNull());
            // With the option off, time_origin is absent rather than null.
            QVERIFY(!meta.contains("time_origin"));
            return;
        }
        QCOMPARE(columns.at(0).toObject().value("name").toString(), QStringLiteral("Time"));
        QCOMPARE(columns.at(0).toObject().value("unit").toString(), QStringLiteral("s"));
        QCOMPARE(columns.at(1).toObject().value("title").toString(), QStringLiteral("SMU 1 V (V)"));
        QCOMPARE(meta.value("time_stamps").toString(), QStringLiteral("elapsed"));
        const QDateTime origin =
            QDateTime::fromString(meta.value("time_origin").toString(), Qt::ISODateWithMs);
        // Time zero must fall between the start of the row and the save.
        QVERIFY2(origin.isValid() && origin >= before && origin <= after,
                 qPrintable(meta.value("time_origin").toString()));
    }

    void optionsDialogKeepsTheFileOptions()
    {
        // The window is made without connecting, to show the button works with no instrument.
        e().makeWindow();
        QToolButton* button = e().ui()->connbar->optionsbtn;
        QVERIFY(button->isEnabled()); // also with no instrument
        QCOMPARE(button->text(), QStringLiteral("Options\u2026"));

        // Clicks the button and returns the dialog only if it is found and visible, so a dialog
        // that failed to show reads as null.
        const auto open = [&]() -> OptionsDialog* {
            button->click();
            auto* d = e().w()->findChild<OptionsDialog*>();
            return d && d->isVisible() ? d : nullptr;
        };
        OptionsDialog* d = open();
        QVERIFY(d);
        QCOMPARE(d->timestamps->currentIndex(), 0); // the defaults
        QVERIFY(d->metadata->isChecked());
        QVERIFY(!d->plottime->isChecked());
        QCOMPARE(d->plottime->text(), QStringLiteral("Add sample time to saved live plots"));
        // No rotation unless asked for.
        QCOMPARE(d->rotateHours->text(), QStringLiteral("never"));
        QCOMPARE(d->rotateMegabytes->text(), QStringLiteral("never"));
        d->timestamps->setCurrentIndex(1);
        d->metadata->setChecked(false);
        d->plottime->setChecked(true);
        d->rotateHours->setValue(24);
        d->rotateMegabytes->setValue(500);
        // OK stores all five settings at once.
        d->buttons->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(util::timeStampOption(), util::TimeStamps::Iso8601);
        QCOMPARE(util::metadataOption(), false);
        QCOMPARE(util::plotTimeOption(), true);
        QCOMPARE(util::streamRotateHoursOption(), 24);
        QCOMPARE(util::streamRotateMegabytesOption(), 500);
        // The dialog must be destroyed after closing, so the next open() finds a new one and not
        // this one.
        QTRY_VERIFY(!e().w()->findChild<OptionsDialog*>()); // closed and gone

        d = open();
        QVERIFY(d);
        // The reopened dialog shows the stored values, not its defaults.
        QCOMPARE(d->timestamps->currentIndex(), 1); // shows what is stored
        QVERIFY(!d->metadata->isChecked());
        QVERIFY(d->plottime->isChecked());
        QCOMPARE(d->rotateHours->value(), 24);
        QCOMPARE(d->rotateMegabytes->value(), 500);
        d->timestamps->setCurrentIndex(0);
        d->metadata->setChecked(true);
        d->plottime->setChecked(false);
        d->rotateHours->setValue(0);
        // Cancel discards every change made above, including rotateHours set to 0.
        d->buttons->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(util::streamRotateHoursOption(), 24);
        QCOMPARE(util::timeStampOption(), util::TimeStamps::Iso8601);
        QCOMPARE(util::metadataOption(), false);
        QCOMPARE(util::plotTimeOption(), true);
    }
};

// Generates main(), which runs each private slot as a test, once per data row where there is a
// _data function.
QTEST_MAIN(TestMainWindowMetadata)
#include "tst_mainwindow_metadata.moc"
