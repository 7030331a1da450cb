// IV sweeps through the whole program: ending the live loop first, cancelling, a failed sweep,
// the stored settings and the IV lists' selections across connections, and the export.
#include "E2E.h"

#include <QRegularExpression>

// Each slot connects on its own, drives the IV tab by its widgets and judges the result by the
// window's result list and the simulator's command log, which `e().sim->clearLog()` empties so
// that only the commands after it are counted.
class TestMainWindowIV : public E2ESuite
{
    Q_OBJECT
    IVCurveUI* iv() { return e().ui()->iv_curve; }

    // This is true only when the connection reports exactly "Connected". Every slot wraps it in
    // QVERIFY, so a failed connection ends that slot before anything is clicked.
    bool connected() { return e().startAndConnect() == QStringLiteral("Connected"); }
    // The values are the primary sweep's start, end and step in volts. The plan line and the
    // Measure button follow them: a step of 0 turns Measure off, as
    // refusedSweepSendsNothingAndLeavesNoCurve shows.
    void sweepSettings(double start, double end, double step)
    {
        iv()->iv_settings->v_start_spin->setValue(start);
        iv()->iv_settings->v_end_spin->setValue(end);
        iv()->iv_settings->v_inc_spin->setValue(step);
    }
    void sweepAndWait()
    {
        // The count is taken first, so the check after the sweep is relative to any results that
        // are already kept.
        const int before = e().w()->iv_data_list.size();
        iv()->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang); // IVFinished
        // This expects exactly one new result, so it fits single sweeps only; a family adds one
        // result per curve.
        QCOMPARE(e().w()->iv_data_list.size(), before + 1);
    }

