// Main layout: tabs, connection bar, system bar, version bar, the legend ties to the front
// panel and enabling around an IV sweep.
#include "gui/MainUI.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

// Qt Test runs each private slot below as one test case, in declaration order; initTestCase runs
// once before all of them, and a slot with a matching _data slot runs once per row that slot adds.
class TestMainUI : public QObject
{
    Q_OBJECT

private slots:
    // Test mode makes QStandardPaths hand out test locations, so the default save path read by the
    // system bar and anything it writes stay out of the user's real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void tabsStandInOrder();
    void updateAddressListsAddressesAlone();
    void updateVersion_data();
    void updateVersion();
    void turnOffRestoresVersionDefaults();
    void systemSettingsTakeTheInstrumentsState();
    void savePathChangesOnlyWhenAFileIsChosen();
    void savePathIsFixedWhileStreaming();
    void legendClickGivesOneFrontPanelClick_data();
    void legendClickGivesOneFrontPanelClick();
    void setVoltageMirrorsBothWays();
    void rangeFollowsPanelAndLegendPickReachesPanel();
    void enableUIKeepsConnectDisabledWhileConnected();
    void newUnitRepaintsItsLabelNotTheWindow();

private:
    // A connected full board with the new range table, as the controller leaves it.
    void connectBoard(MainUI& ui)
    {
        // The cases that need enabled panels, legend buttons or a disconnect button call this
        // first; a fresh MainUI leaves the system bar and connect button disabled.
        ui.setNewVersionRanges();
        ui.connbar->turnOn();
        ui.system->turnOn(SystemSnapshot{});
        ui.turnOn(StartUpSnapshot{});
    }
};

// Checks a fresh window: four tabs in fixed order with the Logged Data page being the datalog
// widget, and nothing connectable except the address box until an address is listed.
void TestMainUI::tabsStandInOrder()
{
    MainUI ui;
    QCOMPARE(ui.windowTabs->count(), 4);
    QCOMPARE(ui.windowTabs->tabText(0), QStringLiteral("Front Panel"));
    QCOMPARE(ui.windowTabs->tabText(1), QStringLiteral("Data Plots"));
    QCOMPARE(ui.windowTabs->tabText(2), QStringLiteral("Logged Data"));
    QCOMPARE(ui.windowTabs->tabText(3), QStringLiteral("IV Curve"));
    QCOMPARE(ui.windowTabs->widget(2), static_cast<QWidget*>(ui.datalog));
    QVERIFY(!ui.system->isEnabled());
    QVERIFY(!ui.connbar->connbtn->isEnabled());
    QVERIFY(ui.connbar->addrbox->isEnabled());
}

// Each entry is an address paired with a second string; only the address reaches the combo box.
// The connect button follows the list: enabled with two entries, disabled again once an empty list
// clears the box.
void TestMainUI::updateAddressListsAddressesAlone()
{
    MainUI ui;
    ui.connbar->updateAddress({{"/dev/ttyACM0", "Q12"}, {"192.168.1.40", "Q7"}});
    QCOMPARE(ui.connbar->addrbox->count(), 2);
    QCOMPARE(ui.connbar->addrbox->itemText(0), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(ui.connbar->addrbox->itemText(1), QStringLiteral("192.168.1.40"));
    QVERIFY(ui.connbar->connbtn->isEnabled());
    ui.connbar->updateAddress({});
    QCOMPARE(ui.connbar->addrbox->count(), 0);
    QVERIFY(!ui.connbar->connbtn->isEnabled());
}

// A reply with exactly two comma parts sets both labels. Any other count leaves the hardware label
// as it was and puts the whole reply into the firmware label, so "1,2,3" gives firmware "1,2,3"
// and hardware still "9.9.9".
void TestMainUI::updateVersion_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("firmware");
    QTest::newRow("two parts") << "1.2.0,2.4.1"
                               << "Hardware Version: 1.2.0"
                               << "Firmware Version: 2.4.1";
    QTest::newRow("no comma") << "2.4.1"
                              << "Hardware Version: 9.9.9"
                              << "Firmware Version: 2.4.1";
    QTest::newRow("three parts") << "1,2,3"
                                 << "Hardware Version: 9.9.9"
                                 << "Firmware Version: 1,2,3";
}

