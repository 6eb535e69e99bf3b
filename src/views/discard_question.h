#pragma once
// The question asked before the buffer's packets go without having been saved (a new start, a
// clear, Exit, a buffer resize, a settings load that empties the buffer).

#include <cstdint>

class QWidget;

enum class DiscardAnswer { Save, Discard, Cancel };

/// "Discard N unsaved packets?" with Save, Discard and Cancel (Escape cancels).
DiscardAnswer askDiscardPackets(QWidget* owner, uint32_t count);
