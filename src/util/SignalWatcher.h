#pragma once
// The system's requests to end a process (SIGTERM at shutdown, SIGHUP when the terminal or the
// session closes, SIGINT from Ctrl+C, ...) become the `received` signal on the thread that runs
// the event loop, so the program and velmor-cli can switch the instrument off before they end
// instead of being killed with its channels on.
//
// The handler only writes the signal's number into a socket pair (async-signal-safe); a
// QSocketNotifier on the other end emits `received` once, for the first signal. A signal that
// arrives before the event loop runs waits in the socket (`checkPending` takes it at once). A
// signal ignored by whoever started the process stays ignored ("nohup" ignores SIGHUP, a shell's
// background job SIGINT). One instance per process; created, used and destroyed on one thread.
#include <QObject>
#include <QVector>

#include <initializer_list>

class QSocketNotifier;

namespace util
{

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    // What a signal after the first does.
    enum class Repeat {
        Ignored,   // nothing: the first one is being handled
        EndsAtOnce // the default action, as if nothing were installed (a switch-off that hangs
                   // on an instrument that does not answer can still be ended)
    };
    // Installs the handlers. Without a socket pair nothing is installed and the signals keep
    // their default action.
    SignalWatcher(std::initializer_list<int> signalNumbers, Repeat repeat,
                  QObject* parent = nullptr);
    // Restores the default actions.
    ~SignalWatcher() override;

    bool installed() const { return m_notifier != nullptr; }
    // The first signal received, 0 before any.
    int signalNumber() const { return m_signal; }
    // Takes a signal that arrived while the event loop was not running (the caller was busy);
    // true when one has.
    bool checkPending();

signals:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    QVector<int> m_installed; // the signals handled here
    int m_signal = 0;
};

} // namespace util
