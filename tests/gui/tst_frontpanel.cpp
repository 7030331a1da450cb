// Front panel: initialise conversions, range and OSR selection, half board, status, the displays
// by channel identifier, and the readings they show.
#include "gui/FrontPanel.h"

#include <QAccessible>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

namespace
{

// Counts the paint events a widget receives.
class Paints : public QObject
{
public:
    // As its own event filter it sees every event sent to the widget before the widget handles it.
    explicit Paints(QWidget* w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Returning false lets each event through, so the widget still paints while it is counted.
        count += e->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// An empty string if the resource cannot be opened, which leaves the default style in place.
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
    void halfBoardKeepsTheBuiltSettingsOfTheMissingChannels();
    void statusFollowsTheSwitches();
    void displaysAreFoundByTheirIdentifiers();
    void readingsShowSIPrefixedToThePrecision_data();
    void readingsShowSIPrefixedToThePrecision();
    void shownReadingsStandInTheLoggedColumnOrder();
    void resetReadoutsOfOneChannelOrAll();
    void aReadingRepaintsTheDigitsNotTheLimitFields();
    void aUnitOfAnotherPrefixMovesNothing();
    void assistiveToolsReadTheNamesAndTheShownValues_data();
    void assistiveToolsReadTheNamesAndTheShownValues();
    void tabGoesThroughEachChannelInTurn();
};

void TestFrontPanel::currentLimitIsShownInTheUnitOfTheRange_data()
{
    QTest::addColumn<int>("irange");
    QTest::addColumn<double>("amperes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("label");
    // This label's µ is the Greek small mu (U+03BC), while the readings' unit labels use the micro
    // sign (U+00B5); the texts must match exactly.
    const QString mA = QStringLiteral("Current Limit (mA)");
    const QString uA = QStringLiteral("Current Limit (\u03BCA)");
    // A limit of 0.1 A on range 1 shows as 100.000 mA, six significant digits.
    QTest::newRow("range 1 mA") << 1 << 0.1 << "100.000" << mA;
    QTest::newRow("range 2 mA") << 2 << 0.015 << "15.0000" << mA;
    // 0.002 A on range 3 is 2 mA, shown as 2.00000 in mA.
    QTest::newRow("range 3 mA despite its name") << 3 << 0.002 << "2.00000" << mA;
    // 0.0001 A on range 4 is 100 µA, so the label and the unit change.
    QTest::newRow("range 4 µA") << 4 << 0.0001 << "100.000" << uA;
    QTest::newRow("range 5 µA") << 5 << 0.00001 << "10.0000" << uA;
}

void TestFrontPanel::currentLimitIsShownInTheUnitOfTheRange()
{
    QFETCH(int, irange);
    QFETCH(double, amperes);
    QFETCH(QString, shown);
    QFETCH(QString, label);
    SMUDisplay display;
    // The range box is given its list before initialise selects a range from it.
    display.rangebox->setNewVersionRanges();
    // Left on another range by an earlier connection: initialise takes the range it reads.
    display.setLimitRange(irange == 3 ? 1 : 3);
    SMUSnapshot s;
    s.irange = irange;
    s.limiti = amperes;
    display.initialise(s);
    QCOMPARE(display.currentlimitspin->text(), shown);
    QCOMPARE(display.currentlimitlabel->text(), label);
    // What the controller sends is what was read: the range's code and the limit in amperes.
    const SMUSnapshot back = display.settings();
    // QCOMPARE needs both sides of one type, and the snapshot keeps the range code as a double.
    QCOMPARE(back.irange, double(irange));
    QCOMPARE(back.limiti, amperes);
}

void TestFrontPanel::initialiseSelectsRangeAndOsr_data()
{
    QTest::addColumn<bool>("oldTable");
    QTest::addColumn<double>("irange");
    QTest::addColumn<double>("osr");
    QTest::addColumn<QString>("rangeText");
    QTest::addColumn<QString>("osrText");
    // The same range code gives a different text in the two tables: 200 mA here, 150 mA in the old
    // one.
    QTest::newRow("new table, range 1") << false << 1.0 << 6.0 << "200 mA"
                                        << "4096";
    QTest::newRow("old table, range 1") << true << 1.0 << 9.0 << "150 mA"
                                        << "32768";
    QTest::newRow("range 5") << false << 5.0 << 1.0 << QString::fromUtf8("20 μA") << "128";
    // Codes 0 and 6 match no entry, so the range box shows no text while the osr is still
    // selected.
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
    // The conditional runs only for its side effect: it picks which range table the panel's boxes
    // get.
    oldTable ? panel.setOldVersionRanges() : panel.setNewVersionRanges();
    SMUSnapshot s;
    s.irange = irange;
    s.osr = osr;
    panel.smu1->initialise(s);
    QCOMPARE(panel.smu1->rangebox->currentText(), rangeText);
    QCOMPARE(panel.smu1->osrbox->currentText(), osrText);

    // A Vsense has no range box; only its osr box is checked, against the same text as the SMU's.
    VsenseSnapshot v;
    v.osr = osr;
    panel.vsense1->initialise(v);
    QCOMPARE(panel.vsense1->osrbox->currentText(), osrText);
}

void TestFrontPanel::initialiseSetsSwitchWithoutClickedSignal()
{
    FrontPanelUI panel;
    panel.setNewVersionRanges();
    // clicked is emitted by a user's press, not by setChecked; a count of zero shows the switches
    // were set without it.
    QSignalSpy smuClicks(panel.smu1->togglebtn, &QPushButton::clicked);
    QSignalSpy vsClicks(panel.vsense2->togglebtn, &QPushButton::clicked);
    SMUSnapshot s;
    s.status = true;
    s.voltage = 1.234;
    s.limitv = 5.0;
    VsenseSnapshot v;
    v.status = true;
    // Default snapshots leave SMU 2 and Vsense 1 off.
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
    // Built disconnected, the whole panel starts disabled.
    QVERIFY(!panel.isEnabled());
    // Empty braces give default snapshots; the last argument names the board size.
    panel.turnOn({}, {}, {}, {}, QStringLiteral("half"));
    QVERIFY(panel.isEnabled());
    QVERIFY(panel.smu1->isEnabled());
    QVERIFY(panel.vsense1->isEnabled());
    QVERIFY(!panel.smu2->isEnabled());
    QVERIFY(!panel.vsense2->isEnabled());

    // Around an IV sweep the whole panel is disabled and enabled again.
    panel.setEnabled(false);
    // Qt keeps a child disabled across its parent's re-enabling only when the child was disabled
    // on its own, which is what these checks prove for the half board.
    panel.setEnabled(true);
    QVERIFY(panel.smu1->isEnabled());
    QVERIFY(!panel.smu2->isEnabled());
    QVERIFY(!panel.vsense2->isEnabled());

    // A full board turns the second channels back on.
    panel.turnOn({}, {}, {}, {}, QStringLiteral("full"));
    QVERIFY(panel.smu2->isEnabled());
    QVERIFY(panel.vsense2->isEnabled());

    panel.turnOff();
    QVERIFY(!panel.isEnabled());
}

// A half board answers for the channels it lacks with numbers that are no settings; the
// displays showed them (blank boxes, odd limits), also after a full board had set them.
void TestFrontPanel::halfBoardKeepsTheBuiltSettingsOfTheMissingChannels()
{
    FrontPanelUI panel;
    panel.setNewVersionRanges();
    SMUSnapshot smu2;
    smu2.status = true;
    smu2.voltage = 3.25;
    smu2.irange = 4;
    smu2.osr = 9;
    smu2.limitv = 2.0;
    smu2.limiti = 0.0001;
    VsenseSnapshot vsense2;
    vsense2.status = true;
    vsense2.osr = 2;
    panel.turnOn({}, smu2, {}, vsense2, QStringLiteral("full"));
    // Confirms the full board's settings reached SMU 2 before the half reply comes in.
    QCOMPARE(panel.smu2->voltspin->value(), 3.25);

    // The same board now reports half, with the leftovers of the absent channels.
    SMUSnapshot absent;
    absent.status = true;
    absent.voltage = 9.0;
    // A NaN range and an osr of 0 match no entry in the lists, and the limits differ from the
    // built ones.
    absent.irange = std::nan("");
    absent.osr = 0;
    absent.limitv = 0.5;
    absent.limiti = 7.0;
    VsenseSnapshot absentVs;
    absentVs.status = true;
    absentVs.osr = 0;
    panel.smu2->currentlimitspin->setCurrentRange(4); // as the controller does for the reply
    panel.turnOn({}, absent, {}, absentVs, QStringLiteral("half"));

    // A freshly built display with the same range list is the reference for every built value
    // checked below.
    SMUDisplay built;
    built.rangebox->setNewVersionRanges();
    const SMUDisplay* d = panel.smu2;
    // The reply's status of true still leaves the absent channel switched off.
    QVERIFY(!d->togglebtn->isChecked());
    QCOMPARE(d->voltspin->value(), built.voltspin->value());
    QCOMPARE(d->rangebox->currentIndex(), built.rangebox->currentIndex());
    // The built osr text stays, not the 9 the full board had set.
    QCOMPARE(d->osrbox->currentText(), QStringLiteral("4096"));
    QCOMPARE(d->voltlimitspin->value(), built.voltlimitspin->value());
    QCOMPARE(d->currentlimitspin->value(), built.currentlimitspin->value());
    QCOMPARE(d->currentlimitspin->decimals(), built.currentlimitspin->decimals());
    QCOMPARE(d->currentlimitspin->maximum(), built.currentlimitspin->maximum());
    QCOMPARE(d->currentlimitlabel->text(), built.currentlimitlabel->text());
    QVERIFY(!panel.vsense2->togglebtn->isChecked());
    QCOMPARE(panel.vsense2->osrbox->currentText(), QStringLiteral("4096"));
    // getStatus follows the switches, so the absent channels report false.
    QCOMPARE(panel.getStatus().value(QStringLiteral("smu2")), false);
    QCOMPARE(panel.getStatus().value(QStringLiteral("vsense2")), false);
}

void TestFrontPanel::statusFollowsTheSwitches()
{
    FrontPanelUI panel;
    SMUSnapshot on;
    on.status = true;
    VsenseSnapshot vsOn;
    vsOn.status = true;
    panel.turnOn(on, SMUSnapshot{}, vsOn, VsenseSnapshot{});
    // The keys are the channel identifiers; each value is that channel's switch state.
    const QMap<QString, bool> expected{
        {"smu1", true}, {"smu2", false}, {"vsense1", true}, {"vsense2", false}};
    QCOMPARE(panel.getStatus(), expected);
}

void TestFrontPanel::displaysAreFoundByTheirIdentifiers()
{
    FrontPanelUI panel;
    QCOMPARE(panel.smu("smu1"), panel.smu1);
    QCOMPARE(panel.smu("smu2"), panel.smu2);
    QCOMPARE(panel.vsense("vsense1"), panel.vsense1);
    QCOMPARE(panel.vsense("vsense2"), panel.vsense2);
    // A Vsense identifier names no SMU, so smu() gives null rather than some other display.
    QVERIFY(!panel.smu("vsense1"));
    QVERIFY(!panel.vsense("smu2"));
    QCOMPARE(panel.switchOf("smu2"), panel.smu2->togglebtn);
    QCOMPARE(panel.switchOf("vsense1"), panel.vsense1->togglebtn);
    // all names no single channel, so it has no switch.
    QVERIFY(!panel.switchOf("all"));
    panel.vsense2->togglebtn->setChecked(true);
    QVERIFY(panel.isSwitchedOn("vsense2"));
    QVERIFY(!panel.isSwitchedOn("smu1"));
    // An unknown identifier reads as switched off.
    QVERIFY(!panel.isSwitchedOn("smu3"));
}

void TestFrontPanel::readingsShowSIPrefixedToThePrecision_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<double>("volt");
    QTest::addColumn<QString>("voltUnit");
    QTest::addColumn<double>("current");
    QTest::addColumn<QString>("currentUnit");
    // 0.0123456789 V shows 12.3456 mV: six significant digits, cut, not rounded; 0.00012 A shows
    // 120 µA.
    QTest::newRow("millivolts") << "smu1" << Reading{0.0123456789, 0.00012} << 12.3456 << "mV"
                                << 120.0 << QString::fromUtf8("\u00B5A");
    QTest::newRow("negative keeps digits")
        << "smu2" << Reading{-0.0123456789, -1.5} << -12.3456 << "mV" << -1.5 << "A";
    QTest::newRow("zero current") << "smu1" << Reading{2.0, 0.0} << 2.0 << "V" << 0.0 << "A";
    // A missing current shows 0 A, the same as a current of zero.
    QTest::newRow("no current shows 0 A")
        << "smu2" << Reading{2.0, std::nullopt} << 2.0 << "V" << 0.0 << "A";
    // 0.5 V shows as 500 mV; a Vsense has no current readout, so those columns are not read.
    QTest::newRow("vsense") << "vsense2" << Reading{0.5, std::nullopt} << 500.0 << "mV" << 0.0
                            << "";
}

void TestFrontPanel::readingsShowSIPrefixedToThePrecision()
{
    QFETCH(QString, channel);
    QFETCH(Reading, reading);
    QFETCH(double, volt);
    QFETCH(QString, voltUnit);
    QFETCH(double, current);
    QFETCH(QString, currentUnit);
    FrontPanelUI panel;
    // 6 is the precision, the number of significant digits shown.
    panel.showReading(channel, reading, 6);
    InputDisplay* outvolt = nullptr;
    UnitLabel* voltunit = nullptr;
    if (SMUDisplay* d = panel.smu(channel)) {
        outvolt = d->outvolt;
        voltunit = d->voltunit;
        QCOMPARE(d->outcurrent->value(), current);
        QCOMPARE(d->currentunit->text(), currentUnit);
    } else {
        outvolt = panel.vsense(channel)->outvolt;
        voltunit = panel.vsense(channel)->voltunit;
    }
    // Precision 6 asks for eight digit places in every case, enough for the -12.3456 case.
    QCOMPARE(outvolt->digitCount(), 8);
    QCOMPARE(outvolt->value(), volt);
    QCOMPARE(voltunit->text(), voltUnit);
}

void TestFrontPanel::shownReadingsStandInTheLoggedColumnOrder()
{
    FrontPanelUI panel;
    panel.showReading("vsense2", Reading{6.0, std::nullopt}, 6);
    panel.showReading("smu2", Reading{3.0, 0.004}, 6);
    panel.showReading("smu1", Reading{1.0, 2.0}, 6);
    // The order is that of the logged columns after time (SMU 1 V, SMU 1 I, SMU 2 V, SMU 2 I,
    // Vsense 1, Vsense 2), whatever order the readings came in.
    const QVector<std::optional<InputDisplay::Reading>> shown = panel.shownReadings();
    QCOMPARE(shown.size(), 6);
    QCOMPARE(shown[0]->digits, 1.0);
    QCOMPARE(shown[1]->digits, 2.0);
    QCOMPARE(shown[2]->digits, 3.0);
    // 0.004 A is kept as the shown digits 4 and the SI exponent -3.
    QCOMPARE(shown[3]->digits, 4.0);
    QCOMPARE(shown[3]->exponent, -3);
    QVERIFY(!shown[4]); // Vsense 1 never had a reading
    QCOMPARE(shown[5]->digits, 6.0);
}

void TestFrontPanel::resetReadoutsOfOneChannelOrAll()
{
    FrontPanelUI panel;
    for (const QString& c : channels::kEvery)
        panel.showReading(c, Reading{0.002, 0.002}, 6);
    // Resetting SMU 2 clears its two entries, indices 2 and 3, and leaves the rest.
    panel.resetReadouts("smu2", QStringLiteral("---.---"));
    const auto shown = [&panel] {
        QVector<bool> out;
        for (const auto& r : panel.shownReadings())
            out << r.has_value();
        return out;
    };
    QCOMPARE(shown(), (QVector<bool>{true, true, false, false, true, true}));
    // The digit count follows the seven characters of the dash text.
    QCOMPARE(panel.smu2->outvolt->digitCount(), 7);
    // 0.002 A was shown in mA, and the unit label keeps that text after the reset.
    QCOMPARE(panel.smu2->currentunit->text(), QStringLiteral("mA")); // labels keep their texts
    // all resets every channel.
    panel.resetReadouts("all", QStringLiteral("---.---"));
    QCOMPARE(shown(), QVector<bool>(6, false));
    QCOMPARE(panel.vsense1->outvolt->digitCount(), 7);
}

// The limit fields lie over the bottom of the readouts; a new reading must not repaint them, and
// the readout that leaves them out must look exactly as one that lies under them.
void TestFrontPanel::aReadingRepaintsTheDigitsNotTheLimitFields()
{
    // The layout under test depends on the stylesheet; it is set application-wide, so it is
    // removed at the end of the test.
    qApp->setStyleSheet(styleSheetText());
    SMUDisplay display;
    display.resize(1040, 180);
    display.show();
    QVERIFY(QTest::qWaitForWindowExposed(&display));
    QCoreApplication::processEvents(); // the masks follow the first layout
    // Checks that the overlap the test is about is really there at this size.
    QVERIFY(display.outcurrent->geometry().intersects(display.currentlimitspin->geometry()));

    Paints readout(display.outcurrent), spin(display.currentlimitspin),
        label(display.currentlimitlabel);
    display.outcurrent->display(QStringLiteral("12.3456"));
    // QTRY_VERIFY runs the event loop until the readout has painted or the timeout passes.
    QTRY_VERIFY(readout.count > 0);
    // One more round lets any repaint queued for the neighbours arrive before they are counted.
    QCoreApplication::processEvents();
    QCOMPARE(spin.count, 0);
    QCOMPARE(label.count, 0);

    // Disabled widgets draw in other colours, so the masked and whole images are compared in both
    // states.
    for (bool enabled : {true, false}) {
        display.setEnabled(enabled);
        // Each grab renders the whole display; with the masks cleared the readouts draw their full
        // rectangles, so equal images mean the masks hide nothing visible.
        const QImage masked = display.grab().toImage();
        display.outvolt->clearMask();
        display.outcurrent->clearMask();
        const QImage whole = display.grab().toImage();
        QVERIFY2(masked == whole, enabled ? "enabled" : "disabled");
        // clearMask removed the masks, so the next pass needs them back; the resize has them
        // computed again.
        display.resize(display.width() + 1, display.height()); // masks computed again
        QCoreApplication::processEvents();
        QVERIFY(!display.outcurrent->mask().isEmpty());
    }
    qApp->setStyleSheet(QString());
}

// The readouts stood where their unit labels left room: "V" to "mV" moved the digits.
void TestFrontPanel::aUnitOfAnotherPrefixMovesNothing()
{
    qApp->setStyleSheet(styleSheetText());
    FrontPanelUI panel;
    panel.resize(1075, 560);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    // The places at the first layout are the reference for every unit text below.
    const QRect volt = panel.smu1->outvolt->geometry();
    const QRect current = panel.smu1->outcurrent->geometry();
    const QRect vsense = panel.vsense1->outvolt->geometry();
    const QString micro(QChar(0x00B5));
    for (const QString& prefix :
         {QStringLiteral("m"), micro, QStringLiteral("M"), QStringLiteral("n"), QString()}) {
        panel.smu1->voltunit->setText(prefix + 'V');
        panel.smu1->currentunit->setText(prefix + 'A');
        panel.vsense1->voltunit->setText(prefix + 'V');
        QCoreApplication::processEvents();
        QCOMPARE(panel.smu1->outvolt->geometry(), volt);
        QCOMPARE(panel.smu1->outcurrent->geometry(), current);
        QCOMPARE(panel.vsense1->outvolt->geometry(), vsense);
        // The whole unit is shown.
        const UnitLabel* unit = panel.smu1->currentunit;
        // The label's content width must hold the whole unit, so no prefix is cut off.
        QVERIFY(unit->fontMetrics().horizontalAdvance(unit->text()) <=
                unit->contentsRect().width());
    }

    // A wide window: the unit stays beside its digits.
    panel.resize(1800, 700);
    QCoreApplication::processEvents();
    const QRect digits = panel.smu1->outvolt->geometry();
    const QRect unit = panel.smu1->voltunit->geometry();
    // The unit starts at or right of the digits' right edge, at most 20 pixels away.
    QVERIFY(unit.left() >= digits.right());
    QVERIFY(unit.left() - digits.right() <= 20);
    qApp->setStyleSheet(QString());
}

void TestFrontPanel::assistiveToolsReadTheNamesAndTheShownValues_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("current"); // empty for a Vsense channel
    // 0.0025 A is read as 2.5 mA; the description drops the trailing zeros the readout shows.
    QTest::newRow("SMU 1") << "smu1" << Reading{1.234, 0.0025} << "SMU 1"
                           << "1.234 V"
                           << "2.5 mA";
    // -0.5 V is read as -500 mV and -1.5e-6 A as -1.5 µA, with the micro sign.
    QTest::newRow("SMU 2, negative") << "smu2" << Reading{-0.5, -1.5e-6} << "SMU 2"
                                     << "-500 mV"
                                     << "-1.5 \u00B5A";
    // 0.0123 V is read as 12.3 mV.
    QTest::newRow("Vsense 2") << "vsense2" << Reading{0.0123, std::nullopt} << "Vsense 2"
                              << "12.3 mV"
                              << "";
}

// A screen reader says the readout's name and then its value ("SMU 1 voltage, 1.234 V"),
// the value as shown now, and "no reading" for the dashes; the switch says whose it is.
void TestFrontPanel::assistiveToolsReadTheNamesAndTheShownValues()
{
    QFETCH(QString, channel);
    QFETCH(Reading, reading);
    QFETCH(QString, name);
    QFETCH(QString, voltage);
    QFETCH(QString, current);
    FrontPanelUI panel;
    QPushButton* toggle = nullptr;
    QList<QPair<InputDisplay*, QString>> readouts; // with what each says after a reading
    if (SMUDisplay* d = panel.smu(channel)) {
        toggle = d->togglebtn;
        readouts = {{d->outvolt, voltage}, {d->outcurrent, current}};
    } else {
        VsenseDisplay* v = panel.vsense(channel);
        QVERIFY(v);
        toggle = v->togglebtn;
        readouts = {{v->outvolt, voltage}};
    }
    // queryAccessibleInterface can give null; the marker text then makes the comparison fail with
    // a readable value.
    const auto said = [](QWidget* w, QAccessible::Text t) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->text(t) : QStringLiteral("<no interface>");
    };
    QCOMPARE(said(toggle, QAccessible::Name), name + QStringLiteral(" switch"));
    const QStringList kinds{QStringLiteral(" voltage"), QStringLiteral(" current")};
    for (int i = 0; i < readouts.size(); ++i) {
        QCOMPARE(said(readouts[i].first, QAccessible::Name), name + kinds[i]);
        // Before any reading each readout is described as having none.
        QCOMPARE(said(readouts[i].first, QAccessible::Description), QStringLiteral("no reading"));
    }
    panel.showReading(channel, reading, 6);
    for (const auto& r : readouts)
        QCOMPARE(said(r.first, QAccessible::Description), r.second);
    // Dashes put back mean no reading again.
    panel.resetReadouts(channel, QStringLiteral("---.---"));
    for (const auto& r : readouts)
        QCOMPARE(said(r.first, QAccessible::Description), QStringLiteral("no reading"));
}

