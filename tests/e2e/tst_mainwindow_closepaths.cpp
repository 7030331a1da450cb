// Every way of ending a connection, through the whole program against the simulated
// instrument: each makes exactly one switch-off, sends nothing after it, runs nothing that was
// waiting, and the window says what happened. Each path is tried during a normal pass, during a
// pass that waits on a late instrument, and with a switch-on handed over just before.
#include "E2E.h"

#include "quorvian/Connection.h"

namespace
{

using namespace std::chrono_literals;

const QStringList kCloseBlock{"set shutter False", "smu1 set enabled False",
                              "smu2 set enabled False", "vsense1 set enabled False",
                              "vsense2 set enabled False"};

velmorsim::Fault fault(velmorsim::Fault::Kind kind, int delayMs = 0, int count = -1,
                       const QByteArray& bytes = {})
{
    velmorsim::Fault f;
    f.kind = kind;
    f.delayMs = delayMs;
    f.count = count;
    f.bytes = bytes;
    return f;
}

// How often `part` occurs in `text`.
int occurrences(const QString& text, const QString& part)
{
    int n = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size()))
        ++n;
    return n;
}

// Nothing but the polling of SMU 1 ("smu1 get error", "smu1 measure").
bool onlyPolling(QString text)
{
    text.remove(QStringLiteral("smu1 get error"));
    text.remove(QStringLiteral("smu1 measure"));
    return text.isEmpty();
}

} // namespace

class TestMainWindowClosePaths : public E2ESuite
{
    Q_OBJECT

    // The commands since `from` (a position in the log's text), as one text.
    QString since(int from) const
    {
        m_e->sim->settle(); // the close's last setting commands are logged once the line is quiet
        return m_e->sim->commandLog().join(QString()).mid(from);
    }

private slots:
    void everyPathSwitchesOffOnceAndSendsNothingAfter_data();
    void everyPathSwitchesOffOnceAndSendsNothingAfter();
    void disconnectWhileTheInstrumentIsMuteSaysWhatHappened_data();
    void disconnectWhileTheInstrumentIsMuteSaysWhatHappened();
    void measureDuringAMutePassNeitherBlocksNorSweeps();
    void aSweepTheEngineWouldRefuseSendsNothing();
    void aSweepCancelledBeforeItsFirstPointLeavesNoCurve();
};

void TestMainWindowClosePaths::everyPathSwitchesOffOnceAndSendsNothingAfter_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pass"); // "normal", "stalled" (a late reply), "queued"
    const QStringList paths{"disconnect",        "reset",           "exit yes",
                            "unsaved save",      "unsaved discard", "iv curves save",
                            "iv curves discard", "signal",          "iv sweep",
                            "failed pass"};
    for (const QString& path : paths)
        for (const char* pass : {"normal", "stalled", "queued"}) {
            // A failed pass is its own moment: it has no "during".
            if (path == QLatin1String("failed pass") && QLatin1String(pass) != "normal")
                continue;
            QTest::addRow("%s, %s", qPrintable(path), pass) << "tcp" << path << pass;
        }
    QTest::newRow("disconnect, queued, serial") << "pty"
                                                << "disconnect"
                                                << "queued";
    QTest::newRow("unsaved save, stalled, serial") << "pty"
                                                   << "unsaved save"
                                                   << "stalled";
    QTest::newRow("iv sweep, queued, serial") << "pty"
                                              << "iv sweep"
                                              << "queued";
}

