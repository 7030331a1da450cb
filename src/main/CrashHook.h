#pragma once
// The crash hook: every failure that no handler catches ends up in except_hook, which reports it
// on stderr, appends it to "Velmor Front Panel.log" in the temporary directory and shows it.
// GUI thread (the terminate handler may run on any thread; it then skips the dialog).
#include "util/Version.h"

#include <QApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace crash
{

inline constexpr const char* kVersion = velmor::kVersion;
inline constexpr const char* kSoftwareName = "Velmor Front Panel";

// QDir::tempPath() joined with "Velmor Front Panel.log".
QString logPath();
// "[yy-MM-dd HH:mm:ss] - v" followed by the version and "\n", for the given local time.
QString headerLine(const QDateTime& when);
// The report lines: header first, then where the failure arose, then "kind: message".
// Every line ends with "\n".
QStringList reportLines(const QString& kind, const QString& value, const QString& trace,
                        const QDateTime& when = QDateTime::currentDateTime());
// Appends the lines in one write. Never follows a symbolic link at `path` (a shared temporary
// directory lets another user plant one) and never truncates. False with the reason on failure.
bool appendToLog(const QString& path, const QStringList& lines, QString* reason = nullptr);

// Shows the record to the user (modally). `logFailure` is empty when the record was appended to
// the log, otherwise the reason it could not be. The default builds an ErrorDialog and runs it;
// tests substitute one that records the call, so no test waits on a modal loop.
using Presenter = std::function<void(const QString& software, const QStringList& record,
                                     const QString& logPath, const QString& logFailure)>;
void setPresenter(Presenter presenter);
Presenter presenter();

// The hook itself: report, log, show; returns the record it logged.
QStringList except_hook(const QString& kind, const QString& value, const QString& trace);
// The same for an exception caught as std::current_exception (inside a catch block).
QStringList reportCurrentException(const QString& where);

// std::set_terminate for failures that escape outside the event loop (other threads included):
// report and log, then abort, since the process cannot go on after terminate.
void installTerminateHandler();

} // namespace crash

// The application object: a failure that escapes a handler or a slot during event delivery is
// caught here and goes to the crash hook; only that event is lost, the event loop goes on.
class VelmorApplication : public QApplication
{
    Q_OBJECT
public:
    VelmorApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