// Tab walks the panel as it reads: each channel's settings, then its switch, then its limits,
// SMU 1 to Vsense 2, and never stops on a readout or a label.
void TestFrontPanel::tabGoesThroughEachChannelInTurn()
{
    FrontPanelUI panel;
    QList<QWidget*> expected;
    // Per SMU: settings, then the switch, then the two limits; the Vsense channels have only a
    // switch and an osr box.
    for (SMUDisplay* d : {panel.smu1, panel.smu2})
        expected << d->voltspin << d->rangebox << d->osrbox << d->togglebtn << d->voltlimitspin
                 << d->currentlimitspin;
    for (VsenseDisplay* v : {panel.vsense1, panel.vsense2})
        expected << v->togglebtn << v->osrbox;
    QList<QWidget*> walked;
    QWidget* w = &panel;
    do {
        // nextInFocusChain goes round the panel's widgets and comes back to the panel itself,
        // where the loop ends.
        w = w->nextInFocusChain();
        // Only Tab stops count: widgets that accept Tab focus, are enabled relative to the panel
        // (the panel itself is built disabled), and have no focus proxy to pass focus on.
        if (w != &panel && (w->focusPolicy() & Qt::TabFocus) && w->isEnabledTo(&panel) &&
            !w->focusProxy())
            walked << w;
    } while (w != &panel && walked.size() <= expected.size());
    QCOMPARE(walked, expected);
}

QTEST_MAIN(TestFrontPanel)
#include "tst_frontpanel.moc"
