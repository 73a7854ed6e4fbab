/*
 * Reads a start list from a text file: it checks the file, decodes it, picks the separator from
 * the first line and maps known header names to fields. Without any known header the lines are a
 * bare list of start numbers; otherwise each later record becomes a participant, skipping rows
 * without a number and later rows of a doubled one. Last it collects transponders that are shared
 * or equal another runner's number, which Summary reports.
 */
#include "startlist/ParticipantImport.h"

#include "base/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace {

// The columns the reader knows; header names map onto them, and FieldName gives each its German
// name for the list of columns found.
enum class Field
{
    Number,
    LastName,
    FirstName,
    Club,
    Sex,
    BirthYear,
    BirthDate,
    Category,
    Transponder,
    Contest,
};

// Header names with case, blanks and punctuation taken away.
const QHash<QString, Field>& HeaderNames()
{
    // Keys are as HeaderKey leaves them: "St.-Nr." becomes "stnr" and "Date of birth" becomes
    // "dateofbirth".
    static const QHash<QString, Field> names{
        {"nr", Field::Number},           {"startnummer", Field::Number},   {"stnr", Field::Number},
        {"startnr", Field::Number},      {"bib", Field::Number},           {"bibnumber", Field::Number},
        {"name", Field::LastName},       {"nachname", Field::LastName},    {"lastname", Field::LastName},
        {"familienname", Field::LastName}, {"surname", Field::LastName},   {"vorname", Field::FirstName},
        {"firstname", Field::FirstName}, {"verein", Field::Club},          {"team", Field::Club},
        {"club", Field::Club},           {"vereinteam", Field::Club},      {"geschlecht", Field::Sex},
        {"g", Field::Sex},               {"sex", Field::Sex},              {"gender", Field::Sex},
        {"jahrgang", Field::BirthYear},  {"jg", Field::BirthYear},         {"geburtsjahr", Field::BirthYear},
        {"yearofbirth", Field::BirthYear}, {"birthyear", Field::BirthYear}, {"geburtsdatum", Field::BirthDate},
        {"dateofbirth", Field::BirthDate}, {"birthdate", Field::BirthDate}, {"ak", Field::Category},
        {"klasse", Field::Category},     {"altersklasse", Field::Category}, {"category", Field::Category},
        {"transponder", Field::Transponder}, {"chip", Field::Transponder}, {"chipid", Field::Transponder},
        {"tag", Field::Transponder},     {"wettbewerb", Field::Contest}, {"strecke", Field::Contest},
        {"contest", Field::Contest},     {"distance", Field::Contest},
    };
    return names;
}

QString FieldName(Field field)
{
    switch (field) {
    case Field::Number:
        return QStringLiteral("Startnummer");
    case Field::LastName:
        return QStringLiteral("Nachname");
    case Field::FirstName:
        return QStringLiteral("Vorname");
    case Field::Club:
        return QStringLiteral("Verein");
    case Field::Sex:
        return QStringLiteral("Geschlecht");
    case Field::BirthYear:
        return QStringLiteral("Jahrgang");
    case Field::BirthDate:
        return QStringLiteral("Geburtsdatum");
    case Field::Category:
        return QStringLiteral("Altersklasse");
    case Field::Transponder:
        return QStringLiteral("Transponder");
    case Field::Contest:
        return QStringLiteral("Wettbewerb");
    }
    return QString();
}

QString HeaderKey(const QString& cell)
{
    // Keeps only letters and digits, lowered: " Vor-Name " gives "vorname"; ParseSex uses it too,
    // so "M." reads as "m".
    QString key;
    for (const QChar c : cell) {
        if (c.isLetterOrNumber())
            key += c.toLower();
    }
    return key;
}