void TestMainWindowClosePaths::everyPathSwitchesOffOnceAndSendsNothingAfter()
{
    QFETCH(QString, transport);
    QFETCH(QString, path);
    QFETCH(QString, pass);
    QCOMPARE(e().startAndConnect(transport), QStringLiteral("Connected"));
    MainWindow* w = e().w();
    auto* fp = e().ui()->frontpanel;
    fp->smu1->togglebtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);

    if (path == QLatin1String("unsaved save") || path == QLatin1String("unsaved discard"))
        w->recordReading();
    if (path.startsWith(QLatin1String("iv curves")))
        w->storeIVResult(IVResult{{0.0, 0.5}, {0.0, 1e-05}, {}, {}, {}, {}});
    if (path == QLatin1String("iv sweep")) {
        auto* s = e().ui()->iv_curve->iv_settings;
        s->v_start_spin->setValue(0.0);
        s->v_end_spin->setValue(0.2);
        s->v_inc_spin->setValue(0.1);
    }

    if (pass != QLatin1String("normal")) {
        // Every measurement answers late: the path is taken while a pass waits on one.
        const int seen = e().sim->commandLog().size();
        e().sim->setFault(QStringLiteral("smu1 measure"), fault(velmorsim::Fault::Kind::Slow, 700));
        QTRY_VERIFY_WITH_TIMEOUT(e().sim->commandLog().mid(seen).join(QString()).contains(
                                     QStringLiteral("smu1 measure")),
                                 kHang);
    }
    if (pass == QLatin1String("queued")) {
        fp->vsense2->togglebtn->click(); // handed over: waits behind the pass
        QVERIFY(fp->vsense2->togglebtn->isChecked());
    }
    const int from = e().sim->commandLog().join(QString()).size();

    if (path == QLatin1String("disconnect")) {
        e().ui()->connbar->disbtn->click();
    } else if (path == QLatin1String("reset")) {
        e().ui()->connbar->resetbtn->click();
    } else if (path == QLatin1String("exit yes")) {
        e().prompts()->answers << QMessageBox::Yes;
        w->close();
    } else if (path == QLatin1String("unsaved save") || path == QLatin1String("iv curves save")) {
        e().prompts()->answers << QMessageBox::Save;
        e().prompts()->files << Prompts::FileChoice{
            m_dir.filePath(QStringLiteral("exit-%1.csv").arg(QTest::currentDataTag())),
            QStringLiteral("CSV (*.csv)")};
        w->close();
    } else if (path == QLatin1String("unsaved discard") ||
               path == QLatin1String("iv curves discard")) {
        e().prompts()->answers << QMessageBox::Discard;
        w->close();
    } else if (path == QLatin1String("signal")) {
        w->shutDown(); // returns once the instrument is off
    } else if (path == QLatin1String("iv sweep")) {
        e().ui()->iv_curve->iv_controls->start_btn->click();
    } else if (path == QLatin1String("failed pass")) {
        e().sim->setFault(QStringLiteral("smu1 measure"),
                          fault(velmorsim::Fault::Kind::Reply, 0, 1, "garbage"));
    }

    if (path != QLatin1String("signal") && path != QLatin1String("failed pass")) {
        // At once: nothing can be clicked that would send (a switch clicked now does nothing).
        QVERIFY(!fp->isEnabled());
        QVERIFY(!e().ui()->system->isEnabled());
        QVERIFY(!e().ui()->iv_curve->iv_controls->start_btn->isEnabled());
        QVERIFY(!e().ui()->connbar->disbtn->isEnabled());
        fp->smu2->togglebtn->click();
        QVERIFY(!fp->smu2->togglebtn->isChecked());
    }

    if (path == QLatin1String("iv sweep")) {
        // The live channels go off through the loop, then the sweep runs on the same link.
        QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang); // the sweep ended
        e().sim->clearFaults();
        QVERIFY(w->q410conn);
        QCOMPARE(w->iv_data_list.size(), 1);
        const QString after = since(from);
        const QString off = QStringLiteral("smu1 set enabled False");
        QVERIFY2(onlyPolling(after.left(after.indexOf(off))), qPrintable(after));
        QVERIFY2(after.mid(after.indexOf(off) + off.size())
                     .startsWith(QStringLiteral("smu1 set range")), // the sweep's own block
                 qPrintable(after));
        QCOMPARE(occurrences(after, QStringLiteral("smu1 set enabled False")), 2); // + sweep's end
        QVERIFY2(!e().joined().contains(QStringLiteral("vsense2 set enabled True")),
                 qPrintable(e().joined()));
        QVERIFY(!fp->vsense2->togglebtn->isChecked());
        QVERIFY(fp->isEnabled());
        return;
    }

    const bool exits = path.startsWith(QLatin1String("exit")) ||
                       path.startsWith(QLatin1String("unsaved")) ||
                       path.startsWith(QLatin1String("iv curves"));
    if (exits)
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), kHang);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!w->q410conn, kHang);
    e().sim->clearFaults();

    const QString after = since(from);
    for (const QString& c : kCloseBlock)
        QVERIFY2(occurrences(after, c) == 1, qPrintable(c + QStringLiteral(" in ") + after));
    // Nothing after the block (a reset sends its "reset"); the switch-on never ran.
    const QString last = kCloseBlock.last();
    const QString tail = after.mid(after.indexOf(last) + last.size());
    QCOMPARE(tail, path == QLatin1String("reset") ? QStringLiteral("reset") : QString());
    QVERIFY2(!e().joined().contains(QStringLiteral("vsense2 set enabled True")),
             qPrintable(e().joined()));
    // Before the block only the polling of SMU 1 (a pass under way, or passes that ran while
    // the window was still answering the click).
    QVERIFY2(onlyPolling(after.left(after.indexOf(kCloseBlock.first()))), qPrintable(after));

    if (path == QLatin1String("failed pass")) {
        QCOMPARE(
            e().ui()->errorlog->text(),
            QStringLiteral("Error communicating with the SMU. Every output was switched off."));
    } else if (path == QLatin1String("disconnect")) {
        QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Disconnected"));
    }
    if (!exits)
        QVERIFY(!fp->isEnabled());
    if (!exits && path != QLatin1String("reset")) // a reset waits to connect again
        QVERIFY(e().ui()->connbar->addrbox->isEnabled());
    // Nothing more goes out afterwards (the window's end included).
    const int total = e().sim->commandLog().size();
    if (path != QLatin1String("reset")) { // a reset reconnects after a while
        e().win.reset();
        QCOMPARE(e().sim->commandLog().size(), total);
    }
}

