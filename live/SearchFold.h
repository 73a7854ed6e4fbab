#pragma once

#include <QString>

// Search as spectators type: without case, accents or umlauts, so that
// "mueller", "muller" and "Müller" all find "Müller" (and "strasse" "Straße").
// A text is compared in two folded forms, its letters stripped of accents
// ("muller") and with the German spellings of the umlauts ("mueller").
struct SearchFolds
{
    QString Plain;
    QString German;
};

SearchFolds FoldForSearch(const QString& text);

// Whether the folded `text` holds the folded `query`.
bool FoldedContains(const SearchFolds& text, const SearchFolds& query);