Gender ParseSex(const QString& text)
{
    static const QHash<QString, Gender> words{
        {"m", Gender::Male},        {"männlich", Gender::Male},   {"maennlich", Gender::Male}, {"male", Gender::Male},
        {"man", Gender::Male},      {"mann", Gender::Male},       {"männer", Gender::Male},    {"herren", Gender::Male},
        {"w", Gender::Female},      {"f", Gender::Female},        {"weiblich", Gender::Female}, {"female", Gender::Female},
        {"woman", Gender::Female},  {"frau", Gender::Female},     {"frauen", Gender::Female},  {"damen", Gender::Female},
        {"d", Gender::Diverse},     {"divers", Gender::Diverse},  {"diverse", Gender::Diverse}, {"x", Gender::Diverse},
    };
    // Any word not listed, an empty cell among them, gives Unknown.
    return words.value(HeaderKey(text), Gender::Unknown);
}

// A year of four digits, alone or in a date ("1985", "12.03.1985", "1985-03-12").
int ParseYear(const QString& text)
{
    // The first run of exactly four digits; a loop, as a pattern costs a start list of 40,000 rows dearly.
    qsizetype i = 0;
    // Each digit run is passed whole, so "19855" is not read as 1985; a four-digit run outside
    // 1900 to 2200 ends the search with 0. In "12.03.1985" the runs "12" and "03" are passed and
    // 1985 is read.
    while (i < text.size()) {
        if (!text[i].isDigit()) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < text.size() && text[i].isDigit())
            ++i;
        if (i - begin == 4) {
            const int value = QStringView(text).sliced(begin, 4).toInt();
            return value >= 1900 && value <= 2200 ? value : 0;
        }
    }
    return 0;
}

QString Decode(QByteArrayView bytes)
{
    // A byte-order mark chooses UTF-16 in that order and is cut off; other bytes are tried as
    // UTF-8 and, on any invalid sequence, read again with DecodeCp1252.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16.decode(bytes.sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeCp1252(bytes);
}

// The lines of `text`: CR LF, LF or CR ends one; the end of the last needs none.
QList<QStringView> Lines(QStringView text)
{
    // A lone CR ends a line too; "a\r\nb\n" gives "a" and "b" and no empty third line, as the last
    // break leaves begin at the end.
    QList<QStringView> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.sliced(begin, i - begin);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        begin = i + 1;
    }
    if (begin < text.size())
        lines << text.sliced(begin);
    return lines;
}

// The separator the header line uses most, outside quotes; ";" before tab before ",".
QChar Separator(QStringView header)
{
    // The quote flag keeps separators inside quoted header cells from counting; ties go to ";",
    // then tab, and a header with none of them, such as "Nr", gets ";".
    int semicolons = 0, tabs = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : header) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u'\t')
            ++tabs;
        else if (!quoted && c == u',')
            ++commas;
    }
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0)
        return u';';
    if (tabs >= commas && tabs > 0)
        return u'\t';
    return commas > 0 ? QChar(u',') : QChar(u';');
}

