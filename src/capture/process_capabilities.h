#pragma once
// The rights live capture needs, CAP_NET_RAW (packet sockets) and CAP_NET_ADMIN (the capture
// ring's interface settings), held no longer than needed: a program keeps them in its permitted
// set only, and they are effective only while a capture handle is opened and activated. A replay
// never raises them. Capabilities belong to each thread, and a new thread inherits the sets of
// the thread that creates it, so the programs call these before they start other threads.

/// Lowers the two from the effective set and keeps them permitted (the windowed program, at
/// start-up). False when the kernel refuses.
bool keepCaptureRightsPermittedOnly();
/// Drops the two from every set of the calling thread, for good (a replay needs neither).
bool dropCaptureRightsForGood();
/// The next capture handle that opens and activates drops the rights for good right after (the
/// headless command, which opens one capture); threads started after that have none.
void dropCaptureRightsAfterNextCapture();

/// Raises the two permitted rights into the effective set for its scope and lowers them again
/// after (only those it raised).
class CaptureRightsRaised {
  public:
    CaptureRightsRaised();
    ~CaptureRightsRaised();
    CaptureRightsRaised(const CaptureRightsRaised&) = delete;
    CaptureRightsRaised& operator=(const CaptureRightsRaised&) = delete;
    /// A capture handle is open and active: when asked to, the rights go for good at the end of
    /// the scope.
    void captureOpened() { m_captureOpened = true; }

  private:
    unsigned m_raised = 0; // the bits this scope raised
    bool m_captureOpened = false;
};
