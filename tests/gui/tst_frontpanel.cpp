// Front panel: initialise conversions, range and OSR selection, half board, status and the
// child order that logging and the readout reset rely on.
#include "FrontPanel.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace
{

// Counts the paint events a widget receives.
class Paints : public QObject
{
public:
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

QString styleSheetText()
{
    QFile f(QStringLiteral(":/velmor-stylesheet"));
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                         : QString();
}

} // namespace

class TestFrontPanel : public QObject
{
    Q_OBJECT

private slots:
    void currentLimitIsShownInTheUnitOfTheRange_data();
    void currentLimitIsShownInTheUnitOfTheRange();
    void initialiseSelectsRangeAndOsr_data();
    void initialiseSelectsRangeAndOsr();
    void initialiseSetsSwitchWithoutClickedSignal();
    void halfBoardDisablesSecondChannelsAndSurvivesReEnabling();
    void statusFollowsTheSwitches();
    void readoutsAndUnitsStandInFrontPanelOrder();
    void aReadingRepaintsTheDigitsNotTheLimitFields();
};

void TestFrontPanel::currentLimitIsShownInTheUnitOfTheRange_data()
{
    QTest::addColumn<int>("irange");
    QTest::addColumn<double>("amperes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("range 1 mA") << 1 << 0.1 << "100.000";
    QTest::newRow("range 2 mA") << 2 << 0.015 << "15.0000";
    QTest::newRow("range 3 mA despite its name") << 3 << 0.002 << "2.00000";
    QTest::newRow("range 4 µA") << 4 << 0.0001 << "100.000";
    QTest::newRow("range 5 µA") << 5 << 0.00001 << "10.0000";
}

void TestFrontPanel::currentLimitIsShownInTheUnitOfTheRange()
{
    QFETCH(int, irange);
    QFETCH(double, amperes);
    QFETCH(QString, shown);
    SMUDisplay display;
    display.rangebox->setNewVersionRanges();
    // The controller scales the field for the reported range before initialise.
    display.currentlimitspin->setCurrentRange(irange);
    SMUSnapshot s;
    s.irange = irange;
    s.limiti = amperes;
    display.initialise(s);
    QCOMPARE(display.currentlimitspin->text(), shown);
}

void TestFrontPanel::initialiseSelectsRangeAndOsr_data()
{
    QTest::addColumn<bool>("oldTable");
    QTest::addColumn<double>("irange");
    QTest::addColumn<double>("osr");
    QTest::addColumn<QString>("rangeText");
    QTest::addColumn<QString>("osrText");
    QTest::newRow("new table, range 1") << false << 1.0 << 6.0 << "200 mA"
                                        << "4096";
    QTest::newRow("old table, range 1") << true << 1.0 << 9.0 << "150 mA"
                                        << "32768";
    QTest::newRow("range 5") << false << 5.0 << 1.0 << QString::fromUtf8("20 μA") << "128";
    QTest::newRow("range 0: no selection") << false << 0.0 << 6.0 << QString() << "4096";
    QTest::newRow("range 6: no selection") << false << 6.0 << 6.0 << QString() << "4096";
}

void TestFrontPanel::initialiseSelectsRangeAndOsr()
{
    QFETCH(bool, oldTable);
    QFETCH(double, irange);
    QFETCH(double, osr);
    QFETCH(QString, rangeText);
    QFETCH(QString, osrText);
    FrontPanelUI panel;
    oldTable ? panel.setOldVersionRanges() : panel.setNewVersionRanges();
    SMUSnapshot s;
    s.irange = irange;
    s.osr = osr;
    panel.smu1->initialise(s);
    QCOMPARE(panel.smu1->rangebox->currentText(), rangeText);
    QCOMPARE(panel.smu1->osrbox->currentText(), osrText);

    VsenseSnapshot v;
    v.osr = osr;
    panel.vsense1->initialise(v);
    QCOMPARE(panel.vsense1->osrbox->currentText(), osrText);
}

void TestFrontPanel::initialiseSetsSwitchWithoutClickedSignal()
{
    FrontPanelUI panel;
    panel.setNewVersionRanges();
    QSignalSpy smuClicks(panel.smu1->togglebtn, &QPushButton::clicked);
    QSignalSpy vsClicks(panel.vsense2->togglebtn, &QPushButton::clicked);
    SMUSnapshot s;
    s.status = true;
    s.voltage = 1.234;
    s.limitv = 5.0;
    VsenseSnapshot v;
    v.status = true;
    panel.turnOn(s, SMUSnapshot{}, VsenseSnapshot{}, v);
    QVERIFY(panel.smu1->togglebtn->isChecked());
    QVERIFY(panel.vsense2->togglebtn->isChecked());
    QCOMPARE(panel.smu1->voltspin->value(), 1.234);
    QCOMPARE(panel.smu1->voltlimitspin->value(), 5.0);
    QCOMPARE(smuClicks.count(), 0);
    QCOMPARE(vsClicks.count(), 0);
}

void TestFrontPanel::halfBoardDisablesSecondChannelsAndSurvivesReEnabling()
{
    FrontPanelUI panel;
    QVERIFY(!panel.isEnabled());
    panel.turnOn({}, {}, {}, {}, QStringLiteral("half"));
    QVERIFY(panel.isEnabled());
    QVERIFY(panel.smu1->isEnabled());
    QVERIFY(panel.vsense1->isEnabled());
    QVERIFY(!panel.smu2->isEnabled());
    QVERIFY(!panel.vsense2->isEnabled());

    // Around an IV sweep the whole panel is disabled and enabled again.
    panel.setEnabled(false);
    panel.setEnabled(true);
    QVERIFY(panel.smu1->isEnabled());
    QVERIFY(!panel.smu2->isEnabled());
    QVERIFY(!panel.vsense2->isEnabled());

    panel.turnOn({}, {}, {}, {}, QStringLiteral("full"));
    QVERIFY(panel.smu2->isEnabled());
    QVERIFY(panel.vsense2->isEnabled());

    panel.turnOff();
    QVERIFY(!panel.isEnabled());
}

void TestFrontPanel::statusFollowsTheSwitches()
{
    FrontPanelUI panel;
    SMUSnapshot on;
    on.status = true;
    VsenseSnapshot vsOn;
    vsOn.status = true;
    panel.turnOn(on, SMUSnapshot{}, vsOn, VsenseSnapshot{});
    const QMap<QString, bool> expected{
        {"smu1", true}, {"smu2", false}, {"vsense1", true}, {"vsense2", false}};
    QCOMPARE(panel.getStatus(), expected);
}

void TestFrontPanel::readoutsAndUnitsStandInFrontPanelOrder()
{
    FrontPanelUI panel;
    const QList<InputDisplay*> readouts = panel.findChildren<InputDisplay*>();
    const QList<InputDisplay*> expectedReadouts{panel.smu1->outvolt,    panel.smu1->outcurrent,
                                                panel.smu2->outvolt,    panel.smu2->outcurrent,
                                                panel.vsense1->outvolt, panel.vsense2->outvolt};
    QCOMPARE(readouts, expectedReadouts);
    const QList<UnitLabel*> units = panel.findChildren<UnitLabel*>();
    const QList<UnitLabel*> expectedUnits{panel.smu1->voltunit,    panel.smu1->currentunit,
                                          panel.smu2->voltunit,    panel.smu2->currentunit,
                                          panel.vsense1->voltunit, panel.vsense2->voltunit};
    QCOMPARE(units, expectedUnits);
}

// The limit fields lie over the bottom of the readouts; a new reading must not repaint them, and
// the readout that leaves them out must look exactly as one that lies under them.
void TestFrontPanel::aReadingRepaintsTheDigitsNotTheLimitFields()
{
    qApp->setStyleSheet(styleSheetText());
    SMUDisplay display;
    display.resize(1040, 180);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QCoreApplication::processEvents(); // the masks follow the first layout
    QVERIFY(display.outcurrent->geometry().intersects(display.currentlimitspin->geometry()));

    Paints readout(display.outcurrent), spin(display.currentlimitspin),
        label(display.currentlimitlabel);
    display.outcurrent->display(QStringLiteral("12.3456"));
    QTRY_VERIFY(readout.count > 0);
    QCoreApplication::processEvents();
    QCOMPARE(spin.count, 0);
    QCOMPARE(label.count, 0);

    for (bool enabled : {true, false}) {
        display.setEnabled(enabled);
        const QImage masked = display.grab().toImage();
        display.outvolt->clearMask();
        display.outcurrent->clearMask();
        const QImage whole = display.grab().toImage();
        QVERIFY2(masked == whole, enabled ? "enabled" : "disabled");
        display.resize(display.width() + 1, display.height()); // masks computed again
        QCoreApplication::processEvents();
        QVERIFY(!display.outcurrent->mask().isEmpty());
    }
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestFrontPanel)
#include "tst_frontpanel.moc"