// Reads the record that begins at `pos` and moves `pos` past its line end;
// `lineEnds` counts the line ends passed. A cell may be quoted ("a;b", "say
// ""hi"""), and a quoted cell may go on over line breaks, as spreadsheets
// write a cell with several lines: each break becomes a blank. Nothing when a
// quote is not closed before the end of the text.
std::optional<QStringList> NextRecord(QStringView text, qsizetype& pos, QChar separator, int& lineEnds)
{
    const qsizetype size = text.size();
    // Past a line end; CR LF is one.
    const auto passLineEnd = [&] {
        if (text[pos] == u'\r' && pos + 1 < size && text[pos + 1] == u'\n')
            ++pos;
        ++pos;
        ++lineEnds;
    };
    QStringList cells;
    QString cell;
    for (;;) {
        cell.clear();
        // Blanks before a quote are skipped, so the quote still opens a quoted cell.
        while (pos < size && text[pos] == u' ')
            ++pos;
        if (pos < size && text[pos] == u'"') {
            ++pos;
            for (;;) {
                if (pos >= size)
                    return std::nullopt;
                const QChar c = text[pos];
                if (c == u'"') {
                    if (pos + 1 < size && text[pos + 1] == u'"') {
                        cell += u'"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                // A CR LF inside quotes becomes one blank, as passLineEnd steps over both
                // characters, and still counts as a line end so that later line numbers stay
                // right.
                if (c == u'\r' || c == u'\n') {
                    cell += u' ';
                    passLineEnd();
                    continue;
                }
                cell += c;
                ++pos;
            }
        }
        // Text after a closing quote up to the separator is appended: "ab"cd gives abcd. For an
        // unquoted cell this is the whole cell.
        const qsizetype begin = pos;
        while (pos < size && text[pos] != separator && text[pos] != u'\r' && text[pos] != u'\n')
            ++pos;
        cell += text.sliced(begin, pos - begin);
        // The whole cell is trimmed, blanks inside its quotes too.
        cells << cell.trimmed();
        // A separator means another cell follows, even an empty one: "1;" gives two cells, the
        // second empty.
        if (pos < size && text[pos] == separator) {
            ++pos;
            continue;
        }
        // At the end of the text no line end is passed, so a last line without one is still a
        // record.
        if (pos < size)
            passLineEnd();
        return cells;
    }
}

// The transponders that more than one runner holds, and those that are a whole
// number naming another runner: with bib-coded transponders a read of either
// could be two runners'.
void FindAmbiguousTransponders(ParticipantImport& read)
{
    // Codes are compared trimmed and upper-cased, so "ab12" and "AB12 " are one transponder;
    // `order` keeps first appearance so the messages follow the file.
    QHash<QString, QStringList> holders; // code -> start numbers
    QStringList order;
    QSet<QString> numbers;
    for (const Participant& participant : read.Participants.All()) {
        numbers.insert(participant.Number.trimmed());
        const QString code = participant.Transponder.trimmed().toUpper();
        if (code.isEmpty())
            continue;
        QStringList& held = holders[code];
        if (held.isEmpty())
            order << code;
        if (!held.contains(participant.Number.trimmed()))
            held << participant.Number.trimmed();
    }
    for (const QString& code : std::as_const(order)) {
        const QStringList& held = holders.value(code);
        if (held.size() > 1)
            read.SharedTransponders << QStringLiteral("%1 (Nr. %2)").arg(code, held.join(QStringLiteral(", ")));
        bool ok = false;
        // A code that reads as a positive whole number is compared in canonical form: code "007"
        // becomes 7 and meets runner "7", not a runner numbered "007".
        const qint64 bib = code.toLongLong(&ok);
        const QString number = QString::number(bib);
        if (ok && bib > 0 && numbers.contains(number)) {
            // The runner whose number equals the code is not named: with runner 7 in the list,
            // runner 12 holding chip "7" gives "7 bei Nr. 12".
            for (const QString& holder : held) {
                if (holder != number)
                    read.TransponderCollisions << QStringLiteral("%1 bei Nr. %2").arg(code, holder);
            }
        }
    }
}

bool Fail(QString* error, const QString& text)
{
    *error = text;
    return false;
}

} // namespace

QString ParticipantImport::Summary() const
{
    const QLocale german(QLocale::German);
    // A bare number list reports only its count; the German locale groups digits, so 40000 shows
    // as "40.000".
    if (!IsTable)
        return QStringLiteral("%1 Startnummern").arg(german.toString(Numbers.size()));
    QString text = QStringLiteral("%1 Teilnehmer, %2 ohne Startnummer, %3 doppelte Startnummern")
                       .arg(german.toString(Participants.All().size()), german.toString(RowsWithoutNumber),
                            german.toString(DuplicateNumbers.size()));
    if (!DuplicateNumbers.isEmpty()) {
        // At most 20 doubled numbers are named, then an ellipsis; with 25 the count still says 25.
        constexpr int Shown = 20;
        text += QStringLiteral(" (%1%2)").arg(DuplicateNumbers.mid(0, Shown).join(QStringLiteral(", ")),
                                             DuplicateNumbers.size() > Shown ? QStringLiteral(", …") : QString());
    }
    // Every one is named: each is a runner whose chip finishes nobody.
    if (!SharedTransponders.isEmpty())
        text += QStringLiteral("; %1 Transponder mehrfach vergeben, ihre Lesungen zählen für niemanden: %2")
                    .arg(german.toString(SharedTransponders.size()), SharedTransponders.join(QStringLiteral("; ")));
    if (!TransponderCollisions.isEmpty())
        text += QStringLiteral("; %1 Transponder gleich der Startnummer eines anderen Läufers, mit "
                               "Startnummer-Transpondern mehrdeutig: %2")
                    .arg(german.toString(TransponderCollisions.size()),
                         TransponderCollisions.join(QStringLiteral("; ")));
    return text;
}

bool ParticipantReader::Load(const QString& fileName, ParticipantImport* result, QString* error)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const QFileInfo info(fileName);
    // Only a regular file: reading a device or a pipe may never end.
    if (!info.exists())
        return Fail(error, QStringLiteral("Die Datei \"%1\" wurde nicht gefunden.").arg(shown));
    if (!info.isFile())
        return Fail(error, QStringLiteral("\"%1\" ist keine Datei.").arg(shown));
    // The MB figure is rounded down: a file of 12.7 MB reads as 12.
    if (info.size() > MaxFileSize)
        return Fail(error, QStringLiteral("Die Datei \"%1\" ist mit %2 MB zu groß für eine Startliste (höchstens %3 MB).")
                               .arg(shown)
                               .arg(info.size() / (1024 * 1024))
                               .arg(MaxFileSize / (1024 * 1024)));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(shown));
    // One byte more than the file had tells one that grew since it was looked at. Not more: the
    // buffer is reserved in full.
    const QByteArray bytes = file.read(info.size() + 1);
    if (file.error() != QFileDevice::NoError)
        return Fail(error, QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(shown));
    // More bytes than the size seen earlier means the file was written meanwhile; one that shrank
    // is read as it now is.
    if (bytes.size() > info.size())
        return Fail(error, QStringLiteral("Die Datei \"%1\" hat sich beim Lesen geändert.").arg(shown));
    QString parseError;
    if (!Parse(bytes, result, &parseError))
        return Fail(error, QStringLiteral("\"%1\": %2").arg(shown, parseError));
    return true;
}

