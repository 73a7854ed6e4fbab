/*
 * Builds the dialog that asks how the result lists are written, prefilled from an INI file of its
 * own and from the race shown. The caller may pass the number check's findings, similar club
 * spellings and the base names, then runs it. accept() lists every file that ResultFilePaths would
 * overwrite and asks before closing, and Choice() reads the widgets into a ResultListChoice.
 * Remember() writes that choice under the same keys the constructor and the static readers use, so
 * their defaults must agree: rounding 1, counting 3, several teams on, team ranking off.
 */
#include "app/ResultListDialog.h"

#include "results/ResultWriters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QToolButton>

namespace {
// Each key is read by the constructor or a static reader and written by Remember; renaming one
// loses what was kept.
const QString NameKey = QStringLiteral("Ergebnisliste/Veranstaltung");
const QString DateKey = QStringLiteral("Ergebnisliste/Datum");
const QString RoundingKey = QStringLiteral("Ergebnisliste/Rundung");
const QString FormatsKey = QStringLiteral("Ergebnisliste/Formate");
const QString FolderKey = QStringLiteral("Ergebnisliste/Ordner");
const QString TeamsKey = QStringLiteral("Ergebnisliste/Mannschaften");
const QString CountingKey = QStringLiteral("Ergebnisliste/MannschaftGewertet");
const QString TeamsByClassKey = QStringLiteral("Ergebnisliste/MannschaftJeAK");
const QString SeveralTeamsKey = QStringLiteral("Ergebnisliste/MannschaftMehrere");
const QString MixedKey = QStringLiteral("Ergebnisliste/MannschaftMixedFrauen");
// The club names merged last, as a list of pairs: the name as written, the name ranked under.
const QString SameClubKey = QStringLiteral("Ergebnisliste/GleicherVerein");
// Every format flag at once: the default for a missing value, and the mask for a kept one.
constexpr int AllFormats = ResultHtmlFormat | ResultPdfFormat | ResultCsvFormat | ResultXlsxFormat;
} // namespace

QString ResultListDialog::SettingsPath()
{
    // Named after the program file, so "race.exe" keeps "race-ergebnisliste.ini" in the user's
    // generic config folder; a copy under another name keeps its own settings.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(name + QStringLiteral("-ergebnisliste.ini"));
}

QString ResultListDialog::KeptRaceName()
{
    // Gives an empty string when no name was kept.
    return QSettings(SettingsPath(), QSettings::IniFormat).value(NameKey).toString();
}

QDate ResultListDialog::KeptRaceDate()
{
    // The date is kept as ISO text; a missing or unreadable value gives an invalid date.
    return QDate::fromString(QSettings(SettingsPath(), QSettings::IniFormat).value(DateKey).toString(), Qt::ISODate);
}

TimeRounding ResultListDialog::KeptRounding()
{
    // A missing value counts as 1, so only a stored 0 means times as recorded; the constructor
    // uses the same default.
    return QSettings(SettingsPath(), QSettings::IniFormat).value(RoundingKey, 1).toInt() == 0
               ? TimeRounding::AsProtocol
               : TimeRounding::UpToSeconds;
}

std::optional<TeamRules> ResultListDialog::KeptTeamRules()
{
    const QSettings kept(SettingsPath(), QSettings::IniFormat);
    // Team ranking off, or never chosen, gives no rules at all, not rules with defaults.
    if (!kept.value(TeamsKey, false).toBool())
        return std::nullopt;
    TeamRules rules;
    // These defaults match the ones the constructor shows.
    rules.Counting = kept.value(CountingKey, 3).toInt();
    rules.ByAgeClass = kept.value(TeamsByClassKey, false).toBool();
    rules.SeveralTeams = kept.value(SeveralTeamsKey, true).toBool();
    rules.MixedMinWomen = kept.value(MixedKey, 0).toInt();
    // The list alternates written name and ranked name; the loop needs both, so an odd last entry
    // is ignored, e.g. ["A","B","C"] gives only A→B.
    const QStringList pairs = kept.value(SameClubKey).toStringList();
    for (qsizetype n = 0; n + 1 < pairs.size(); n += 2)
        rules.SameClub.insert(pairs.at(n), pairs.at(n + 1));
    return rules;
}

