#pragma once

#include <cstdint>

// What the settings dialog's confirmation needs of the main window.
class SettingsHost
{
public:
    virtual ~SettingsHost() = default;

    // The time display's layout for the time format `acc`.
    virtual void ApplyAccuracy(int acc) = 0;
    // The time display's colours from the current settings.
    virtual void ApplyDigitColours() = 0;
    virtual void ShowTime(int row, int32_t ms) = 0;
    virtual bool RaceRunning() const = 0;
    // StopTick - StartTick, the stopped (or zero) race time.
    virtual int32_t StoppedTime() const = 0;
    virtual void ClosePort() = 0;
    // Opens the port of the current settings; throws std::runtime_error with the port's error text.
    virtual void OpenPort() = 0;
    virtual bool PortOpen() const = 0;
    // The light barrier's mode: Auto when `automatic`, else Hand.
    virtual void SetBarrierMode(bool automatic) = 0;
    // The keyboard focus to the timing panel PanelLeft; during a race to the
    // start-number box, so the next number typed is not lost.
    virtual void FocusTimingPanel() = 0;
    // The live results as the current settings say: off, or listening where and on which port; a
    // server that already listens so is left alone.
    virtual void ApplyWeb() {}
    // The timing decoders and the minimum finish time as the current settings say.
    virtual void ApplyDecoders() {}
};
