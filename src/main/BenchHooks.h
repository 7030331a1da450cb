#pragma once
// Environment hooks that let the benchmark and the process tests drive the real program from
// outside. Only velmor-front-panel-bench has them (main_bench.cpp); the installed program reads
// none of these variables. Each is off unless its variable is set.
//
//   VELMOR_REPORT_SHOWN=1          print "velmor-bench: shown" on stderr once the window is shown
//   VELMOR_AUTOCONNECT=<address>   put the address in the list and press "Connect"
//   VELMOR_AUTOON=smu1,vsense1,..  then switch those channels on, as a click on their switches
//   VELMOR_TAB=<n>                 show tab n (0 Front Panel, 1 Data Plots, ...) from the start
//   VELMOR_BENCH_STATS=1           print once a second: passes (plotsignal), readings (update),
//                                  plot redraws and readout paints
// GUI thread only, except the pass and reading counters, which the loop's thread counts itself
// (counting on the GUI thread would wake it for every reading: the cost being measured).
#include "main/Program.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>

class QApplication;
class MainWindow;

class BenchHooks : public QObject, public program::Extra
{
    Q_OBJECT
public:
    // Before the window is built: the window shows itself from its constructor.
    explicit BenchHooks(QApplication& app);
    // After it is built.
    void attach(MainWindow& window) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void autoConnect(MainWindow& window);

    QApplication& m_app;
    bool m_reportShown = false;
    bool m_reported = false;
    bool m_stats = false;
    QObject* m_readout = nullptr;
    std::atomic<long> m_passes{0}, m_readings{0};
    long m_replots = 0, m_paints = 0;
    QTimer m_statsTimer;
    QElapsedTimer m_clock;
};