void TestMainUI::updateVersion()
{
    QFETCH(QString, reply);
    QFETCH(QString, hardware);
    QFETCH(QString, firmware);
    MainUI ui;
    // Seeding known values first is what lets the "no comma" and "three parts" rows show that the
    // hardware label is kept rather than reset.
    ui.versions->updateVersion(QStringLiteral("9.9.9,8.8.8"));
    ui.versions->updateVersion(reply);
    QCOMPARE(ui.versions->hard_version_label->text(), hardware);
    QCOMPARE(ui.versions->firm_version_label->text(), firmware);
    // The call with no argument puts both labels back to the dashed placeholders.
    ui.versions->updateVersion();
    QCOMPARE(ui.versions->hard_version_label->text(), QStringLiteral("Hardware Version: -.-.-"));
    QCOMPARE(ui.versions->firm_version_label->text(), QStringLiteral("Firmware Version: -.-.-"));
}

void TestMainUI::turnOffRestoresVersionDefaults()
{
    MainUI ui;
    connectBoard(ui);
    ui.versions->updateVersion(QStringLiteral("1.0.0,2.5.0"));
    ui.versions->updateMAC(QStringLiteral("00:1a:2b:3c:4d:5e"));
    ui.turnOff();
    QCOMPARE(ui.versions->firm_version_label->text(), QStringLiteral("Firmware Version: -.-.-"));
    QCOMPARE(ui.versions->mac_addr_line->text(), QStringLiteral("--:--:--:--:--:--"));
    // After turnOff the connect button is enabled even though connectBoard listed no address.
    QVERIFY(ui.connbar->connbtn->isEnabled());
    QVERIFY(!ui.connbar->disbtn->isEnabled());
    QVERIFY(!ui.system->isEnabled());
    QVERIFY(!ui.frontpanel->isEnabled());
    QVERIFY(!ui.iv_curve->iv_controls->start_btn->isEnabled());
}

// With darkmode true the dark button still ends unchecked, so that button does not mirror the
// field directly; fan and shutter do. turnOff only disables the bar and keeps every checked state,
// savecheck included.
void TestMainUI::systemSettingsTakeTheInstrumentsState()
{
    MainUI ui;
    SystemSnapshot system;
    system.fan = true;
    system.darkmode = true;
    system.shutter = false;
    ui.system->turnOn(system);
    QVERIFY(ui.system->fanbtn->isChecked());
    QVERIFY(!ui.system->darkbtn->isChecked());
    QVERIFY(!ui.system->shutterbtn->isChecked());
    QVERIFY(ui.system->isEnabled());
    ui.system->savecheck->setChecked(true);
    ui.system->turnOff();
    QVERIFY(!ui.system->isEnabled());
    QVERIFY(ui.system->fanbtn->isChecked());
    QVERIFY(ui.system->savecheck->isChecked());
}

void TestMainUI::savePathChangesOnlyWhenAFileIsChosen()
{
    MainUI ui;
    const QString start = ui.system->saveline->text();
    QVERIFY(start.endsWith(QStringLiteral("data.csv")));
    QString caption, from, filter;
    QString answer;
    // chooseFile is the replaceable dialog hook; the lambda records what the open action passes
    // and returns whatever answer holds at that moment.
    ui.system->chooseFile = [&](const QString& c, const QString& p, const QString& f) {
        caption = c;
        from = p;
        filter = f;
        return answer;
    };
    // answer is still empty here, and the path must stay as it was; only the later non-empty
    // answer replaces the text.
    ui.system->saveline->open->trigger();
    QCOMPARE(caption, QStringLiteral("Save Data"));
    QCOMPARE(from, start);
    QCOMPARE(filter, QStringLiteral("CSV (Comma delimited) (*.csv)"));
    QCOMPARE(ui.system->saveline->text(), start);
    answer = QStringLiteral("/tmp/run7.csv");
    ui.system->saveline->open->trigger();
    QCOMPARE(ui.system->saveline->text(), answer);
}

