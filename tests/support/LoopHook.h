#pragma once
// A callback a test hangs into the loop's thread (inside a pass, on a signal). It can only be
// set through a scope: the scope is made where the lambda is, after everything the lambda
// captures by reference, so it goes first and the loop can never call into a test's dead locals
// (a pass may still run while those go: the fixture ends the loop only in its own destructor).
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

template <class... Args> class LoopHook
{
public:
    class [[nodiscard]] Scope
    {
    public:
        Scope(LoopHook& hook, std::uint64_t generation) : m_hook(&hook), m_generation(generation) {}
        Scope(Scope&& other) noexcept
            : m_hook(std::exchange(other.m_hook, nullptr)), m_generation(other.m_generation)
        {
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Scope& operator=(Scope&&) = delete;
        ~Scope()
        {
            if (m_hook)
                m_hook->clear(m_generation);
        }

    private:
        LoopHook* m_hook;
        std::uint64_t m_generation;
    };

    // Replaces the callback; a scope made earlier then clears nothing.
    Scope set(std::function<void(Args...)> fn)
    {
        std::unique_lock<std::shared_mutex> l(m_mutex);
        m_fn = std::move(fn);
        return Scope(*this, ++m_generation);
    }

    // Called on the loop's thread; clearing waits for a call under way. Calls share the lock,
    // so two runs of the loop can still be seen overlapping inside one.
    void operator()(Args... args)
    {
        std::shared_lock<std::shared_mutex> l(m_mutex);
        if (m_fn)
            m_fn(args...);
    }

private:
    void clear(std::uint64_t generation)
    {
        std::unique_lock<std::shared_mutex> l(m_mutex);
        if (generation == m_generation)
            m_fn = nullptr;
    }

    std::shared_mutex m_mutex;
    std::function<void(Args...)> m_fn;
    std::uint64_t m_generation = 0;
};
