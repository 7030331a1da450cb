/*
 * Gathers every uncaught failure into one record and reports it in three ways. except_hook prints
 * the record without its header on stderr, appends the whole record to the temporary log and hands
 * it to the presenter. reportCurrentException names the exception in flight and forwards it. The
 * terminate handler and VelmorApplication::notify both feed into it. The presenter lives in a
 * function-local static that by default runs an ErrorDialog. setPresenter replaces it. The
 * terminate handler empties it before reporting, so no dialog runs there.
 */
#include "main/CrashHook.h"

#include "gui/VelmorWidgets.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <typeinfo>
#include <unistd.h>

namespace crash
{
namespace
{

Presenter& presenterSlot()
{
    // A function-local static, built on first use, so setPresenter works whenever it is called.
    static Presenter p = [](const QString& software, const QStringList& record, const QString& path,
                            const QString& logFailure) {
        ErrorDialog dialog(software, record, path, logFailure);
        dialog.exec();
    };
    return p;
}

QString demangle(const char* name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free; on a
    // nonzero status the raw name is used.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return QString::fromUtf8(status == 0 && out ? out.get() : name);
}

// Kind and message of the exception being handled right now.
std::pair<QString, QString> describeCurrent()
{
    try {
        // Rethrows the exception in flight to inspect its type; outside a handler a bare throw
        // would call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return {demangle(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
        // For a value that is not a std::exception, the ABI still gives its type: throw 42 is
        // reported as "int" with "(no message)".
        const std::type_info* t = abi::__cxa_current_exception_type();
        return {t ? demangle(t->name()) : QStringLiteral("unknown"),
                QStringLiteral("(no message)")};
    }
}

} // namespace

QString logPath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Velmor Front Panel.log"));
}

QString headerLine(const QDateTime& when)
{
    return QStringLiteral("[%1] - v%2\n")
        .arg(when.toString(QStringLiteral("yy-MM-dd HH:mm:ss")), QLatin1String(kVersion));
}

QStringList reportLines(const QString& kind, const QString& value, const QString& trace,
                        const QDateTime& when)
{
    QStringList lines{headerLine(when)};
    // An empty trace reads "an unknown place".
    lines << QStringLiteral("Unhandled failure in %1\n")
                 .arg(trace.isEmpty() ? QStringLiteral("an unknown place") : trace);
    lines << QStringLiteral("%1: %2\n").arg(kind, value);
    return lines;
}

bool appendToLog(const QString& path, const QStringList& lines, QString* reason)
{
    // Joined with no separator, since every line already ends with "\n".
    const QByteArray data = lines.join(QString()).toUtf8();
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason)
            *reason = errno == ELOOP
                          ? QStringLiteral("it is a symbolic link, which is not followed")
                          : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qint64 done = 0;
    bool ok = true;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write ends the loop as a failure rather than spinning.
        if (n <= 0) {
            ok = false;
            if (reason)
                *reason = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        // A partial write carries on from where it stopped.
        done += n;
    }
    // A close failure is reported only when the writes succeeded, so the first reason is the one
    // kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    return ok;
}

void setPresenter(Presenter presenter)
{
    presenterSlot() = std::move(presenter);
}
Presenter presenter()
{
    return presenterSlot();
}

QStringList except_hook(const QString& kind, const QString& value, const QString& trace)
{
    const QStringList record = reportLines(kind, value, trace);
    // The standard report: what arose where, without the header.
    const QByteArray report = record.mid(1).join(QString()).toLocal8Bit();
    std::fwrite(report.constData(), 1, size_t(report.size()), stderr);
    std::fflush(stderr);

    const QString path = logPath();
    QString reason;
    const bool logged = appendToLog(path, record, &reason);
    if (!logged) {
        if (reason.isEmpty())
            reason = QStringLiteral("unknown reason");
        // The dialog still shows the failure; the reason goes where a developer looks.
        const QByteArray msg = QStringLiteral("could not write the crash log %1: %2\n")
                                   .arg(path, reason)
                                   .toLocal8Bit();
        std::fwrite(msg.constData(), 1, size_t(msg.size()), stderr);
    }

    // No dialog before the application exists or off the GUI thread.
    const bool guiThread = qApp && QThread::currentThread() == qApp->thread();
    if (guiThread && presenterSlot())
        presenterSlot()(QLatin1String(kSoftwareName), record, path, logged ? QString() : reason);
    return record;
}

QStringList reportCurrentException(const QString& where)
{
    const auto [kind, value] = describeCurrent();
    return except_hook(kind, value, where);
}

void installTerminateHandler()
{
    std::set_terminate([] {
        if (std::current_exception()) {
            // The dialog could not run safely here (any thread, possibly mid-unwind).
            setPresenter(nullptr);
            reportCurrentException(QStringLiteral("a place outside the event loop"));
        }
        // Aborts whether or not an exception was in flight.
        std::abort();
    });
}

} // namespace crash

VelmorApplication::VelmorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VelmorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The class name and event type number say where the failure arose; a null receiver or
        // event reads "nothing" or -1.
        const QString where = QStringLiteral("the handler of %1 (event %2)")
                                  .arg(QString::fromLatin1(
                                      receiver ? receiver->metaObject()->className() : "nothing"))
                                  .arg(event ? int(event->type()) : -1);
        crash::reportCurrentException(where);
        // False reports the event as unhandled, and the loop goes on with the next event.
        return false;
    }
}
