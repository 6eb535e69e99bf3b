/*
 * Holds the installed notifier in an atomic pointer and falls back to one that writes to stderr.
 * The pointer is not owned, so an installed notifier must outlive its use or be taken out with
 * nullptr first.
 */
#include "platform/notifier.h"

#include <atomic>
#include <cstdio>

namespace {
StderrNotifier g_stderrNotifier;
std::atomic<Notifier*> g_notifier{nullptr};
} // namespace

void StderrNotifier::showMessage(const std::string& text, const std::string& caption, NotifyIcon) {
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool StderrNotifier::askYesNo(const std::string& text, const std::string& caption) {
    // The question is printed, but no input is awaited.
    showMessage(text, caption, NotifyIcon::Question);
    return false;
}

void StderrNotifier::playSound(const std::string&, SoundStart) {}

Notifier& notifier() {
    Notifier* installed = g_notifier.load();
    return installed ? *installed : g_stderrNotifier;
}

void setNotifier(Notifier* n) {
    g_notifier.store(n);
}