void TestMainWindowClosePaths::disconnectWhileTheInstrumentIsMuteSaysWhatHappened_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("gone"); // the instrument is gone when the switch-off comes
    QTest::addColumn<QString>("message");
    QTest::newRow("answers again") << "tcp" << false
                                   << "Error communicating with the SMU. Every output was "
                                      "switched off.";
    QTest::newRow("answers again, serial") << "pty" << false
                                           << "Error communicating with the SMU. Every output "
                                              "was switched off.";
    QTest::newRow("gone") << "tcp" << true
                          << "Error communicating with the SMU. The outputs could not be switched "
                             "off.";
}

void TestMainWindowClosePaths::disconnectWhileTheInstrumentIsMuteSaysWhatHappened()
{
    QFETCH(QString, transport);
    QFETCH(bool, gone);
    QFETCH(QString, message);
    const quorvian::ScopedFirstByteTimeout bound(1s);
    QCOMPARE(e().startAndConnect(transport), QStringLiteral("Connected"));
    auto* fp = e().ui()->frontpanel;
    fp->smu1->togglebtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
    const int seen = e().sim->commandLog().size();
    e().sim->setFault(QStringLiteral("smu1 measure"),
                      fault(velmorsim::Fault::Kind::NoAnswer, 0, 1));
    QTRY_VERIFY_WITH_TIMEOUT(
        e().sim->commandLog().mid(seen).join(QString()).contains("smu1 measure"), kHang);
    if (gone)
        e().sim->setRefuseConnections(true);
    e().ui()->connbar->disbtn->click();
    QCOMPARE(e().ui()->errorlog->text(), QStringLiteral("Closing connection..."));
    QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
    QCOMPARE(e().ui()->errorlog->text(), message);
    QCOMPARE(e().logged(QStringLiteral("set shutter False")), !gone);
}

