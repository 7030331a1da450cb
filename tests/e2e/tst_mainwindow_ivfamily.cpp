// The IV tab as a workbench, through the whole program: the spacing fields, the points and
// time shown before a start, the progress and the closing message, families of curves (one
// result and one named curve each) and cancelling a family.
#include "E2E.h"

#include <QRegularExpression>
#include <qcustomplot.h>

// Each slot connects over "tcp" and then works the IV tab's settings box. Families are judged by
// the number and names of the graph's curves and by the window's result list.
class TestMainWindowIVFamily : public E2ESuite
{
    Q_OBJECT
    IVCurveUI* iv() { return e().ui()->iv_curve; }
    IVSettingsBox* box() { return iv()->iv_settings; }

    // The default identity is used unless a slot passes another; halfBoardOffersNoFamily passes
    // typeCode 66.
    void connectTo(const velmorsim::Identity& id = velmorsim::Identity())
    {
        QCOMPARE(e().startAndConnect(QStringLiteral("tcp"), id), QStringLiteral("Connected"));
    }
    // Each curve is a fixed 0 to 0.2 V by 0.1 V, 3 points. The secondary runs from `second` to
    // `end` by `step`, so (0, 1, 0.5) gives 3 curves and 9 points.
    void family(double second, double end, double step)
    {
        box()->v_start_spin->setValue(0.0);
        box()->v_end_spin->setValue(0.2);
        box()->v_inc_spin->setValue(0.1);
        box()->v_second_spin->setValue(second);
        box()->v_second_end_spin->setValue(end);
        box()->v_second_step_spin->setValue(step);
    }
    // The names are returned in the graph's order of curves, which the slots compare to the
    // results' order.
    QStringList curveNames()
    {
        QStringList names;
        for (QCPCurve* c : iv()->iv_graph->plot_items)
            names << c->name();
        return names;
    }

private slots:
    // Spacing indexes 0, 1 and 2 are step, points and log, as the enabled fields checked at the
    // end show.
    void planShownBeforeTheStart_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("secondStep");
        QTest::addColumn<QString>("plan"); // a pattern
        // The 201st sum is 1.0000000000000013, past the end.
        QTest::newRow("step") << 0 << -1.0 << 1.0 << 0.0 << 0.0
                              << "^200 points, ends at 0\\.99 V, about \\d";
        // The tenth sum is 0.09999999999999999: 0.1 V at the instrument's resolution.
        QTest::newRow("step reaching its end")
            << 0 << 0.0 << 0.1 << 0.0 << 0.0 << "^11 points, about \\d";
        QTest::newRow("points") << 1 << -1.0 << 1.0 << 0.0 << 0.0 << "^101 points, about \\d";
        // 0.01 V to 1 V is two decades; at 10 a decade that is 20 intervals, so 21 points.
        QTest::newRow("log") << 2 << 0.01 << 1.0 << 0.0 << 0.0 << "^21 points, about \\d";
        // A secondary end of 2 V by 0.5 V gives 5 curves of 101 points each, 505 in all.
        QTest::newRow("family") << 1 << -1.0 << 1.0 << 2.0 << 0.5
                                << "^505 points in 5 curves, about \\d";
        // The pattern is anchored at both ends, so the whole plan line must be this message.
        QTest::newRow("log across zero")
            << 2 << -1.0 << 1.0 << 0.0 << 0.0
            << "^Log spacing needs start and end voltages of the same sign\\.$";
    }
    void planShownBeforeTheStart()
    {
        QFETCH(int, spacing);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, second);
        QFETCH(double, secondStep);
        QFETCH(QString, plan);
        connectTo();
        box()->spacing_box->setCurrentIndex(spacing);
        box()->v_start_spin->setValue(start);
        box()->v_end_spin->setValue(end);
        // All three spacing fields are filled in every row, so the plan can only be right if it
        // uses the chosen spacing's field alone.
        box()->v_inc_spin->setValue(0.01);
        box()->points_spin->setValue(101);
        box()->per_decade_spin->setValue(10);
        box()->v_second_end_spin->setValue(second);
        box()->v_second_step_spin->setValue(secondStep);
        const QString shown = box()->plan_label->text();
        QVERIFY2(QRegularExpression(plan).match(shown).hasMatch(), qPrintable(shown));
        // Only the chosen spacing's field takes input.
        QCOMPARE(box()->v_inc_spin->isEnabled(), spacing == 0);
        QCOMPARE(box()->points_spin->isEnabled(), spacing == 1);
        QCOMPARE(box()->per_decade_spin->isEnabled(), spacing == 2);
    }

    void familyGivesOneNamedCurveAndResultPerSecondaryValue()
    {
        connectTo();
        family(0.0, 1.0, 0.5);
        e().sim->clearLog();
        iv()->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang); // IVFinished
        const QStringList names{"V2 = 0.00 V", "V2 = 0.50 V", "V2 = 1.00 V"};
        QCOMPARE(e().w()->iv_data_list.size(), 3);
        for (int c = 0; c < 3; ++c) {
            const IVResult& r = e().w()->iv_data_list.at(c);
            QCOMPARE(r.name, names.at(c));
            QCOMPARE(r.voltage.size(), 3);
            QVERIFY(r.settings.has_value());
            // Each result's stored settings carry its curve's secondary value: 0, 0.5 and 1.0 V.
            QCOMPARE(r.settings->IV.v_second, 0.5 * c);
        }
        QCOMPARE(curveNames(), names);
        // The plot counter counts the family's three curves, so the single sweep that follows is
        // named "Plot 4".
        QCOMPARE(iv()->iv_graph->plot_no, 3);
        // The whole message is the line's tooltip; the line shows what its width holds.
        QVERIFY2(
            e().ui()->errorlog->toolTip().startsWith(QLatin1String("Sweep done: 9 points in ")),
            qPrintable(e().ui()->errorlog->toolTip()));
        QVERIFY2(e().ui()->errorlog->text().contains(QLatin1String("Done")) ||
                     e().ui()->errorlog->text().contains(QLatin1String("done")),
                 qPrintable(e().ui()->errorlog->text()));
        // The secondary held each value for its curve, and both SMUs were switched off once.
        const QStringList log = e().log();
        QCOMPARE(log.count(QStringLiteral("smu2 set voltage 0.5")), 1);
        QCOMPARE(log.count(QStringLiteral("smu2 set voltage 1.0")), 1);
        QCOMPARE(log.count(QStringLiteral("smu2 set enabled False")), 1);
        // After the family the secondary is set back to 0 V, and that is the last command sent.
        QCOMPARE(log.constLast(), QStringLiteral("smu2 set voltage 0"));
        // The settings were stored, the family's included.
        QSettings s;
        QCOMPARE(s.value("IV/v_second_step").toDouble(), 0.5);
        QCOMPARE(s.value("IV/v_second_end").toDouble(), 1.0);

        // A single sweep afterwards is "Plot 4", named as its curve.
        box()->v_second_step_spin->setValue(0.0);
        iv()->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);
        QCOMPARE(e().w()->iv_data_list.size(), 4);
        QCOMPARE(e().w()->iv_data_list.constLast().name, QStringLiteral("Plot 4"));
        QVERIFY(e().w()->iv_data_list.constLast().settings.has_value());
        QCOMPARE(curveNames().constLast(), QStringLiteral("Plot 4"));
    }

    void cancelStopsTheFamilyAndKeepsTheFinishedCurves()
    {
        connectTo();
        velmorsim::Fault slow;
        slow.kind = velmorsim::Fault::Kind::Slow;
        slow.delayMs = 100;
        e().sim->setFault(QStringLiteral("smu1 oneshot"), slow);
        // 0 to 2 V by 0.5 V is 5 curves of 3 points, 15 in all. The 100 ms delay per point gives
        // time to cancel during the second curve, whose points are numbers 4 to 6 of the 15.
        family(0.0, 2.0, 0.5);
        iv()->iv_controls->start_btn->click();
        // Cancel once the second curve has its first point.
        QTRY_VERIFY_WITH_TIMEOUT(iv()->iv_graph->plot_items.size() == 2 &&
                                     iv()->iv_graph->plot_items.at(1)->data()->size() >= 1,
                                 kHang);
        // The whole line in the tooltip; the line itself shows what its width holds.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Sweeping [4-6]/15, curve 2/5 \\(V2 = 0\\.50 V\\), about "))
                     .match(e().ui()->errorlog->toolTip())
                     .hasMatch(),
                 qPrintable(e().ui()->errorlog->toolTip()));
        iv()->iv_controls->stop_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);

        const QVector<IVResult>& kept = e().w()->iv_data_list;
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.at(0).voltage.size(), 3);
        QVERIFY(kept.at(1).voltage.size() >= 1 && kept.at(1).voltage.size() < 3);
        QCOMPARE(curveNames(), (QStringList{"V2 = 0.00 V", "V2 = 0.50 V"}));
        // The kept count is the first curve's 3 points plus however many the second curve had
        // reached.
        const int n = 3 + kept.at(1).voltage.size();
        QCOMPARE(e().ui()->errorlog->toolTip(),
                 QStringLiteral("Sweep cancelled: kept %1 of 15 points (2 of 5 curves)").arg(n));
        // "ancelled" matches both "Cancelled" and "cancelled", whatever part of the message the
        // line's width shows.
        QVERIFY2(e().ui()->errorlog->text().contains(QLatin1String("ancelled")),
                 qPrintable(e().ui()->errorlog->text()));
        // 1.0 V belongs to the third curve, which never started.
        QVERIFY(!e().logged(QStringLiteral("smu2 set voltage 1.0")));
        QCOMPARE(e().log().constLast(), QStringLiteral("smu2 set voltage 0"));
    }

    void storedSpacingAndFamilyAreRestored()
    {
        {
            QSettings s;
            // The values are stored as text, so the restore has to read numbers out of strings.
            s.setValue("IV/spacing", "2");
            s.setValue("IV/per_decade", "7");
            s.setValue("IV/v_start", "0.01");
            s.setValue("IV/v_second_end", "1.5");
            s.setValue("IV/v_second_step", "0.25");
        }
        // The window is rebuilt without connecting, so what it shows comes from the store alone.
        e().makeWindow();
        QCOMPARE(box()->spacing_box->currentText(), QStringLiteral("Log"));
        QCOMPARE(box()->per_decade_spin->value(), 7);
        // points_spin was not stored, so it keeps the settings type's default.
        QCOMPARE(box()->points_spin->value(), IVSweepSettings().points);
        QCOMPARE(box()->v_second_end_spin->value(), 1.5);
        QCOMPARE(box()->v_second_step_spin->value(), 0.25);
        // `isEnabledTo(box())` judges each field relative to the box, whatever the enabled state
        // of the box or the window around it.
        QVERIFY(box()->per_decade_spin->isEnabledTo(box()));
        QVERIFY(!box()->v_inc_spin->isEnabledTo(box()));
        // 0.01 V to 1 V at 7 a decade is 15 points; 0 to 1.5 V by 0.25 V seven curves.
        QCOMPARE(box()->plan_label->text().section(QLatin1Char(','), 0, 0),
                 QStringLiteral("105 points in 7 curves"));
    }

    void halfBoardOffersNoFamily()
    {
        velmorsim::Identity half;
        // An identity with typeCode 66 leaves both secondary fields disabled and the step at 0, so
        // no family can be set up.
        half.typeCode = 66;
        connectTo(half);
        QVERIFY(!box()->v_second_end_spin->isEnabled());
        QVERIFY(!box()->v_second_step_spin->isEnabled());
        QCOMPARE(box()->v_second_step_spin->value(), 0.0);
        // Still so after a sweep has enabled the box again.
        box()->v_start_spin->setValue(0.0);
        box()->v_end_spin->setValue(0.1);
        box()->v_inc_spin->setValue(0.1);
        iv()->iv_controls->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang);
        // The box is enabled again after the sweep, yet the secondary step stays disabled:
        // re-enabling after a sweep does not undo the board's limit.
        QVERIFY(box()->isEnabled());
        QVERIFY(!box()->v_second_step_spin->isEnabled());
        QCOMPARE(e().w()->iv_data_list.size(), 1);
    }
};

QTEST_MAIN(TestMainWindowIVFamily)
#include "tst_mainwindow_ivfamily.moc"
