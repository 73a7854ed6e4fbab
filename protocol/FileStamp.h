#pragma once

#include <QDateTime>
#include <QString>

// The preset name of saved and exported files: the local date and time as
// yyyy-mm-dd-hh-mm, the hour on the 24-hour clock.
QString FileStamp(const QDateTime& now = QDateTime::currentDateTime());
