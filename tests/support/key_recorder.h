#pragma once
// A listener that records the key name of every preference write it hears, in order.

#include "platform/broadcaster.h"
#include "platform/preferences.h"

#include <string>
#include <vector>

class KeyRecorder : public TListener {
  public:
    void notify(int32_t code, void* argument) override {
        if (code == PreferenceChanged)
            keys.emplace_back(PreferenceKey(argument));
    }
    std::vector<std::string> keys;
};
