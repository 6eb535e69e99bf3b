/*
 * Checks the two-way links between broadcasters and listeners: who is told, in what order, and
 * what is left when either side is disabled, unsubscribed or destroyed. Listeners write each call
 * as "name:code" into one Log per test, so a single list shows order, repeats and silence. They
 * hold the Log by reference, so it is declared before them and outlives them.
 */
#include "platform/broadcaster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Log {
    std::vector<std::string> lines;
};

class NamedListener : public TListener {
  public:
    NamedListener(std::string name, Log& log) : m_name(std::move(name)), m_log(log) {}
    void notify(int32_t code, void* argument) override {
        m_log.lines.push_back(m_name + ":" + std::to_string(code));
        lastArgument = argument;
    }
    // Kept for comparing addresses only; after a broadcaster's end it points to an object that is
    // gone.
    void* lastArgument = nullptr;

  private:
    std::string m_name;
    Log& m_log;
};

TEST(Broadcaster, TellsListenersInSubscriptionOrderOnceEach) {
    Log log;
    TBroadcaster b;
    NamedListener first("a", log), second("b", log);
    // "b" subscribes before "a" although it was constructed later, so the expected order can only
    // come from subscribing. Its second subscription adds nothing and leaves its place unchanged.
    b.subscribe(&second);
    b.subscribe(&first);
    b.subscribe(&second);
    ASSERT_EQ(b.listeners().size(), 2u);
    EXPECT_EQ(second.broadcasters().size(), 1u);

    int payload = 7;
    b.broadcast(2002, &payload);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"b:2002", "a:2002"}));
    EXPECT_EQ(first.lastArgument, &payload);
}

TEST(Broadcaster, DisabledBroadcasterSendsNothingAndDisabledListenerIsSkipped) {
    Log log;
    TBroadcaster b;
    NamedListener one("1", log), two("2", log);
    b.subscribe(&one);
    b.subscribe(&two);

    b.setEnabled(false);
    b.broadcast(1, nullptr);
    EXPECT_TRUE(log.lines.empty());

    b.setEnabled(true);
    one.setEnabled(false);
    // Nobody subscribes again after the broadcaster is enabled, so being disabled does not cost it
    // its listeners.
    b.broadcast(2, nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"2:2"}));
}

TEST(Broadcaster, UnsubscribeRemovesBothWays) {
    Log log;
    TBroadcaster b;
    NamedListener l("l", log);
    b.subscribe(&l);
    b.unsubscribe(&l);
    EXPECT_TRUE(b.listeners().empty());
    EXPECT_TRUE(l.broadcasters().empty());
    b.broadcast(5, nullptr);
    EXPECT_TRUE(log.lines.empty());
}

TEST(Broadcaster, DestroyedListenerLeavesItsBroadcasters) {
    Log log;
    TBroadcaster b1, b2;
    NamedListener stays("s", log);
    {
        // Leaving this block destroys a listener that two broadcasters know. Both must forget it,
        // or the broadcast below would call a dead object.
        NamedListener gone("g", log);
        b1.subscribe(&gone);
        b2.subscribe(&gone);
        b1.subscribe(&stays);
    }
    EXPECT_EQ(b1.listeners().size(), 1u);
    EXPECT_TRUE(b2.listeners().empty());
    b1.broadcast(9, nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"s:9"}));
}

TEST(Broadcaster, DestroyedBroadcasterSendsCode32WithItselfThenLeaves) {
    Log log;
    NamedListener l("l", log);
    auto b = std::make_unique<TBroadcaster>();
    TBroadcaster* raw = b.get();
    b->subscribe(&l);
    // No broadcast is called here: the destructor itself sends code 32, while the listener is
    // still linked.
    b.reset();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"l:32"}));
    EXPECT_EQ(l.lastArgument, raw);
    EXPECT_TRUE(l.broadcasters().empty());
}

// A listener that unsubscribes another one while being told must not make the broadcast reach
// the removed listener or touch freed memory.
TEST(Broadcaster, ListenerRemovedDuringBroadcastIsNotTold) {
    Log log;
    TBroadcaster b;
    auto victim = std::make_unique<NamedListener>("v", log);
    struct Killer : TListener {
        std::unique_ptr<NamedListener>* target;
        // Destroys the victim in the middle of the broadcast. The killer subscribed first, so it
        // is told while the victim is still waiting for its turn.
        void notify(int32_t, void*) override { target->reset(); }
    } killer;
    killer.target = &victim;
    b.subscribe(&killer);
    b.subscribe(victim.get());
    b.broadcast(3, nullptr);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(b.listeners().size(), 1u);
}

} // namespace
