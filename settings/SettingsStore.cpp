/*
 * Loads the operator's Settings from a SettingsBackend and saves them back, each number as the
 * decimal text of a 32-bit word. Loading reads seventeen values in a fixed order and stops at the
 * first missing or unreadable one. The chip-timing values and decoders are read on their own,
 * whatever came before. Saving sets every value, leaves unread decoder slots alone, removes unused
 * decoder names and calls Flush last. Any failure throws std::runtime_error.
 */
#include "settings/SettingsStore.h"

#include "settings/Settings.h"
#include "settings/DecoderAddress.h"
#include "settings/SettingsBackend.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {
// Stored numbers are 32-bit words: the text of a signed or an unsigned 32-bit integer, its bits kept as they are.
std::optional<uint32_t> ReadNumber(const SettingsBackend& backend, const QString& name)
{
    const std::optional<QString> text = backend.Value(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // The accepted range runs from -2147483648 to 4294967295. Both "-1" and "4294967295" give the
    // word 0xFFFFFFFF.
    const qlonglong number = text->toLongLong(&ok, 10);
    if (!ok || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return uint32_t(number);
}
} // namespace

std::optional<QPoint> LoadSettings(const SettingsBackend& backend, Settings& settings)
{
    std::optional<int> left;
    std::optional<int> top;
    // Reads the word back as signed, so a stored "-1" yields -1.
    const auto signedValue = [](int& field) { return [&field](uint32_t word) { field = int32_t(word); }; };
    const auto colour = [](uint32_t& field) { return [&field](uint32_t word) { field = word; }; };

    // A value out of its range keeps the default: these steer what a finish key does.
    const auto choice = [](int& field, int count) {
        return [&field, count](uint32_t word) {
            // A negative text arrives as a large word and fails this test. For example, Web "-1"
            // gives 0xFFFFFFFF, which is not below 3, so Web keeps 0.
            if (word < uint32_t(count))
                field = int(word);
        };
    };
    // The order matters: reading stops at the first gap, and everything after it keeps its
    // default.
    const std::array<std::pair<const char*, std::function<void(uint32_t)>>, 17> readers{{
        {"Port", [&](uint32_t word) { settings.Port = int(word & 0xFF); }},
        {"Alg", signedValue(settings.Alg)},
        {"Left", [&](uint32_t word) { left = int32_t(word); }},
        {"Top", [&](uint32_t word) { top = int32_t(word); }},
        {"Width", signedValue(settings.Width)},
        {"Height", signedValue(settings.Height)},
        {"Sound", [&](uint32_t word) { settings.Sound = word != 0; }},
        {"C1", colour(settings.C1)},
        {"C2", colour(settings.C2)},
        {"C3", colour(settings.C3)},
        {"Acc", signedValue(settings.Acc)},
        {"Dist", signedValue(settings.Dist)},
        {"C4", colour(settings.C4)},
        {"FilterInd", signedValue(settings.FilterInd)},
        {"Capture", choice(settings.Capture, 2)},
        {"Web", choice(settings.Web, 3)},
        {"WebPort",
         [&](uint32_t word) {
             // A port outside 1 to 65535, including 0 or a negative text, keeps the default 8080.
             if (word >= 1 && word <= 65535)
                 settings.WebPort = int(word);
         }},
    }};
    for (const auto& [name, assign] : readers) {
        const std::optional<uint32_t> word = ReadNumber(backend, QString::fromLatin1(name));
        // A later entry is not read even when it is present, so a file that lacks Alg loads no
        // window size or colours.
        if (!word)
            break;
        assign(*word);
    }
    // Chip timing, whatever else the file holds: a file written by hand may have only these.
    if (const std::optional<uint32_t> word = ReadNumber(backend, QStringLiteral("MinFinishSeconds")))
        settings.MinFinishSeconds = int(std::min<uint32_t>(*word, MaxMinFinishSeconds));
    // Cleared first, so the lists hold only what this backend has. Gaps in the numbering close up:
    // Decoder1 and Decoder3 give two entries.
    settings.Decoders.clear();
    settings.UnreadDecoders.clear();
    for (int i = 1; i <= MaxDecoders; ++i) {
        const QString name = QStringLiteral("Decoder%1").arg(i);
        const std::optional<QString> decoder = backend.Value(name);
        // An entry that is present but not a single text is kept as unread with an empty text. One
        // that is blank counts as no decoder at all.
        if (backend.Has(name) && (!decoder || !decoder->trimmed().isEmpty())) {
            const std::optional<DecoderAddress> address =
                decoder ? DecoderAddress::Parse(decoder->trimmed()) : std::nullopt;
            // Stored in the canonical form, so "zeit-2,21097" becomes "zeit-2:3601,21097".
            if (address)
                settings.Decoders << address->Text();
            else
                settings.UnreadDecoders.insert(i, decoder.value_or(QString()));
        }
    }
    // Clamped rather than rejected, so an out-of-range value lands on the nearest limit.
    if (const std::optional<uint32_t> word = ReadNumber(backend, QStringLiteral("DecoderAlarmSeconds")))
        settings.DecoderAlarmSeconds = int(std::clamp(*word, MinDecoderAlarmSeconds, MaxDecoderAlarmSeconds));
    if (const std::optional<uint32_t> word = ReadNumber(backend, QStringLiteral("BibCodedTransponders")))
        settings.BibCodedTransponders = *word != 0;
    if (const std::optional<uint32_t> word = ReadNumber(backend, QStringLiteral("DecoderEventId")))
        settings.DecoderEventId = qint64(*word);

    // A position is returned only when both Left and Top were read.
    if (left && top)
        return QPoint(*left, *top);
    return std::nullopt;
}

void SaveSettings(SettingsBackend& backend, const Settings& settings, const QRect& bounds)
{
    // Port is masked to its low byte as loading does. The colours are unsigned, so they are
    // written as unsigned text, which ReadNumber accepts.
    const std::array<std::pair<const char*, qint64>, 17> values{{
        {"Left", bounds.left()},
        {"Top", bounds.top()},
        {"Width", bounds.width()},
        {"Height", bounds.height()},
        {"Sound", settings.Sound ? 1 : 0},
        {"Port", settings.Port & 0xFF},
        {"Alg", settings.Alg},
        {"C1", settings.C1},
        {"C2", settings.C2},
        {"C3", settings.C3},
        {"Acc", settings.Acc},
        {"Dist", settings.Dist},
        {"C4", settings.C4},
        {"FilterInd", settings.FilterInd},
        {"Capture", settings.Capture},
        {"Web", settings.Web},
        {"WebPort", settings.WebPort},
    }};
    for (const auto& [name, value] : values) {
        if (!backend.SetValue(QString::fromLatin1(name), QString::number(value)))
            throw std::runtime_error(std::string("Failed to set data for '") + name + "'");
    }
    if (!backend.SetValue(QStringLiteral("MinFinishSeconds"), QString::number(settings.MinFinishSeconds)))
        throw std::runtime_error("Failed to set data for 'MinFinishSeconds'");
    // The decoders in the numbers that no unread entry holds; those stay as they stand in the file.
    qsizetype next = 0;
    // With UnreadDecoders {2} and Decoders [A, B], this writes Decoder1=A, skips Decoder2, writes
    // Decoder3=B and removes Decoder4 onward.
    for (int i = 1; i <= MaxDecoders; ++i) {
        const QString name = QStringLiteral("Decoder%1").arg(i);
        if (settings.UnreadDecoders.contains(i))
            continue;
        // Removal keeps an entry from a longer, older list from being written back by Flush.
        if (next >= settings.Decoders.size())
            backend.Remove(name);
        else if (!backend.SetValue(name, settings.Decoders.at(next++)))
            throw std::runtime_error("Failed to set data for '" + name.toStdString() + "'");
    }
    const std::array<std::pair<const char*, qint64>, 3> chipValues{{
        {"DecoderAlarmSeconds", settings.DecoderAlarmSeconds},
        {"BibCodedTransponders", settings.BibCodedTransponders ? 1 : 0},
        {"DecoderEventId", settings.DecoderEventId},
    }};
    // These values are set after the decoders, which matches their order in Settings.
    for (const auto& [name, value] : chipValues) {
        if (!backend.SetValue(QString::fromLatin1(name), QString::number(value)))
            throw std::runtime_error(std::string("Failed to set data for '") + name + "'");
    }
    // The file is written whole, so a write that fails fails from the first value on.
    if (!backend.Flush())
        throw std::runtime_error(std::string("Failed to set data for '") + values.front().first + "'");
}
