#pragma once

#include "settings/DecoderAddress.h"
#include "sources/Passing.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class PassingSource;
class TickSource;

// The timing decoders of the settings, each a source of passings: opened and
// closed together, resumed after the last passing the race kept of each, their
// passings handed on in one stream, and the alarm state of each for the
// health display.
class DecoderHub : public QObject
{
    Q_OBJECT

public:
    explicit DecoderHub(const TickSource& ticks, QObject* parent = nullptr);
    ~DecoderHub() override;

    // Replaces the decoders by those of the settings; entries that are no
    // address are skipped and named in the returned German texts. `eventId`:
    // the event bib-coded transponders must be programmed for (0: any).
    QStringList SetDecoders(const QStringList& entries, int pollMs = 250, qint64 eventId = 0);
    // Where each source resumes: the race's last kept passing of that name.
    void Open(const std::function<std::pair<int, qint64>(const QString&)>& lastKept);
    void Close();

    const QList<PassingSource*>& Sources() const { return sources_; }
    // How long a decoder may be disconnected or silent during a race before it raises the alarm.
    void SetAlarmSeconds(int seconds) { alarmMs_ = static_cast<int64_t>(seconds) * 1000; }
    // The source raises the alarm: disconnected or without a read for the alarm time
    // (counted from `since` when it never read, e.g. the start), a clock jump or
    // a reset not yet seen, records skipped and not yet seen, or not storing passings.
    bool Alarm(const PassingSource& source, uint32_t since) const;

signals:
    void PassingsArrived(const QList<Passing>& passings);
    void HealthChanged();

private:
    const TickSource& ticks_;
    QList<PassingSource*> sources_;
    int64_t alarmMs_ = 60000;
};
