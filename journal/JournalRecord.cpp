/*
 * Encodes journal records as single text lines and decodes them back. A line holds a one-character
 * type, the tick, the wall time and the type's fields, all separated by TAB, then a checksum over
 * everything before the last TAB as eight hex digits and a line feed. LineWriter builds a line
 * field by field, and FieldReader consumes decoded fields in the same order. A FieldReader failure
 * sticks, so DecodeJournalRecord checks once at the end that all fields were used. JournalCanHold
 * checks a record's counts and indexes against the decoder's ranges, and ReadJournalRecords
 * decodes a whole journal, allowing damaged lines only at its end.
 */
#include "journal/JournalRecord.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace {

// Entry n is n put through eight steps, each shifting right by one and xoring in the constant when
// the dropped low bit was set; JournalCrc32 then handles a whole byte with one lookup.
constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// The table is built at compile time, so no setup runs at startup.
constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

// Appends the text's UTF-8 with backslash, tab, line feed and carriage return escaped.
void AppendEscaped(QByteArray& line, const QString& text)
{
    // Escaping works on UTF-8 bytes, and multi-byte sequences never contain these ASCII bytes.
    // Escaping TAB and LF keeps text from splitting a field or ending the line, and the doubled
    // backslash lets Unescape tell it from an escape: C:\x is written C:\\x.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
}

std::optional<QString> DecodeUtf8(QByteArrayView utf8)
{
    // Most cells are plain ASCII, which needs no decoder.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(utf8);
    // Invalid UTF-8 sets the decoder's error flag, and the field is rejected instead of being kept
    // with replaced characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> Unescape(QByteArrayView field)
{
    // A field without a backslash needs no copy and is decoded as it stands.
    if (!field.contains('\\'))
        return DecodeUtf8(field);
    QByteArray utf8;
    utf8.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        // A backslash as the field's last byte escapes nothing and rejects the field.
        if (++i == field.size())
            return std::nullopt;
        switch (field[i]) {
        case '\\':
            utf8 += '\\';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        // Only the four escapes that AppendEscaped writes are accepted.
        default:
            return std::nullopt;
        }
    }
    return DecodeUtf8(utf8);
}

