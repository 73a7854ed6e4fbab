/*
 * Shows the program's built-in help. The help is a fixed German HTML page held in a raw string
 * literal and shown by a read-only text browser inside a resizable dialog with a single Close
 * button.
 */
#include "app/HelpWindow.h"

#include "app/ShowsOnly.h"
#include "base/AppInfo.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// This is a raw char literal in UTF-8, so umlauts, dashes and arrows stay as typed and reach Qt
// only through the fromUtf8 conversion in the constructor; reading it any other way would garble
// them. Because the text is fixed, it does not follow changes made elsewhere to key bindings, file
// names or the mapping of COM numbers to device files, and each such change needs a matching edit
// here. It uses only headings, lists, a plain table and entities such as &nbsp;, which Qt's
// rich-text subset renders.
const char* const kHelpHtml = R"(
<h2>Taktora-Marathon – Hilfe</h2>
<p>Zeitnahme für Laufveranstaltungen mit einem gemeinsamen Start.</p>

<h3>Ablauf eines Rennens</h3>
<ol>
<li><b>START</b> (F5) beim Startschuss: die Rennuhr läuft.</li>
<li>Für jeden Läufer im Ziel die Startnummer in das Feld <b>Nr.:</b> eingeben und
<b>Enter</b>, <b>F4</b> oder die Taste <b>ZIEL</b> drücken. Jede Zielankunft wird eine
Zeile im Protokoll: Platz, Startnummer, Zeit, Abstand zum Ersten (Split) und
Durchschnittsgeschwindigkeit in km/h. Die Zeit zählt im Moment des Tastendrucks.</li>
<li>Während des Rennens zeigt <b>Strecke</b> mit der Tacho-Taste, wie schnell ein
Läufer im Schnitt ist, der die gewählte Zwischenstrecke gerade erreicht.</li>
<li><b>STOPP</b> (F9) beendet das Rennen; die Rennzeit bleibt stehen.</li>
<li><b>00:00</b> löscht nach einer Rückfrage das Protokoll für das nächste Rennen.</li>
</ol>
<p>Eine Liste der Startnummern (eine Nummer je Zeile, Textdatei) lädt die Taste links
neben <b>Nr.:</b>; das Feld schlägt dann passende Nummern vor.</p>

<h3>Zeit zuerst, Nummer später</h3>
<p>Unter <b>Einstellungen</b> → <b>Erfassung</b>: F4, <b>ZIEL</b> und die Lichtschranke
nehmen nur die Zeit; die Startnummern folgen mit Enter in der Reihenfolge des Zieleinlaufs.
Der Zieleinlauf, der die nächste Nummer bekommt, ist im Protokoll blau markiert (Pfeil in
der Nummernspalte) und steht neben dem Feld <b>Nr.:</b>, etwa „→ 7. 4,58“. Nach
<b>STOPP</b> bleibt das Feld offen, bis jeder Zieleinlauf seine Nummer hat.</p>

<h3>Protokoll</h3>
<p>Startnummern lassen sich in der Tabelle nachträglich ändern (Doppelklick auf
die Zelle oder F2). Ein Klick auf eine andere Zelle markiert die ganze Zeile.
Die Tasten über der Tabelle öffnen und speichern das Protokoll, drucken es und
geben es als Word-Dokument, Excel-Arbeitsmappe oder Webseite aus.</p>
<p>Korrekturen, während des Rennens und danach, über die Tasten unten oder das
Kontextmenü der Tabelle (rechte Maustaste): Zeile löschen, verpassten Zieleinlauf
einfügen, Nummern verschieben, rückgängig machen. Plätze und Abstände werden neu
berechnet.</p>
<p>Während des Rennens gehen Ziffern und Enter immer in das Feld <b>Nr.:</b>, auch
aus Fenstern, die nur etwas anzeigen (Sprecheransicht, Nummernprüfung, QR-Code).</p>