bool ParticipantReader::Parse(QByteArrayView bytes, ParticipantImport* result, QString* error)
{
    // The NUL check runs on the raw bytes and is left out only for UTF-16 with a byte-order mark;
    // UTF-16 without one is refused as not text.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    // Text has no NUL bytes (but UTF-16 has them in every ASCII character).
    if (!utf16 && bytes.contains('\0'))
        return Fail(error, QStringLiteral("Die Datei ist keine Textdatei."));
    const QString text = Decode(bytes);
    QStringView view(text);
    // A leading U+FEFF, where decoding left one, is dropped so that it is not part of the first
    // cell.
    if (view.startsWith(QChar(0xFEFF)))
        view = view.sliced(1);
    const QList<QStringView> lines = Lines(view);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).size() > MaxLineLength)
            return Fail(error, QStringLiteral("Zeile %1 ist mit %2 Zeichen zu lang für eine Startliste.")
                                   .arg(i + 1)
                                   .arg(QLocale(QLocale::German).toString(lines.at(i).size())));
    }
    const QString tooMany = QStringLiteral("Die Datei hat mehr als %1 Zeilen%2; das ist keine Startliste.")
                                .arg(QLocale(QLocale::German).toString(MaxRows));

    ParticipantImport read;
    // The separator comes from the first physical line alone; an empty file gets ";" and no
    // header.
    const QChar separator = lines.isEmpty() ? QChar(u';') : Separator(lines.constFirst());
    qsizetype pos = 0;
    int lineEnds = 0;
    const std::optional<QStringList> header =
        lines.isEmpty() ? std::optional<QStringList>() : NextRecord(view, pos, separator, lineEnds);
    QHash<Field, qsizetype> columns;
    if (header) {
        for (qsizetype col = 0; col < header->size(); ++col) {
            const auto found = HeaderNames().constFind(HeaderKey(header->at(col)));
            // Of two columns naming one field the leftmost is used; unknown headers are ignored.
            if (found != HeaderNames().cend() && !columns.contains(*found))
                columns.insert(*found, col);
        }
    }
    // No column named: a plain list of numbers, one a line.
    if (columns.isEmpty()) {
        if (lines.size() > MaxRows)
            return Fail(error, tooMany.arg(QString()));
        // Each line is taken whole, the first included, and no separator splits it.
        for (const QStringView line : lines)
            read.Numbers << line.toString();
        SortNumbers(read.Numbers);
        *result = std::move(read);
        return true;
    }
    if (!columns.contains(Field::Number))
        return Fail(error, QStringLiteral("Die Kopfzeile nennt keine Spalte für die Startnummer "
                                          "(\"Nr\", \"Startnummer\", \"StNr\" oder \"Bib\")."));
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        read.Columns << FieldName(it.key());
    read.IsTable = true;

    QList<Participant> participants;
    participants.reserve(lines.size());
    // The flag lists a number doubled three times once in DuplicateNumbers; only the first row
    // with it is kept.
    QHash<QString, bool> seen; // number -> already listed as doubled
    seen.reserve(lines.size());
    // A missing column, or a row shorter than the header, gives an empty cell, as value returns an
    // empty string past the end.
    const auto cellOf = [&](const QStringList& cells, Field field) {
        const auto col = columns.constFind(field);
        return col == columns.cend() ? QString() : cells.value(*col);
    };
    // The records after the header; `lineEnds` keeps the line number for a message.
    qsizetype rows = 0;
    while (pos < view.size()) {
        // Taken before reading, so it names the record's first line even where quoted breaks carry
        // it on.
        const int line = lineEnds + 1;
        const std::optional<QStringList> cells = NextRecord(view, pos, separator, lineEnds);
        if (!cells)
            return Fail(error, QStringLiteral("In Zeile %1 fehlt ein schließendes Anführungszeichen.").arg(line));
        // A blank line, or one of blanks only, reads as one empty cell and is skipped without
        // counting as a row.
        if (cells->size() == 1 && cells->constFirst().isEmpty())
            continue;
        // The header does not count: a list of exactly the most participants is read.
        if (++rows > MaxRows)
            return Fail(error, tooMany.arg(QStringLiteral(" mit Teilnehmern")));
        Participant participant;
        participant.Number = cellOf(*cells, Field::Number);
        // Rows without a number are counted, not kept, and mark nothing as seen.
        if (participant.Number.isEmpty()) {
            ++read.RowsWithoutNumber;
            continue;
        }
        // Numbers are compared exactly here, so "A1" and "a1" are two runners.
        const auto known = seen.find(participant.Number);
        if (known != seen.end()) {
            if (!*known)
                read.DuplicateNumbers << participant.Number;
            *known = true;
            continue;
        }
        seen.insert(participant.Number, false);
        participant.LastName = cellOf(*cells, Field::LastName);
        participant.FirstName = cellOf(*cells, Field::FirstName);
        participant.Club = cellOf(*cells, Field::Club);
        participant.Sex = ParseSex(cellOf(*cells, Field::Sex));
        // The year column wins; the birth date is read only when that gives no year in range, e.g.
        // an empty year and "03.05.1990" give 1990.
        participant.BirthYear = ParseYear(cellOf(*cells, Field::BirthYear));
        if (participant.BirthYear == 0)
            participant.BirthYear = ParseYear(cellOf(*cells, Field::BirthDate));
        participant.Category = cellOf(*cells, Field::Category);
        participant.Transponder = cellOf(*cells, Field::Transponder).trimmed();
        participant.Contest = cellOf(*cells, Field::Contest).trimmed();
        participants << std::move(participant);
    }
    // Numbers is drawn sorted from the built list, so a table and a number list give it in the
    // same order.
    read.Participants = ParticipantList(std::move(participants));
    read.Numbers = read.Participants.Numbers();
    FindAmbiguousTransponders(read);
    *result = std::move(read);
    return true;
}
