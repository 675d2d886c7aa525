#pragma once

namespace peers {

// A pipe whose read end sits in a peer thread's poll(), so that other threads can wake it.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    [[nodiscard]] int fd() const { return m_fds[0]; }
    void wake();
    void drain();

private:
    int m_fds[2] = {-1, -1};
};

}  // namespace peers
