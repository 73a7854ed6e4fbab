#pragma once

#include <QString>

#include <optional>

// Where along the course a source reads: the start mat, the finish, or a point
// between them at its distance from the start.
struct TimingPoint
{
    enum class Kind
    {
        Start,
        Finish,
        Split
    };
    Kind What = Kind::Finish;
    int Metres = 0; // Split only

    // "Start", "Ziel" (also "Finish"), or a distance in metres ("21097").
    static std::optional<TimingPoint> Parse(const QString& text);
    // The settings' form: "Start", "Ziel" or the metres.
    QString Text() const;

    bool operator==(const TimingPoint&) const = default;
};

// A decoder as the settings name it: "host:port,point" ("192.168.0.10:3601,Ziel",
// "[::1]:3601,Start", "zeit-2,21097"; the port 3601 when none is given).
struct DecoderAddress
{
    QString Host;
    quint16 Port = 3601;
    TimingPoint Point;

    static std::optional<DecoderAddress> Parse(const QString& text);
    QString Text() const;
};
