#include "sources/DecoderHub.h"

#include "sources/DecoderClient.h"
#include "timing/TickSource.h"

std::optional<DecoderAddress> DecoderAddress::Parse(const QString& text)
{
    const qsizetype comma = text.lastIndexOf(u',');
    if (comma <= 0)
        return std::nullopt;
    const std::optional<TimingPoint> point = TimingPoint::Parse(text.mid(comma + 1));
    if (!point)
        return std::nullopt;
    QString host = text.left(comma).trimmed();
    quint16 port = 3601;
    // "[v6]:port", "host:port", or a host alone.
    const qsizetype bracket = host.lastIndexOf(u']');
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon > bracket && (bracket >= 0 || host.count(u':') == 1)) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            return std::nullopt;
        port = quint16(value);
        host = host.left(colon);
    }
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return std::nullopt;
    for (const QChar c : std::as_const(host)) {
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u':' && c != u'_')
            return std::nullopt;
    }
    return DecoderAddress{host, port, *point};
}

QString DecoderAddress::Text() const
{
    const QString host = Host.contains(u':') ? u'[' + Host + u']' : Host;
    return QStringLiteral("%1:%2,%3").arg(host).arg(Port).arg(Point.Text());
}

DecoderHub::DecoderHub(const TickSource& ticks, QObject* parent) : QObject(parent), ticks_(ticks) {}

DecoderHub::~DecoderHub()
{
    Close();
}

QStringList DecoderHub::SetDecoders(const QStringList& entries, int pollMs)
{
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
        auto* client = new DecoderClient(ticks_, options, this);
        connect(client, &PassingSource::PassingsArrived, this, &DecoderHub::PassingsArrived);
        connect(client, &PassingSource::HealthChanged, this, &DecoderHub::HealthChanged);
        sources_ << client;
    }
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
    return quiet || health.CountWentDown || health.ClockJumped;
}
