// Connecting, switching channels, changing settings, compliance, reset, disconnection and a
// broken link, through the whole program against the simulated instrument.
#include "E2E.h"

#include "main/Program.h"

// Each slot sets up its own simulator and window through e(), drives the window's widgets as a
// user would, then checks the window's state against what the simulator logged or now holds in its
// settings.
class TestMainWindowConnection : public E2ESuite
{
    Q_OBJECT

    // Connected to a full board over TCP with new firmware.
    bool connected(const QString& transport = QStringLiteral("tcp"),
                   const velmorsim::Identity& id = velmorsim::Identity())
    {
        // Any other text from startAndConnect, such as a failure message, gives false, so the
        // caller's QVERIFY stops that test before it touches a window that is not connected.
        return e().startAndConnect(transport, id) == QStringLiteral("Connected");
    }
    void switchOn(DeviceButton* b)
    {
        // A click on a channel that is already on would switch it off, so this precondition keeps
        // the helper meaning "switch on". A failing QVERIFY here returns from the helper only, and
        // the caller then goes on without the click.
        QVERIFY(!b->isChecked());
        b->click();
    }

private slots:
    void connectsToBoards_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("firstRange");
        QTest::addColumn<bool>("channel2");
        // The rows pair each type code with the first range SMU 1's box must list and with whether
        // SMU 2 and voltage sense 2 are usable; the firmware part of the version text is the one
        // after the comma.
        QTest::newRow("full board, new firmware, tcp") << "tcp"
                                                       << "1.3,2.4.1" << 65 << "200 mA" << true;
        QTest::newRow("half board, old firmware, pty") << "pty"
                                                       << "1.3,2.3.9" << 66 << "150 mA" << false;
        QTest::newRow("full board, firmware 2.4.0, pty") << "pty"
                                                         << "1.2,2.4.0" << 65 << "200 mA" << true;
    }
    void connectsToBoards()
    {
        QFETCH(QString, transport);
        QFETCH(QString, version);
        QFETCH(int, type);
        QFETCH(QString, firstRange);
        QFETCH(bool, channel2);
        velmorsim::Identity id;
        id.version = version;
        id.typeCode = type;
        QVERIFY(connected(transport, id));
        auto* ui = e().ui();
        QCOMPARE(ui->frontpanel->smu1->rangebox->itemText(0), firstRange);
        QCOMPARE(ui->frontpanel->smu2->isEnabled(), channel2);
        QCOMPARE(ui->frontpanel->vsense2->isEnabled(), channel2);
        QVERIFY(ui->frontpanel->smu1->isEnabled());
        // section(',', 1) keeps the text after the first comma, so "1.3,2.4.1" must show as
        // "Firmware Version: 2.4.1".
        QCOMPARE(ui->versions->firm_version_label->text(),
                 QStringLiteral("Firmware Version: ") + version.section(',', 1));
        // The rows change only version and type code, so the simulator reports the MAC of a
        // default Identity.
        QCOMPARE(ui->versions->mac_addr_line->text(), velmorsim::Identity().mac);
        QVERIFY(ui->connbar->disbtn->isEnabled());
        QVERIFY(!ui->connbar->connbtn->isEnabled());
        QVERIFY(ui->system->isEnabled());
        QVERIFY(!e().w()->loopRunning()); // every channel off
        QCOMPARE(e().w()->precision, 6);
    }

    void searchListsASerialInstrument()
    {
        QVERIFY(e().startSim(QStringLiteral("pty")));
        // The variable is set only around makeWindow, so this window's search is handed the
        // simulator's pty address; it is emptied again right after.
        qputenv("VELMOR_SERIAL_PORTS", QFile::encodeName(e().address));
        e().makeWindow();
        qputenv("VELMOR_SERIAL_PORTS", "");
        auto* bar = e().ui()->connbar;
        // Exactly one entry, the pty, must be listed, and Connect must already be usable without a
        // manual pick.
        QCOMPARE(bar->addrbox->count(), 1);
        QCOMPARE(bar->addrbox->itemText(0), e().address);
        QVERIFY(bar->connbtn->isEnabled());
        bar->connbtn->click();
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Connected"));
    }

    void failedConnectionLeavesTheInterfaceIdle_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("link refused") << "1.3,2.4.1" << true;
        QTest::newRow("firmware text not a version") << "1.3,abc" << false;
    }
    void failedConnectionLeavesTheInterfaceIdle()
    {
        QFETCH(QString, version);
        QFETCH(bool, refuse);
        velmorsim::Identity id;
        id.version = version;
        QVERIFY(e().startSim(QStringLiteral("tcp"), id));
        // With false the link itself opens, so in the "abc" row the failure can only come from the
        // version text in the instrument's reply.
        e().sim->setRefuseConnections(refuse);
        e().makeWindow();
        e().connect();
        QCOMPARE(e().ui()->errorlog->text(),
                 QStringLiteral("Could not connect, please check the connection"));
        QVERIFY(!e().w()->q410conn);
        QVERIFY(e().ui()->connbar->addrbox->isEnabled()); // idle again
        QVERIFY(e().ui()->connbar->addrrefresh->isEnabled());
        QVERIFY(!e().ui()->connbar->disbtn->isEnabled());
        QCOMPARE(e().ui()->connbar->addrbox->count(), 0); // searched again: nothing answers
    }

    // What --connect does once the window is shown: the address listed and Connect pressed.
    void connectToAnAddressAsConnectDoes_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("message");
        QTest::newRow("instrument there") << true << "Connected";
        QTest::newRow("nothing there") << false << "Could not connect, please check the connection";
    }
    void connectToAnAddressAsConnectDoes()
    {
        QFETCH(bool, listening);
        QFETCH(QString, message);
        QVERIFY(e().startSim(QStringLiteral("tcp")));
        // The "nothing there" row aims at an address the simulator is not on, so the connect
        // attempt finds nothing to talk to.
        const QString address = listening ? e().address : silentLoopbackAddress();
        e().makeWindow(); // the instrument does not answer the search: the list is empty
        // connectTo's result must match whether the instrument was reachable: true only when the
        // window ended up connected.
        QCOMPARE(program::connectTo(*e().w(), address), listening);
        QCOMPARE(e().ui()->errorlog->text(), message);
        QCOMPARE(bool(e().w()->q410conn), listening);
        auto* bar = e().ui()->connbar;
        if (listening) {
            QCOMPARE(bar->addrbox->currentText(), address);
            QVERIFY(bar->disbtn->isEnabled());
        } else {
            QVERIFY(bar->addrbox->isEnabled()); // idle again
        }
        // In both rows, connecting or failing to, no setting command may go out; the spaced
        // pattern catches channel commands such as "smu1 set enabled True".
        QVERIFY2(!e().joined().contains(QStringLiteral(" set ")), qPrintable(e().joined()));
    }

    void channelOnShowsReadingsAndOffEndsTheLoop()
    {
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu1;
        // clearLog comes after this, yet "smu1 set voltage 1.0" must still be logged below: the
        // voltage chosen while off reaches the instrument only with the switch-on.
        d->voltspin->setValue(1.0); // channel off: nothing sent
        e().sim->clearLog();
        switchOn(d->togglebtn);
        QVERIFY(e().w()->loopRunning());
        // On failure the message shows the last 300 characters of the log and the current unit, to
        // tell a silent loop from a zero reading.
        QTRY_VERIFY2_WITH_TIMEOUT(
            d->outcurrent->value() != 0.0,
            qPrintable(e().joined().right(300) + " / " + d->currentunit->text()), kHang);
        QVERIFY(d->voltunit->text().endsWith(QLatin1Char('V')));
        QVERIFY(d->currentunit->text().endsWith(QLatin1Char('A')));
        QVERIFY(e().logged(QStringLiteral("smu1 set enabled True")));
        QVERIFY(e().logged(QStringLiteral("smu1 set voltage 1.0")));
        // e().at gives a command's position in the log, so the channel must be enabled before its
        // first measurement.
        QVERIFY(e().at(QStringLiteral("smu1 set enabled True")) <
                e().at(QStringLiteral("smu1 measure")));
        QVERIFY(e().ui()->liveplot->smu1->togglebtn->isChecked());

        d->togglebtn->click();
        // SMU 1 was the only channel on, so switching it off must end the loop, with its
        // switch-off logged.
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->loopRunning(), kHang);
        QVERIFY(e().logged(QStringLiteral("smu1 set enabled False")));
    }

    void settingsReachTheInstrument()
    {
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu2;
        switchOn(d->togglebtn);
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu2 set enabled True")), kHang);
        // The limit box's value goes out in amperes of the channel's range.
        d->currentlimitspin->setValue(100);
        // 100 in the box's mA units of the starting range must arrive as 0.1 A.
        QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().smu[1].limiti, 0.1, kHang);

        // Range 4: the instrument resets the limit with the range, then gets the box's.
        e().sim->clearLog();
        d->rangebox->setCurrentIndex(3);
        // setCurrentIndex does not emit activated, which Qt raises only for user choices, so the
        // test emits it to stand in for one. Index 3 goes out one-based as "smu2 set range 4".
        emit d->rangebox->activated(3);
        QCOMPARE(d->currentlimitlabel->text(), QString::fromUtf8("Current Limit (\u03BCA)"));
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu2 set limiti 0.000225")), kHang);
        const int range = e().at(QStringLiteral("smu2 set range 4"));
        // Each search starts at the previous command's position, so the order must be range, then
        // the limit reset to 0.105, then the box's 0.000225.
        const int reset = e().at(QStringLiteral("smu2 set limiti 0.105"), range);
        QVERIFY(range >= 0);
        QVERIFY(reset > range);
        QVERIFY(e().at(QStringLiteral("smu2 set limiti 0.000225"), reset) > reset);
        QCOMPARE(e().sim->settings().smu[1].limiti, 0.000225);
        QCOMPARE(e().sim->settings().smu[1].range, 4);

        d->voltlimitspin->setValue(5.5);
        QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().smu[1].limitv, 5.5, kHang);
        d->osrbox->setCurrentIndex(8);
        emit d->osrbox->activated(8);
        // The oversampling box is one-based as well: index 8 arrives as 9.
        QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().smu[1].osr, 9, kHang);
    }

    void rangeChangeOfAChannelThatIsOffSendsNothing()
    {
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu1;
        e().sim->clearLog();
        d->rangebox->setCurrentIndex(2);
        emit d->rangebox->activated(2);
        QCOMPARE(d->currentlimitlabel->text(), QStringLiteral("Current Limit (mA)"));
        // Only the window changes for a channel that is off: the limit's unit and its maximum
        // follow the new range.
        QCOMPARE(d->currentlimitspin->maximum(), 2.2);
        // A command sent at once after it is the first the instrument gets.
        e().ui()->system->darkbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!e().log().isEmpty(), kHang);
        // The log must hold exactly the dark mode command, which proves the range change before it
        // sent nothing.
        QCOMPARE(e().log(), QStringList{"set dark mode True"});
    }

    void systemTogglesRunAtOnceOrThroughTheLoop()
    {
        QVERIFY(connected());
        auto* sys = e().ui()->system;
        e().sim->clearLog();
        sys->darkbtn->click(); // lights off
        // No wait here: with no channel on, the dark mode command has gone out by the time click
        // returns.
        QVERIFY(e().logged(QStringLiteral("set dark mode True")));
        switchOn(e().ui()->frontpanel->vsense1->togglebtn);
        // With a channel on, the shutter command goes through the loop, so it is waited for.
        sys->shutterbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("set shutter True")), kHang);
        sys->fanbtn->click();
        // The fan's state is read after the click, so the check holds whichever state the fan
        // started in.
        const bool fan = sys->fanbtn->isChecked();
        QTRY_COMPARE_WITH_TIMEOUT(e().sim->settings().fan, fan, kHang);
    }

    void complianceIsIndicatedAndNothingIsSent()
    {
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu1;
        switchOn(d->togglebtn);
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
        e().sim->clearLog();
        // The log was cleared first, so the range check below covers only the time spent in
        // compliance.
        e().sim->setCompliance(QStringLiteral("smu1"), true);
        QTRY_COMPARE_WITH_TIMEOUT(e().ui()->errorlog->text(), QStringLiteral("SMU 1 in compliance"),
                                  kHang);
        QVERIFY(d->outcurrent->property("compliance").toBool());
        QVERIFY(d->togglebtn->isChecked());
        e().sim->setCompliance(QStringLiteral("smu1"), false);
        QTRY_VERIFY_WITH_TIMEOUT(!d->outcurrent->property("compliance").toBool(), kHang);
        // Compliance is only shown: the channel stays on, the loop keeps running and no range
        // command is sent.
        QVERIFY(!e().logged(QStringLiteral("smu1 set range 1")));
        QVERIFY(e().w()->loopRunning());
    }

    void resetSwitchesOffAndReconnects()
    {
        QVERIFY(connected());
        switchOn(e().ui()->frontpanel->smu1->togglebtn);
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
        e().sim->clearLog();
        e().ui()->connbar->resetbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("reset")), kHang);
        const QStringList off{"set shutter False",         "smu1 set enabled False",
                              "smu2 set enabled False",    "vsense1 set enabled False",
                              "vsense2 set enabled False", "reset"};
        int pos = 0;
        for (const QString& c : off) {
            // Searching from the previous command's position makes order count: if "reset" came
            // before "vsense2 set enabled False", the search from there would give -1, below pos,
            // and fail.
            const int at = e().at(c, pos);
            QVERIFY2(at >= pos, qPrintable(c));
            pos = at;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        QVERIFY(!e().ui()->frontpanel->isEnabled());
        // A reset keeps the address list, so the later reconnect goes to the same address.
        QCOMPARE(e().ui()->connbar->addrbox->currentText(), e().address); // list unchanged
        // Three seconds later the program connects again to the same address.
        QTRY_COMPARE_WITH_TIMEOUT(e().ui()->errorlog->text(), QStringLiteral("Connected"), kHang);
        QVERIFY(e().w()->q410conn);
        QVERIFY(e().ui()->connbar->disbtn->isEnabled());
    }

    void disconnect_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("loop idle") << false;
        QTest::newRow("loop running") << true;
    }
    void disconnect()
    {
        QFETCH(bool, loop);
        QVERIFY(connected());
        if (loop) {
            // In the "loop running" row a pass is under way when Disconnect is clicked, so the
            // switch-off has to wait on it.
            switchOn(e().ui()->frontpanel->vsense2->togglebtn);
            QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("vsense2 measure")), kHang);
        }
        e().sim->clearLog();
        e().ui()->connbar->disbtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
        QVERIFY(e().logged(QStringLiteral("set shutter False")));
        QVERIFY(e().logged(QStringLiteral("vsense2 set enabled False")));
        QVERIFY(!e().w()->loopRunning());
        QVERIFY(!e().ui()->frontpanel->isEnabled());
        QVERIFY(e().ui()->connbar->connbtn->isEnabled());
        QCOMPARE(e().ui()->connbar->addrbox->currentText(), e().address); // not searched again
        // After disconnecting, the identity fields and the channel's readings go back to their
        // idle values.
        QCOMPARE(e().ui()->versions->mac_addr_line->text(), QStringLiteral("--:--:--:--:--:--"));
        QCOMPARE(e().ui()->frontpanel->vsense2->outvolt->value(), 0.0);
    }

    void instrumentDyingMidPoll()
    {
        QVERIFY(connected());
        auto* d = e().ui()->frontpanel->smu1;
        switchOn(d->togglebtn);
        QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
        // The instrument vanishes while a channel is being polled, so both the poll and the
        // switch-off after it fail.
        e().sim->stop();
        // The switch-off after the failure finds no instrument either, and the line says so.
        QTRY_COMPARE_WITH_TIMEOUT(e().ui()->errorlog->text(),
                                  QStringLiteral("Error communicating with the SMU. The outputs "
                                                 "could not be switched off."),
                                  kHang);
        QVERIFY(!e().w()->loopRunning());
        QVERIFY(!e().w()->q410conn);
        QVERIFY(!e().ui()->frontpanel->isEnabled());
        QVERIFY(!e().ui()->system->isEnabled());
        QCOMPARE(d->outvolt->digitCount(), 7);
        // After the failure the window searched again, and the simulator is gone, so nothing is
        // listed.
        QCOMPARE(e().ui()->connbar->addrbox->count(), 0); // searched again: nothing answers
    }

    void exitWhileMeasuring()
    {
        QVERIFY(connected());
        switchOn(e().ui()->frontpanel->smu1->togglebtn);
        // Answers are used in order: No here makes close return false with one "Exit?" prompt and
        // the loop still running; the Yes queued below ends the window.
        e().prompts()->answers << QMessageBox::No;
        QVERIFY(!e().w()->close());
        QCOMPARE(e().prompts()->asked, QStringList{"Exit?"});
        QVERIFY(e().w()->loopRunning());
        e().prompts()->answers << QMessageBox::Yes;
        // The window goes once the loop has switched everything off, without waiting on it.
        e().w()->close();
        QTRY_VERIFY_WITH_TIMEOUT(!e().w()->isVisible(), kHang);
        QVERIFY(!e().w()->loopRunning());
        QVERIFY(e().logged(QStringLiteral("smu1 set enabled False")));
    }
};

// QTEST_MAIN makes the program's main, and the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_MAIN(TestMainWindowConnection)
#include "tst_mainwindow_connection.moc"
