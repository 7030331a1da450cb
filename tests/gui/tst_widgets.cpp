// The widget kit: the tables every SMU view shares, the boxes' limits, the plot's SI axes, the
// resource bundle and the look the style sheet gives the kit's class names.
#include "gui/PlotTheme.h"
#include "gui/VelmorWidgets.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QtTest>

#include <memory>

namespace
{
const QString kMu(QChar(0x03BC));

// Reads the bundled sheet as UTF-8. If the resource cannot be opened it returns an empty string,
// which initTestCase turns into a failure.
QString styleSheetText()
{
    QFile f(QStringLiteral(":/velmor-stylesheet"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Background colour of a rendered button, away from its centred icon and rounded corners.
QColor backgroundOf(QWidget& w)
{
    // Polishing first applies the application style sheet, set in initTestCase, so the grab shows
    // the sheet's colours and not the default style's.
    w.ensurePolished();
    const QImage img = w.grab().toImage();
    // Reads the middle column four pixels below the top edge. For a 75 px square DeviceButton that
    // is x = 37, y = 4.
    return img.pixelColor(img.width() / 2, 4);
}
// QLCDNumber's own drawing of every digit, under the readout's background: what the readout's
// pictures of its digits must add up to.
class PlainDisplay : public InputDisplay
{
public:
    using InputDisplay::InputDisplay;

protected:
    // Paints the style's PE_Widget primitive, which carries the style sheet background, and then
    // lets QLCDNumber draw the digits over it. This is the reference image the real InputDisplay
    // is compared against.
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner braces end this painter before QLCDNumber::paintEvent opens its own
            // painter on the same widget. Qt allows only one active painter per paint device at a
            // time.
            QPainter painter(this);
            QStyleOption option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        }
        QLCDNumber::paintEvent(event);
    }
};

// The region each paint event of a widget covered.
struct PaintedRegions : QObject {
    // Watches the given widget through an event filter. The filter object lives on the stack of
    // the test that makes it.
    explicit PaintedRegions(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Records the paint region and returns false. The event still reaches the widget, so
        // watching does not change what is drawn.
        if (e->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    // One region per paint event, in the order the events arrived; a test may clear it between
    // steps.
    QVector<QRegion> regions;
};
} // namespace

// Runs the checks on the widget kit under the application style sheet. QtTest calls the private
// slots in their declared order, and each _data slot feeds rows to the slot of the same name.
class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot and installs the style sheet that the colour, font and
    // size checks rely on.
    void initTestCase();

    void rangeTablesUseGreekMu();
    void rangeBoxFillsReplaceItemsAndNeverSignalActivated();
    void rangeBoxStartsEmpty();
    void osrBoxesStartAt4096();

    // Each _data slot declares columns and rows. QtTest then runs the matching slot once per row,
    // and QFETCH reads that row's values.
    void currentLimitScales_data();
    void currentLimitScales();
    void currentLimitIgnoresUnknownIndex_data();
    void currentLimitIgnoresUnknownIndex();
    void currentLimitSwitchesBackAndForth();
    void currentLimitClampsToItsRange();
    void currentLimitReportsRescaleAsEdit();

    void spinBoxLimits_data();
    void spinBoxLimits();
    void voltSpinBoxRangeChanged();

    void classNamesAndBases_data();
    void classNamesAndBases();

    void inputDisplayStartsWithSevenDigits();
    void inputDisplayPaintsItsOwnBackground();
    void inputDisplayDrawsItsDigitsAsQLCDNumberDoes_data();
    void inputDisplayDrawsItsDigitsAsQLCDNumberDoes();
    void directoryLineEditHasTrailingOpenAction();
    void messageLineShowsTheStartOfALongMessageAndTakesNoFocus();
    void logoPaintsCentredAndScaled();

    void plotAxisTitleTakesSIPrefix();
    void plotWithoutUnitKeepsPlainTitle();
    void plotFramedWithItsActionsAsMenu();
    void plotYFollowsVisibleData();
    void curvePens_data();
    void curvePens();
    void insetLegendSitsAtOffset();
    void insetLegendIsHiddenWhileEmpty();

    void bundleHoldsEveryImage_data();
    void bundleHoldsEveryImage();
    void programIconHasSixSizes();
    void smallIconsHaveADoubleSizeForScaledScreens_data();
    void smallIconsHaveADoubleSizeForScaledScreens();

    void deviceButtonColours();
    void buttonFamilies_data();
    void buttonFamilies();
    void whiteLabelIsWhiteTenPoint();

    void errorDialogTexts();
};

void TestWidgets::initTestCase()
{
    // QFETCH-free setup: a failure here aborts the whole test case, so a missing stylesheet
    // resource is reported once instead of as many colour mismatches.
    const QString sheet = styleSheetText();
    // An empty sheet means the resource could not be read. A failed check in initTestCase skips
    // every test that follows.
    QVERIFY(!sheet.isEmpty());
    qApp->setStyleSheet(sheet);
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::rangeTablesUseGreekMu()
{
    // Five current ranges, largest first. The micro ranges are built from kMu, so the test wants
    // the Greek small letter mu (U+03BC).
    const QStringList fresh{"200 mA", "20 mA", "2000 " + kMu + "A", "200 " + kMu + "A",
                            "20 " + kMu + "A"};
    QCOMPARE(newVersionRangeItems(), fresh);
    QStringList old = fresh;
    // The old table differs from the new one only in its top range: 150 mA where the new one has
    // 200 mA.
    old[0] = "150 mA";
    QCOMPARE(oldVersionRangeItems(), old);
    // U+00B5, the micro sign, looks the same as U+03BC on screen. This check makes sure the table
    // uses only the Greek letter.
    QVERIFY(!newVersionRangeItems().join(QString()).contains(QChar(0x00B5)));
}

void TestWidgets::rangeBoxFillsReplaceItemsAndNeverSignalActivated()
{
    LargeRangeComboBox box;
    // qOverload<int> picks the int overloads of these QComboBox signals, which also exist with
    // other argument types.
    QSignalSpy changed(&box, qOverload<int>(&QComboBox::currentIndexChanged));
    QSignalSpy activated(&box, qOverload<int>(&QComboBox::activated));
    // Fills the box with the old table: five items, and the first one, 150 mA, becomes current.
    box.setOldVersionRanges();
    QCOMPARE(box.count(), 5);
    QCOMPARE(box.currentText(), QString("150 mA"));
    // Moves away from index 0 and then clears the spy. Only the signals sent while refilling are
    // counted, and those show whether the refill resets the selection to 0.
    box.setCurrentIndex(3);
    changed.clear();
    box.setNewVersionRanges();
    QCOMPARE(box.count(), 5);
    QCOMPARE(box.itemText(0), QString("200 mA"));
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(changed.size(), 2); // -1 when cleared, 0 when the first item goes in
    QCOMPARE(changed.at(0).at(0).toInt(), -1);
    QCOMPARE(changed.at(1).at(0).toInt(), 0);
    // activated is for the user's choices. A programmatic fill that sent it would look like a user
    // action to whatever is connected.
    QCOMPARE(activated.size(), 0);

    RangeComboBox iv;
    iv.setNewVersionRanges();
    // Filling a second time must replace the items, not append to them. Five items, not ten, with
    // 150 mA first.
    iv.setOldVersionRanges();
    QCOMPARE(iv.count(), 5);
    QCOMPARE(iv.itemText(0), QString("150 mA"));
}

void TestWidgets::rangeBoxStartsEmpty()
{
    LargeRangeComboBox large;
    RangeComboBox plain;
    // With no items, QComboBox reports currentIndex -1. Neither box fills itself when constructed.
    QCOMPARE(large.count(), 0);
    QCOMPARE(large.currentIndex(), -1);
    QCOMPARE(plain.count(), 0);
    QCOMPARE(plain.currentIndex(), -1);
}

void TestWidgets::osrBoxesStartAt4096()
{
    // Nine powers of two from 128 to 32768. Index 5 in this list is 4096.
    const QStringList items{"128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768"};
    OSRComboBox osr;
    LargeOSRComboBox large;
    // The casts give the initializer list one element type, so both boxes go through the same
    // checks.
    for (QComboBox* box : {static_cast<QComboBox*>(&osr), static_cast<QComboBox*>(&large)}) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        QCOMPARE(texts, items);
        QCOMPARE(box->currentIndex(), 5);
        QCOMPARE(box->currentText(), QString("4096"));
    }
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::currentLimitScales_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");
    // Each minimum is one unit of the last decimal place: 0.001 with 3 decimals, 0.0001 with 4 and
    // 0.00001 with 5. The value column is what the box shows after the switch, for example 225 in
    // range 1 and 21 in range 2.
    QTest::newRow("range 1") << 1 << 0.001 << 225.0 << 3 << 1.0 << 225.0;
    QTest::newRow("range 2") << 2 << 0.0001 << 22.0 << 4 << 0.1 << 21.0;
    QTest::newRow("range 3") << 3 << 0.00001 << 2.2 << 5 << 0.01 << 2.1;
    // Indexes 4 and 5 give the same limits as 1 and 2, so the box has three distinct scales.
    QTest::newRow("range 4 as range 1") << 4 << 0.001 << 225.0 << 3 << 1.0 << 225.0;
    QTest::newRow("range 5 as range 2") << 5 << 0.0001 << 22.0 << 4 << 0.1 << 21.0;
}

void TestWidgets::currentLimitScales()
{
    QFETCH(int, index);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(double, value);
    // Built on every starting range, so a coarser field must still reach the finer minimum.
    for (int start = 1; start <= 5; ++start) {
        // A fresh box for each starting range, switched to the row's index. Any state left over
        // from the constructor's range would show up in one of the five passes.
        CurrentLimit limit(start);
        limit.setCurrentRange(index);
        QCOMPARE(limit.minimum(), minimum);
        QCOMPARE(limit.maximum(), maximum);
        QCOMPARE(limit.decimals(), decimals);
        QCOMPARE(limit.singleStep(), step);
        QCOMPARE(limit.value(), value);
        // With keyboard tracking off, QAbstractSpinBox sends valueChanged only when editing is
        // finished, not on every keystroke.
        QVERIFY(!limit.keyboardTracking());
    }
}

void TestWidgets::currentLimitIgnoresUnknownIndex_data()
{
    QTest::addColumn<int>("index");
    // Zero, six and -1 fall outside the valid indexes 1 to 5.
    QTest::newRow("zero") << 0;
    QTest::newRow("six") << 6;
    QTest::newRow("negative") << -1;
}

void TestWidgets::currentLimitIgnoresUnknownIndex()
{
    QFETCH(int, index);
    CurrentLimit limit(2);
    // A value other than range 2's default 21. The test can then tell whether an unknown index
    // reset the value.
    limit.setValue(3.5);
    QSignalSpy spy(&limit, qOverload<double>(&QDoubleSpinBox::valueChanged));
    limit.setCurrentRange(index);
    QCOMPARE(limit.minimum(), 0.0001);
    QCOMPARE(limit.maximum(), 22.0);
    QCOMPARE(limit.decimals(), 4);
    QCOMPARE(limit.singleStep(), 0.1);
    QCOMPARE(limit.value(), 3.5);
    // An ignored index must not report an edit either.
    QCOMPARE(spy.size(), 0);

    CurrentLimit builtWithBadIndex(index); // nothing set: the spin box's own defaults
    // A default QDoubleSpinBox shows 2 decimals, so this checks that a bad index set none of the
    // range values.
    QCOMPARE(builtWithBadIndex.decimals(), QDoubleSpinBox().decimals());
}

void TestWidgets::currentLimitSwitchesBackAndForth()
{
    CurrentLimit limit(3);
    // Building on range 3 gives that range's default, 2.1, with 5 decimals.
    QCOMPARE(limit.value(), 2.1);
    QCOMPARE(limit.decimals(), 5);
    limit.setCurrentRange(1);
    // Switching does not carry 2.1 over: the box takes the new range's default, 225.
    QCOMPARE(limit.value(), 225.0);
    QCOMPARE(limit.decimals(), 3);
    limit.setCurrentRange(3);
    QCOMPARE(limit.value(), 2.1);
    QCOMPARE(limit.decimals(), 5);
    // QDoubleSpinBox rounds its minimum to the decimals in force. 0.00001 survives only if five
    // decimals apply when it is set, even after the coarser 3-decimal range 1.
    QCOMPARE(limit.minimum(), 0.00001);
}

void TestWidgets::currentLimitClampsToItsRange()
{
    CurrentLimit limit(1);
    // QDoubleSpinBox clamps to its limits. 300 becomes the maximum 225.
    limit.setValue(300.0);
    QCOMPARE(limit.value(), 225.0);
    // 0 is below the minimum, so it becomes 0.001.
    limit.setValue(0.0);
    QCOMPARE(limit.value(), 0.001);
    // With 3 decimals, 12.34567 is rounded to 12.346.
    limit.setValue(12.34567);
    QCOMPARE(limit.value(), 12.346);
}

void TestWidgets::currentLimitReportsRescaleAsEdit()
{
    CurrentLimit limit(1);
    QSignalSpy spy(&limit, qOverload<double>(&QDoubleSpinBox::valueChanged));
    // Going from range 1 to range 2 changes the value from 225 to 21. The box reports it like an
    // edit. Several signals may come while limits and decimals change, so only the last one is
    // checked.
    limit.setCurrentRange(2);
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).toDouble(), 21.0);
    spy.clear();
    limit.setCurrentRange(5); // same scale: nothing changes, nothing is reported
    QCOMPARE(spy.size(), 0);
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::spinBoxLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("tracking");
    QTest::newRow("LargeVoltSpinBox")
        << "LargeVoltSpinBox" << -10.0 << 10.0 << 3 << 0.001 << 0.0 << false;
    // Sweep voltages to the millivolt, as the set voltage: a log sweep may start at 1 mV.
    QTest::newRow("VoltSpinBox") << "VoltSpinBox" << -10.5 << 10.5 << 3 << 0.01 << 0.0 << true;
    // The text after the space is the initial value that spinBoxLimits passes to the VoltSpinBox
    // constructor. Here it is -1.
    QTest::newRow("VoltSpinBox initial")
        << "VoltSpinBox -1" << -10.5 << 10.5 << 3 << 0.01 << -1.0 << true;
    // An initial 20 is above the maximum and is clamped to 10.5.
    QTest::newRow("VoltSpinBox clamps initial")
        << "VoltSpinBox 20" << -10.5 << 10.5 << 3 << 0.01 << 10.5 << true;
    QTest::newRow("VoltSpinBox keeps a millivolt")
        << "VoltSpinBox 0.005" << -10.5 << 10.5 << 3 << 0.01 << 0.005 << true;
    // With 3 decimals, 0.0014 is stored as 0.001. 0.005 in the row above is kept exactly.
    QTest::newRow("VoltSpinBox rounds below a millivolt")
        << "VoltSpinBox 0.0014" << -10.5 << 10.5 << 3 << 0.01 << 0.001 << true;
    // An integer box from 1 to 200 that starts at its minimum, 1.
    QTest::newRow("MinOneSpinBox") << "MinOneSpinBox" << 1.0 << 200.0 << 0 << 1.0 << 1.0 << true;
}

