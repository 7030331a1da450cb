// (4) What one refresh of the window costs: the live plot's six curves of 300 points redrawn and
// the four channels' readouts repainted, offscreen, through the same calls the controller makes;
// and what an update costs while the plot is paused (it must draw nothing).
//
//   bench_redraw [--rounds R]   prints one JSON object: redraw_ms (CPU) and redraw_wall_ms per
//                               round (median of 200 refreshes each), paused_ms, paused_replots
#include "BenchCommon.h"
#include "gui/FrontPanel.h"
#include "gui/LivePlot.h"
#include "gui/VelmorWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QWidget>

#include <cmath>
#include <ctime>

using namespace bench;

namespace
{

PlotBuffers buffers(int shift)
{
    PlotBuffers b;
    const QStringList keys{QStringLiteral("smu1v"),   QStringLiteral("smu1i"),
                           QStringLiteral("smu2v"),   QStringLiteral("smu2i"),
                           QStringLiteral("vsense1"), QStringLiteral("vsense2")};
    for (int k = 0; k < keys.size(); ++k) {
        QVector<double> v(300);
        for (int i = 0; i < v.size(); ++i)
            v[i] = std::sin(0.05 * (i + shift) + k) * (k % 2 ? 1e-3 : 1.0);
        b.insert(keys[k], v);
    }
    return b;
}

double cpuMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 5;
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--rounds"))
        rounds = args[2].toInt();
    QFile sheet(QStringLiteral(":/velmor-stylesheet"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* plot = new LivePlotUI;
    auto* panel = new FrontPanelUI;
    layout->addWidget(panel);
    layout->addWidget(plot);
    window.resize(1600, 900);
    window.show();
    app.processEvents();

    long replots = 0;
    QObject::connect(plot->voltgraph, &QCustomPlot::afterReplot, [&] { ++replots; });
    QObject::connect(plot->currentgraph, &QCustomPlot::afterReplot, [&] { ++replots; });
    const QList<InputDisplay*> readouts{panel->smu1->outvolt,    panel->smu1->outcurrent,
                                        panel->smu2->outvolt,    panel->smu2->outcurrent,
                                        panel->vsense1->outvolt, panel->vsense2->outvolt};

    // One refresh: the plot map drawn, every readout given a new value, and everything that
    // this queues (the plots' queued replots, the readouts' paints) run to the end.
    int shift = 0;
    const auto refresh = [&] {
        plot->updatePlot(buffers(++shift));
        for (int r = 0; r < readouts.size(); ++r)
            readouts[r]->display(QString::number(0.1 * ((shift + r) % 1000), 'f', 3));
        app.processEvents();
    };
    for (int i = 0; i < 50; ++i) // warm up: fonts, caches, first layouts
        refresh();

    // CPU time is the cost; wall time is shown beside it, since on a busy machine it also holds
    // the time spent waiting for a core.
    QJsonArray redraw, redrawWall;
    for (int r = 0; r < rounds; ++r) {
        QVector<double> cpu, wall;
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer t;
            const double c0 = cpuMs();
            t.start();
            refresh();
            wall << t.nsecsElapsed() / 1e6;
            cpu << cpuMs() - c0;
        }
        redraw.append(median(cpu));
        redrawWall.append(median(wall));
    }

    plot->pauseClicked();
    app.processEvents();
    const long before = replots;
    QJsonArray paused;
    for (int r = 0; r < rounds; ++r) {
        QVector<double> ms;
        for (int i = 0; i < 200; ++i) {
            const PlotBuffers b = buffers(++shift);
            QElapsedTimer t;
            t.start();
            plot->updatePlot(b);
            app.processEvents();
            ms << t.nsecsElapsed() / 1e6;
        }
        paused.append(median(ms));
    }
    print(QJsonObject{{QStringLiteral("redraw_ms"), redraw},
                      {QStringLiteral("redraw_wall_ms"), redrawWall},
                      {QStringLiteral("paused_ms"), paused},
                      {QStringLiteral("paused_replots"), int(replots - before)}});
    return 0;
}
