/*
 * Keeps one DecoderClient for each decoder address in the settings and relays their signals
 * through the hub's own. SetDecoders closes and deletes the old clients before building new ones.
 * Open then resumes each client after the passing the race last kept under that client's name.
 * Alarm judges a single source from its health and the hub's alarm time.
 */
#include "sources/DecoderHub.h"

#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

DecoderHub::DecoderHub(const TickSource& ticks, QObject* parent) : QObject(parent), ticks_(ticks) {}

DecoderHub::~DecoderHub()
{
    Close();
}

QStringList DecoderHub::SetDecoders(const QStringList& entries, int pollMs, qint64 eventId)
{
    // The old clients are closed before they are deleted, and the list is emptied so it never
    // holds deleted pointers.
    Close();
    qDeleteAll(sources_);
    sources_.clear();
    QStringList refused;
    for (const QString& entry : entries) {
        const std::optional<DecoderAddress> address = DecoderAddress::Parse(entry);
        if (!address) {
            refused << QStringLiteral("Decoder \"%1\": keine Adresse der Form Rechner:Port,Punkt").arg(entry);
            continue;
        }
        DecoderClient::Options options;
        options.Host = address->Host;
        options.Port = address->Port;
        options.Point = address->Point;
        options.PollMs = pollMs;
        options.EventId = eventId;
        // Each client is parented to the hub, so clients left at the end are deleted along with
        // it.
        auto* client = new DecoderClient(ticks_, options, this);
        connect(client, &PassingSource::PassingsArrived, this, &DecoderHub::PassingsArrived);
        connect(client, &PassingSource::HealthChanged, this, &DecoderHub::HealthChanged);
        sources_ << client;
    }
    // Emitted even when every entry was refused, so the display redraws for the new, possibly
    // empty, set.
    emit HealthChanged();
    return refused;
}

void DecoderHub::Open(const std::function<std::pair<int, qint64>(const QString&)>& lastKept)
{
    for (PassingSource* source : std::as_const(sources_)) {
        const auto [run, sequence] = lastKept(source->Name());
        source->ResumeAfter(run, sequence);
        source->Open();
    }
}

void DecoderHub::Close()
{
    for (PassingSource* source : std::as_const(sources_))
        source->Close();
}

bool DecoderHub::Alarm(const PassingSource& source, uint32_t since) const
{
    const SourceHealth health = source.Health();
    // Every reply counts as a read: a decoder that answers while nobody crosses is no alarm.
    const uint32_t from =
        health.LastReadTick && TickDiff(*health.LastReadTick, since) > 0 ? *health.LastReadTick : since;
    const bool quiet = TickDiff(ticks_.GetTickCount(), from) >= alarmMs_;
    // Any one of these conditions is enough to raise the alarm; the timing mode counts only when
    // it compares equal to false.
    return quiet || health.CountWentDown || health.ClockJumped || health.SkippedUnseen > 0 ||
           health.TimingMode == false;
}