void TestWidgets::spinBoxLimits()
{
    QFETCH(QString, kind);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(double, value);
    QFETCH(bool, tracking);
    // MinOneSpinBox is a QSpinBox, not a QDoubleSpinBox, so it is checked on its own and returns
    // early.
    if (kind == "MinOneSpinBox") {
        MinOneSpinBox box;
        // The int limits are widened to double so they can be compared with the row's double
        // columns.
        QCOMPARE(double(box.minimum()), minimum);
        QCOMPARE(double(box.maximum()), maximum);
        QCOMPARE(double(box.value()), value);
        QCOMPARE(box.keyboardTracking(), tracking);
        // 500 is above 200 and is clamped to the maximum.
        box.setValue(500);
        QCOMPARE(box.value(), 200);
        return;
    }
    // Held as the common base, so both kinds share the checks below.
    std::unique_ptr<QDoubleSpinBox> box;
    if (kind == "LargeVoltSpinBox")
        box = std::make_unique<LargeVoltSpinBox>();
    else
        box = std::make_unique<VoltSpinBox>(kind.section(' ', 1).toDouble());
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->decimals(), decimals);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->value(), value);
    QCOMPARE(box->keyboardTracking(), tracking);
}

void TestWidgets::voltSpinBoxRangeChanged()
{
    VoltSpinBox box;
    // rangeChanged sets the value from the range index. Range 1 gives 0.01, range 2 gives 0.1 and
    // range 5 gives 1.0, ten times up at each step of scale.
    box.rangeChanged(1);
    QCOMPARE(box.value(), 0.01);
    box.rangeChanged(2);
    QCOMPARE(box.value(), 0.1);
    box.rangeChanged(5);
    QCOMPARE(box.value(), 1.0);
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::classNamesAndBases_data()
{
    // QObject* is a registered metatype, so QtTest can carry the objects themselves as a column.
    QTest::addColumn<QObject*>("object");
    QTest::addColumn<QStringList>("chain"); // own name first, up to the Qt class

    // Adds a row holding a new object and the class names expected for it. The object is deleted
    // in classNamesAndBases.
    auto row = [](const char* name, QObject* o, QStringList chain) {
        QTest::newRow(name) << o << chain;
    };
    row("DeviceLabel", new DeviceLabel, {"DeviceLabel", "QLabel"});
    row("LargeLabel", new LargeLabel, {"LargeLabel", "QLabel"});
    row("WhiteLabel", new WhiteLabel, {"WhiteLabel", "LargeLabel", "QLabel"});
    row("UnitLabel", new UnitLabel, {"UnitLabel", "QLabel"});
    row("VersionLabel", new VersionLabel, {"VersionLabel", "QLabel"});
    row("Logo", new Logo, {"Logo", "QLabel"});
    row("ImageLabel", new ImageLabel, {"ImageLabel", "QLabel"});
    row("ErrorLine", new ErrorLine, {"ErrorLine", "QLineEdit"});
    row("DirectoryLineEdit", new DirectoryLineEdit, {"DirectoryLineEdit", "QLineEdit"});
    row("LargeFontButton", new LargeFontButton, {"LargeFontButton", "QPushButton"});
    row("BlueButton", new BlueButton, {"BlueButton", "LargeFontButton", "QPushButton"});
    row("GreenButton", new GreenButton, {"GreenButton", "LargeFontButton", "QPushButton"});
    row("RedButton", new RedButton, {"RedButton", "LargeFontButton", "QPushButton"});
    row("CheckButton", new CheckButton, {"CheckButton", "LargeFontButton", "QPushButton"});
    // The chain may stop short of the Qt class. The loop checks only as many levels as are listed.
    row("RefreshButton", new RefreshButton, {"RefreshButton", "BlueButton", "LargeFontButton"});
    row("LargeSaveButton", new LargeSaveButton,
        {"LargeSaveButton", "GreenButton", "LargeFontButton"});
    row("LargeDeleteButton", new LargeDeleteButton,
        {"LargeDeleteButton", "RedButton", "LargeFontButton"});
    row("LargeIconButton", new LargeIconButton,
        {"LargeIconButton", "BlueButton", "LargeFontButton"});
    row("SmallButton", new SmallButton, {"SmallButton", "BlueButton", "LargeFontButton"});
    row("DeviceButton", new DeviceButton,
        {"DeviceButton", "CheckButton", "LargeFontButton", "QPushButton"});
    row("SmallDeviceButton", new SmallDeviceButton,
        {"SmallDeviceButton", "CheckButton", "LargeFontButton"});
    row("PanelFrame", new PanelFrame, {"PanelFrame", "QFrame"});
    row("InputDisplay", new InputDisplay, {"InputDisplay", "QLCDNumber"});
    row("LegendBox", new LegendBox, {"LegendBox", "QGroupBox"});
    row("LargeFontDoubleSpin", new LargeFontDoubleSpin, {"LargeFontDoubleSpin", "QDoubleSpinBox"});
    row("LargeVoltSpinBox", new LargeVoltSpinBox,
        {"LargeVoltSpinBox", "LargeFontDoubleSpin", "QDoubleSpinBox"});
    row("CurrentLimit", new CurrentLimit,
        {"CurrentLimit", "LargeFontDoubleSpin", "QDoubleSpinBox"});
    row("VoltSpinBox", new VoltSpinBox, {"VoltSpinBox", "QDoubleSpinBox"});
    row("MinOneSpinBox", new MinOneSpinBox, {"MinOneSpinBox", "QSpinBox"});
    row("LargeFontBox", new LargeFontBox, {"LargeFontBox", "QComboBox"});
    row("LargeRangeComboBox", new LargeRangeComboBox,
        {"LargeRangeComboBox", "LargeFontBox", "QComboBox"});
    row("RangeComboBox", new RangeComboBox, {"RangeComboBox", "QComboBox"});
    row("OSRComboBox", new OSRComboBox, {"OSRComboBox", "QComboBox"});
    row("LargeOSRComboBox", new LargeOSRComboBox,
        {"LargeOSRComboBox", "LargeFontBox", "QComboBox"});
    row("WhitePlot", new WhitePlot, {"WhitePlot", "QCustomPlot"});
    row("SplashProgress", new SplashProgress, {"SplashProgress", "QProgressBar"});
    // ErrorDialog has no default constructor used here, so it gets placeholder texts.
    row("ErrorDialog", new ErrorDialog("x", {}, "y"), {"ErrorDialog", "QMessageBox"});
}

void TestWidgets::classNamesAndBases()
{
    QFETCH(QObject*, object);
    QFETCH(QStringList, chain);
    // Takes ownership of the object made in the _data slot and deletes it when the row ends.
    std::unique_ptr<QObject> owner(object);
    const QMetaObject* meta = object->metaObject();
    for (const QString& name : chain) {
        // A null meta-object means the class has fewer levels than the list expects. The failure
        // message names the first class not found.
        QVERIFY2(meta, qPrintable(name));
        // className is the name moc gives a class with Q_OBJECT. A class without the macro shows
        // its base's name and fails here.
        QCOMPARE(QString::fromLatin1(meta->className()), name);
        meta = meta->superClass();
    }
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::inputDisplayStartsWithSevenDigits()
{
    InputDisplay display;
    // Seven digits, flat segments, and room to grow in both directions.
    QCOMPARE(display.digitCount(), 7);
    QCOMPARE(display.segmentStyle(), QLCDNumber::Flat);
    QCOMPARE(display.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(display.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// The display is opaque to Qt (nothing behind it is repainted), so it must fill every pixel
// itself: the style sheet's colours, or the palette's without a style sheet.
void TestWidgets::inputDisplayPaintsItsOwnBackground()
{
    // Fills the image with magenta first, so any pixel the widget leaves unpainted stays magenta
    // and fails the comparison. Only DrawChildren is passed, so render does not paint the window
    // background on the widget's behalf.
    const auto corner = [](QWidget& w) {
        w.resize(240, 80);
        w.ensurePolished();
        QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::magenta);
        w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img.pixelColor(2, 2);
    };
    InputDisplay display;
    // The sheet's background when enabled, and below it when disabled.
    QCOMPARE(corner(display), QColor("#111111"));
    display.setEnabled(false);
    QCOMPARE(corner(display), QColor("#303030"));

    // Clears the sheet to check the palette path. A widget made now gets no style sheet rules.
    qApp->setStyleSheet(QString());
    InputDisplay unstyled(QStringLiteral("1.5"));
    QPalette palette = unstyled.palette();
    // Sets the colour of the role the widget paints its background with. Without a sheet, that
    // colour must fill the corner.
    palette.setColor(unstyled.backgroundRole(), Qt::darkCyan);
    unstyled.setPalette(palette);
    const QColor seen = corner(unstyled);
    // The sheet is restored before the comparison. A failed QCOMPARE then cannot leave later tests
    // without it.
    qApp->setStyleSheet(styleSheetText());
    QCOMPARE(seen, QColor(Qt::darkCyan));
}

void TestWidgets::inputDisplayDrawsItsDigitsAsQLCDNumberDoes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("enabled");
    // Size, digit count and whether the display is enabled. The disabled row repeats the first
    // size so the disabled colours are compared too.
    QTest::newRow("front panel") << QSize(300, 110) << 8 << true;
    QTest::newRow("front panel, disabled") << QSize(300, 110) << 8 << false;
    QTest::newRow("narrowest") << QSize(200, 90) << 8 << true;
    QTest::newRow("tall") << QSize(240, 200) << 7 << true;
    QTest::newRow("odd sizes") << QSize(263, 97) << 7 << true;
    // A display too small for the cached digit pictures. Only the pixel comparison applies to it,
    // because the last check needs a width of 200 or more.
    QTest::newRow("too small for pictures") << QSize(60, 20) << 8 << true;
}

// The window as it stands on the screen (not painted afresh, as a grab would), so repainting
// only the digits that changed must leave every other pixel as it was.
void TestWidgets::inputDisplayDrawsItsDigitsAsQLCDNumberDoes()
{
    QFETCH(QSize, size);
    QFETCH(int, digits);
    QFETCH(bool, enabled);
    QWidget window;
    // Both displays start with the same text in the same window, so a single screen grab holds
    // both.
    auto* fast = new InputDisplay(QStringLiteral("---.---"), &window);
    auto* plain = new PlainDisplay(QStringLiteral("---.---"), &window);
    for (InputDisplay* d : {fast, static_cast<InputDisplay*>(plain)}) {
        d->setMinimumSize(size); // the style sheet's width limits would overrule resize()
        d->setMaximumSize(size);
        d->resize(size);
        d->setDigitCount(digits);
        d->setEnabled(enabled);
    }
    // The reference display sits under the other with a 10 px gap. The window height fits both:
    // for 110 px displays, 2 × 110 + 10 = 230.
    plain->move(0, size.height() + 10);
    window.resize(size.width(), 2 * size.height() + 10);
    window.show();
    // grabWindow reads what is really on the screen, so the window must be exposed before the
    // first reading.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The watch starts after the first exposure, so the paints made when the window appeared are
    // not counted.
    PaintedRegions painted(fast);
    // Readings that change all digits, a few digits or the number of characters: dashes, several
    // points, the short "42", a letter. "1.234567" comes back after others.
    const QStringList texts{"1.234567", "1.234568", "-0.00012", "---.---",  "8.8.8.8",
                            "42",       "-1.23456", "1.234567", "0.000000", "9.99999e"};
    for (const QString& text : texts) {
        fast->showReading(text, 0);
        plain->showReading(text, 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        // Cuts each display's rectangle out of the same screen image and compares them pixel for
        // pixel. The text is named when they differ.
        QVERIFY2(shown.copy(fast->geometry()) == shown.copy(plain->geometry()), qPrintable(text));
    }
    // A change in the last digit repainted the last digit, not the display.
    fast->showReading(QStringLiteral("1.234567"), 0);
    // Lets the repaint of "1.234567" finish before the recording is cleared.
    QCoreApplication::processEvents();
    painted.regions.clear();
    // Only the last digit changes, from 7 to 0.
    fast->showReading(QStringLiteral("1.234560"), 0);
    plain->showReading(QStringLiteral("1.234560"), 0);
    QCoreApplication::processEvents();
    // Exactly one paint event for the display.
    QCOMPARE(painted.regions.size(), 1);
    // For a 300 px display the repainted area must be under 75 px wide, a quarter of the display.
    // That is small enough to hold a digit or two, not all of them.
    if (size.width() >= 200)
        QVERIFY(painted.regions.first().boundingRect().width() < size.width() / 4);
}

void TestWidgets::directoryLineEditHasTrailingOpenAction()
{
    DirectoryLineEdit edit("/tmp/data.csv");
    QCOMPARE(edit.text(), QString("/tmp/data.csv"));
    // open is a public member that must exist and must be one of the edit's actions.
    QVERIFY(edit.open);
    QVERIFY(edit.actions().contains(edit.open));
    QVERIFY(!edit.open->icon().isNull());
    // Triggering the action once must emit triggered once. Anything connected to it, such as a
    // file chooser, then runs once per click.
    QSignalSpy spy(edit.open, &QAction::triggered);
    edit.open->trigger();
    QCOMPARE(spy.size(), 1);
}

// setText leaves the cursor at the end, so a long message showed its last words; focus showed
// it selected, white on blue.
void TestWidgets::messageLineShowsTheStartOfALongMessageAndTakesNoFocus()
{
    QWidget window;
    // One plain line edit on each side of the message line, to follow where Tab moves the focus.
    auto* before = new QLineEdit(&window);
    auto* line = new ErrorLine(&window);
    auto* after = new QLineEdit(&window);
    // 150 px wide, narrower than the message, which the check below confirms.
    line->setGeometry(0, 30, 150, 30);
    window.resize(300, 100);
    window.show();
    // Focus and Tab handling work only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QString message = QStringLiteral("Error, unable to save data: permission was denied");
    line->setText(message);
    // Cursor at 0 means the line shows the message from its first character.
    QCOMPARE(line->cursorPosition(), 0);
    // The tooltip carries the whole message, including the part cut off on the right.
    QCOMPARE(line->toolTip(), message);
    QVERIFY(line->fontMetrics().horizontalAdvance(message) > line->width()); // a long one
    // The first word is drawn, in the message colour: it is at the left edge, not scrolled away.
    const QImage shown = line->grab().toImage();
    bool red = false;
    // Looks for the message red, #AC1B2C (172, 27, 44), anywhere in the first 20 columns, where
    // the first word is drawn.
    for (int x = 0; x < 20 && !red; ++x)
        for (int y = 0; y < shown.height() && !red; ++y)
            red = shown.pixelColor(x, y) == QColor("#AC1B2C");
    QVERIFY(red);

    QCOMPARE(line->focusPolicy(), Qt::NoFocus);
    before->setFocus(Qt::TabFocusReason);
    // Tab goes from the first edit straight to the last, so the message line is not in the focus
    // chain.
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    // A click does not take focus either, so the text is never shown selected.
    QTest::mouseClick(line, Qt::LeftButton);
    QVERIFY(!line->hasFocus());

    line->clear();
    // Clearing the text also clears the tooltip.
    QVERIFY(line->toolTip().isEmpty());
}

void TestWidgets::logoPaintsCentredAndScaled()
{
    // The temporary directory and the PNG in it are removed when the test returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("block.png");
    // A solid red block twice as wide as it is high.
    QImage block(100, 50, QImage::Format_ARGB32);
    block.fill(Qt::red);
    QVERIFY(block.save(path));

    // The label paints the image from the path itself. It does not hold a pixmap.
    Logo logo(path);
    QVERIFY(logo.pixmap(Qt::ReturnByValue).isNull()); // the label holds no pixmap itself
    // A 300 px square: the 2:1 image scales to 300 × 150 and is centred, covering rows 75 to 224.
    // Rows 80 and 220 are inside it, rows 70 and 230 outside.
    logo.resize(300, 300);
    const QImage shot = logo.grab().toImage();
    // Scaled to 300 x 150 and drawn from y = 75.
    QCOMPARE(shot.pixelColor(150, 80), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(150, 220), QColor(Qt::red));
    QVERIFY(shot.pixelColor(150, 70) != QColor(Qt::red));
    QVERIFY(shot.pixelColor(150, 230) != QColor(Qt::red));

    // A path with no image: image() is null, and grab() must still return.
    Logo missing(":/no-such-image");
    missing.resize(50, 50);
    QVERIFY(missing.image().isNull());
    missing.grab(); // paints nothing and does not fail
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::plotAxisTitleTakesSIPrefix()
{
    // The arguments are x title, x unit, y title and y unit. Only the y axis has a unit here.
    WhitePlot plot("Sample", "", "Current", "A");
    auto* curve = new BlueCurve(&plot);
    curve->setData({1, 2, 3}, {0.0005, 0.0008, 0.001});
    plot.resize(600, 400);
    plot.yAxis->setRange(0.0005, 0.001);
    // No axis follows the data, so the range set just above stays in place.
    plot.setAutoRange({});
    plot.replot();
    // For 0.0005 A to 0.001 A the unit becomes mA. The tick labels read 0.5 to 1, while the tick
    // values stay in amperes, ending at 0.001.
    QCOMPARE(plot.yAxis->label(), QString("Current (mA)"));
    const QVector<QString> labels = plot.yAxis->tickVectorLabels();
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first(), QString("0.5"));
    QCOMPARE(labels.last(), QString("1"));
    QCOMPARE(plot.yAxis->tickVector().last(), 0.001);

    // -2 µA to 3 µA moves the prefix to micro. Here the axis is expected to use U+00B5, unlike the
    // range tables, which use U+03BC.
    plot.yAxis->setRange(-2e-6, 3e-6);
    plot.replot();
    QCOMPARE(plot.yAxis->label(), QString("Current (" + QString(QChar(0x00B5)) + "A)"));
    QVERIFY(plot.yAxis->tickVectorLabels().contains("3"));
}

void TestWidgets::plotWithoutUnitKeepsPlainTitle()
{
    // The x unit is empty, so the title keeps no brackets and 300 samples are labelled "300", with
    // no prefix.
    WhitePlot plot("Sample", "", "Voltage", "V");
    plot.resize(600, 400);
    plot.xAxis->setRange(0, 300);
    plot.replot();
    QCOMPARE(plot.xAxis->label(), QString("Sample"));
    QVERIFY(plot.xAxis->tickVectorLabels().contains("300"));
    // Axis titles at 12 pt and tick labels at 10 pt, with 5 px between the tick labels and the
    // axis.
    QCOMPARE(plot.xAxis->labelFont().pointSize(), 12);
    QCOMPARE(plot.xAxis->tickLabelFont().pointSize(), 10);
    QCOMPARE(plot.yAxis->tickLabelPadding(), 5);
}

void TestWidgets::plotFramedWithItsActionsAsMenu()
{
    WhitePlot plot;
    // The top and right axes are shown without labels to close the frame, and both grids are on.
    QVERIFY(plot.xAxis2->visible());
    QVERIFY(plot.yAxis2->visible());
    QVERIFY(!plot.xAxis2->tickLabels());
    QVERIFY(!plot.yAxis2->tickLabels());
    QVERIFY(plot.xAxis->grid()->visible());
    QVERIFY(plot.yAxis->grid()->visible());
    // The menu is the plot's actions (Save Image…, Copy Image and what views add).
    QCOMPARE(plot.contextMenuPolicy(), Qt::ActionsContextMenu);
    // Dragging and wheel zoom are on.
    QVERIFY(plot.interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(plot.interactions().testFlag(QCP::iRangeZoom));
    QVERIFY(!plot.legend->visible());
    plot.resize(200, 150);
    // The theme's background reaches pixel (1, 1), outside the axis rectangle.
    QCOMPARE(plot.grab().toImage().pixelColor(1, 1), plotTheme().background);
}

void TestWidgets::plotYFollowsVisibleData()
{
    WhitePlot plot("Sample", "", "Voltage", "V");
    plot.resize(600, 400);
    plot.xAxis->setRange(0, 300);
    auto* curve = new GreenCurve(&plot);
    // Values 2 to 4. The y range must hold them with less than 1 unit of margin in all, as its
    // size is under 3.
    curve->setData({1, 2, 3}, {2.0, 4.0, 3.0});
    plot.replot();
    QVERIFY(plot.yAxis->range().contains(2.0));
    QVERIFY(plot.yAxis->range().contains(4.0));
    QVERIFY(plot.yAxis->range().size() < 3.0);
    // x was set by hand and must not follow the data.
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 300)); // x stays where the view put it

    curve->setVisible(false); // a hidden curve does not steer the scale
    auto* other = new RedCurve(&plot);
    other->setData({1, 2}, {-8.0, -7.0});
    plot.replot();
    // Only the red curve's -8 to -7 is shown, so the y range holds -8 and drops the hidden curve's
    // 2.
    QVERIFY(plot.yAxis->range().contains(-8.0));
    QVERIFY(!plot.yAxis->range().contains(2.0));
}

void TestWidgets::curvePens_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("colour");
    // (57, 73, 156) is #39499C, the same blue as BlueButton's background.
    QTest::newRow("BlueCurve") << "BlueCurve" << QColor(57, 73, 156);
    QTest::newRow("OrangeCurve") << "OrangeCurve" << QColor(228, 142, 62);
    QTest::newRow("GreenCurve") << "GreenCurve" << QColor(0, 150, 67);
    QTest::newRow("RedCurve") << "RedCurve" << QColor(172, 27, 44);
}

void TestWidgets::curvePens()
{
    QFETCH(QString, kind);
    QFETCH(QColor, colour);
    WhitePlot plot;
    QCPGraph* curve = nullptr;
    if (kind == "BlueCurve")
        curve = new BlueCurve(&plot);
    else if (kind == "OrangeCurve")
        curve = new OrangeCurve(&plot);
    else if (kind == "GreenCurve")
        curve = new GreenCurve(&plot);
    else
        curve = new RedCurve(plot.xAxis, plot.yAxis);
    QCOMPARE(QString(curve->metaObject()->className()), kind);
    QCOMPARE(curve->pen().color(), colour);
    QCOMPARE(curve->pen().width(), 3);
    QCOMPARE(curve->pen().style(), Qt::SolidLine);
    QCOMPARE(plot.graphCount(), 1);
}

void TestWidgets::insetLegendSitsAtOffset()
{
    WhitePlot plot("Voltage", "V", "Current", "A");
    // Both axes follow the data in this plot.
    plot.setAutoRange(Qt::Horizontal | Qt::Vertical);
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->setName("Plot 1");
    curve->setData({-1, 0, 1}, {-1e-3, 0, 1e-3});
    // The inset legend is returned so the test can inspect it. The curve's name appears in it.
    QCPLegend* legend = plot.showInsetLegend();
    plot.resize(600, 400);
    plot.replot();
    QVERIFY(legend->visible());
    QCOMPARE(legend->itemCount(), 1);
    // The legend's outer corner sits 5 px right of and 5 px below the axis rectangle's top-left
    // corner.
    QCOMPARE(legend->outerRect().topLeft(), plot.axisRect()->rect().topLeft() + QPoint(5, 5));
    QCOMPARE(legend->borderPen().color(), QColor(83, 86, 90));
    QCOMPARE(legend->brush().color(), QColor(235, 237, 245));
    // Both axes follow the data.
    QVERIFY(plot.xAxis->range().contains(-1) && plot.xAxis->range().contains(1));
    QVERIFY(plot.yAxis->range().contains(1e-3));
    // The data reaches 1e-3 A, so the y title takes the mA prefix.
    QCOMPARE(plot.yAxis->label(), QString("Current (mA)"));
}

// An empty legend drew an empty frame in the corner; a dozen entries in one column reached
// half-way down the plot.
void TestWidgets::insetLegendIsHiddenWhileEmpty()
{
    WhitePlot plot("Voltage", "V", "Current", "A");
    plot.setAutoRange(Qt::Horizontal | Qt::Vertical);
    QCPLegend* legend = plot.showInsetLegend();
    plot.resize(600, 400);
    plot.replot();
    // No entries yet, so no legend is drawn.
    QVERIFY(!legend->visible());

    QList<QCPCurve*> curves;
    for (int n = 1; n <= 12; ++n) {
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->setName(QStringLiteral("Plot %1").arg(n));
        curve->setData({-1, 1}, {-1e-3 * n, 1e-3 * n});
        // Each curve is added to the legend by hand, and the legend must show from the first entry
        // on.
        curve->addToLegend(legend);
        curves << curve;
        plot.replot();
        QVERIFY(legend->visible());
    }
    // Columns of five, read down then across, in the order the curves came.
    QCOMPARE(legend->rowCount(), WhitePlot::kInsetLegendRows);
    // Twelve entries in columns of five make 5 + 5 + 2, that is 3 columns.
    QCOMPARE(legend->columnCount(), 3);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(qobject_cast<QCPPlottableLegendItem*>(legend->item(i))->plottable(),
                 static_cast<QCPAbstractPlottable*>(curves.at(i)));
    // Spread over three columns, the legend's height stays under half the axis rectangle's.
    QVERIFY(legend->outerRect().height() < plot.axisRect()->height() / 2);

    for (QCPCurve* curve : curves) {
        curve->removeFromLegend(legend);
        // The entries are removed and the curves deleted. With no entries left, the legend hides
        // again.
        plot.removePlottable(curve);
    }
    plot.replot();
    QVERIFY(!legend->visible());
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::bundleHoldsEveryImage_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QSize>("size");
    QTest::newRow("logo") << ":/velmor-logo" << QSize(800, 375);
    QTest::newRow("splash") << ":/velmor-splash" << QSize(480, 230);
    QTest::newRow("switch") << ":/switch-icon" << QSize(64, 72);
    QTest::newRow("refresh") << ":/refresh-icon" << QSize(64, 64);
    QTest::newRow("directory") << ":/directory-icon" << QSize(16, 16);
    // Eight small icons, each under the alias ":/<name>-icon" and 20 px square.
    for (const char* name :
         {"save", "delete", "play", "pause", "blue-line", "orange-line", "green-line", "red-line"})
        QTest::newRow(name) << QString(":/%1-icon").arg(name) << QSize(20, 20);
}

void TestWidgets::bundleHoldsEveryImage()
{
    QFETCH(QString, alias);
    QFETCH(QSize, size);
    // The reader takes the format from the data, so a file bundled under the alias but stored in
    // another format fails here.
    QImageReader reader(alias);
    QCOMPARE(QString(reader.format()), QString("png"));
    const QImage img = reader.read();
    // The reader's error text names the reason when the image cannot be read.
    QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(img.size(), size);
    QVERIFY(img.hasAlphaChannel());
}

void TestWidgets::programIconHasSixSizes()
{
    QImageReader reader(":/velmor-icon");
    // The program icon is one ICO holding several images. Each is read in turn.
    QCOMPARE(QString(reader.format()), QString("ico"));
    QList<int> sides;
    for (int i = 0; i < reader.imageCount(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage img = reader.read();
        QVERIFY(!img.isNull());
        QCOMPARE(img.width(), img.height());
        QVERIFY(img.hasAlphaChannel());
        sides << img.width();
    }
    // Sorted, so the order of the images inside the file does not matter.
    std::sort(sides.begin(), sides.end());
    QCOMPARE(sides, QList<int>({16, 32, 48, 64, 128, 256}));
    QVERIFY(!QIcon(":/velmor-icon").isNull());
}

void TestWidgets::smallIconsHaveADoubleSizeForScaledScreens_data()
{
    QTest::addColumn<QString>("alias");
    for (const char* name :
         {"directory-icon", "save-icon", "delete-icon", "play-icon", "pause-icon", "blue-line-icon",
          "orange-line-icon", "green-line-icon", "red-line-icon"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// On a screen scaled by 2 an icon is taken from its "@2x" picture, which must exist under the
// alias the toolkit looks for and have twice the side: else the 1x picture is enlarged, blurred.
void TestWidgets::smallIconsHaveADoubleSizeForScaledScreens()
{
    QFETCH(QString, alias);
    const QImage single(QStringLiteral(":/") + alias);
    // The alias with "@2x" appended must load and be exactly twice the size, for example 40 × 40
    // for a 20 px icon.
    const QImage twice(QStringLiteral(":/") + alias + QStringLiteral("@2x"));
    QVERIFY(!single.isNull());
    QVERIFY2(!twice.isNull(), "no @2x picture");
    QCOMPARE(twice.size(), single.size() * 2);
    QVERIFY(twice.hasAlphaChannel());
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::deviceButtonColours()
{
    DeviceButton button;
    button.resize(75, 75);
    // Red while unchecked and green while checked.
    QCOMPARE(backgroundOf(button), QColor("#AC1B2C"));
    button.setChecked(true);
    QCOMPARE(backgroundOf(button), QColor("#009639"));
    // Disabled is grey whether the button is checked or not.
    button.setEnabled(false);
    QCOMPARE(backgroundOf(button), QColor("#CCCCCC"));
    button.setChecked(false);
    QCOMPARE(backgroundOf(button), QColor("#CCCCCC"));
    QCOMPARE(button.palette().color(QPalette::ButtonText), QColor("grey"));
    // The button may be no larger than the 75 px square it was resized to.
    QVERIFY(button.maximumWidth() <= 75 && button.maximumHeight() <= 75);
}

void TestWidgets::buttonFamilies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("normal");
    QTest::newRow("BlueButton") << "BlueButton" << QColor("#39499C");
    QTest::newRow("GreenButton") << "GreenButton" << QColor("#009639");
    QTest::newRow("RedButton") << "RedButton" << QColor("#AC1B2C");
    QTest::newRow("LargeSaveButton") << "LargeSaveButton" << QColor("#009639");
    QTest::newRow("SmallDeviceButton") << "SmallDeviceButton" << QColor("#AC1B2C");
}

void TestWidgets::buttonFamilies()
{
    QFETCH(QString, kind);
    QFETCH(QColor, normal);
    std::unique_ptr<QPushButton> button;
    if (kind == "BlueButton")
        button = std::make_unique<BlueButton>("Reset");
    else if (kind == "GreenButton")
        button = std::make_unique<GreenButton>("Connect");
    else if (kind == "RedButton")
        button = std::make_unique<RedButton>("Disconnect");
    else if (kind == "LargeSaveButton")
        button = std::make_unique<LargeSaveButton>();
    else
        button = std::make_unique<SmallDeviceButton>();
    // Gives the button the size of its text or icon before it is grabbed.
    button->adjustSize();
    QCOMPARE(backgroundOf(*button), normal);
    button->setEnabled(false);
    // Each family turns to the same grey, #CCCCCC, when disabled.
    QCOMPARE(backgroundOf(*button), QColor("#CCCCCC"));
}

void TestWidgets::whiteLabelIsWhiteTenPoint()
{
    WhiteLabel label("Voltage (V)");
    label.ensurePolished();
    // The palette and font are read after polishing, because they come from the style sheet.
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(label.font().pointSize(), 10);
    DeviceLabel device("SMU 1");
    device.ensurePolished();
    QCOMPARE(device.font().pointSize(), 15);
    // The device label keeps a fixed width.
    QCOMPARE(device.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

// ---------------------------------------------------------------------------------------------

void TestWidgets::errorDialogTexts()
{
    const QStringList record{"[24-03-05 14:07:09] - v1.2.2.1\n", "in handler <x>\n",
                             "std::runtime_error: boom\n"};
    ErrorDialog dialog("Velmor Front Panel", record, "/tmp/Velmor Front Panel.log");
    // The title is the program name followed by " Error".
    QCOMPARE(dialog.windowTitle(), QString("Velmor Front Panel Error"));
    QCOMPARE(dialog.text(), QString("Velmor Front Panel has encountered an unexpected error.\n"
                                    "It has been logged in /tmp/Velmor Front Panel.log."));
    // Plain text keeps characters such as "<" and ">" in paths or records from being read as
    // markup.
    QCOMPARE(dialog.textFormat(), Qt::PlainText);
    // The record lines, each ending in a newline, are joined with nothing in between.
    QCOMPARE(dialog.detailedText(), record.join(QString()));
    QCOMPARE(dialog.icon(), QMessageBox::Critical);
    QCOMPARE(dialog.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!dialog.windowIcon().isNull());

    // A log that could not be written is not claimed; the reason is given instead.
    ErrorDialog unlogged("Velmor Front Panel", record, "/tmp/Velmor Front Panel.log",
                         "Permission denied");
    // A fourth argument, the reason, turns the text into "could not be logged in <path>:
    // <reason>." The detailed text stays the same.
    QCOMPARE(unlogged.text(), QString("Velmor Front Panel has encountered an unexpected error.\n"
                                      "It could not be logged in /tmp/Velmor Front Panel.log: "
                                      "Permission denied."));
    QCOMPARE(unlogged.detailedText(), record.join(QString()));
}

// Creates the application object that the widgets need, then runs the slots. The moc include that
// follows builds the Q_OBJECT classes defined in this file.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
