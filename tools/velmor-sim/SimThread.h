#pragma once
// The simulator's thread: a plain std::thread running a Qt event loop, with the Server living on
// it. Work from other threads reaches it through a task queue under a std::mutex and a wake-up
// pipe, and the thread is joined at the end, so every hand-over is one the thread sanitizer can
// see (Qt's own blocking calls synchronise through primitives it cannot).
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;

namespace velmorsim
{

struct Instrument;
class Server;

class SimThread
{
public:
    explicit SimThread(Instrument* instrument) : m_instrument(instrument) {}
    ~SimThread() { stop(); }
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    // Starts the thread and waits until its Server exists; false when no wake-up pipe.
    bool start();
    // Runs fn on the simulator's thread and waits for it; nothing once stopping.
    void run(const std::function<void(Server*)>& fn);
    // Shuts the Server down on its thread and joins it.
    void stop();

private:
    void main();
    void drain();

    Instrument* m_instrument;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    quint64 m_posted = 0;
    quint64 m_done = 0;
    bool m_stopping = false;
    Server* m_server = nullptr;
    QEventLoop* m_loop = nullptr;
};

} // namespace velmorsim
