#pragma once

#include "sources/Passing.h"
#include "timing/InputClock.h"
#include "timing/LightBarrier.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class ComPortMap;
class QEvent;
class QKeyEvent;
class QTimer;
class SerialPort;
class TickSource;
struct Settings;

// The keyboard, the ZIEL button and the light barrier on the serial port as
// sources of finishes, without a widget: the window forwards its input events
// here and runs its finish command; the finish it records is a passing like a
// decoder's, at the moment of the press or of the barrier's line change.
class FinishInput
{
public:
    // Names of the sources in their passings.
    static inline const QString KeysName = QStringLiteral("Tastatur");
    static inline const QString BarrierName = QStringLiteral("Lichtschranke");

    // `settings` is read at each barrier event; `commands` are the window's
    // finish command (run exactly as its key would) and what the barrier asks of it.
    FinishInput(const TickSource& ticks, const ComPortMap& ports, const Settings& settings,
                LightBarrier::Commands commands);
    ~FinishInput();
    FinishInput(const FinishInput&) = delete;
    FinishInput& operator=(const FinishInput&) = delete;

    // Keys that type a start number or record it. Space is left out: it presses a focused button.
    static bool IsNumberKey(const QKeyEvent& key);
    // F4 without a modifier: records a finish wherever the program has the keyboard.
    static bool IsFinishShortcut(const QKeyEvent& key);

    // True for a press of a finish key that is a held key's repeat the window
    // system did not mark as one: it must not record another finish.
    bool IsUnmarkedRepeat(QEvent* event);
    // Notes when a press that may record a finish happened: F4, Enter, or a
    // mouse press (on the ZIEL button). The finish takes it if it comes of this very event.
    void NoteInputTime(QEvent* event);
    // The finish being recorded now, with the start number typed for it: at
    // the light barrier's line change while that is handled, else at the press
    // noted for this event, else now.
    Passing TakeFinish(const QString& number);

    // The light barrier's serial port. At start-up a port that does not open
    // leaves the barrier by hand; Open names the error.
    void OpenAtStartUp(int port);
    bool Open(int port, QString& error);
    void Close();
    bool IsOpen() const;
    // Barrier events are acted on (automatic) or not (by hand).
    void SetAutomatic(bool automatic);
    // A race started: the barrier's lockout runs where it has one.
    void RaceStarted();

private:
    std::optional<uint32_t> TakeInputTime();

    const TickSource& ticks_;
    std::unique_ptr<QTimer> lockout_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<LightBarrier> barrier_;
    // Key and time stamp of the latest key release.
    std::pair<int, quint64> lastRelease_;
    InputClock inputClock_;
    // The press noted for the finish being handled, and the tick it was noted at.
    std::optional<uint32_t> inputTick_;
    uint32_t inputNotedAt_ = 0;
    // The barrier's line change while its finish is handled.
    std::optional<uint32_t> barrierTick_;
    qint64 keySequence_ = 0;
    qint64 barrierSequence_ = 0;
};
