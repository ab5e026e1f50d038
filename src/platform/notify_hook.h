#pragma once

#include <condition_variable>
#include <mutex>

// The arrival and removal callback of a chip layer: a routine with the context pointer it was
// registered with. The layer calls it on a thread of its own; replacing or clearing it waits
// until no call of the old routine still runs, so whoever registered it may go right after.
template <typename Arg>
class NotifyHook {
  public:
    using Routine = void (*)(void* context, Arg value);

    void Set(Routine routine, void* context) {
        std::unique_lock lock(m_mutex);
        m_routine = routine;
        m_context = context;
        // A call that clears its own hook must not wait for itself.
        if (t_calling == this) return;
        m_idle.wait(lock, [this] { return m_running == 0; });
    }

    bool IsSet() const {
        std::lock_guard lock(m_mutex);
        return m_routine != nullptr;
    }

    // Called with no lock of the layer held: the routine may call back into the layer.
    void Call(Arg value) {
        Routine routine;
        void* context;
        {
            std::lock_guard lock(m_mutex);
            routine = m_routine;
            context = m_context;
            if (!routine) return;
            ++m_running;
        }
        const NotifyHook* outer = t_calling;
        t_calling = this;
        routine(context, value);
        t_calling = outer;
        std::lock_guard lock(m_mutex);
        if (--m_running == 0) m_idle.notify_all();
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    Routine m_routine = nullptr;
    void* m_context = nullptr;
    int m_running = 0;
    static inline thread_local const NotifyHook* t_calling = nullptr;
};
