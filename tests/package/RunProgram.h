#pragma once
// Runs a program to its end for the package suites; the bound only catches a hang.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace packagetest
{

constexpr int kHangMs = 120000;

struct Result {
    int exitCode = -1; // -1: did not start, hung or crashed
    QString out;
    QString err;
};

inline Result run(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                  const QString& workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    Result result;
    if (!process.waitForStarted(kHangMs))
        return result;
    if (!process.waitForFinished(kHangMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace packagetest