// The distance is only shown, never edited, so it is kept here for Choice to pass on.
ResultListDialog::ResultListDialog(const RaceInfo& race, const QString& defaultFolder, QWidget* parent)
    : QDialog(parent), distance_(race.DistanceMetres)
{
    setObjectName(QStringLiteral("ResultListDialog"));
    setWindowTitle(QStringLiteral("Ergebnisliste"));
    const QSettings kept(SettingsPath(), QSettings::IniFormat);

    // The event's name where it has one, else the name written last time.
    name_ = new QLineEdit(race.Name.isEmpty() ? kept.value(NameKey).toString() : race.Name, this);
    name_->setObjectName(QStringLiteral("eRaceName"));
    name_->setPlaceholderText(QStringLiteral("z. B. 12. Stadtlauf"));
    // An invalid date falls back to today, an invalid start time to midnight.
    date_ = new QDateEdit(race.Date.isValid() ? race.Date : QDate::currentDate(), this);
    date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    date_->setCalendarPopup(true);
    start_ = new QTimeEdit(race.StartTime.isValid() ? race.StartTime : QTime(0, 0), this);
    start_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* distance = new QLabel(
        QLocale(QLocale::German).toString(race.DistanceMetres / 1000.0, 'g', 15) + QStringLiteral(" km"), this);
    rounding_ = new QComboBox(this);
    rounding_->setObjectName(QStringLiteral("cbRounding"));
    // Index 0 is times as recorded, index 1 is rounding up to seconds; Choice maps the index back
    // in the same order.
    rounding_->addItems(
        {QStringLiteral("genau wie erfasst (Zehntel, Hundertstel)"), QStringLiteral("auf volle Sekunden aufgerundet")});
    // Road races publish whole seconds, rounded up.
    rounding_->setCurrentIndex(kept.value(RoundingKey, 1).toInt() == 0 ? 0 : 1);

    // The mask drops any bits of a kept value that are not format flags.
    const int formats = kept.value(FormatsKey, AllFormats).toInt() & AllFormats;
    auto* formatRow = new QHBoxLayout;
    // Takes the member pointer by reference so that each call creates and stores the check box for
    // its flag.
    const auto check = [&](QCheckBox*& box, const QString& caption, int flag) {
        box = new QCheckBox(caption, this);
        // A kept 0, every format unticked last time, ticks all four again, so the dialog never
        // opens with no format chosen.
        box->setChecked((formats == 0 ? AllFormats : formats) & flag);
        formatRow->addWidget(box);
    };
    check(html_, QStringLiteral("Webseite"), ResultHtmlFormat);
    check(pdf_, QStringLiteral("PDF"), ResultPdfFormat);
    check(csv_, QStringLiteral("CSV"), ResultCsvFormat);
    check(xlsx_, QStringLiteral("Excel"), ResultXlsxFormat);
    formatRow->addStretch(1);

    // A kept folder wins over the caller's default folder.
    folder_ = new QLineEdit(kept.value(FolderKey, defaultFolder).toString(), this);
    folder_->setObjectName(QStringLiteral("eFolder"));
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    browse->setToolTip(QStringLiteral("Ordner wählen"));
    connect(browse, &QToolButton::clicked, this, &ResultListDialog::ChooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);

    // The team ranking and its rules.
    teams_ = new QCheckBox(QStringLiteral("Mannschaftswertung"), this);
    teams_->setObjectName(QStringLiteral("cbTeams"));
    teams_->setChecked(kept.value(TeamsKey, false).toBool());
    counting_ = new QSpinBox(this);
    // QSpinBox clamps a kept value outside 1 to 20.
    counting_->setRange(1, 20);
    counting_->setValue(kept.value(CountingKey, 3).toInt());
    counting_->setPrefix(QStringLiteral("die "));
    counting_->setSuffix(QStringLiteral(" Besten zählen"));
    teamsByClass_ = new QCheckBox(QStringLiteral("auch je Altersklasse"), this);
    teamsByClass_->setChecked(kept.value(TeamsByClassKey, false).toBool());
    severalTeams_ = new QCheckBox(QStringLiteral("mehrere Mannschaften je Verein (I, II, …)"), this);
    severalTeams_->setChecked(kept.value(SeveralTeamsKey, true).toBool());
    mixedWomen_ = new QSpinBox(this);
    mixedWomen_->setRange(0, 20);
    mixedWomen_->setValue(kept.value(MixedKey, 0).toInt());
    // The special text replaces the minimum, 0, so 0 reads as no mixed ranking.
    mixedWomen_->setSpecialValueText(QStringLiteral("keine Mixed-Wertung"));
    mixedWomen_->setPrefix(QStringLiteral("Mixed, mindestens "));
    mixedWomen_->setSuffix(QStringLiteral(" Frauen"));
    sameClubs_ = new QListWidget(this);
    sameClubs_->setObjectName(QStringLiteral("lwSameClubs"));
    sameClubs_->setToolTip(QStringLiteral("Angehakte Schreibweisen werden als derselbe Verein gewertet."));
    sameClubs_->setMaximumHeight(110);
    // Stays hidden until ShowSimilarClubs finds spellings to merge.
    sameClubs_->hide();
    auto* teamBox = new QVBoxLayout;
    auto* teamRow = new QHBoxLayout;
    teamRow->addWidget(teams_);
    teamRow->addWidget(counting_);
    teamRow->addStretch(1);
    teamBox->addLayout(teamRow);
    teamBox->addWidget(teamsByClass_);
    teamBox->addWidget(severalTeams_);
    teamBox->addWidget(mixedWomen_);
    teamBox->addWidget(sameClubs_);
    // The rules can be changed only while the team ranking is ticked; the call right after the
    // connect shows the kept state before any toggle.
    const auto enableTeams = [this] {
        for (QWidget* widget :
             std::initializer_list<QWidget*>{counting_, teamsByClass_, severalTeams_, mixedWomen_, sameClubs_})
            widget->setEnabled(teams_->isChecked());
    };
    connect(teams_, &QCheckBox::toggled, this, enableTeams);
    enableTeams();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Veranstaltung:"), name_);
    form->addRow(QStringLiteral("Datum:"), date_);
    form->addRow(QStringLiteral("Startzeit:"), start_);
    form->addRow(QStringLiteral("Strecke:"), distance);
    form->addRow(QStringLiteral("Zeiten:"), rounding_);
    form->addRow(QStringLiteral("Formate:"), formatRow);
    form->addRow(QStringLiteral("Mannschaften:"), teamBox);
    form->addRow(QStringLiteral("Ordner:"), folderRow);

    findings_ = new QLabel(this);
    findings_->setObjectName(QStringLiteral("LabFindings"));
    // Plain text, so the findings are shown as written and never read as markup.
    findings_->setTextFormat(Qt::PlainText);
    findings_->setWordWrap(true);
    findings_->setFrameShape(QFrame::StyledPanel);
    findings_->setMargin(6);
    findings_->setStyleSheet(QStringLiteral("QLabel { background: #fff4d6; color: #5a3d00; }"));
    // Stays hidden until ShowFindings gets at least one line.
    findings_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK button is kept so that ShowFindings can relabel it.
    write_ = buttons->button(QDialogButtonBox::Ok);
    write_->setObjectName(QStringLiteral("bWrite"));
    write_->setText(QStringLiteral("Schreiben"));
    write_->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // The connection reaches the accept() override, which checks for existing files first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(findings_);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(580);
}

