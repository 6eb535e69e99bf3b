#pragma once
// What the capture document needs from whoever shows the capture: the capture view in the
// windows, the headless command's status line, a recording double in the tests.

#include "capture/adapter_info.h"

/// The capture document's way to the capture view. Every notification is fire-and-forget: the
/// document never waits for a redraw.
class OrvCaptureManager {
  public:
    virtual ~OrvCaptureManager() = default;

    /// The window that owns the document's messages (opaque to the core; null for none).
    virtual void* GetHandle() = 0;
    /// The window the adapter dialog is shown over (opaque to the core; null for none).
    virtual void* GetWindow() = 0;
    /// Redraws everything (never called by the document).
    virtual void RefreshAll() = 0;
    /// Continuous capture found the buffer full and is emptying (or storing) it.
    virtual void BufferCycled() = 0;
    /// The buffer was emptied, or the start trigger changed.
    virtual void CaptureReset() = 0;
    /// Redraws the statistics (never called by the document).
    virtual void RefreshStatistics() = 0;
    /// Counters or processed packets changed at a tick.
    virtual void StatisticsChanged() = 0;
    /// A new board was attached.
    virtual void AdapterChanged() = 0;
    /// The board's state differs from the one seen at the last tick.
    virtual void StateChanged() = 0;
    /// The capture filters or the filter mode changed.
    virtual void FiltersChanged() = 0;
    /// The stop trigger or a setting changed.
    virtual void SettingsChanged() = 0;
};

/// Runs the adapter selection dialog for the document; the windows implement it.
class AdapterSelector {
  public:
    virtual ~AdapterSelector() = default;
    /// Shows the adapters over `parent` with `selection` chosen first (-1: none). Returns false
    /// on cancel; on OK true, with `selection` the chosen index or -1 when none was chosen.
    virtual bool SelectAdapterDialog(void* parent, const TAdapterList& adapters,
                                     int& selection) = 0;
};
