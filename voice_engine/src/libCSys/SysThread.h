// The engine's thread wrapper: one operating-system thread that runs the wrapper's Run.
//
// A wrapper runs at most one thread at a time: Create waits for the previous one to end first, and
// the destructor waits for the last one. Owner: the object that creates it (an engine thread
// class); Create and Join are called only by that owner's thread.
#pragma once

#include <array>
#include <thread>

class CSysThread {
public:
    using Callback = int (*)(void* data);

    CSysThread() = default;
    virtual ~CSysThread();
    CSysThread(const CSysThread&) = delete;
    CSysThread& operator=(const CSysThread&) = delete;

    // Waits for a thread created before to end, stores callback and data and starts a new thread
    // that calls Run. 0, or -1 when the system cannot create a thread (nothing runs then).
    [[nodiscard]] int Create(Callback callback, void* data);
    // Waits for the thread to end; nothing when none was created.
    void Join();
    [[nodiscard]] bool IsCreated() const { return m_created; }
    // The name the system shows for threads created from now on (cut to 15 bytes), so that a
    // profile or voicelab's CPU report can tell the engine's threads apart.
    void SetName(const char* name);

protected:
    // What the thread does: the callback with the user data, or 0 without a callback. Subclasses
    // put their loop here.
    virtual int Run();

private:
    // The derived part must still exist while its Run executes, so a subclass joins in its own
    // destructor; this one only catches a thread that was never joined.
    std::thread m_thread;
    bool m_created = false;
    Callback m_callback = nullptr;
    void* m_data = nullptr;
    std::array<char, 16> m_name{};
};

// Names the calling thread (cut to 15 bytes); nothing where the system cannot.
void SysNameThisThread(const char* name);
