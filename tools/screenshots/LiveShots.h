#pragma once
// The README pictures of the real program: MainWindow connected to a simulated Q410 started in
// this process, used through its own buttons. GUI thread only; needs the QApplication with the
// style sheet applied.
#include <QSize>
#include <QString>

class QTabWidget;
class QWidget;

// Shows tab `index`, redraws the plots at once and saves a grab of `window` to `path`.
bool grabTab(QWidget& window, QTabWidget* tabs, int index, const QString& path);

// Connects, switches channels on, logs readings and runs IV sweeps, saving to `outDir` the four
// tabs at `size` (front-panel.png, data-plots.png, logged-data.png, iv-curve.png), the live plots
// on the time axis with the legends' statistics in a larger window (data-plots-time.png), the
// options dialog (options.png), a diode on the "Log |I|" axis with the cursor (iv-log.png) and a
// transistor's family of curves (iv-family.png). Returns the process exit code.
int runLiveShots(const QString& outDir, const QSize& size);
