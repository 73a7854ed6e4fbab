#include "protocol/CommaText.h"

namespace {

// Codes 0 to 32 are control characters and the blank.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

bool NeedsQuotes(const QString& item)
{
    for (const QChar c : item) {
        if (IsBlankOrControl(c) || c == u'"' || c == u',')
            return true;
    }
    return false;
}

} // namespace

QString CommaText::Write(const QStringList& items)
{
    QString line;
    Append(line, items);
    return line;
}

void CommaText::Append(QString& line, const QStringList& items)
{
    // A single empty item would otherwise vanish into an empty line, which reads
    // back as no item at all.
    if (items.size() == 1 && items.first().isEmpty()) {
        line += QLatin1String("\"\"");
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += u',';
        const QString& item = items.at(i);
        if (!NeedsQuotes(item)) {
            line += item;
            continue;
        }
        line += u'"';
        for (qsizetype start = 0;;) {
            const qsizetype quote = item.indexOf(u'"', start);
            if (quote < 0) {
                line += QStringView(item).mid(start);
                break;
            }
            line += QStringView(item).mid(start, quote + 1 - start);
            line += u'"';
            start = quote + 1;
        }
        line += u'"';
    }
}

QStringList CommaText::Read(QStringView line)
{
    const qsizetype end = line.indexOf(QChar(0));
    if (end >= 0)
        line = line.left(end);
    const qsizetype size = line.size();
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < size && IsBlankOrControl(line[pos]))
            ++pos;
    };

    QStringList items;
    skipBlanks();
    while (pos < size) {
        if (line[pos] == u'"') {
            QString item;
            ++pos;
            for (;;) {
                const qsizetype quote = line.indexOf(u'"', pos);
                if (quote < 0) {
                    item += line.mid(pos);
                    pos = size;
                    break;
                }
                item += line.mid(pos, quote - pos);
                pos = quote + 1;
                if (pos < size && line[pos] == u'"') {
                    item += u'"';
                    ++pos;
                    continue;
                }
                break;
            }
            items.append(item);
        } else {
            const qsizetype start = pos;
            while (pos < size && !IsBlankOrControl(line[pos]) && line[pos] != u',')
                ++pos;
            items.append(line.mid(start, pos - start).toString());
        }
        skipBlanks();
        if (pos < size && line[pos] == u',') {
            if (pos == size - 1)
                items.append(QString());
            ++pos;
            skipBlanks();
        }
    }
    return items;
}
