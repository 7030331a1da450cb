// A stand-in for velmor-front-panel's entry point with the benchmark hooks, for as long as the
// program itself has none. It starts exactly as main.cpp does (application identity, style
// sheet, splash through the sixteen stages, MainWindow) and then acts on the environment the way
// the hook asked of MainWindow would:
//
//   VELMOR_REPORT_SHOWN=1          print "velmor-bench: shown" on stderr once the window is shown
//   VELMOR_AUTOCONNECT=<address>   put the address in the list and press "Connect"
//   VELMOR_AUTOON=smu1,vsense1,..  then switch those channels on, as a click on their switches
//   VELMOR_BENCH_STATS=1           print once a second: passes (plotsignal), readings (update),
//                                  plot redraws (afterReplot) and readout paints
#include "CrashHook.h"
#include "FrontPanel.h"
#include "LivePlot.h"
#include "MainUI.h"
#include "MainWindow.h"
#include "Q410Thread.h"
#include "VelmorWidgets.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{

struct Counters : QObject {
    long passes = 0, readings = 0, replots = 0, paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(o, e);
    }
};

struct ShownWatcher : QObject {
    bool reported = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && !reported) {
            reported = true;
            std::fprintf(stderr, "velmor-bench: shown\n");
            std::fflush(stderr);
        }
        return QObject::eventFilter(o, e);
    }
};

void say(const char* what)
{
    std::fprintf(stderr, "velmor-bench: %s\n", what);
    std::fflush(stderr);
}

void autoConnect(MainWindow& w, const QString& address, const QStringList& channels,
                 Counters* counters)
{
    auto* box = w.main_ui->connbar->addrbox;
    if (box->findText(address) < 0)
        box->addItem(address);
    box->setCurrentText(address);
    w.systemConn();
    if (!w.measure || !w.q410conn) {
        say("connect failed");
        return;
    }
    if (counters) {
        QObject::connect(w.measure->signals_.get(), &UpdateSignals::plotsignal, counters,
                         [counters] { ++counters->passes; });
        QObject::connect(w.measure->signals_.get(), &UpdateSignals::update, counters,
                         [counters] { ++counters->readings; });
    }
    auto* fp = w.main_ui->frontpanel;
    for (const QString& c : channels) {
        QAbstractButton* b = c == QLatin1String("smu1")      ? fp->smu1->togglebtn
                             : c == QLatin1String("smu2")    ? fp->smu2->togglebtn
                             : c == QLatin1String("vsense1") ? fp->vsense1->togglebtn
                                                             : fp->vsense2->togglebtn;
        if (!b->isChecked())
            b->click();
    }
    say("polling");
}

} // namespace

int main(int argc, char* argv[])
{
    crash::installTerminateHandler();
    VelmorApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));

    QFile sheet(QStringLiteral(":/velmor-stylesheet"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QSplashScreen splash(QPixmap(QStringLiteral(":/velmor-splash")));
    auto* bar = new SplashProgress(&splash);
    bar->setRange(0, 16);
    bar->setValue(0);
    bar->setAlignment(Qt::AlignCenter);
    auto* grid = new QGridLayout(&splash);
    grid->addWidget(bar, 0, 0, 1, 1, Qt::AlignBottom | Qt::AlignHCenter);
    splash.show();
    app.processEvents();
    for (const auto& stage : MainWindow::preparationStages()) {
        stage();
        bar->setValue(bar->value() + 1);
        app.processEvents();
    }

    ShownWatcher shown;
    const bool reportShown = qEnvironmentVariable("VELMOR_REPORT_SHOWN") == QLatin1String("1");
    // The window shows itself from its constructor; watch every top-level show from here on.
    if (reportShown)
        app.installEventFilter(&shown);
    MainWindow window;
    if (reportShown && !shown.reported && window.isVisible())
        say("shown");
    shown.reported = true;
    bar->setValue(16);
    app.processEvents();
    splash.finish(&window);
    if (reportShown)
        app.removeEventFilter(&shown);

    Counters counters;
    const bool stats = qEnvironmentVariable("VELMOR_BENCH_STATS") == QLatin1String("1");
    if (stats) {
        auto* lp = window.main_ui->liveplot;
        QObject::connect(lp->voltgraph, &QCustomPlot::afterReplot, &counters,
                         [&counters] { ++counters.replots; });
        window.main_ui->frontpanel->smu1->outvolt->installEventFilter(&counters);
    }
    QTimer statsTimer;
    QElapsedTimer clock;
    clock.start();
    if (stats) {
        QObject::connect(&statsTimer, &QTimer::timeout, &counters, [&] {
            std::fprintf(
                stderr,
                "velmor-bench: stats t=%.3f passes=%ld readings=%ld replots=%ld paints=%ld\n",
                clock.nsecsElapsed() / 1e9, counters.passes, counters.readings, counters.replots,
                counters.paints);
            std::fflush(stderr);
        });
        statsTimer.start(1000);
    }
    const QString address = qEnvironmentVariable("VELMOR_AUTOCONNECT");
    if (!address.isEmpty()) {
        const QStringList channels =
            qEnvironmentVariable("VELMOR_AUTOON").split(QLatin1Char(','), Qt::SkipEmptyParts);
        QTimer::singleShot(0, &window, [&window, &counters, address, channels, stats] {
            autoConnect(window, address, channels, stats ? &counters : nullptr);
        });
    }
    return app.exec();
}
