// Program entry: install the crash hook, create the application with its identity, apply the
// style sheet, count the splash through sixteen stages, build the main window, run.
#include "BenchHooks.h"
#include "CrashHook.h"
#include "MainWindow.h"
#include "SignalWatcher.h"
#include "VelmorWidgets.h"
#include "Version.h"

#include <QFile>
#include <QGridLayout>
#include <QPixmap>
#include <QSplashScreen>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

int main(int argc, char* argv[])
{
    // Answered before any window work, so it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmor-front-panel %s\n", velmor::kVersion);
            return 0;
        }
    }
    crash::installTerminateHandler();
    // Outside the try block, so the application still exists when a start-up failure is shown.
    VelmorApplication app(argc, argv);
    try {
        QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("velmor.example"));
        QCoreApplication::setApplicationName(QStringLiteral("Front Panel"));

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
        BenchHooks hooks(app);
        MainWindow window;
        hooks.attach(window);
        QObject::connect(&exitSignals, &util::SignalWatcher::received, &window, [&window] {
            window.shutDown();
            QCoreApplication::quit();
        });
        bar->setValue(16);
        app.processEvents();
        splash.finish(&window);
        return app.exec();
    } catch (...) {
        crash::reportCurrentException(QStringLiteral("the start-up"));
        return 1;
    }
}