private slots:
    void sweepLeavesTheLegendSwitchesOffWithTheChannels()
    {
        QVERIFY(connected());
        auto* fp = e().ui()->frontpanel;
        auto* legend = e().ui()->liveplot->smu1;
        fp->smu1->togglebtn->click();
        // The legend's switch follows the front panel's at once, with no wait for the loop.
        QVERIFY(legend->togglebtn->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(fp->smu1->outvolt->reading().has_value(), kHang);
        sweepSettings(0.0, 0.1, 0.1);
        sweepAndWait();
        QVERIFY(!fp->smu1->togglebtn->isChecked());
        QVERIFY(!legend->togglebtn->isChecked());
        // Switched off like any other switch-off: no reading is shown for it.
        QVERIFY(!fp->smu1->outvolt->reading());
        QVERIFY(!fp->smu1->outcurrent->reading());
        // The first click on the legend's switch switches the channel on.
        e().sim->clearLog();
        legend->togglebtn->click();
        QVERIFY(fp->smu1->togglebtn->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 set enabled True")), kHang);
        QVERIFY(!e().logged(QStringLiteral("smu1 set enabled False")));
    }

    void sweepWhileChannelsAreOnEndsTheLoopFirst()
    {
        QVERIFY(connected());
        auto* fp = e().ui()->frontpanel;
        fp->smu1->togglebtn->click();
        fp->vsense2->togglebtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("vsense2 measure")), kHang);
        sweepSettings(0.0, 0.2, 0.1);
        e().sim->clearLog();
        // The log is emptied just before the start, so `e().at` finds positions among this sweep's
        // commands only.
        iv()->iv_controls->start_btn->click();
        // The switch-off runs on the loop's thread: the window only shows it at once.
        QVERIFY(!fp->smu1->togglebtn->isChecked());
        QVERIFY(!fp->vsense2->togglebtn->isChecked());
        // A disabled connection bar right after the click is the sign that the sweep is under way;
        // it comes back once the sweep has finished.
        QVERIFY(!e().ui()->connbar->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);
        QCOMPARE(e().w()->iv_data_list.size(), 1);
        // 0.0 to 0.2 V by 0.1 V gives 3 points: 0, 0.1 and 0.2.
        QCOMPARE(e().w()->iv_data_list[0].voltage.size(), 3);

        // SMU 1 off, then Vsense 2 off, before the engine's first command.
        const int smuOff = e().at(QStringLiteral("smu1 set enabled False"));
        const int vsOff = e().at(QStringLiteral("vsense2 set enabled False"));
        const int first = e().at(QStringLiteral("smu1 set enabled 1"));
        // The first check requires the switch-off to be logged at all. The next two order the
        // three commands by their positions in the log.
        QVERIFY(smuOff >= 0);
        QVERIFY(vsOff > smuOff);
        QVERIFY(first > vsOff);
        // The channels stay off; the settings are in the store.
        QVERIFY(!e().w()->loopRunning());
        QSettings s;
        QCOMPARE(s.value("IV/v_end").toDouble(), 0.2);
        // The source list's index is stored with the sweep settings; here it is still the first
        // entry.
        QCOMPARE(s.value("SYSTEM/v_source").toInt(), 0);
    }

    void cancelKeepsThePointsSoFar()
    {
        QVERIFY(connected());
        // A Slow fault of 150 ms on every "smu1 oneshot" stretches each point, so the stop lands
        // partway through. -1 to 1 V by 0.1 V is 21 points, so n < 21 shows the sweep was cut
        // short.
        velmorsim::Fault slow;
        slow.kind = velmorsim::Fault::Kind::Slow;
        slow.delayMs = 150;
        e().sim->setFault(QStringLiteral("smu1 oneshot"), slow);
        sweepSettings(-1.0, 1.0, 0.1);
        iv()->iv_controls->start_btn->click();
        QVERIFY(iv()->iv_controls->stop_btn->isEnabled());
        // `value(0)` gives null while no curve exists yet, so the `&&` guards the `data()` call.
        QTRY_VERIFY_WITH_TIMEOUT(iv()->iv_graph->plot_items.value(0) &&
                                     iv()->iv_graph->plot_items.value(0)->data()->size() >= 2,
                                 kHang);
        iv()->iv_controls->stop_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);
        QCOMPARE(e().w()->iv_data_list.size(), 1);
        const int n = e().w()->iv_data_list[0].voltage.size();
        QVERIFY(n >= 2 && n < 21);
        // A cancelled sweep still leaves exactly one curve, holding the points taken before the
        // stop.
        QCOMPARE(iv()->iv_graph->plot_items.size(), 1);
    }

    void refusedSweepSendsNothingAndLeavesNoCurve()
    {
        QVERIFY(connected());
        sweepSettings(0.0, 1.0, 0.0); // a step of 0 is rejected by the engine
        // Measure is off while the plan line says why; a start that gets through anyway is
        // refused before anything is sent.
        QVERIFY(!iv()->iv_controls->start_btn->isEnabled());
        e().sim->clearLog();
        // Emitting the signal directly gets past the disabled Measure button and reaches the
        // refusal in the start path itself.
        emit iv()->start_signal();
        // An enabled connection bar at once shows that no sweep began.
        QVERIFY(e().ui()->connbar->isEnabled());
        QCOMPARE(e().ui()->errorlog->text(), iv()->iv_settings->plan_label->text());
        QVERIFY(e().w()->iv_data_list.isEmpty());
        QVERIFY(iv()->iv_graph->plot_items.isEmpty());
        QVERIFY(e().log().isEmpty()); // nothing sent for rejected settings
        sweepSettings(0.0, 1.0, 0.5);
        QVERIFY(iv()->iv_controls->start_btn->isEnabled());
    }

    void sweepTakesTheFrontPanelsCurrentLimit_data()
    {
        QTest::addColumn<int>("panelRange");    // index of SMU 1's front-panel range box
        QTest::addColumn<double>("panelLimit"); // in the box's unit
        QTest::addColumn<int>("ivRange");       // index of the IV range box
        QTest::addColumn<QString>("sent");      // the "set limiti" sent, or none
        // 50 in range 0's unit is sent as 0.05 A, so that unit is a thousandth of an ampere.
        QTest::newRow("same range") << 0 << 50.0 << 0 << "smu1 set limiti 0.05";
        // Above what the sweep's range can limit to: that range's largest limit.
        QTest::newRow("above the sweep's range") << 0 << 100.0 << 3 << "smu1 set limiti 0.000225";
        // Below what it can limit to: refused before anything is sent.
        QTest::newRow("below the sweep's range") << 3 << 0.5 << 0 << "";
    }
    void sweepTakesTheFrontPanelsCurrentLimit()
    {
        QFETCH(int, panelRange);
        QFETCH(double, panelLimit);
        QFETCH(int, ivRange);
        QFETCH(QString, sent);
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu1;
        d->rangebox->setCurrentIndex(panelRange);
        // QComboBox emits `activated` only on a user's choice, not on `setCurrentIndex`. It is
        // emitted by hand so the front panel's range handler runs as it would for a user.
        emit d->rangebox->activated(panelRange);
        d->currentlimitspin->setValue(panelLimit);
        iv()->iv_system->range_box->setCurrentIndex(ivRange);
        sweepSettings(0.0, 0.1, 0.1);
        e().sim->clearLog();
        // An empty "sent" marks the row that must be refused: a message beginning "Current limit",
        // no sweep and an empty log.
        if (sent.isEmpty()) {
            iv()->iv_controls->start_btn->click();
            QVERIFY2(e().ui()->errorlog->text().startsWith(QStringLiteral("Current limit")),
                     qPrintable(e().ui()->errorlog->text()));
            QVERIFY(e().ui()->connbar->isEnabled());
            QVERIFY(e().log().isEmpty());
            return;
        }
        sweepAndWait();
        const QStringList log = e().log();
        // The limit command must come directly after the first range command in the log.
        QVERIFY2(log.indexOf(sent) == log.indexOf(QRegularExpression("smu1 set range .*")) + 1,
                 qPrintable(log.join('|')));
        // The result keeps the limit actually in force. Its value is the number at the end of the
        // sent command, e.g. 0.000225 for the clamped row.
        QCOMPARE(*e().w()->iv_data_list.at(0).limiti_in_force, sent.section(' ', -1).toDouble());
    }

    // The 3-point and 5-point sweeps are exported side by side: a header and 5 rows make 6 lines.
    // The first sweep's columns are empty in rows 4 and 5, hence the leading ",,".
    void exportOfThreeAndFivePointSweeps()
    {
        QVERIFY(connected());
        sweepSettings(0.0, 0.2, 0.1);
        sweepAndWait();
        sweepSettings(0.0, 0.4, 0.1);
        sweepAndWait();
        const QString path = m_dir.filePath(QStringLiteral("iv.csv"));
        e().prompts()->files << Prompts::FileChoice{
            path, QStringLiteral("CSV (Comma delimited) (*.csv)")};
        iv()->iv_save->save_btn->click();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Data saved"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the file's final newline, so only header and
        // data lines are counted.
        const QStringList l = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(l.size(), 6);
        QCOMPARE(l[0], QStringLiteral("Voltage (V),Current (A),Voltage (V),Current (A)"));
        QVERIFY(l[4].startsWith(QStringLiteral(",,")));
        QVERIFY(l[5].startsWith(QStringLiteral(",,")));
        QVERIFY(!l[3].startsWith(QLatin1Char(',')));
    }

    void ivListsKeepTheirSelections_data()
    {
        QTest::addColumn<QVariant>("source");
        QTest::addColumn<QVariant>("range");
        QTest::addColumn<int>("expectedSource");
        QTest::addColumn<int>("expectedRange");
        // Stored text that is not a number, and indexes beyond the lists, both fall back to index
        // 0.
        QTest::newRow("stored choices") << QVariant(1) << QVariant(3) << 1 << 3;
        QTest::newRow("stored text that is no number")
            << QVariant("two") << QVariant("x") << 0 << 0;
        QTest::newRow("beyond the lists") << QVariant(7) << QVariant(9) << 0 << 0;
    }
    void ivListsKeepTheirSelections()
    {
        QFETCH(QVariant, source);
        QFETCH(QVariant, range);
        QFETCH(int, expectedSource);
        QFETCH(int, expectedRange);
        {
            QSettings s;
            s.setValue("SYSTEM/v_source", source);
            s.setValue("SYSTEM/i_range", range);
        }
        QVERIFY(connected());
        auto* box = iv()->iv_system;
        QCOMPARE(box->smu_box->currentIndex(), expectedSource);
        QCOMPARE(box->range_box->currentIndex(), expectedRange);

        // The user's choice survives a reconnection.
        box->smu_box->setCurrentIndex(1);
        box->range_box->setCurrentIndex(2);
        e().ui()->connbar->disbtn->click();
        // The next connect waits until the connection object is gone. The selections made just
        // before it must survive, rather than be reset from the store.
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        e().connect();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Connected"));
        QCOMPARE(box->smu_box->currentIndex(), 1);
        QCOMPARE(box->range_box->currentIndex(), 2);
    }
};

QTEST_MAIN(TestMainWindowIV)
#include "tst_mainwindow_iv.moc"
