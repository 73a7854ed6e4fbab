/*
 * Derives a runner's age class from sex and the two years, and orders class names by a key read
 * from their form, falling back to case-insensitive text between equal keys.
 */
#include "startlist/AgeClass.h"

#include <QRegularExpression>

#include <tuple>

QString AgeClass(Gender sex, int birthYear, int raceYear)
{
    if ((sex != Gender::Male && sex != Gender::Female) || birthYear <= 0 || birthYear >= raceYear)
        return QString();
    const int age = raceYear - birthYear;
    const QString letter = SexLetter(sex);
    if (age < 20)
        return letter + QStringLiteral("U%1").arg(std::max(8, (age / 2 + 1) * 2));
    if (age < 30)
        return letter + QStringLiteral("HK");
    // Rounded down to five years: a man of 47 is "M45".
    return letter + QString::number(age / 5 * 5);
}

QString AgeClassRuleName()
{
    return QStringLiteral("Altersklassen des DLV (Jugend U8 bis U20, Hauptklasse, ab 30 in Fünfjahresschritten; "
                          "Alter = Wettkampfjahr − Jahrgang)");
}

namespace {
// Sex rank, group (0 youth, 1 main class, 2 masters), age; rank 9 for other names.
std::tuple<int, int, int> CategoryKey(const QString& name)
{
    // The key for "MU14" is (1, 0, 14), for "WHK" (0, 1, 0), for "M45" (1, 2, 45); the match is
    // case-sensitive, so "mhk" or "Senioren" get rank 9.
    static const QRegularExpression pattern(QStringLiteral("^([WMD])(?:U(\\d{1,2})|(HK)|(\\d{2,3}))$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return {9, 0, 0};
    const int sex = QStringLiteral("WMD").indexOf(match.captured(1));
    if (!match.captured(2).isEmpty())
        return {sex, 0, match.captured(2).toInt()};
    if (!match.captured(3).isEmpty())
        return {sex, 1, 0};
    return {sex, 2, match.captured(4).toInt()};
}
} // namespace

bool CategoryLess(const QString& a, const QString& b)
{
    const auto keyA = CategoryKey(a);
    const auto keyB = CategoryKey(b);
    if (keyA != keyB)
        return keyA < keyB;
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}
