#pragma once
// Flag accessors: which filters take part in a program (capture, selection, start or stop
// trigger), and the result code a matching filter yields there (kind code OR filter number).

#include "filters/filter_code.h"

#include <cstdint>

class Filter;

/// Reads and sets `enabled`; kind code 0. The base of the other three accessors.
class EnableFlag {
  public:
    explicit EnableFlag(uint16_t kindCode = 0) : m_kindCode(kindCode) {}
    virtual ~EnableFlag() = default;

    /// True when the flag is set and the filter is not removed.
    virtual bool get(const Filter& filter) const;
    virtual void set(Filter& filter, bool on) const;
    /// The kind code OR the filter's number.
    virtual uint16_t code(const Filter& filter) const;
    virtual void setCode(uint16_t kindCode) { m_kindCode = kindCode; }

    uint16_t kindCode() const { return m_kindCode; }

  private:
    uint16_t m_kindCode;
};

/// Reads and sets `selected`; kind code 0.
class SelectFlag : public EnableFlag {
  public:
    SelectFlag() : EnableFlag(0) {}
    bool get(const Filter& filter) const override;
    void set(Filter& filter, bool on) const override;
};

/// Reads and sets `startTrigger`; kind code 0x4000.
class TrigStartFlag : public EnableFlag {
  public:
    static constexpr uint16_t kKind = filter_code::kStartKind;
    TrigStartFlag() : EnableFlag(kKind) {}
    bool get(const Filter& filter) const override;
    void set(Filter& filter, bool on) const override;
};

/// Reads and sets `stopTrigger`; kind code 0x2000 (notify only), or 0x3000 while the stop
/// trigger ends the capture (the triggers call setCode).
class TrigStopFlag : public EnableFlag {
  public:
    static constexpr uint16_t kNotifyKind = filter_code::kStopNotifyKind;
    static constexpr uint16_t kStopKind = filter_code::kStopCaptureKind;
    TrigStopFlag() : EnableFlag(kNotifyKind) {}
    bool get(const Filter& filter) const override;
    void set(Filter& filter, bool on) const override;
};

/// The program's four accessor objects.
EnableFlag& enableFlag();
SelectFlag& selectFlag();
TrigStartFlag& trigStartFlag();
TrigStopFlag& trigStopFlag();
