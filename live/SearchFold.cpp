/*
 * Folds text for a forgiving substring search: FoldForSearch lowercases, collapses whitespace and
 * turns ß into ss, then yields an accent-stripped form and an umlauts-as-ae/oe/ue form, which
 * FoldedContains matches pairwise.
 */
#include "live/SearchFold.h"

namespace {
QString WithoutMarks(const QString& text)
{
    QString out;
    // Decomposition splits "ü" into "u" plus a non-spacing mark, which the loop then drops.
    const QString split = text.normalized(QString::NormalizationForm_KD);
    out.reserve(split.size());
    for (const QChar c : split) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out;
}
} // namespace

SearchFolds FoldForSearch(const QString& text)
{
    QString lower = text.toLower().simplified();
    lower.replace(u'ß', QStringLiteral("ss"));
    QString german = lower;
    // Done before WithoutMarks, which would otherwise have reduced "ä" to "a" already.
    german.replace(u'ä', QStringLiteral("ae")).replace(u'ö', QStringLiteral("oe")).replace(u'ü', QStringLiteral("ue"));
    return {WithoutMarks(lower), WithoutMarks(german)};
}

bool FoldedContains(const SearchFolds& text, const SearchFolds& query)
{
    // "muller" finds the plain form, "mueller" the German one; "müller" folds to both.
    return text.Plain.contains(query.Plain) || text.German.contains(query.Plain) ||
           text.German.contains(query.German);
}
