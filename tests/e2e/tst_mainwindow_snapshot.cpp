// Connecting reads the instrument's state into the views and moves no output: the simulated
// instrument is set up first (outputs on, values the boxes cannot hold exactly), then the window
// connects, and only reads may reach the instrument until the user edits a box.
#include "E2E.h"

#include "quorvian/Device.h"
#include "submodules/Q410sys.h"

namespace
{

// What a channel's boxes show after connecting; only `osr` counts for a Vsense.
struct Shown {
    double voltage = 0.0; // "Set Voltage (V)"
    double vlimit = 10.5; // "Voltage Limit (V)"
    double ilimit = 0.0;  // "Current Limit", in the range's unit
    int range = 1;
    int osr = 6;
};

// The instrument's settings as one text, so a changed one shows in the comparison.
QString describe(const velmorsim::Settings& s)
{
    QStringList parts{
        QStringLiteral("fan %1 dark %2 shutter %3").arg(s.fan).arg(s.darkmode).arg(s.shutter)};
    for (const velmorsim::SmuState& m : s.smu)
        parts << QStringLiteral("smu on %1 v %2 range %3 auto %4 osr %5 limitv %6 limiti %7")
                     .arg(m.enabled)
                     .arg(m.voltage, 0, 'g', 17)
                     .arg(m.range)
                     .arg(m.autorange)
                     .arg(m.osr)
                     .arg(m.limitv, 0, 'g', 17)
                     .arg(m.limiti, 0, 'g', 17);
    for (const velmorsim::VsenseState& v : s.vsense)
        parts << QStringLiteral("vsense on %1 osr %2").arg(v.enabled).arg(v.osr);
    return parts.join(QStringLiteral("; "));
}

} // namespace

Q_DECLARE_METATYPE(Shown)

class TestMainWindowSnapshot : public E2ESuite
{
    Q_OBJECT

    // Each command on a link of its own, as another program would leave the instrument; one at
    // a time, so the serial line never runs two together.
    void setUpInstrument(const QStringList& commands)
    {
        const int port = e().serial() ? 0 : 8888;
        int sent = 0;
        for (const QString& command : commands) {
            quorvian::Device dev(e().address, port);
            dev.command(command, false);
            QVERIFY2(e().sim->waitForCommands(++sent), qPrintable(command));
        }
    }
    // Setting commands in the log (the reads all begin with "get", "serial", "version", ...).
    int setCommands() { return e().joined().count(QStringLiteral("set ")); }
    // The logged commands that hold a setting command, for the failure message.
    QString withSetCommands()
    {
        QStringList found;
        for (const QString& command : e().log())
            if (command.contains(QStringLiteral("set ")))
                found << command;
        return found.join(QStringLiteral(" / "));
    }
    // Waits until the loop has measured `channel` `passes` times from position `from` of the
    // log text (E2E::at): anything handed over before has run by then.
    void waitForPasses(const QString& channel, int passes, int from = 0)
    {
        const QString measure = channel + QStringLiteral(" measure");
        QTRY_VERIFY2_WITH_TIMEOUT(e().sim->commandLog().join(QString()).mid(from).count(measure) >=
                                      passes,
                                  qPrintable(e().joined().right(300)), kHang);
    }

private slots:
    void connectingSendsNothingAndShowsTheNearestValue_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QStringList>("instrument");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<Shown>("shown");

