// velmor-cli: scripted and headless use of a Q410 over the same library and engines as the
// program, without any widget code.
#include "CliSupport.h"
#include "Commands.h"
#include "PlotOutput.h"
#include "submodules/Records.h"
#include "util/Version.h"

#include <QCoreApplication>
#include <QTextStream>
#include <exception>

namespace
{

// Printed to standard error with kExitUsage when no command is given, and to standard output with
// kExitOk for --help, -h or help.
const char* const kUsage = R"USAGE(Usage: velmor-cli COMMAND [OPTIONS]

Commands:
  discover          list the instruments on the serial ports and the network
  send ADDRESS WORD...
                    send one command and print the decoded reply
  status ADDRESS    the instrument's settings, versions, MAC address and board type
  log ADDRESS --channels LIST (--passes N | --seconds T)
                    switch channels on, log one row per polling pass, switch them off
  iv ADDRESS --start V --end V --step V
                    run one IV sweep and print its points

ADDRESS is a serial port (contains "COM"/"com" or begins with "/") or an IPv4 address (TCP 8888).
Run "velmor-cli COMMAND --help" for the options of a command; "velmor-cli --version" prints
the version.

Exit status: 0 success; 1 failure; 2 bad command line or a value outside the program's
ranges (nothing sent); 128 + the signal's number when SIGINT (Ctrl+C, 130), SIGHUP, SIGQUIT
or SIGTERM ended a run (after switching off and keeping what was measured).
)USAGE";

} // namespace

int main(int argc, char* argv[])
{
    cli::installMessageCapture();
    // A QApplication, offscreen, only for a run that draws a picture (--plot).
    const std::unique_ptr<QCoreApplication> app = cli::makeApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("velmor-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(velmor::kVersion));
    registerRecordTypes();

    // mid(1) drops the program name, and takeFirst below leaves the runner only the words after
    // the command: "iv COM3 --start 0" passes "COM3 --start 0".
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        QTextStream(stderr) << kUsage;
        return cli::kExitUsage;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        QTextStream(stdout) << kUsage;
        return cli::kExitOk;
    }
    // --version is recognised only as the command word; after a command it goes to that command's
    // own options.
    if (command == QLatin1String("--version")) {
        cli::printLine(QStringLiteral("velmor-cli %1").arg(QCoreApplication::applicationVersion()));
        return cli::kExitOk;
    }

    using Runner = int (*)(const QStringList&);
    Runner run = nullptr;
    // Each runner gets the remaining arguments and returns the exit code that main returns.
    if (command == QLatin1String("discover"))
        run = cli::runDiscover;
    else if (command == QLatin1String("send"))
        run = cli::runSend;
    else if (command == QLatin1String("status"))
        run = cli::runStatus;
    else if (command == QLatin1String("log"))
        run = cli::runLog;
    else if (command == QLatin1String("iv"))
        run = cli::runIv;
    if (!run) {
        cli::printError(
            QStringLiteral("unknown command '%1' (see velmor-cli --help)").arg(command));
        return cli::kExitUsage;
    }

    // UsageError is caught before the general handler, so a bad command line gives kExitUsage. Any
    // other std::exception prints its message and gives kExitFailure; an exception of another type
    // is not caught here.
    try {
        return run(args);
    } catch (const cli::UsageError& e) {
        cli::printError(QString::fromUtf8(e.what()));
        return cli::kExitUsage;
    } catch (const std::exception& e) {
        cli::printError(QString::fromUtf8(e.what()));
        return cli::kExitFailure;
    }
}
