/*
 * Formats a moment as the year-to-minute stamp of file names.
 */
#include "protocol/FileStamp.h"

QString FileStamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd-HH-mm"));
}
