#pragma once
// Change notices between parts of the program: a broadcaster sends an event code with an
// argument to every listener subscribed to it, synchronously and in subscription order.

#include <cstdint>
#include <vector>

class TListener;

/// Code every broadcaster sends, with itself as the argument, when it is destroyed.
inline constexpr int32_t kBroadcasterDestroyed = 32;

/// Sends event codes to its subscribed listeners. Owns none of them.
class TBroadcaster {
  public:
    TBroadcaster();
    virtual ~TBroadcaster();
    TBroadcaster(const TBroadcaster&) = delete;
    TBroadcaster& operator=(const TBroadcaster&) = delete;

    /// Appends the listener unless it is already subscribed.
    void subscribe(TListener* listener);
    void unsubscribe(TListener* listener);
    /// Tells every enabled listener, in subscription order; a disabled broadcaster sends nothing.
    void broadcast(int32_t code, void* argument);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const std::vector<TListener*>& listeners() const { return m_listeners; }

  private:
    friend class TListener;
    std::vector<TListener*> m_listeners;
    bool m_enabled = true;
};

/// Receives event codes from the broadcasters it is subscribed to.
class TListener {
  public:
    TListener();
    virtual ~TListener();
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    virtual void notify(int32_t code, void* argument) = 0;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const std::vector<TBroadcaster*>& broadcasters() const { return m_broadcasters; }

  private:
    friend class TBroadcaster;
    std::vector<TBroadcaster*> m_broadcasters;
    bool m_enabled = true;
};