void ResultListDialog::ShowFindings(const QStringList& lines)
{
    // An empty list hides the label and gives the button back its plain caption; the text is set
    // either way.
    findings_->setVisible(!lines.isEmpty());
    findings_->setText(QStringLiteral("Die Prüfung der Startnummern findet:\n") + lines.join(u'\n'));
    write_->setText(lines.isEmpty() ? QStringLiteral("Schreiben") : QStringLiteral("Trotzdem schreiben"));
}

void ResultListDialog::ShowSimilarClubs(const QList<QStringList>& groups)
{
    // Clears the items and checks of any earlier call.
    sameClubs_->clear();
    for (const QStringList& names : groups) {
        // The most used spelling stands for the club; the others are offered to merge into it.
        for (qsizetype i = 1; i < names.size(); ++i) {
            auto* item = new QListWidgetItem(
                QStringLiteral("„%1“ als „%2“ werten").arg(names.at(i), names.constFirst()), sameClubs_);
            // Choice reads the names from these roles, not from the caption text.
            item->setData(Qt::UserRole, names.at(i));
            item->setData(Qt::UserRole + 1, names.constFirst());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Offered ticked, so the spellings merge unless the organiser unticks them.
            item->setCheckState(Qt::Checked);
        }
    }
    // Groups of a single name add no items, so then the list stays hidden.
    sameClubs_->setVisible(sameClubs_->count() > 0);
}

void ResultListDialog::SetBaseName(const QString& baseName)
{
    // Replaces any base names set before.
    baseNames_ = QStringList{baseName};
}

void ResultListDialog::SetBaseNames(const QStringList& baseNames)
{
    baseNames_ = baseNames;
}