void TestMainUI::savePathIsFixedWhileStreaming()
{
    // Each keystroke would otherwise send the following rows to a new file.
    MainUI ui;
    // The system bar starts disabled and the window hidden, and both must change for clicks and
    // key presses to reach the line edit.
    ui.system->setEnabled(true);
    ui.show();
    auto* line = ui.system->saveline;
    int asked = 0;
    ui.system->chooseFile = [&](const QString&, const QString&, const QString&) {
        ++asked;
        return QStringLiteral("/tmp/other.csv");
    };
    const QString start = line->text();
    // Checking savecheck starts streaming: the line turns read-only and its open action is
    // disabled, so typing and triggering below must change nothing and never call chooseFile.
    ui.system->savecheck->click();
    QVERIFY(line->isReadOnly());
    QVERIFY(!line->open->isEnabled());
    line->setFocus();
    line->end(false);
    QTest::keyClicks(line, QStringLiteral("x"));
    QTest::keyClick(line, Qt::Key_Backspace);
    line->open->trigger();
    QCOMPARE(line->text(), start);
    QCOMPARE(asked, 0);
    // Unchecking restores editing; the cursor is still at the end from line->end(false), so one
    // Backspace removes exactly the last character.
    ui.system->savecheck->click();
    QVERIFY(!line->isReadOnly());
    QVERIFY(line->open->isEnabled());
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(line->text(), start.chopped(1));
}

void TestMainUI::legendClickGivesOneFrontPanelClick_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("smu1") << "smu1";
    QTest::newRow("smu2") << "smu2";
    QTest::newRow("vsense1") << "vsense1";
    QTest::newRow("vsense2") << "vsense2";
}

// The spy watches clicked rather than toggled: one legend click must produce exactly one front
// panel click carrying the new checked state, true then false.
void TestMainUI::legendClickGivesOneFrontPanelClick()
{
    QFETCH(QString, channel);
    MainUI ui;
    connectBoard(ui);
    QPushButton* panel = nullptr;
    QPushButton* legend = nullptr;
    if (channel == "smu1") {
        panel = ui.frontpanel->smu1->togglebtn;
        legend = ui.liveplot->smu1->togglebtn;
    } else if (channel == "smu2") {
        panel = ui.frontpanel->smu2->togglebtn;
        legend = ui.liveplot->smu2->togglebtn;
    } else if (channel == "vsense1") {
        panel = ui.frontpanel->vsense1->togglebtn;
        legend = ui.liveplot->vsense1->togglebtn;
    } else {
        panel = ui.frontpanel->vsense2->togglebtn;
        legend = ui.liveplot->vsense2->togglebtn;
    }
    QSignalSpy clicks(panel, &QPushButton::clicked);
    legend->click();
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toBool(), true);
    QVERIFY(panel->isChecked());
    legend->click();
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.at(1).at(0).toBool(), false);
    QVERIFY(!panel->isChecked());
}

