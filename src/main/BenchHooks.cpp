/*
 * Reads the bench variables once in the constructor. When "shown" is wanted, it installs an
 * application-wide event filter and removes it after the first Show of a MainWindow. attach() runs
 * after the window is built. It covers a window that is already visible, wires the statistics
 * counters and their one-second timer, selects the tab and queues the automatic connection.
 * autoConnect() then connects, hooks the pass and reading counters on the loop's thread and clicks
 * the requested channel switches.
 */
#include "main/BenchHooks.h"

#include "gui/FrontPanel.h"
#include "gui/LivePlot.h"
#include "gui/MainUI.h"
#include "main/MainWindow.h"
#include "submodules/Q410Thread.h"

#include <QApplication>
#include <QEvent>
#include <QTabWidget>

#include <cstdio>

namespace
{

void say(const char* what)
{
    std::fprintf(stderr, "velmor-bench: %s\n", what);
    std::fflush(stderr);
}

bool envOn(const char* name)
{
    // Only exactly "1" turns a hook on; "true" or "yes" leave it off.
    return qEnvironmentVariable(name) == QLatin1String("1");
}

} // namespace

BenchHooks::BenchHooks(QApplication& app) : m_app(app)
{
    m_reportShown = envOn("VELMOR_REPORT_SHOWN");
    m_stats = envOn("VELMOR_BENCH_STATS");
    if (m_reportShown)
        m_app.installEventFilter(this);
}

bool BenchHooks::eventFilter(QObject* watched, QEvent* event)
{
    // m_reported keeps "shown" to one line, whichever of this filter and attach() sees the window
    // first.
    if (event->type() == QEvent::Show && m_reportShown && !m_reported &&
        qobject_cast<MainWindow*>(watched)) {
        m_reported = true;
        say("shown");
        // Removes only the application-wide filter; the readout's own filter, installed in
        // attach(), keeps counting paints.
        m_app.removeEventFilter(this);
    }
    if (event->type() == QEvent::Paint && watched == m_readout)
        ++m_paints;
    // Only observes: the base result lets every event go on to its receiver.
    return QObject::eventFilter(watched, event);
}

void BenchHooks::attach(MainWindow& window)
{
    // The window may already be visible when attach() runs; if the filter has reported it,
    // m_reported skips this.
    if (m_reportShown && !m_reported && window.isVisible()) {
        m_reported = true;
        say("shown");
        m_app.removeEventFilter(this);
    }
    if (m_stats) {
        connect(window.main_ui->liveplot->voltgraph, &QCustomPlot::afterReplot, this,
                [this] { ++m_replots; });
        m_readout = window.main_ui->frontpanel->smu1->outvolt;
        m_readout->installEventFilter(this);
        m_clock.start();
        connect(&m_statsTimer, &QTimer::timeout, this, [this] {
            // The pass and reading counters are atomic loads because the loop's thread increments
            // them.
            std::fprintf(stderr,
                         "velmor-bench: stats t=%.3f passes=%ld readings=%ld replots=%ld "
                         "paints=%ld\n",
                         m_clock.nsecsElapsed() / 1e9, m_passes.load(), m_readings.load(),
                         m_replots, m_paints);
            std::fflush(stderr);
        });
        m_statsTimer.start(1000);
    }
    bool tabGiven = false;
    // tabGiven tells an unset or non-numeric variable from "0", so only a real number changes the
    // tab.
    const int tab = qEnvironmentVariableIntValue("VELMOR_TAB", &tabGiven);
    if (tabGiven)
        window.main_ui->windowTabs->setCurrentIndex(tab);
    if (!qEnvironmentVariable("VELMOR_AUTOCONNECT").isEmpty())
        QTimer::singleShot(0, &window, [this, &window] { autoConnect(window); });
}

void BenchHooks::autoConnect(MainWindow& window)
{
    if (!program::connectTo(window, qEnvironmentVariable("VELMOR_AUTOCONNECT"))) {
        say("connect failed");
        return;
    }
    if (m_stats) {
        // DirectConnection runs the counters on the emitting thread, so the GUI thread is not
        // woken for each one.
        connect(
            window.measure->signals_.get(), &UpdateSignals::plotsignal, this,
            [this] { ++m_passes; }, Qt::DirectConnection);
        connect(
            window.measure->signals_.get(), &UpdateSignals::update, this, [this] { ++m_readings; },
            Qt::DirectConnection);
    }
    auto* fp = window.main_ui->frontpanel;
    const QStringList channels =
        qEnvironmentVariable("VELMOR_AUTOON").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& c : channels) {
        QAbstractButton* b = fp->switchOf(c);
        if (b && !b->isChecked())
            b->click();
    }
    say("polling");
}
