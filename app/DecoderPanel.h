#pragma once

#include <QFrame>
#include <QStringList>

#include <cstdint>
#include <functional>

class DecoderHub;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class RaceSession;
class TickSource;
struct Settings;

// The timing decoders' health under the protocol: per decoder connected or
// not, its passing file and last passing number, passings per minute, the
// clock difference to this computer and the seconds since the last read, with
// what needs the operator (not in timing mode, a clock jump, a reset, records
// that could not be read, reads outside the race); the chip reads that wait
// for the operator (unknown transponders, reads outside the race, conflicts
// with typed finishes). A decoder in trouble turns its line red and beeps;
// nothing here ever takes the keyboard, and every text from outside is shown
// as plain text.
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
    void RefreshConflicts();

    const TickSource& ticks_;
    RaceSession& session_;
    DecoderHub* hub_;
    QLabel* lines_;
    QLabel* reads_;
    QComboBox* conflicts_;
    QPushButton* resolve_;
    QPushButton* startTiming_;
    QPushButton* acceptClock_;
    QPushButton* seen_;
    QTimer* refresh_;
    std::function<int()> dist_;
    std::function<int()> acc_;
    // Settings entries and decoders that could not be read, named to the operator.
    QStringList refused_;
    bool sound_ = true;
    bool alarmed_ = false;
    int beepCountdown_ = 0;
};
