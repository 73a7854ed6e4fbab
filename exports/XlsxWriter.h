#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class ProtocolTable;

// Writes `rows` as the first sheet of a new workbook (.xlsx) at `fileName`, one
// item per cell from column A on. An item that is a plain decimal number (an
// optional minus, digits without a leading zero, an optional full stop and
// digits, at most 15 digits) is written as a number shown with as many decimals
// as the text has; every other item as text. Each column is as wide as its
// longest item. On failure returns false and sets `errorText`.
bool WriteXlsx(const QList<QStringList>& rows, const QString& fileName, QString* errorText = nullptr);

// The spreadsheet export: the protocol's sheet rows written as FileStamp +
// ".xlsx" into `folder` (the current folder when empty). An existing file is
// never replaced: "_2", "_3", ... is added to the name until it is new.
// `writtenPath` receives the absolute path of the file written. On failure
// returns false and sets `errorText` to "Can't write to file:" and the name.
bool ExportExcel(const ProtocolTable& table, QString* writtenPath, QString* errorText = nullptr,
                 const QString& folder = QString(), const QDateTime& now = QDateTime::currentDateTime());
