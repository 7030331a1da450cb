#pragma once
// The program's start-up, one for the installed program and its benchmark build: the command
// line, the crash hook, the application's identity, the style sheet, the splash through sixteen
// stages, the window, the ending signals and the event loop.
//
//   --connect <address>   connect once the window is shown, as "Connect" pressed with that
//                         address; never switches a channel on
//   --help, --version     answered before any window work, so they need no display
#include <QString>

#include <functional>
#include <memory>

class QApplication;
class MainWindow;

namespace program
{

// What a build of its own adds beside the window (the benchmark hooks): made before the window
// is built, since the window shows itself from its constructor, handed the window once it exists,
// and destroyed after it.
class Extra
{
public:
    virtual ~Extra() = default;
    virtual void attach(MainWindow& window) = 0;
};
using MakeExtra = std::function<std::unique_ptr<Extra>(QApplication&)>;

// Runs the program; `name` is what --help and --version call it. Returns the exit status.
int run(int argc, char* argv[], const char* name, const MakeExtra& makeExtra = {});

// Puts `address` in the address list, selects it and connects as "Connect" does (a failure shows
// on the message line as for the button). Switches nothing on. True when connected.
bool connectTo(MainWindow& window, const QString& address);

} // namespace program
