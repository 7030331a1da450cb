#pragma once
// The long stream: one live data stream at full rate for a million passes or more, with a fault
// every few thousand passes (the connection closed, the instrument silent, the link gone and
// back), reopened after each as a user would. Reports resident memory, open descriptors and
// threads at intervals, and checks that they stay flat and that the file holds every row
// measured, once. Main thread; the loop runs on a pool thread.
#include <QString>
#include <QtGlobal>

namespace soak
{

struct StreamOptions {
    long long passes = 1000000;
    unsigned seed = 1;
    QString out;
    QString link = QStringLiteral("tcp"); // "tcp" or "pty"
    long long sampleEvery = 20000;        // passes between two samples of the counters
    int faultEveryMin = 2000, faultEveryMax = 5000;
    qint64 rotateBytes = 0; // the stream rotates to a new file at this size (0: one file)
};

int runStream(const StreamOptions& options);

} // namespace soak
