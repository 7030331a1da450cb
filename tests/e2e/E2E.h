#pragma once
// The program against a simulated Q410 of its own: over TCP port 8888 on a loopback address of
// its own (so parallel suites never share an instrument), or over a pseudo-terminal whose path
// the program takes as a serial port. The window answers its questions from a script.
#include "Simulator.h"
#include "TestSupport.h"

#include "FrontPanel.h"
#include "IVCurveView.h"
#include "LivePlot.h"
#include "MainUI.h"
#include "VelmorWidgets.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtTest>

constexpr int kHang = 20000; // bounds a wait only to catch a hang

struct E2E {
    std::unique_ptr<velmorsim::Simulator> sim;
    QString address;
    std::unique_ptr<WindowFixture> win;

    MainWindow* w() const { return win->window.get(); }
    ScriptedPrompts* prompts() const { return win->prompts; }
    MainUI* ui() const { return w()->main_ui; }
    bool serial() const { return address.startsWith(QLatin1Char('/')); }

    // "tcp" or "pty"; false when the instrument could not be started.
    bool startSim(const QString& transport, const velmorsim::Identity& id = velmorsim::Identity())
    {
        velmorsim::Options o;
        o.identity = id;
        o.udp = false;
        o.noise = 0.0;
        QString error;
        if (transport == QLatin1String("pty")) {
            o.tcp = false;
            o.serial = true;
            sim = std::make_unique<velmorsim::Simulator>(o);
            if (sim->start(&error))
                address = sim->ptyPath();
        } else {
            o.tcpPort = 8888;
            for (int attempt = 0; attempt < 40 && address.isEmpty(); ++attempt) {
                const int n = QRandomGenerator::global()->bounded(50, 251);
                o.listenAddress = QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
                sim = std::make_unique<velmorsim::Simulator>(o);
                if (sim->start(&error))
                    address = sim->address();
            }
        }
        if (address.isEmpty())
            qWarning() << "simulator:" << error;
        return !address.isEmpty();
    }

    void makeWindow() { win = std::make_unique<WindowFixture>(); }

    // Lists the simulator as the search would and presses Connect (which blocks while reading).
    void connect()
    {
        ui()->connbar->updateAddress({{address, QStringLiteral("Q1234")}});
        ui()->connbar->connbtn->click();
    }

    QStringList log() const { return sim->commandLog(); }
    // The commands as one text: over the serial line commands sent back to back may be logged
    // run together; their text and order are what count.
    QString joined() const { return sim->commandLog().join(QLatin1Char('|')); }
    bool logged(const QString& command) const
    {
        return serial() ? sim->commandLog().join(QString()).contains(command)
                        : sim->commandLog().contains(command);
    }
    // Position of a command in the log text (-1 when absent), for order checks on both links.
    int at(const QString& command, int from = 0) const
    {
        return sim->commandLog().join(QString()).indexOf(command, from);
    }

    ~E2E()
    {
        if (win) {
            w()->setWindowTitle(w()->title); // leave without the unsaved question
            win.reset();
        }
    }
};
