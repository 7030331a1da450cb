#include "main/Program.h"

#include "gui/MainUI.h"
#include "gui/VelmorWidgets.h"
#include "main/CrashHook.h"
#include "main/MainWindow.h"
#include "main/Translations.h"
#include "util/SignalWatcher.h"
#include "util/Version.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGridLayout>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace program
{
namespace
{

constexpr int kUsageError = 2;

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption connect{
        QStringLiteral("connect"),
        QStringLiteral("Connect to the instrument at <address> (IP address or serial port) once "
                       "the window is shown. No output is switched on."),
        QStringLiteral("address")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Velmor Front Panel: controls the Velmor Q410 source-measure "
                           "instrument."));
        // "-reverse" is the toolkit's option, not -r -e -v...: single-dash words stay whole.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(connect);
    }

    // What is wrong with the line just parsed (`parsed`: what parse() returned); empty if nothing.
    QString judge(bool parsed) const
    {
        QString error = parser.errorText();
        if (parsed && !parser.positionalArguments().isEmpty())
            error = QStringLiteral("Unexpected argument: %1")
                        .arg(parser.positionalArguments().constFirst());
        if (parsed && parser.isSet(connect) && parser.value(connect).trimmed().isEmpty())
            error = QStringLiteral("--connect needs an address");
        return error;
    }
};

QStringList words(int argc, char* argv[])
{
    QStringList all;
    for (int i = 0; i < argc; ++i)
        all.append(QString::fromLocal8Bit(argv[i]));
    return all;
}

// The options QGuiApplication and QApplication take out of the command line themselves. Only a
// line with one of these needs the application made before it can be judged.
bool toolkitOption(const QString& name)
{
    static const QStringList names{
        QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),      QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),         QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),          QStringLiteral("reverse"),
        QStringLiteral("session"),       QStringLiteral("style"),
        QStringLiteral("stylesheet"),    QStringLiteral("widgetcount"),
        QStringLiteral("display"),       QStringLiteral("name"),
        QStringLiteral("dialogs"),       QStringLiteral("nograb"),
        QStringLiteral("dograb"),        QStringLiteral("sync"),
        QStringLiteral("visual"),        QStringLiteral("ncols"),
        QStringLiteral("cmap"),          QStringLiteral("fn"),
        QStringLiteral("font"),          QStringLiteral("bg"),
        QStringLiteral("background"),    QStringLiteral("fg"),
        QStringLiteral("foreground"),    QStringLiteral("btn"),
        QStringLiteral("button"),        QStringLiteral("im"),
        QStringLiteral("inputstyle"),    QStringLiteral("testability")};
    return names.contains(name);
}

// A refused command line: the reason on standard error, the usual exit status of a usage fault.
int refuse(const char* name, const QString& error)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name, qPrintable(error), name);
    return kUsageError;
}

} // namespace

int run(int argc, char* argv[], const char* name, const MakeExtra& makeExtra)
{
    CommandLine line;
    // --help and --version first, before any window work, so they need no display. Words this
    // parser does not know may be the toolkit's own (-platform, -style): they are judged once
    // the application has taken those out.
    const bool parsed = line.parser.parse(words(argc, argv));
    const QStringList unknown = line.parser.unknownOptionNames();
    // Without the toolkit's options the whole line is judged here, so a refusal needs no display
    // either; with one of them, the values they take are known only to the application.
    const bool toolkitWords = std::any_of(unknown.cbegin(), unknown.cend(), toolkitOption);
    if (!toolkitWords) {
        const QString error = line.judge(parsed);
        if (!error.isEmpty())
            return refuse(name, error);
    }
    const bool helpAll = line.parser.isSet(QStringLiteral("help-all"));
    if (line.parser.isSet(line.version) || line.parser.isSet(line.help) || helpAll) {
        QCoreApplication info(argc, argv);
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(velmor::kVersion));
        // Each of these ends the process.
        if (line.parser.isSet(line.version))
            line.parser.showVersion();
        if (helpAll)
            line.parser.process(info); // the toolkit's options listed too: only process() can
        line.parser.showHelp(0);
    }

    crash::installTerminateHandler();
    // Icons drawn at the screen's own pixel density (their "@2x" files on a scaled screen), not
    // enlarged from the small ones. Only before the application is made.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Outside the try block, so the application still exists when a start-up failure is shown.
    VelmorApplication app(argc, argv);
    if (toolkitWords) {
        const QString error = line.judge(line.parser.parse(QCoreApplication::arguments()));
        if (!error.isEmpty())
            return refuse(name, error);
    }
    const QString address = line.parser.value(line.connect).trimmed();
    try {
        QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
        QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));
        // After the names (the Options' choice is in their settings), before any text is made.
        translations::installForSystem(app);

        QFile sheet(QStringLiteral(":/velmor-stylesheet"));
        if (sheet.open(QIODevice::ReadOnly | QIODevice::Text))
            app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

        QSplashScreen splash(QPixmap(QStringLiteral(":/velmor-splash")));
        auto* bar = new SplashProgress(&splash);
        bar->setRange(0, 16);
        bar->setValue(0);
        bar->setAlignment(Qt::AlignCenter);
        auto* grid = new QGridLayout(&splash);
        grid->addWidget(bar, 0, 0, 1, 1, Qt::AlignBottom | Qt::AlignHCenter);
        splash.show();
        app.processEvents();

        // Fifteen preparation stages, in the order of the layers.
        const std::vector<std::function<void()>> stages = MainWindow::preparationStages();
        for (const auto& stage : stages) {
            stage();
            bar->setValue(bar->value() + 1);
            app.processEvents();
        }

        // Installed before the window is built: a request made meanwhile waits for the loop.
        util::SignalWatcher exitSignals({SIGTERM, SIGHUP, SIGINT},
                                        util::SignalWatcher::Repeat::EndsAtOnce);
        const std::unique_ptr<Extra> extra = makeExtra ? makeExtra(app) : nullptr;
        MainWindow window;
        if (extra)
            extra->attach(window);
        QObject::connect(&exitSignals, &util::SignalWatcher::received, &window, [&window] {
            window.shutDown();
            QCoreApplication::quit();
        });
        if (!address.isEmpty()) {
            // From the event loop, the window being shown; an ending signal received while the
            // connection is made waits for it.
            QTimer::singleShot(0, &window, [&window, address] { connectTo(window, address); });
        }
        bar->setValue(16);
        app.processEvents();
        splash.finish(&window);
        return app.exec();
    } catch (...) {
        crash::reportCurrentException(QStringLiteral("the start-up"));
        return 1;
    }
}

bool connectTo(MainWindow& window, const QString& address)
{
    auto* box = window.main_ui->connbar->addrbox;
    if (box->findText(address) < 0)
        box->addItem(address);
    box->setCurrentText(address);
    window.systemConn();
    return window.measure && window.q410conn;
}

} // namespace program
