#pragma once
// The one set-up every test program runs in: its own temporary per-user and machine-wide
// settings, data, cache and runtime folders and its own program directory (TRACELET_HOME, also
// the working folder), so no test ever reads or writes the real user's settings or home.

#include <QTemporaryDir>

class TestEnvironment {
  public:
    TestEnvironment();
    bool isValid() const { return m_root.isValid(); }

  private:
    QTemporaryDir m_root;
};