void TestMainUI::setVoltageMirrorsBothWays()
{
    MainUI ui;
    connectBoard(ui);
    // QOverload picks the double overload of valueChanged for the spy.
    QSignalSpy panelChanges(ui.frontpanel->smu2->voltspin,
                            QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    ui.liveplot->smu2->voltspin->setValue(2.5);
    QCOMPARE(ui.frontpanel->smu2->voltspin->value(), 2.5);
    QCOMPARE(panelChanges.count(), 1); // the controller sees one change
    // The reverse direction also mirrors, and smu1's legend spin box stays at 0.0, so only the
    // matching channel is touched.
    ui.frontpanel->smu2->voltspin->setValue(-1.25);
    QCOMPARE(ui.liveplot->smu2->voltspin->value(), -1.25);
    QCOMPARE(ui.liveplot->smu1->voltspin->value(), 0.0);
}

void TestMainUI::rangeFollowsPanelAndLegendPickReachesPanel()
{
    MainUI ui;
    connectBoard(ui);
    // A programmatic index change on the panel is copied to the legend's range box.
    ui.frontpanel->smu1->rangebox->setCurrentIndex(3);
    QCOMPARE(ui.liveplot->smu1->rangebox->currentIndex(), 3);

    QSignalSpy picks(ui.frontpanel->smu1->rangebox, QOverload<int>::of(&QComboBox::activated));
    // setCurrentIndex never emits activated, so the legend's signal is emitted by hand; the panel
    // must re-emit it once with the same index and both boxes must end at 1.
    emit ui.liveplot->smu1->rangebox->activated(1); // as a user's pick in the legend
    QCOMPARE(picks.count(), 1);
    QCOMPARE(picks.at(0).at(0).toInt(), 1);
    QCOMPARE(ui.frontpanel->smu1->rangebox->currentIndex(), 1);
    QCOMPARE(ui.liveplot->smu1->rangebox->currentIndex(), 1);
}

// enableUI(false) locks out connection, panel and log, and the legend's toggle buttons, yet the
// live plot itself and the sweep's stop button stay usable. enableUI(true) while connected must
// still keep the connect controls off and disconnect on.
void TestMainUI::enableUIKeepsConnectDisabledWhileConnected()
{
    MainUI ui;
    ui.connbar->updateAddress({{"127.0.0.1", "Q1"}});
    connectBoard(ui);
    ui.enableUI(false);
    QVERIFY(!ui.connbar->isEnabled());
    QVERIFY(!ui.frontpanel->isEnabled());
    QVERIFY(!ui.datalog->isEnabled());
    QVERIFY(!ui.liveplot->smu1->togglebtn->isEnabled());
    QVERIFY(ui.liveplot->isEnabled());
    QVERIFY(ui.iv_curve->iv_controls->stop_btn->isEnabled());
    ui.enableUI(true);
    QVERIFY(!ui.connbar->connbtn->isEnabled());
    QVERIFY(!ui.connbar->addrbox->isEnabled());
    QVERIFY(!ui.connbar->addrrefresh->isEnabled());
    QVERIFY(ui.connbar->disbtn->isEnabled());
    QVERIFY(ui.frontpanel->smu1->isEnabled());
    QVERIFY(ui.liveplot->smu1->togglebtn->isEnabled());
    QVERIFY(ui.iv_curve->iv_controls->start_btn->isEnabled());
}

// A unit label changes its text (and width) with almost every reading near zero; the tab widget
// must not repaint the whole window for it. A page that needs more room still lays it out.
void TestMainUI::newUnitRepaintsItsLabelNotTheWindow()
{
    // Counts paint events reaching the watched widget; returning false lets each event still be
    // delivered.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    MainUI ui;
    ui.resize(1200, 800);
    ui.show();
    // Waiting for exposure and flushing pending events lets the start-up paints finish before the
    // counters are installed.
    QVERIFY(QTest::qWaitForWindowExposed(&ui));
    QCoreApplication::processEvents();
    Paints unit, tabs, bar;
    ui.frontpanel->smu1->currentunit->installEventFilter(&unit);
    ui.windowTabs->tabBar()->installEventFilter(&tabs);
    ui.connbar->installEventFilter(&bar);
    // Four unit texts in turn; each change must paint the label at least once, and QTRY_VERIFY
    // keeps processing events until it does or times out.
    for (const char* text : {"fA", "mA", "pA", "µA"}) {
        const int before = unit.count;
        ui.frontpanel->smu1->currentunit->setText(QString::fromUtf8(text));
        QTRY_VERIFY(unit.count > before);
    }
    // Neither the tab bar nor the connection bar may have been painted while the unit text
    // changed.
    QCOMPARE(tabs.count, 0);
    QCOMPARE(bar.count, 0);

    // A page's larger minimum width must still reach the window's layout.
    ui.frontpanel->setMinimumWidth(1500);
    QTRY_VERIFY(ui.layout()->minimumSize().width() >= 1500);
}

// QTEST_MAIN supplies main, creating the application and running every slot; the moc include is
// needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestMainUI)
#include "tst_mainui.moc"