void ResultListDialog::accept()
{
    const ResultListChoice choice = Choice();
    QStringList existing;
    // Empty base names are skipped; with none set, nothing is checked and the dialog closes at
    // once.
    for (const QString& baseName : std::as_const(baseNames_)) {
        if (baseName.isEmpty())
            continue;
        // The paths depend on the chosen formats, the folder, the base name and whether a team
        // ranking is written.
        for (const QString& path : ResultFilePaths(choice.Formats, choice.Folder, baseName, choice.Teams)) {
            // A dangling link counts too: writing there would replace what it names.
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                existing << QDir::toNativeSeparators(path);
        }
    }
    // All clashing files are asked about in a single box.
    if (!existing.isEmpty()) {
        // Written a minute ago under the same name: those files go only when the organiser says so.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Ergebnisliste"),
                        QStringLiteral("Diese Dateien gibt es schon:\n%1\n\nErsetzen?").arg(existing.join(u'\n')),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceResultLists"));
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Ersetzen"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Nicht ersetzen"));
        // No is the default, so pressing Return does not overwrite.
        box.setDefaultButton(QMessageBox::No);
        // Any answer but Yes, closing the box included, keeps the dialog open for another folder
        // or name.
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    // Reached only when no file clashes or the organiser agreed to replace them.
    QDialog::accept();
}

ResultListChoice ResultListDialog::Choice() const
{
    ResultListChoice choice;
    choice.Race.Name = name_->text().trimmed();
    choice.Race.Date = date_->date();
    choice.Race.StartTime = start_->time();
    choice.Race.DistanceMetres = distance_;
    // Index 1 gives rounding up to seconds; any other index gives times as recorded.
    choice.Rounding = rounding_->currentIndex() == 1 ? TimeRounding::UpToSeconds : TimeRounding::AsProtocol;
    // May be 0 when every box is unticked; the constructor ticks all formats again next time.
    choice.Formats = (html_->isChecked() ? ResultHtmlFormat : 0) | (pdf_->isChecked() ? ResultPdfFormat : 0) |
                     (csv_->isChecked() ? ResultCsvFormat : 0) | (xlsx_->isChecked() ? ResultXlsxFormat : 0);
    choice.Folder = folder_->text().trimmed();
    choice.Teams = teams_->isChecked();
    // The rules are filled even when the team ranking is off; Teams says whether they apply.
    choice.Rules.Counting = counting_->value();
    choice.Rules.ByAgeClass = teamsByClass_->isChecked();
    choice.Rules.SeveralTeams = severalTeams_->isChecked();
    choice.Rules.MixedMinWomen = mixedWomen_->value();
    // Only ticked items become merge pairs.
    for (int row = 0; row < sameClubs_->count(); ++row) {
        const QListWidgetItem* item = sameClubs_->item(row);
        if (item->checkState() == Qt::Checked)
            choice.Rules.SameClub.insert(item->data(Qt::UserRole).toString(), item->data(Qt::UserRole + 1).toString());
    }
    return choice;
}

void ResultListDialog::Remember() const
{
    // Reads the widgets through Choice, so what is kept is exactly what the lists are written
    // with.
    const ResultListChoice choice = Choice();
    QSettings kept(SettingsPath(), QSettings::IniFormat);
    kept.setValue(NameKey, choice.Race.Name);
    kept.setValue(DateKey, choice.Race.Date.toString(Qt::ISODate));
    // Stored as 1 or 0, the values KeptRounding and the constructor read back.
    kept.setValue(RoundingKey, choice.Rounding == TimeRounding::UpToSeconds ? 1 : 0);
    kept.setValue(FormatsKey, choice.Formats);
    kept.setValue(FolderKey, choice.Folder);
    kept.setValue(TeamsKey, choice.Teams);
    kept.setValue(CountingKey, choice.Rules.Counting);
    kept.setValue(TeamsByClassKey, choice.Rules.ByAgeClass);
    kept.setValue(SeveralTeamsKey, choice.Rules.SeveralTeams);
    kept.setValue(MixedKey, choice.Rules.MixedMinWomen);
    QStringList pairs;
    // Flattened into alternating written and ranked names, which KeptTeamRules reads back two at a
    // time.
    for (auto merged = choice.Rules.SameClub.cbegin(); merged != choice.Rules.SameClub.cend(); ++merged)
        pairs << merged.key() << merged.value();
    kept.setValue(SameClubKey, pairs);
}

void ResultListDialog::ChooseFolder()
{
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Ordner für die Ergebnislisten"), folder_->text());
    // A cancelled folder dialog returns an empty string and leaves the folder unchanged.
    if (!folder.isEmpty())
        folder_->setText(QDir::toNativeSeparators(folder));
}
