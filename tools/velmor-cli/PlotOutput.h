#pragma once
// `--plot FILE` of log and iv: the run's picture, drawn offscreen with the program's own plot
// views (the "Data Plots" pair for log, the IV plot for iv) once the run has ended; PNG, SVG or
// PDF by the file's suffix. The widgets need a QApplication, which main makes only when a
// picture is asked for, on the offscreen platform. Main thread only.
#include "CliSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <memory>

namespace cli
{

// A QApplication on the offscreen platform (unless QT_QPA_PLATFORM names one) when the command
// line is log or iv with --plot, a QCoreApplication otherwise.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv);

enum class PlotKind {
    Live, // log: the voltages above the currents, against the pass number
    Iv,   // iv: the IV plot, one curve
};

// Without a plot path, `sink` itself. Otherwise a sink that writes through `sink` and keeps the
// rows for the picture: the IV picture is drawn when the table is written (a failure throws
// there), the live one by finishPlot. Checks the path now, before anything is sent: a suffix
// other than .png, .svg, .pdf is a UsageError, a file that cannot be created a runtime_error.
// `channels`: the channels logged (Live), whose curves are drawn.
std::unique_ptr<RowSink> withPlot(std::unique_ptr<RowSink> sink, const QString& plotPath,
                                  PlotKind kind, const QStringList& channels = {});

// After a log run that ended with `code`: draws the rows kept (nothing without --plot or without
// a row). A failure is printed and makes a status of 0 into 1. Returns the exit status.
int finishPlot(RowSink& sink, int code);

} // namespace cli
