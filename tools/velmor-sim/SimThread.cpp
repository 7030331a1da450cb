/*
 * Runs the Server on its own thread and carries callers' work over to it. run queues a task,
 * writes a byte to the wake pipe and blocks until a completion counter reaches its ticket. drain,
 * woken by the pipe's notifier, runs the queued tasks in order and counts each one. start blocks
 * until main has published the Server; stop runs shutdown, quits the loop and joins.
 */
#include "SimThread.h"

#include "Server.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace velmorsim
{

bool SimThread::start()
{
    // Non-blocking, so drain can empty the pipe without waiting and run never stalls on a full
    // pipe; one pending byte is enough to wake drain.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_thread = std::thread([this] { main(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_server != nullptr; });
    return true;
}

void SimThread::run(const std::function<void(Server*)>& fn)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_server || m_stopping)
        return;
    // Tickets count up with each post and drain counts completions in the same order, so m_done >=
    // ticket means this task has run.
    const quint64 ticket = ++m_posted;
    // fn is captured by reference; run does not return before the task's ticket is done.
    m_tasks.push_back([this, &fn] { fn(m_server); });
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    // wait releases m_mutex, which drain needs in order to pop the task and count it done.
    m_cv.wait(lock, [&] { return m_done >= ticket; });
}

void SimThread::stop()
{
    if (!m_thread.joinable())
        return;
    run([this](Server* s) {
        s->shutdown();
        m_loop->quit();
    });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set only after the shutdown task has run, so later run calls return at once instead of
        // waiting on a loop that has quit.
        m_stopping = true;
    }
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void SimThread::main()
{
    // The loop, Server and notifier are all created on this thread, so they belong to it.
    QEventLoop loop; // also gives this adopted thread its event dispatcher
    Server server(m_instrument);
    QSocketNotifier wake(m_wake[0], QSocketNotifier::Read);
    QObject::connect(&wake, &QSocketNotifier::activated, &wake, [this] { drain(); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = &loop;
        m_server = &server;
    }
    m_cv.notify_all();
    loop.exec();
    server.shutdown();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_server = nullptr;
}

void SimThread::drain()
{
    char buf[64];
    // The pipe is emptied before the queue, so a byte written while tasks run wakes drain again
    // rather than being swallowed.
    while (::read(m_wake[0], buf, sizeof buf) > 0) {
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The lock covers only the pop; the task itself runs without m_mutex, so it may take
            // other locks.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_done;
        }
        m_cv.notify_all();
    }
}

} // namespace velmorsim
