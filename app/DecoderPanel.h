#pragma once

#include <QFrame>

#include <cstdint>
#include <functional>

class DecoderHub;
class QLabel;
class QPushButton;
class QTimer;
class RaceSession;
class TickSource;
struct Settings;

// The timing decoders' health under the protocol: per decoder connected or
// not, the last passing number, passings per minute, the clock offset and the
// seconds since the last read; the chip reads that wait for the operator
// (unknown transponders, reads outside the race, conflicts with typed
// finishes). A decoder disconnected or silent during a race turns its line
// red and beeps; nothing here ever takes the keyboard.
class DecoderPanel : public QFrame
{
    Q_OBJECT

public:
    DecoderPanel(const TickSource& ticks, RaceSession& session, QWidget* parent = nullptr);
    ~DecoderPanel() override;

    // The decoders and the minimum finish time of `settings`; `dist` and `acc`
    // give the race distance and time format for each chip finish's row.
    void Apply(const Settings& settings, std::function<int()> dist, std::function<int()> acc);
    DecoderHub& Hub() { return *hub_; }

private:
    void Refresh();

    const TickSource& ticks_;
    RaceSession& session_;
    DecoderHub* hub_;
    QLabel* lines_;
    QLabel* reads_;
    QPushButton* resolve_;
    QTimer* refresh_;
    std::function<int()> dist_;
    std::function<int()> acc_;
    bool sound_ = true;
    bool alarmed_ = false;
    int beepCountdown_ = 0;
};
