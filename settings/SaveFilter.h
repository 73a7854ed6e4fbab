#pragma once

#include <QString>
#include <QStringList>

// The file types of the protocol's save dialog, numbered 1 to 4 as the dialog's
// filter index (kept in the settings as FilterInd) counts them.
enum class SaveFileType
{
    Csv = 1,
    Word = 2,
    Html = 3,
    Protocol = 4,
};

// The save dialog's list of file types: a label per type followed by its
// pattern, e.g. "MS Excel (*.csv)".
class SaveFilter
{
public:
    static constexpr int Count = 4;

    static QStringList DefaultLabels();

    // The labels in type order; a type beyond the list keeps its default label,
    // a label given as empty stays empty.
    explicit SaveFilter(const QStringList& labels = DefaultLabels());

    QString Label(int index) const;
    // The file-name suffix of a type, without the dot: "csv", "docx", "html", "txt".
    static QString Suffix(int index);
    // The dialog's entry of a type, label and pattern: "MS Excel (*.csv)".
    QString NameFilter(int index) const;
    QStringList NameFilters() const;
    // All entries for a file dialog, separated by ";;".
    QString FilterString() const;
    // The 1-based index of a dialog entry, 0 when it is none of them.
    int IndexOf(const QString& nameFilter) const;

    // The writer a filter index stands for; any index but 1 to 3 means the protocol file.
    static SaveFileType TypeOf(int index);

private:
    QStringList labels_;
};
