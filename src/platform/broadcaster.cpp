/*
 * Keeps a two-way link between broadcasters and listeners: each side stores plain pointers to the
 * other. Subscribing and unsubscribing update both lists, and either destructor removes itself
 * from the other side, so no list keeps a pointer to a destroyed partner.
 */
#include "platform/broadcaster.h"

#include <algorithm>

namespace {
constexpr std::size_t kInitialRoom = 29;

template <typename T> void eraseValue(std::vector<T*>& list, T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
template <typename T> bool contains(const std::vector<T*>& list, T* value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

TBroadcaster::TBroadcaster() {
    m_listeners.reserve(kInitialRoom);
}

TBroadcaster::~TBroadcaster() {
    // Goes out while the listeners are still linked; a disabled broadcaster ends without this
    // notice.
    broadcast(kBroadcasterDestroyed, this);
    for (TListener* listener : m_listeners)
        eraseValue(listener->m_broadcasters, this);
}

void TBroadcaster::subscribe(TListener* listener) {
    if (!listener || contains(m_listeners, listener))
        return;
    m_listeners.push_back(listener);
    listener->m_broadcasters.push_back(this);
}

void TBroadcaster::unsubscribe(TListener* listener) {
    eraseValue(m_listeners, listener);
    if (listener)
        eraseValue(listener->m_broadcasters, static_cast<TBroadcaster*>(this));
}

void TBroadcaster::broadcast(int32_t code, void* argument) {
    if (!m_enabled)
        return;
    // A listener may unsubscribe or destroy others while it is told; walk a snapshot and skip
    // whoever has left the live list in the meantime.
    const std::vector<TListener*> snapshot = m_listeners;
    for (TListener* listener : snapshot) {
        // The pointer is looked up before it is used, because the listener may be destroyed by
        // now. One that subscribes during the walk hears only later codes.
        if (contains(m_listeners, listener) && listener->m_enabled)
            listener->notify(code, argument);
    }
}

TListener::TListener() {
    m_broadcasters.reserve(kInitialRoom);
}

TListener::~TListener() {
    // A copy, because unsubscribe erases from m_broadcasters during the loop.
    const std::vector<TBroadcaster*> subscribed = m_broadcasters;
    for (TBroadcaster* broadcaster : subscribed)
        broadcaster->unsubscribe(this);
}
