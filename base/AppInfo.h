#pragma once

#include <QString>

// The program's name and version and the maker's texts: the window's word mark
// and the pages the program writes take them from here.
namespace AppInfo {
inline const QString Title = QStringLiteral("Taktora-Marathon");
inline const QString Version = QStringLiteral("1.5");
// The word mark: the brand word split into its red and its green part, and the small label after it.
inline const QString WordMarkRed = QStringLiteral("Takt");
inline const QString WordMarkGreen = QStringLiteral("ora");
inline const QString WordMarkLabel = QStringLiteral("Marathon");
inline const QString Slogan = QStringLiteral("Zeitnahme für Laufveranstaltungen");
inline const QString WebSite = QStringLiteral("https://www.taktora.de/");
inline const QString WebHost = QStringLiteral("www.taktora.de");
// The web address's domain ending, shown in grey after the brand word on the web page.
inline const QString WebDomainEnding = QStringLiteral(".de");
// The text of the comment at the top of the web page.
inline const QString PageComment = QStringLiteral("Taktora-Marathon - https://www.taktora.de/");
} // namespace AppInfo
