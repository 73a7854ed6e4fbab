/*
 * Describes the save dialog's four file types by their 1-based filter index. Each type has a
 * label, taken from the given list or the default, and a fixed suffix. The dialog entries are
 * built from the two, and IndexOf maps an entry back to its index.
 */
#include "settings/SaveFilter.h"

namespace {

// The Word export writes Office Open XML, hence ".docx".
const QStringList Suffixes = {QStringLiteral("csv"), QStringLiteral("docx"), QStringLiteral("html"),
                              QStringLiteral("txt")};

} // namespace

QStringList SaveFilter::DefaultLabels()
{
    return {QStringLiteral("MS Excel"), QStringLiteral("MS Word"), QStringLiteral("Webseite"),
            QStringLiteral("Textdatei")};
}

SaveFilter::SaveFilter(const QStringList& labels) : labels_(DefaultLabels())
{
    for (int i = 0; i < Count && i < labels.size(); ++i)
        labels_[i] = labels.at(i);
}

QString SaveFilter::Label(int index) const
{
    // value() gives an empty text for any index outside 1 to 4.
    return labels_.value(index - 1);
}

QString SaveFilter::Suffix(int index)
{
    return Suffixes.value(index - 1);
}

QString SaveFilter::NameFilter(int index) const
{
    if (index < 1 || index > Count)
        return QString();
    return Label(index) + QStringLiteral(" (*.") + Suffix(index) + u')';
}

QStringList SaveFilter::NameFilters() const
{
    QStringList filters;
    for (int index = 1; index <= Count; ++index)
        filters.append(NameFilter(index));
    return filters;
}

QString SaveFilter::FilterString() const
{
    return NameFilters().join(QStringLiteral(";;"));
}

int SaveFilter::IndexOf(const QString& nameFilter) const
{
    // indexOf's -1 for an unknown entry becomes 0. Entries are compared as whole texts, so they
    // must match this object's labels.
    return int(NameFilters().indexOf(nameFilter)) + 1;
}

SaveFileType SaveFilter::TypeOf(int index)
{
    switch (index) {
    case 1:
        return SaveFileType::Csv;
    case 2:
        return SaveFileType::Word;
    case 3:
        return SaveFileType::Html;
    default:
        // Also covers 0, which IndexOf gives for an unknown entry, and any other out-of-range
        // index.
        return SaveFileType::Protocol;
    }
}