        struct Case {
            const char* name;
            QStringList instrument;
            QString channel;
            Shown shown;
        };
        const QList<Case> cases{
            {"SMU 1 on at 10.4 V (beyond the box)",
             {"smu1 set voltage 10.4", "smu1 set enabled True"},
             "smu1",
             {10.0, 10.5, 105.0, 1, 6}},
            {"SMU 1 on at 1.23456 V, limit 12.346 mA",
             {"smu1 set voltage 1.23456", "smu1 set limiti 0.012346", "smu1 set enabled True"},
             "smu1",
             {1.235, 10.5, 12.346, 1, 6}},
            {"SMU 2 on range 4, limit and voltage limit rounded",
             {"smu2 set range 4", "smu2 set limiti 0.0001234567", "smu2 set limitv 3.333",
              "smu2 set osr 9", "smu2 set voltage -0.5", "smu2 set enabled True"},
             "smu2",
             {-0.5, 3.33, 123.457, 4, 9}},
            {"SMU 2 on range 3, limit beyond the box",
             {"smu2 set range 3", "smu2 set limiti 0.005", "smu2 set enabled True"},
             "smu2",
             {0.0, 10.5, 2.2, 3, 6}},
            {"Vsense 1 on, shutter open, fan off, lights off",
             {"vsense1 set osr 2", "vsense1 set enabled True", "set shutter True", "set fan mode 0",
              "set dark mode True"},
             "vsense1",
             {0.0, 10.5, 0.0, 1, 2}},
        };
        for (const QString& transport : {QStringLiteral("tcp"), QStringLiteral("pty")})
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(c.name, transport)))
                    << transport << c.instrument << c.channel << c.shown;
    }
    void connectingSendsNothingAndShowsTheNearestValue()
    {
        QFETCH(QString, transport);
        QFETCH(QStringList, instrument);
        QFETCH(QString, channel);
        QFETCH(Shown, shown);
        QVERIFY(e().startSim(transport));
        setUpInstrument(instrument);
        if (QTest::currentTestFailed())
            return;
        const velmorsim::Settings held = e().sim->settings();
        e().makeWindow();
        e().sim->clearLog();
        e().connect();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Connected"));
        QVERIFY(e().w()->loopRunning());

        // Two passes: whatever the fill had handed to the loop has run.
        waitForPasses(channel, 2);
        QVERIFY2(setCommands() == 0, qPrintable(withSetCommands()));
        QCOMPARE(describe(e().sim->settings()), describe(held));

        FrontPanelUI* panel = e().ui()->frontpanel;
        auto* sys = e().ui()->system;
        QCOMPARE(sys->fanbtn->isChecked(), held.fan);
        QCOMPARE(sys->darkbtn->isChecked(), !held.darkmode);
        QCOMPARE(sys->shutterbtn->isChecked(), held.shutter);
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(panel->switchOf(channels::kSmus.at(k))->isChecked(), held.smu[k].enabled);
            QCOMPARE(panel->switchOf(channels::kVsenses.at(k))->isChecked(),
                     held.vsense[k].enabled);
        }
        if (SMUDisplay* d = panel->smu(channel)) {
            QCOMPARE(d->voltspin->value(), shown.voltage);
            QCOMPARE(d->voltlimitspin->value(), shown.vlimit);
            QCOMPARE(d->currentlimitspin->value(), shown.ilimit);
            QCOMPARE(d->rangebox->currentIndex() + 1, shown.range);
            QCOMPARE(d->osrbox->currentIndex() + 1, shown.osr);
        } else {
            QCOMPARE(panel->vsense(channel)->osrbox->currentIndex() + 1, shown.osr);
        }

        // The model's range reports, arriving again after the fill (as a queued one would),
        // leave the limit boxes as the fill set them.
        const double limit1 = panel->smu1->currentlimitspin->value();
        const double limit2 = panel->smu2->currentlimitspin->value();
        Q410* model = e().w()->q410conn.get();
        emit model->smu1.rangechanged(QStringLiteral("smu1"), held.smu[0].range);
        emit model->smu2.rangechanged(QStringLiteral("smu2"), held.smu[1].range);
        QCoreApplication::processEvents();
        QCOMPARE(panel->smu1->currentlimitspin->value(), limit1);
        QCOMPARE(panel->smu2->currentlimitspin->value(), limit2);

        // The user's own edit still goes out, and it alone.
        e().sim->clearLog();
        QString sent;
        if (SMUDisplay* d = panel->smu(channel)) {
            const int k = channels::kSmus.indexOf(channel);
            d->voltspin->setValue(2.5);
            sent = channel + QStringLiteral(" set voltage 2.5");
            QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().smu[k].voltage, 2.5, kHang);
        } else {
            const int k = channels::kVsenses.indexOf(channel);
            VsenseDisplay* v = panel->vsense(channel);
            v->osrbox->setCurrentIndex(2);
            emit v->osrbox->activated(2);
            sent = channel + QStringLiteral(" set osr 3");
            QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().vsense[k].osr, 3, kHang);
        }
        const int at = e().at(sent);
        QVERIFY2(at >= 0, qPrintable(e().joined()));
        waitForPasses(channel, 1, at);
        QVERIFY2(setCommands() == 1, qPrintable(withSetCommands()));
    }
};

QTEST_MAIN(TestMainWindowSnapshot)
#include "tst_mainwindow_snapshot.moc"
