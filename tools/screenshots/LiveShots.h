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

// Connects, switches channels on, logs readings and runs a family of IV sweeps, saving
// front-panel.png, data-plots.png, logged-data.png and iv-curve.png to `outDir`. Returns the
// process exit code.
int runLiveShots(const QString& outDir, const QSize& size);
