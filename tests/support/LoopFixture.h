#pragma once
// A model, its acquisition loop and the loop's own pool for one instrument, with a recorder of
// the loop's signals. The recorder is declared before the loop and the pool, so it outlives a
// pass still running while the fixture goes (the destructor ends the loop and drains the pool
// first). Link the `submodules` target to use it.
#include "submodules/Q410Thread.h"
#include "submodules/Q410sys.h"

#include <QString>
#include <QThreadPool>

// Recorder: default-constructible, with attach(UpdateDisplays&, Q410&) connecting to the loop's
// signals (directly: they are emitted on the pool's thread).
template <class Recorder> struct LoopFixture {
    // `hangBoundMs` bounds drained() only to catch a hang.
    explicit LoopFixture(const QString& address, int hangBoundMs = 120000)
        : loop(&model), m_hangBoundMs(hangBoundMs)
    {
        model.setAddress(address);
        recorder.attach(loop, model);
    }
    ~LoopFixture()
    {
        loop.setOff();
        pool.waitForDone();
    }
    LoopFixture(const LoopFixture&) = delete;
    LoopFixture& operator=(const LoopFixture&) = delete;

    void start()
    {
        loop.setOn();
        pool.start(&loop);
    }
    bool drained() { return pool.waitForDone(m_hangBoundMs); }

    Q410 model;
    Recorder recorder;
    UpdateDisplays loop;
    QThreadPool pool;

private:
    int m_hangBoundMs;
};
