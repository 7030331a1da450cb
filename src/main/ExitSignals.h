#pragma once
// The system's requests to end the program (SIGTERM at shutdown, SIGHUP at logout, SIGINT from a
// terminal's Ctrl+C) become the `requested` signal on the GUI thread, so the program can switch
// the instrument off before it ends instead of being killed with its channels on.
//
// The handler only writes the signal's number into a socket pair (async-signal-safe); a
// QSocketNotifier on the other end emits `requested` from the event loop. A signal that arrives
// before the event loop runs waits in the socket. A second signal while the first is being
// handled ends the program at once, as if nothing were installed (a shutdown that hangs on an
// instrument that does not answer can still be ended). One instance per process; GUI thread.
#include <QObject>
#include <QVector>

#include <memory>

class QSocketNotifier;

class ExitSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers. Without a socket pair nothing is installed and the signals keep
    // their default action.
    explicit ExitSignals(QObject* parent = nullptr);
    // Restores the default actions.
    ~ExitSignals() override;

    bool installed() const { return m_notifier != nullptr; }

signals:
    void requested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    QVector<int> m_installed; // the signals handled here
};