void TestMainWindowClosePaths::measureDuringAMutePassNeitherBlocksNorSweeps()
{
    const quorvian::ScopedFirstByteTimeout bound(1s);
    QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
    auto* fp = e().ui()->frontpanel;
    fp->smu1->togglebtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
    const int seen = e().sim->commandLog().size();
    e().sim->setFault(QStringLiteral("smu1 measure"), fault(velmorsim::Fault::Kind::NoAnswer));
    QTRY_VERIFY_WITH_TIMEOUT(
        e().sim->commandLog().mid(seen).join(QString()).contains("smu1 measure"), kHang);
    QElapsedTimer clock;
    clock.start();
    e().ui()->iv_curve->iv_controls->start_btn->click();
    // The window does not wait on the instrument (a hang bound, not a speed target).
    QVERIFY(clock.elapsed() < 900);
    QVERIFY(!e().ui()->iv_curve->iv_controls->start_btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!e().w()->q410conn, kHang);
    QVERIFY(
        e().ui()->errorlog->text().startsWith(QStringLiteral("Error communicating with the SMU.")));
    // No sweep on the failed link, and the interface is off with the connection.
    QVERIFY(!e().joined().contains(QStringLiteral("oneshot")));
    QVERIFY(!e().joined().contains(QStringLiteral("set enabled 1")));
    QVERIFY(!e().ui()->frontpanel->isEnabled());
    QVERIFY(!e().ui()->iv_curve->iv_controls->start_btn->isEnabled());
    QVERIFY(e().ui()->connbar->addrbox->isEnabled());
    QVERIFY(e().w()->iv_data_list.isEmpty());
}

void TestMainWindowClosePaths::aSweepTheEngineWouldRefuseSendsNothing()
{
    QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
    auto* fp = e().ui()->frontpanel;
    fp->smu1->togglebtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
    auto* s = e().ui()->iv_curve->iv_settings;
    auto* measure = e().ui()->iv_curve->iv_controls->start_btn;
    QVERIFY2(measure->isEnabled(), qPrintable(s->plan_label->text()));
    // Log spacing across zero cannot be swept: the plan line says so and Measure is off.
    s->spacing_box->setCurrentIndex(IVSweepSettings::Log);
    s->v_start_spin->setValue(-1.0);
    s->v_end_spin->setValue(1.0);
    QVERIFY(!measure->isEnabled());
    // Pressed anyway (a click that got through): nothing is sent, the channels stay on.
    e().sim->clearLog();
    emit e().ui()->iv_curve->start_signal();
    QVERIFY(fp->smu1->togglebtn->isChecked());
    QVERIFY(e().w()->loopRunning());
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 measure")), kHang);
    QVERIFY(!e().logged(QStringLiteral("set enabled False")));
    // A plan it can sweep: Measure is back.
    s->v_start_spin->setValue(0.1);
    QVERIFY2(measure->isEnabled(), qPrintable(s->plan_label->text()));
}

void TestMainWindowClosePaths::aSweepCancelledBeforeItsFirstPointLeavesNoCurve()
{
    QCOMPARE(e().startAndConnect(), QStringLiteral("Connected"));
    auto* iv = e().ui()->iv_curve;
    auto* s = iv->iv_settings;
    s->v_start_spin->setValue(0.0);
    s->v_end_spin->setValue(0.2);
    s->v_inc_spin->setValue(0.1);
    // The first point settles long enough to be cancelled before it is measured.
    s->settle_spin->setValue(5.0);
    iv->iv_controls->start_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().logged(QStringLiteral("smu1 set enabled 1")), kHang);
    iv->iv_controls->stop_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(e().ui()->connbar->isEnabled(), kHang); // the sweep ended
    QVERIFY(e().w()->iv_data_list.isEmpty());
    QVERIFY(!e().w()->ivUnexported());
    QCOMPARE(iv->iv_graph->plot_items.size(), 0);
    // Nothing to ask about when the window goes.
    e().w()->setWindowTitle(e().w()->title);
    e().w()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!e().w()->isVisible(), kHang);
    QVERIFY(e().prompts()->asked.isEmpty());
}

QTEST_MAIN(TestMainWindowClosePaths)
#include "tst_mainwindow_closepaths.moc"
