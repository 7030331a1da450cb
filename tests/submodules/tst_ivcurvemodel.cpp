// The IV sweep engine against the simulated Q410: the exact set points on the wire, the
// command blocks around a sweep, stopping, rejected settings and failures.
#include "Errors.h"
#include "IVCurveModel.h"
#include "Q410sys.h"
#include "SimFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace
{

constexpr int kHangBoundMs = 120000;

velmorsim::Fault replyWith(const QByteArray& bytes)
{
    velmorsim::Fault f;
    f.kind = velmorsim::Fault::Kind::Reply;
    f.bytes = bytes;
    return f;
}

IVSettings sweep(double start, double end, double inc, bool hysteresis = false)
{
    IVSettings s;
    s.SYSTEM.v_source = 0;
    s.SYSTEM.i_range = 0;
    s.SYSTEM.osr = 5;
    s.IV.v_start = start;
    s.IV.v_end = end;
    s.IV.v_inc = inc;
    s.IV.settle_time = 0.0;
    s.IV.hysteresis = hysteresis;
    s.IV.v_second = 0.0;
    return s;
}

// What the engine reported on the GUI thread, in order.
struct Outcome {
    QStringList order; // "data", "result", "error", "finished"
    QList<IVResult> data;
    IVResult result;
    QString error;
};

Outcome runAndWait(IVMeasurement& iv, const IVSettings& settings, const Q410& model)
{
    Outcome out;
    QObject context;
    QObject::connect(&iv, &IVMeasurement::data_signal, &context, [&](const IVResult& r) {
        out.order << QStringLiteral("data");
        out.data << r;
    });
    QObject::connect(&iv, &IVMeasurement::result_signal, &context, [&](const IVResult& r) {
        out.order << QStringLiteral("result");
        out.result = r;
    });
    QObject::connect(&iv, &IVMeasurement::error_signal, &context, [&](const QString& e) {
        out.order << QStringLiteral("error");
        out.error = e;
    });
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QObject::connect(&iv, &IVMeasurement::finished_signal, &context,
                     [&] { out.order << QStringLiteral("finished"); });
    iv.run(settings, model);
    if (!finished.wait(kHangBoundMs))
        out.order << QStringLiteral("hang");
    return out;
}

QStringList withPrefix(const QStringList& log, const QString& prefix)
{
    QStringList out;
    for (const QString& c : log)
        if (c.startsWith(prefix))
            out << c.mid(prefix.size());
    return out;
}

const QStringList kSwitchOff{"smu1 set enabled False", "smu2 set enabled False",
                             "smu1 set voltage 0", "smu2 set voltage 0"};

} // namespace

class TestIVCurveModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerRecordTypes(); }

    void setPointsAccumulateByRepeatedAddition_data();
    void setPointsAccumulateByRepeatedAddition();
    void wholeSweepCommandsAndSignals_data();
    void wholeSweepCommandsAndSignals();
    void settledPointsSetWaitAndMeasure();
    void emptyOneShotReplyRecordsTheSetPoint();
    void rejectedSettingsTouchNothing_data();
    void rejectedSettingsTouchNothing();
    void stopDuringTheForwardLegSkipsTheReturnLeg();
    void stopRequestedBeforeTheWorkerBeginsIsKept();
    void stopEndsASettleWaitAtOnce();
    void failureMidSweepStillSwitchesOff();
    void workerReportsFailuresByKind_data();
    void workerReportsFailuresByKind();
    void missingSerialPortIsACommunicationError();
};

void TestIVCurveModel::setPointsAccumulateByRepeatedAddition_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<int>("count");
    // "index=text" for chosen set points; index -1 is the last one.
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("0 to 1, step -0.25, return leg")
        << sweep(0, 1, -0.25, true) << 10
        << QStringList{"0=0.0", "1=0.25", "2=0.5", "3=0.75", "4=1.0",
                       "5=1.0", "6=0.75", "7=0.5", "8=0.25", "9=0.0"};
    QTest::newRow("1 to -1, step 0.5")
        << sweep(1, -1, 0.5) << 5 << QStringList{"0=1.0", "1=0.5", "2=0.0", "3=-0.5", "4=-1.0"};
    QTest::newRow("-1 to 1, step 0.01")
        << sweep(-1, 1, 0.01) << 200 << QStringList{"0=-1.0", "-1=0.9900000000000014"};
    QTest::newRow("-1 to 1, step 0.01, return leg")
        << sweep(-1, 1, 0.01, true) << 400 << QStringList{"199=0.9900000000000014", "-1=-1.0"};
    QTest::newRow("-1 to 1, step 0.02")
        << sweep(-1, 1, 0.02) << 100 << QStringList{"50=6.175615574477433e-16"};
    QTest::newRow("0 to 1, step 0.1")
        << sweep(0, 1, 0.1) << 11 << QStringList{"3=0.30000000000000004"};
    QTest::newRow("0 to 1, step 0.1, return leg")
        << sweep(0, 1, 0.1, true) << 22
        << QStringList{"3=0.30000000000000004", "-1=2.7755575615628914e-17"};
}