// The parts of `text` between the separators, empty ones included.
QList<QByteArrayView> Split(QByteArrayView text, char separator)
{
    // Each separator adds exactly one part: an empty text gives one empty part, and a,,b gives a,
    // an empty part and b.
    QList<QByteArrayView> parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.append(text.sliced(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

template <typename T> std::optional<T> ParseNumber(QByteArrayView text)
{
    T value{};
    const char* end = text.data() + text.size();
    // from_chars takes no leading blank or plus sign, and ptr must reach the end, so " 5" and 12x
    // are rejected. A value beyond T's range gives an error code and is rejected too.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<FontSetting> ParseFormat(QByteArrayView text)
{
    // Example: 255,0,1,0,0 gives font colour 255, brush 0 and bold only; four or six parts, or a
    // flag of 2 or -1, reject the text.
    const QList<QByteArrayView> parts = Split(text, ',');
    if (parts.size() != 5)
        return std::nullopt;
    const auto font = ParseNumber<uint32_t>(parts[0]);
    const auto brush = ParseNumber<uint32_t>(parts[1]);
    const auto bold = ParseNumber<int>(parts[2]);
    const auto italic = ParseNumber<int>(parts[3]);
    const auto underline = ParseNumber<int>(parts[4]);
    if (!font || !brush || !bold || !italic || !underline || *bold > 1 || *italic > 1 || *underline > 1 || *bold < 0 ||
        *italic < 0 || *underline < 0)
        return std::nullopt;
    return FontSetting{*font, *brush, *bold == 1, *italic == 1, *underline == 1};
}

// Reads a record's fields in order; any failure sticks, so a decoder checks once at the end.
class FieldReader
{
public:
    // The fields exclude the type field, which the decoder removes first.
    explicit FieldReader(QList<QByteArrayView> fields) : fields_(std::move(fields)) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == fields_.size(); }
    void Fail() { ok_ = false; }

    // A value outside min to max fails the reader and returns 0, like any failed read; Int(0, 1)
    // on the field 2 fails.
    int Int(int min, int max)
    {
        const std::optional<int> value = Parse(ParseNumber<int>);
        if (value && *value >= min && *value <= max)
            return *value;
        Fail();
        return 0;
    }
    // A count of the fields that follow, one field each.
    int Count()
    {
        const int count = Int(0, JournalMaxCount);
        // Each counted item takes at least one field, so a count above the remaining fields can
        // never be met. Failing here stops a damaged count from driving a long loop: with 3 fields
        // left, a count of 5 fails.
        if (count <= fields_.size() - pos_)
            return count;
        Fail();
        return 0;
    }
    // Failed reads return a default value; callers rely on Ok(), not on the value.
    uint32_t Tick() { return Parse(ParseNumber<uint32_t>).value_or(0); }
    qint64 Wall() { return Parse(ParseNumber<qint64>).value_or(0); }
    QString Text() { return Parse(Unescape).value_or(QString()); }
    FontSetting Format() { return Parse(ParseFormat).value_or(FontSetting()); }

private:
    template <typename Parser> auto Parse(Parser parser) -> decltype(parser(QByteArrayView()))
    {
        // Once failed, every later read fails without consuming a field; reading past the last
        // field fails as well.
        if (!ok_ || pos_ >= fields_.size()) {
            Fail();
            return std::nullopt;
        }
        // A field the parser rejects is still consumed.
        auto value = parser(fields_[pos_++]);
        if (!value)
            Fail();
        return value;
    }

    QList<QByteArrayView> fields_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

// Builds a record's line field by field.
class LineWriter
{
public:
    // The type's character is the line's first field, with no TAB before it.
    explicit LineWriter(JournalRecordType type) { line_ += static_cast<char>(type); }

    template <typename T> LineWriter& Number(T value)
    {
        line_ += '\t';
        line_ += QByteArray::number(value);
        return *this;
    }
    LineWriter& Text(const QString& text)
    {
        line_ += '\t';
        AppendEscaped(line_, text);
        return *this;
    }
    LineWriter& Format(const FontSetting& format)
    {
        // Number writes the TAB and the font colour; the other four values follow in the same
        // field, separated by commas, as ParseFormat expects.
        Number(format.FontColor);
        line_ += ',' + QByteArray::number(format.BrushColor) + ',' + (format.Bold ? '1' : '0') + ',' +
                  (format.Italic ? '1' : '0') + ',' + (format.Underline ? '1' : '0');
        return *this;
    }
    // The finished line: checksum and line feed added.
    QByteArray Line()
    {
        // The checksum covers the type and every field but not the TAB before it, matching the
        // decoder's check of line.first(crcTab).
        const uint32_t crc = JournalCrc32(line_);
        // Example: a checksum of 0x1a2b is written as 00001a2b, since the decoder requires exactly
        // eight digits.
        line_ += '\t' + QByteArray::number(crc, 16).rightJustified(8, '0') + '\n';
        // The line is moved out, so Line is called once per writer.
        return std::move(line_);
    }

private:
    QByteArray line_;
};

// The layout is the row count, then each row's cell count followed by its cells, so rows may
// differ in length.
void WriteCells(LineWriter& writer, const QList<QStringList>& cells)
{
    writer.Number(cells.size());
    for (const QStringList& row : cells) {
        writer.Number(row.size());
        for (const QString& cell : row)
            writer.Text(cell);
    }
}

QList<QStringList> ReadCells(FieldReader& reader)
{
    QList<QStringList> cells;
    // Both loops stop at the first failure, so a damaged count reads no further fields.
    for (int rows = reader.Count(); rows > 0 && reader.Ok(); --rows) {
        QStringList row;
        for (int count = reader.Count(); count > 0 && reader.Ok(); --count)
            row << reader.Text();
        cells << row;
    }
    return cells;
}

void WriteTable(LineWriter& writer, const JournalTable& table)
{
    // ReadTable reads these fields in the same order, so a change on one side needs the same
    // change on the other.
    writer.Number(table.RowCount).Number(table.ColCount).Number(table.FixedRows).Number(int(table.ColumnFontsFirst));
    writer.Number(table.UserSettings.size());
    for (const QString& item : table.UserSettings)
        writer.Text(item);
    // Column formats come before row formats, both here and in ReadTable.
    for (const QList<FontSetting>* formats : {&table.ColFormats, &table.RowFormats}) {
        writer.Number(formats->size());
        for (const FontSetting& format : *formats)
            writer.Format(format);
    }
    WriteCells(writer, table.Cells);
}

void WriteRace(LineWriter& writer, const JournalRace& race)
{
    writer.Number(static_cast<int>(race.State))
        .Number(race.StartTick)
        .Number(race.LapTick)
        .Number(race.StopTick)
        .Number(race.FirstFinishTick)
        .Number(race.FinishCount);
}

JournalRace ReadRace(FieldReader& reader)
{
    JournalRace race;
    // Only states 0 to 2 are accepted.
    race.State = static_cast<RaceState>(reader.Int(0, 2));
    race.StartTick = reader.Tick();
    race.LapTick = reader.Tick();
    race.StopTick = reader.Tick();
    race.FirstFinishTick = reader.Tick();
    race.FinishCount = reader.Int(0, JournalMaxCount);
    return race;
}

void WriteFinishes(LineWriter& writer, const QList<FinishRecord>& finishes)
{
    writer.Number(finishes.size());
    for (const FinishRecord& finish : finishes)
        writer.Number(finish.Tick).Text(finish.StartNumber);
}

QList<FinishRecord> ReadFinishes(FieldReader& reader)
{
    QList<FinishRecord> finishes;
    // The loop ends with the fields: a count beyond them fails the record.
    const int count = reader.Int(0, JournalMaxCount);
    for (int i = 0; i < count && reader.Ok(); ++i) {
        FinishRecord finish;
        finish.Tick = reader.Tick();
        finish.StartNumber = reader.Text();
        finishes.append(finish);
    }
    return finishes;
}

JournalTable ReadTable(FieldReader& reader)
{
    JournalTable table;
    // Row and column counts start at 1; FixedRows and ColumnFontsFirst are each 0 or 1.
    table.RowCount = reader.Int(1, JournalMaxCount);
    table.ColCount = reader.Int(1, JournalMaxCount);
    table.FixedRows = reader.Int(0, 1);
    table.ColumnFontsFirst = reader.Int(0, 1) == 1;
    // A fixed row needs a row below it.
    if (table.FixedRows >= table.RowCount)
        reader.Fail();
    for (int i = reader.Count(); i > 0 && reader.Ok(); --i)
        table.UserSettings << reader.Text();
    for (QList<FontSetting>* formats : {&table.ColFormats, &table.RowFormats}) {
        for (int i = reader.Count(); i > 0 && reader.Ok(); --i)
            formats->append(reader.Format());
    }
    table.Cells = ReadCells(reader);
    return table;
}

// The layout is the start-number count and numbers, the runner count and eight fields per runner,
// then optionally one contest per runner.
void WriteStartList(LineWriter& writer, const JournalRecord& record)
{
    writer.Number(record.StartNumbers.size());
    for (const QString& number : record.StartNumbers)
        writer.Text(number);
    writer.Number(record.Participants.size());
    for (const Participant& runner : record.Participants) {
        writer.Text(runner.Number).Text(runner.LastName).Text(runner.FirstName).Text(runner.Club);
        writer.Number(static_cast<int>(runner.Sex)).Number(runner.BirthYear).Text(runner.Category).Text(runner.Transponder);
    }
    // The runners' contests follow where the list names any, so that a list without them keeps its record as it was.
    if (std::any_of(record.Participants.cbegin(), record.Participants.cend(),
                    [](const Participant& runner) { return !runner.Contest.isEmpty(); })) {
        // When contests are written, every runner gets one, empty ones included.
        for (const Participant& runner : record.Participants)
            writer.Text(runner.Contest);
    }
}

void ReadStartList(FieldReader& reader, JournalRecord& record)
{
    for (int count = reader.Count(); count > 0 && reader.Ok(); --count)
        record.StartNumbers << reader.Text();
    // Eight fields a runner: a count beyond the fields fails the record.
    const int count = reader.Int(0, JournalMaxCount);
    for (int i = 0; i < count && reader.Ok(); ++i) {
        Participant runner;
        runner.Number = reader.Text();
        runner.LastName = reader.Text();
        runner.FirstName = reader.Text();
        runner.Club = reader.Text();
        // Gender must lie from Unknown to Diverse, the same bounds JournalCanHold checks.
        runner.Sex = static_cast<Gender>(reader.Int(static_cast<int>(Gender::Unknown), static_cast<int>(Gender::Diverse)));
        // Any int is accepted as a birth year, so only its syntax is checked.
        runner.BirthYear = reader.Int(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        runner.Category = reader.Text();
        runner.Transponder = reader.Text();
        record.Participants << runner;
    }
    // Fields left after the runners are their contests. Fewer contests than runners fail the
    // reader; more leave fields over, and the decoder's AtEnd check then rejects the record.
    if (!reader.AtEnd()) {
        for (Participant& runner : record.Participants)
            runner.Contest = reader.Text();
    }
}

QList<QByteArrayView> SplitFields(QByteArrayView line)
{
    return Split(line, '\t');
}

} // namespace

// Checks, for the types listed, the counts and indexes that the decoder bounds, so such a record
// reads back after encoding. Types not listed pass unchecked.
bool JournalCanHold(const JournalRecord& record)
{
    const auto inRange = [](qsizetype value, qsizetype min) { return value >= min && value <= JournalMaxCount; };
    switch (record.Type) {
    case JournalRecordType::Finish:
        // FinishCount, Row and RowCount start at 1 here, as in the decoder's Int(1, ...) reads.
        return inRange(record.FinishCount, 1) && inRange(record.Row, 1) && inRange(record.RowCount, 1);
    case JournalRecordType::CellEdited:
        return inRange(record.Col, 0) && inRange(record.Row, 0);
    case JournalRecordType::Race:
        return inRange(record.Race.FinishCount, 0);
    case JournalRecordType::Finishes:
        return inRange(record.Finishes.size(), 0);
    case JournalRecordType::Rows:
        // Race.FinishCount is checked because a Rows record carries a race.
        return inRange(record.Row, 0) && inRange(record.RowCount, 1) && inRange(record.Col, 0) &&
               inRange(record.Race.FinishCount, 0) && inRange(record.Cells.size(), 0) &&
               inRange(record.Finishes.size(), 0) &&
               std::all_of(record.Cells.cbegin(), record.Cells.cend(),
                           [&](const QStringList& row) { return inRange(row.size(), 0); });
    case JournalRecordType::StartList:
        return inRange(record.StartNumbers.size(), 0) && inRange(record.Participants.size(), 0) &&
               std::all_of(record.Participants.cbegin(), record.Participants.cend(), [](const Participant& runner) {
                   return runner.Sex >= Gender::Unknown && runner.Sex <= Gender::Diverse;
               });
    case JournalRecordType::Snapshot: {
        const JournalTable& table = record.Table;
        // FixedRows below RowCount mirrors the decoder's rule that a fixed row needs a row below
        // it.
        return inRange(table.RowCount, 1) && inRange(table.ColCount, 1) && table.FixedRows >= 0 &&
               table.FixedRows <= 1 && table.FixedRows < table.RowCount && inRange(table.UserSettings.size(), 0) &&
               inRange(table.ColFormats.size(), 0) && inRange(table.RowFormats.size(), 0) &&
               inRange(table.Cells.size(), 0) &&
               std::all_of(table.Cells.cbegin(), table.Cells.cend(),
                           [&](const QStringList& row) { return inRange(row.size(), 0); });
    }
    case JournalRecordType::Passing:
        // The decoder reads Sequence with Int from 1 to the int maximum, so a larger or zero
        // sequence could not be read back.
        return record.Read.Sequence >= 1 && record.Read.Sequence <= std::numeric_limits<int>::max() &&
               inRange(record.Read.Run, 0) && inRange(record.Read.Hits, 0) && inRange(record.Read.Rssi, 0) &&
               inRange(record.Read.Loop, 0);
    default:
        return true;
    }
}

uint32_t JournalCrc32(QByteArrayView bytes)
{
    // The register starts with all bits set and the result is inverted, so leading zero bytes
    // still change the checksum.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = CrcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray EncodeJournalRecord(const JournalRecord& record)
{
    LineWriter writer(record.Type);
    // Every type starts with the tick and wall time, giving the three fields the decoder requires
    // at least.
    writer.Number(record.Tick).Number(record.WallMs);
    switch (record.Type) {
    case JournalRecordType::Header:
        writer.Number(record.Version).Text(record.BootId);
        break;
    case JournalRecordType::Finish:
        writer.Number(record.FinishCount).Number(record.Row).Number(record.RowCount);
        // Finish texts have no count; the decoder reads them up to the end of the fields.
        for (const QString& text : record.Texts)
            writer.Text(text);
        break;
    case JournalRecordType::CellEdited:
        writer.Number(record.Col).Number(record.Row).Text(record.Text);
        break;
    case JournalRecordType::Event:
        writer.Text(record.Text);
        break;
    case JournalRecordType::Snapshot:
        WriteTable(writer, record.Table);
        break;
    case JournalRecordType::Race:
        WriteRace(writer, record.Race);
        break;
    case JournalRecordType::Finishes:
        WriteFinishes(writer, record.Finishes);
        break;
    case JournalRecordType::Rows:
        writer.Number(record.Row).Number(record.RowCount).Number(record.Col);
        WriteRace(writer, record.Race);
        WriteCells(writer, record.Cells);
        WriteFinishes(writer, record.Finishes);
        break;
    case JournalRecordType::Start:
    case JournalRecordType::Stop:
    case JournalRecordType::Reset:
    // These types carry only the tick and wall time.
    case JournalRecordType::Heartbeat:
    case JournalRecordType::CleanShutdown:
        break;
    case JournalRecordType::ParticipantStatus:
        writer.Text(record.Number).Number(record.Status);
        break;
    case JournalRecordType::StartList:
        WriteStartList(writer, record);
        break;
    case JournalRecordType::Passing:
        writer.Text(record.Read.Source)
            .Number(record.Read.Run)
            .Number(record.Read.Sequence)
            .Number(record.Read.Tick)
            .Text(record.Read.Code)
            .Text(record.Read.Point.Text())
            .Number(record.Read.Hits)
            .Number(record.Read.Rssi)
            .Number(record.Read.Loop);
        break;
    }
    return writer.Line();
}

std::optional<JournalRecord> DecodeJournalRecord(QByteArrayView line)
{
    // Text fields are escaped and hold no raw TAB, so the last TAB always comes before the
    // checksum.
    const qsizetype crcTab = line.lastIndexOf('\t');
    if (crcTab < 0 || line.size() - crcTab - 1 != 8)
        return std::nullopt;
    const QByteArrayView crcText = line.sliced(crcTab + 1);
    uint32_t crc = 0;
    // Base-16 from_chars also accepts uppercase digits; ptr must reach the end, so all eight
    // characters are hex digits.
    const auto [ptr, ec] = std::from_chars(crcText.data(), crcText.data() + crcText.size(), crc, 16);
    if (ec != std::errc() || ptr != crcText.data() + crcText.size() || crc != JournalCrc32(line.first(crcTab)))
        return std::nullopt;

    QList<QByteArrayView> fields = SplitFields(line.first(crcTab));
    // The type, tick and wall time must be present, and the type must be a single byte.
    if (fields.size() < 3 || fields[0].size() != 1)
        return std::nullopt;
    JournalRecord record;
    // Any byte is cast here; the switch's default rejects values that name no type.
    record.Type = static_cast<JournalRecordType>(fields[0][0]);
    fields.removeFirst();
    FieldReader reader(std::move(fields));
    record.Tick = reader.Tick();
    record.WallMs = reader.Wall();
    switch (record.Type) {
    case JournalRecordType::Header:
        record.Version = reader.Int(0, JournalMaxCount);
        record.BootId = reader.Text();
        break;
    case JournalRecordType::Finish:
        record.FinishCount = reader.Int(1, JournalMaxCount);
        record.Row = reader.Int(1, JournalMaxCount);
        record.RowCount = reader.Int(1, JournalMaxCount);
        while (!reader.AtEnd() && reader.Ok())
            record.Texts << reader.Text();
        break;
    case JournalRecordType::CellEdited:
        record.Col = reader.Int(0, JournalMaxCount);
        record.Row = reader.Int(0, JournalMaxCount);
        record.Text = reader.Text();
        break;
    case JournalRecordType::Event:
        record.Text = reader.Text();
        break;
    case JournalRecordType::Snapshot:
        record.Table = ReadTable(reader);
        break;
    case JournalRecordType::Race:
        record.Race = ReadRace(reader);
        break;
    case JournalRecordType::Finishes:
        record.Finishes = ReadFinishes(reader);
        break;
    case JournalRecordType::Rows:
        record.Row = reader.Int(0, JournalMaxCount);
        record.RowCount = reader.Int(1, JournalMaxCount);
        record.Col = reader.Int(0, JournalMaxCount);
        record.Race = ReadRace(reader);
        record.Cells = ReadCells(reader);
        record.Finishes = ReadFinishes(reader);
        break;
    case JournalRecordType::Start:
    case JournalRecordType::Stop:
    case JournalRecordType::Reset:
    case JournalRecordType::Heartbeat:
    case JournalRecordType::CleanShutdown:
        break;
    case JournalRecordType::ParticipantStatus:
        record.Number = reader.Text();
        record.Status = reader.Int(0, JournalMaxStatus);
        break;
    case JournalRecordType::StartList:
        ReadStartList(reader, record);
        break;
    case JournalRecordType::Passing: {
        record.Read.Source = reader.Text();
        record.Read.Run = reader.Int(0, JournalMaxCount);
        record.Read.Sequence = reader.Int(1, std::numeric_limits<int>::max());
        record.Read.Tick = reader.Tick();
        record.Read.Code = reader.Text();
        // A point text that Parse rejects fails the record; the default point only fills the field
        // until the final check discards the record.
        const std::optional<TimingPoint> point = TimingPoint::Parse(reader.Text());
        if (!point)
            reader.Fail();
        record.Read.Point = point.value_or(TimingPoint());
        record.Read.Hits = reader.Int(0, JournalMaxCount);
        record.Read.Rssi = reader.Int(0, JournalMaxCount);
        record.Read.Loop = reader.Int(0, JournalMaxCount);
        break;
    }
    default:
        return std::nullopt;
    }
    // Leftover fields also reject the record, so a line with more fields than its type uses does
    // not decode.
    if (!reader.Ok() || !reader.AtEnd())
        return std::nullopt;
    return record;
}

bool ReadJournalRecords(QByteArrayView bytes, JournalRecords* result, QString* errorText)
{
    // Records collect in a local value, so *result changes only when the read succeeds; empty
    // input gives no records and succeeds.
    JournalRecords read;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        // A line without its line feed is the record a crash cut short.
        const std::optional<JournalRecord> record =
            end < 0 ? std::nullopt : DecodeJournalRecord(bytes.sliced(from, end - from));
        if (record) {
            if (read.DroppedLines > 0) {
                if (errorText)
                    *errorText = QStringLiteral("Das Journal ist in Zeile %1 beschädigt.").arg(read.Records.size() + 1);
                return false;
            }
            read.Records.append(*record);
        } else {
            ++read.DroppedLines;
        }
        // A last line without a line feed moves from to the end and ends the loop.
        from = end < 0 ? bytes.size() : end + 1;
    }
    *result = std::move(read);
    return true;
}
