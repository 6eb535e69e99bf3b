#include "triggers/action.h"

#include "platform/notifier.h"

void ActionSound::Perform() {
    notifier().playSound(text(), SoundStart::UnlessPlaying);
}

void ActionMessage::Perform() {
    if (m_busy) {
        notifier().notificationRepeated();
        return;
    }
    // Cleared on every way out, so a notifier that throws cannot silence the action for good.
    struct BusyGuard {
        bool& flag;
        explicit BusyGuard(bool& f) : flag(f) { flag = true; }
        ~BusyGuard() { flag = false; }
    } guard(m_busy);
    notifier().showNotification(text(), kCaption);
}