void TestIVCurveModel::setPointsAccumulateByRepeatedAddition()
{
    QFETCH(IVSettings, settings);
    QFETCH(int, count);
    QFETCH(QStringList, checks);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);

    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(out.result.voltage.size(), count);
    QCOMPARE(out.result.current.size(), count);
    QCOMPARE(out.data.size(), count);
    const QStringList points = withPrefix(h.sim->commandLog(), QStringLiteral("smu1 oneshot "));
    QCOMPARE(points.size(), count);
    for (const QString& check : checks) {
        const int at = check.section(QLatin1Char('='), 0, 0).toInt();
        const QString text = check.section(QLatin1Char('='), 1);
        QCOMPARE(points.at(at < 0 ? points.size() + at : at), text);
    }
}

void TestIVCurveModel::wholeSweepCommandsAndSignals_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

void TestIVCurveModel::wholeSweepCommandsAndSignals()
{
    QFETCH(QString, transport);
    START_SIM(h, transport);
    Q410 model;
    model.setAddress(h.address);
    IVSettings s = sweep(0, 0.5, 0.25);
    s.SYSTEM.v_source = 1; // SMU 2 steps, SMU 1 holds v_second
    s.SYSTEM.i_range = 1;
    s.SYSTEM.osr = 5; // the view's "4096": the instrument's 6
    s.IV.v_second = 0.7;
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, s, model);

    const QStringList expected{
        "smu2 set range 2",       "smu2 set osr 6",         "smu2 set voltage 0.0",
        "smu1 set voltage 0.7",   "smu2 set enabled 1",     "smu1 set enabled 1",
        "smu2 oneshot 0.0",       "smu2 oneshot 0.25",      "smu2 oneshot 0.5",
        "smu2 set enabled False", "smu1 set enabled False", "smu2 set voltage 0",
        "smu1 set voltage 0"};
    // Over the pty the last setting command is logged once the simulator's quiet gap has passed.
    QTRY_COMPARE_WITH_TIMEOUT(h.sim->commandLog(), expected, kHangBoundMs);
    QCOMPARE(out.order, (QStringList{"data", "data", "data", "result", "finished"}));
    // Each report is a copy of the record as it stood at that point.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(out.data.at(k).voltage.size(), k + 1);
    QCOMPARE(out.result.voltage, out.data.last().voltage);
    QCOMPARE(out.result.current, out.data.last().current);
    // The readings come from the instrument: a diode load draws current at 0.5 V.
    QVERIFY(out.result.current.last() > 0);
}

void TestIVCurveModel::settledPointsSetWaitAndMeasure()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVSettings s = sweep(0, 0.5, 0.5);
    s.IV.settle_time = 0.01;
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, s, model);
    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    QCOMPARE(out.result.voltage.size(), 2);
    QCOMPARE(h.sim->commandLog().mid(6, 4), (QStringList{"smu1 set voltage 0.0", "smu1 measure",
                                                         "smu1 set voltage 0.5", "smu1 measure"}));
}

void TestIVCurveModel::emptyOneShotReplyRecordsTheSetPoint()
{
    START_SIM(h, "tcp");
    h.sim->setFault(QStringLiteral("smu1 oneshot"), replyWith("\n"));
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 0.5, 0.25), model);
    QCOMPARE(out.order.last(), QStringLiteral("finished"));
    QCOMPARE(out.result.voltage, (QVector<double>{0.0, 0.25, 0.5}));
    QCOMPARE(out.result.current, (QVector<double>{0.0, 0.0, 0.0}));
}

void TestIVCurveModel::rejectedSettingsTouchNothing_data()
{
    QTest::addColumn<IVSettings>("settings");
    QTest::addColumn<QString>("message");
    QTest::newRow("zero step, equal ends") << sweep(1, 1, 0) << "Voltage increment cannot be zero.";
    QTest::newRow("zero step") << sweep(0, 1, 0) << "Voltage increment cannot be zero.";
    QTest::newRow("equal ends") << sweep(0.5, 0.5, 0.1) << "Start and end voltage cannot be equal.";
}

void TestIVCurveModel::rejectedSettingsTouchNothing()
{
    QFETCH(IVSettings, settings);
    QFETCH(QString, message);
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, settings, model);
    QCOMPARE(out.order, (QStringList{"error", "finished"}));
    QCOMPARE(out.error, message);
    QCOMPARE(h.sim->commandLog(), QStringList{});
}

void TestIVCurveModel::stopDuringTheForwardLegSkipsTheReturnLeg()
{
    START_SIM(h, "tcp");
    IVMeasurement iv;
    // The sweep itself, on this thread; the stop comes with the third point's report.
    const IVResult r =
        iv.measureRunner(sweep(0, 1, 0.1, true), h.address, 8888, [&](const IVResult& sofar) {
            if (sofar.voltage.size() == 3)
                iv.setStop();
        });
    QCOMPARE(r.voltage.size(), 3);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")), (QStringList{"0.0", "0.1", "0.2"}));
    QCOMPARE(log.mid(log.size() - 4), kSwitchOff);
}

