#include "app/HelpWindow.h"

#include "app/AppInfo.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
const char* const kHelpHtml = R"(
<h2>Taktora-Marathon – Hilfe</h2>
<p>Zeitnahme für Laufveranstaltungen mit einem gemeinsamen Start.</p>
<h3>Ablauf eines Rennens</h3>
<ol>
<li><b>START</b> (F5) beim Startschuss: die Rennuhr läuft.</li>
<li>Für jeden Läufer im Ziel die Startnummer in das Feld <b>Nr.:</b> eingeben und
<b>Enter</b>, <b>F4</b> oder die Taste <b>ZIEL</b> drücken. Jede Zielankunft wird eine
Zeile im Protokoll: Platz, Startnummer, Zeit, Abstand zum Ersten (Split) und
Durchschnittsgeschwindigkeit in km/h. Eine Lichtschranke an der seriellen
Schnittstelle kann die Zielankunft ebenso auslösen.</li>
<li><b>STOPP</b> (F9) beendet das Rennen; die Rennzeit bleibt stehen.</li>
<li><b>00:00</b> löscht nach einer Rückfrage das Protokoll für das nächste Rennen.</li>
</ol>
<h3>Protokoll</h3>
<p>Startnummern lassen sich in der Tabelle nachträglich ändern (Doppelklick auf
die Zelle). Ein Klick auf eine andere Zelle markiert die ganze Zeile.</p>
<h3>Tasten</h3>
<table>
<tr><td>F5</td><td>Start</td></tr>
<tr><td>F4</td><td>Ziel</td></tr>
<tr><td>F9</td><td>Stopp</td></tr>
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
    setWindowTitle(AppInfo::Title + QStringLiteral(" – Hilfe"));
    resize(520, 480);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QTextBrowser(this);
    text->setHtml(QString::fromUtf8(kHelpHtml));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}