<h3>Lichtschranke</h3>
<p>Eine Lichtschranke an der seriellen Schnittstelle löst die Zielankunft wie F4 aus.
Anschluss (9-polig): Versorgung bzw. Schaltkontakt an DTR (Pin 4), das Programm
schaltet DTR ein, solange die Schnittstelle offen ist; Ausgang an DSR (Pin 6);
Masse an Pin 5. Unter <b>Einstellungen</b> (Alt+E) die Schnittstelle und den Algorithmus
wählen: „Ein“, wenn eine Unterbrechung DSR einschaltet, „Aus“, wenn sie DSR ausschaltet,
„Mit Split“ zählt wie „Ein“ jedes Einschalten von DSR. COM1–4 sind /dev/ttyS0–3,
COM5–12 /dev/ttyUSB0–7, COM13–16 /dev/ttyACM0–3. Fällt die Lichtschranke aus, meldet das Programm es einmal;
die Zeitnahme geht mit der Tastatur weiter.</p>

<h3>Dateien</h3>
<ul>
<li>Beim Beenden wird das Protokoll automatisch als <i>taktora-marathon.txt</i> im
aktuellen Ordner gespeichert.</li>
<li>Gespeicherte und exportierte Dateien heißen nach Datum und Uhrzeit,
z.&nbsp;B. <i>2026-05-17-11-42.csv</i>.</li>
<li>Die Einstellungen liegen in <i>~/.config/taktora-marathon.ini</i>.</li>
<li>Während des Rennens wird jede Zielankunft sofort in ein Journal geschrieben;
nach einem Absturz bietet das Programm beim nächsten Start an, das Rennen
wiederherzustellen.</li>
</ul>

<h3>Tasten</h3>
<table>
<tr><td>F5</td><td>Start</td></tr>
<tr><td>F4, Enter</td><td>Ziel (bei „Zeit zuerst“: Enter gibt die Nummer)</td></tr>
<tr><td>F9</td><td>Stopp</td></tr>
<tr><td>F2, Doppelklick</td><td>Zelle des Protokolls bearbeiten</td></tr>
<tr><td>2× Entf</td><td>im Protokoll: markierte Zeile löschen</td></tr>
<tr><td>Einfg</td><td>im Protokoll: verpassten Zieleinlauf einfügen (Zeit und Nummer)</td></tr>
<tr><td>Alt+↓ / Alt+↑</td><td>im Protokoll: Nummern ab der markierten Zeile eine Zeile nach unten / oben</td></tr>
<tr><td>Strg+Z</td><td>letzte Korrektur rückgängig (im Feld Nr.: erst die eigene Eingabe)</td></tr>
<tr><td>Strg+L</td><td>im Protokoll: Nummernprüfung (doppelte, unbekannte und fehlende Nummern)</td></tr>
<tr><td>F7</td><td>Sprecheransicht</td></tr>
<tr><td>Alt+T</td><td>Teilnehmer und Markierungen</td></tr>
<tr><td>Alt+R</td><td>Ergebnisliste (nach dem Rennen)</td></tr>
<tr><td>Alt+U</td><td>Urkunde: Startnummer eingeben, Eingabetaste</td></tr>
<tr><td>F1, Alt+I</td><td>Hilfe</td></tr>
<tr><td>Alt+E</td><td>Einstellungen</td></tr>
<tr><td>Alt+D</td><td>Drucken</td></tr>
<tr><td>Alt+B</td><td>Beenden</td></tr>
</table>
)";
} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    // Read beside a race: start numbers typed in it still reach the main window's box.
    MarkShowsOnly(this, false);
    // The title reuses the program title with a suffix, which tells this window apart from the
    // main window.
    setWindowTitle(AppInfo::Title + QStringLiteral(" – Hilfe"));
    // This sets only the starting size; the text browser scrolls, so a longer page needs no change
    // here.
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);
    // QTextBrowser is read-only, so the operator cannot edit the help text. It also follows links
    // within a page, although this page has none.
    auto* text = new QTextBrowser(this);
    // setHtml parses the whole page again each time a window is constructed; the fromUtf8
    // conversion is needed because the literal is a plain char array.
    text->setHtml(QString::fromUtf8(kHelpHtml));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button carries the reject role, so pressing it emits rejected. That signal is wired
    // to close(), which hides the window whether it was shown modally or not.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}
