// Renders the four tabs with the application style sheet to PNG files:
//   velmor-screenshots --live [output-dir] [width]x[height]
//       the real program connected to a simulated instrument of its own (LiveShots.h)
//   velmor-screenshots [output-dir] [width]x[height]
//       the layout alone, filled with plausible readings and curves
// Defaults: docs/images, 1075x750. Run with QT_QPA_PLATFORM=offscreen; QT_FONT_DPI=120 renders
// as with a system text size of 125 %. VELMOR_SHOT_SIZES=1 prints the minimum sizes of the
// main parts (layout mode), to see which one holds the window above its minimum.
// VELMOR_SHOT_TRANSLATIONS=DIR renders in the system's language (LC_ALL=de_DE.UTF-8) with the
// .qm files of DIR (a build's src/main/translations), to see that translated texts fit.
#include "LiveShots.h"
#include "gui/MainUI.h"
#include "gui/PlotTheme.h"
#include "gui/VelmorWidgets.h"
#include "main/Translations.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <cmath>

namespace
{

// Digits after the point that `fill` passes to `showReading` for each reading on the front panel.
constexpr int kPrecision = 6;

// Builds 300 samples per channel, keyed by the buffer names the live plot reads. SMU1 rises
// linearly over the first third and then holds, because `min(1, t*3)` reaches 1 at k=100; at k=50
// the ramp is 0.5, so smu1v is about 0.75 V. The sine terms add a small ripple, so the traces are
// not flat lines.
PlotBuffers liveBuffers()
{
    PlotBuffers map;
    for (int k = 0; k < 300; ++k) {
        const double t = k / 300.0;
        const double ramp = std::min(1.0, t * 3.0);
        map["smu1v"].append(1.5 * ramp + 0.002 * std::sin(k * 0.7));
        map["smu1i"].append(0.0124 * ramp + 0.00015 * std::sin(k * 0.31));
        map["smu2v"].append(-0.75 + 0.0015 * std::cos(k * 0.5));
        map["smu2i"].append(-0.0031 + 0.00008 * std::cos(k * 0.23));
        map["vsense1"].append(0.42 + 0.05 * std::sin(k * 0.05));
        map["vsense2"].append(0.0); // off: the loop feeds zeros
    }
    return map;
}

// A diode sweep, forward leg then return leg as with hysteresis on.
IVResult diode(double saturation)
{
    // The forward leg runs from -1.0 V to +1.0 V in 101 steps of 0.02 V (k=100 gives -1+2 = 1).
    // The second leg repeats these values in reverse, so the result holds 202 points.
    IVResult r;
    QVector<double> forward;
    for (int k = 0; k <= 100; ++k)
        forward.append(-1.0 + 0.02 * k);
    for (int leg = 0; leg < 2; ++leg) {
        for (int k = 0; k < forward.size(); ++k) {
            const double v = leg == 0 ? forward.at(k) : forward.at(forward.size() - 1 - k);
            r.voltage.append(v);
            // Diode equation with 0.062 V in the exponent. At v=0 the current is 0. At v=-1 it is
            // about `-saturation`. At v=1 it is `saturation` times about 1e7, so about 0.01 A for
            // `saturation` = 1e-9.
            r.current.append(saturation * (std::exp(v / 0.062) - 1.0));
        }
    }
    return r;
}

// Drives the widgets into their connected, running state through their own update methods, with no
// instrument behind them.
void fill(MainUI& ui)
{
    ui.connbar->updateAddress({{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Q1042")},
                               {QStringLiteral("192.168.1.40"), QStringLiteral("Q1187")}});
    ui.setNewVersionRanges();
    ui.versions->updateVersion(QStringLiteral("1.3.0,2.4.2"));
    ui.versions->updateMAC(QStringLiteral("70:B3:D5:4C:21:8E"));
    ui.connbar->turnOn();
    SystemSnapshot system;
    system.fan = true;
    ui.system->turnOn(system);

    StartUpSnapshot s;
    s.smu1 = {true, 1.5, 2, 6, 10.5, 0.02};
    s.smu2 = {true, -0.75, 1, 7, 5.0, 0.1};
    s.vsense1 = {true, 6};
    s.vsense2 = {false, 6};
    // The current-limit spins get ranges 2 and 1, the same values as the third field of the `smu1`
    // and `smu2` entries above, before `turnOn` applies the snapshot.
    ui.frontpanel->smu1->currentlimitspin->setCurrentRange(2);
    ui.frontpanel->smu2->currentlimitspin->setCurrentRange(1);
    ui.turnOn(s, QStringLiteral("full"));

    FrontPanelUI* fp = ui.frontpanel;
    fp->showReading(channels::kSmu1, Reading{1.500213, 0.0123456789}, kPrecision);
    fp->showReading(channels::kSmu2, Reading{-0.7498734, -0.00310772}, kPrecision);
    // VSENSE1 has no current, so its reading carries `std::nullopt` for it. VSENSE2 is off in the
    // snapshot and gets no reading.
    fp->showReading(channels::kVsense1, Reading{0.4213377, std::nullopt}, kPrecision);

    ui.liveplot->updatePlot(liveBuffers());

    const QDateTime start(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Nine table rows, four seconds apart. Row 0 writes "1.5000" for SMU1 voltage and "12.3456e-3"
    // for its current. Each new `QTableWidgetItem` is handed to the table, which takes ownership.
    for (int r = 0; r < 9; ++r) {
        const QStringList row{start.addSecs(r * 4).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                              QString::number(1.5 + 0.0001 * r, 'f', 4),
                              QStringLiteral("%1e-3").arg(12.3456 + 0.01 * r),
                              QString::number(-0.7498 - 0.0001 * r, 'f', 4),
                              QStringLiteral("%1e-3").arg(-3.1077 - 0.001 * r),
                              QStringLiteral("%1e-3").arg(421.3 + 0.4 * r),
                              QStringLiteral("0.0")};
        for (int c = 0; c < row.size(); ++c)
            ui.datalog->table->setItem(r, c, new QTableWidgetItem(row.at(c)));
    }
    ui.datalog->turnOn();

    // Three curves with saturation currents of 1e-9, 1.6e-9 and 2.2e-9 A. Each curve needs
    // `createPlotItem`, then `updatePlot`, then `plotFinished`, in that order.
    for (int i = 0; i < 3; ++i) {
        ui.iv_curve->createPlotItem();
        ui.iv_curve->updatePlot(diode(1e-9 * (1.0 + 0.6 * i)));
        ui.iv_curve->plotFinished();
    }
    ui.errorlog->setText(QStringLiteral("Data saved"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps); // as the program
    QApplication app(argc, argv);
    initVelmorResources();
    const QString translationDir = qEnvironmentVariable("VELMOR_SHOT_TRANSLATIONS");
    // A translation that cannot be installed only produces a warning; the shots are still
    // rendered, in the untranslated texts.
    if (!translationDir.isEmpty() &&
        !translations::install(app, QLocale::system(), {translationDir}))
        qWarning("no translation for %s in %s", qPrintable(QLocale::system().name()),
                 qPrintable(translationDir));
    QStringList args = app.arguments();
    // Removing "--live" wherever it appears lets the positional arguments keep fixed places: index
    // 1 is the output directory and index 2 is the size.
    const bool live = args.removeAll(QStringLiteral("--live")) > 0;
    const QString outDir = args.value(1, QStringLiteral("docs/images"));
    // "1280x800" gives 1280 and 800. A malformed size leaves `toInt` returning 0 for the missing
    // or bad part.
    const QStringList size = args.value(2, QStringLiteral("1075x750")).split(QLatin1Char('x'));
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    // The style sheet is loaded before the live branch, because `runLiveShots` expects it to be
    // applied already. Without the resource, the tool exits with status 1 before rendering
    // anything.
    QFile sheet(QStringLiteral(":/velmor-stylesheet"));
    if (!sheet.open(QIODevice::ReadOnly)) {
        qCritical("style sheet resource missing");
        return 1;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    if (live)
        return runLiveShots(outDir, QSize(width, height));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmor Front Panel"));
    // `MainUI` is parented to `window` and becomes its central widget, so the window owns it.
    auto* ui = new MainUI(&window);
    window.setCentralWidget(ui);
    fill(*ui);
    window.resize(width, height);
    window.show();
    // Prints each part's `minimumSizeHint`. The versions widget is reported through `minimumSize`
    // instead.
    if (qEnvironmentVariableIsSet("VELMOR_SHOT_SIZES")) {
        for (QWidget* w :
             {static_cast<QWidget*>(ui->connbar), static_cast<QWidget*>(ui->system),
              static_cast<QWidget*>(ui->frontpanel), static_cast<QWidget*>(ui->frontpanel->smu1),
              static_cast<QWidget*>(ui->frontpanel->vsense1), static_cast<QWidget*>(ui->liveplot),
              static_cast<QWidget*>(ui->datalog), static_cast<QWidget*>(ui->iv_curve),
              static_cast<QWidget*>(ui->errorlog),
              static_cast<QWidget*>(ui->versions->mac_addr_line)})
            qInfo("%s min %dx%d", w->metaObject()->className(), w->minimumSizeHint().width(),
                  w->minimumSizeHint().height());
        qInfo("versions min %dx%d", ui->versions->minimumSize().width(),
              ui->versions->minimumSize().height());
    }

    // `mkpath` creates any missing directories on the way to `outDir`. The first grab that fails
    // ends the tool with status 1; files already written stay on disk.
    QDir().mkpath(outDir);
    const QStringList names{QStringLiteral("front-panel.png"), QStringLiteral("data-plots.png"),
                            QStringLiteral("logged-data.png"), QStringLiteral("iv-curve.png")};
    for (int tab = 0; tab < names.size(); ++tab) {
        const QString path = QDir(outDir).filePath(names.at(tab));
        if (!grabTab(window, ui->windowTabs, tab, path)) {
            qCritical("cannot write %s", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
