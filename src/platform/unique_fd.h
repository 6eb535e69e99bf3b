#pragma once
// The one owner of a file descriptor: closed when the owner goes, moved but never copied, so no
// path of an early return can leak it or close it twice.

#include <unistd.h>

#include <utility>

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    /// Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0)
            ::close(old);
    }
    /// Closes now and tells whether the close succeeded (a write's last error can show here).
    bool close() {
        const int old = release();
        return old < 0 || ::close(old) == 0;
    }

  private:
    int m_fd = -1;
};