void TestIVCurveModel::stopRequestedBeforeTheWorkerBeginsIsKept()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QSignalSpy results(&iv, &IVMeasurement::result_signal);
    iv.run(sweep(0, 1, 0.1), model);
    iv.setStop(); // Cancel pressed at once
    QVERIFY(finished.wait(kHangBoundMs));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<IVResult>().voltage.size(), 0);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(withPrefix(log, QStringLiteral("smu1 oneshot ")), QStringList{});
    QCOMPARE(log.size(), 6 + 4); // the switch-on block, then the switch-off block
    QCOMPARE(log.mid(6), kSwitchOff);

    // The next sweep starts with the request cleared.
    const Outcome next = runAndWait(iv, sweep(0, 0.5, 0.5), model);
    QCOMPARE(next.result.voltage.size(), 2);
}

void TestIVCurveModel::stopEndsASettleWaitAtOnce()
{
    START_SIM(h, "tcp");
    Q410 model;
    model.setAddress(h.address);
    IVSettings s = sweep(0, 1, 0.5, true);
    // Far beyond the hang bound below: a stop that waited the settle time out shows as a hang.
    s.IV.settle_time = 3600;
    IVMeasurement iv;
    QSignalSpy finished(&iv, &IVMeasurement::finished_signal);
    QSignalSpy results(&iv, &IVMeasurement::result_signal);
    QSignalSpy data(&iv, &IVMeasurement::data_signal);
    iv.run(s, model);
    // The switch-on block and the first point's set voltage: the sweep is settling.
    QVERIFY(h.sim->waitForCommands(7, kHangBoundMs));
    QCOMPARE(h.sim->commandLog().at(6), QStringLiteral("smu1 set voltage 0.0"));
    iv.setStop();
    QVERIFY(finished.wait(kHangBoundMs));

    // Ended as a stop ends: nothing measured after the stop, the switch-off block, the points
    // so far (none) as the result.
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<IVResult>().voltage.size(), 0);
    QCOMPARE(data.count(), 0);
    const QStringList log = h.sim->commandLog();
    QCOMPARE(log.mid(6), QStringList{"smu1 set voltage 0.0"} + kSwitchOff);
}

void TestIVCurveModel::failureMidSweepStillSwitchesOff()
{
    START_SIM(h, "tcp");
    h.sim->setFault(QStringLiteral("smu1 oneshot 0.5"), replyWith("garbage"));
    Q410 model;
    model.setAddress(h.address);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 1, 0.25), model);
    QCOMPARE(out.order, (QStringList{"data", "data", "error", "finished"}));
    QVERIFY2(out.error.contains(QLatin1String("smu1 oneshot 0.5")), qPrintable(out.error));
    const QStringList log = h.sim->commandLog();
    QCOMPARE(log.at(log.size() - 5), QStringLiteral("smu1 oneshot 0.5"));
    QCOMPARE(log.mid(log.size() - 4), kSwitchOff);
}

void TestIVCurveModel::workerReportsFailuresByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("message");
    QTest::newRow("returns") << 0 << QStringList{"result", "finished"} << "";
    QTest::newRow("serial-port error")
        << 1 << QStringList{"error", "finished"} << "Error communicating with the SMU.";
    QTest::newRow("socket error") << 2 << QStringList{"error", "finished"}
                                  << "no reply to 'smu1 oneshot 0.5' within 10 s";
    QTest::newRow("value error") << 3 << QStringList{"error", "finished"} << "bad reply";
}

void TestIVCurveModel::workerReportsFailuresByKind()
{
    QFETCH(int, kind);
    QFETCH(QStringList, order);
    QFETCH(QString, message);
    Worker worker([kind](const Worker::DataCallback&) -> IVResult {
        switch (kind) {
        case 1:
            throw quorvian::SerialPortError("No such file or directory");
        case 2:
            throw quorvian::SocketError("no reply to 'smu1 oneshot 0.5' within 10 s");
        case 3:
            throw quorvian::ValueError("bad reply");
        default:
            return IVResult{{1.0}, {2.0}};
        }
    });
    QStringList seen;
    QString error;
    WorkerSignals* sig = worker.signals_.get();
    connect(sig, &WorkerSignals::result, this, [&](const IVResult&) { seen << "result"; });
    connect(sig, &WorkerSignals::error, this, [&](const QString& e) {
        seen << "error";
        error = e;
    });
    connect(sig, &WorkerSignals::finished, this, [&] { seen << "finished"; });
    worker.run();
    QCOMPARE(seen, order);
    QCOMPARE(error, message);
}

void TestIVCurveModel::missingSerialPortIsACommunicationError()
{
    Q410 model;
    model.setAddress(QStringLiteral("/dev/velmor-no-such-port"));
    QCOMPARE(model.port, 0);
    IVMeasurement iv;
    const Outcome out = runAndWait(iv, sweep(0, 1, 0.5), model);
    // Initialisation fails on the link; the switch-off that follows fails the same way.
    QCOMPARE(out.order, (QStringList{"error", "finished"}));
    QCOMPARE(out.error, QStringLiteral("Error communicating with the SMU."));
}

QTEST_GUILESS_MAIN(TestIVCurveModel)
#include "tst_ivcurvemodel.moc"
