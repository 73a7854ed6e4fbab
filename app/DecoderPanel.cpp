/*
 * Shows one line per timing decoder, built from the hub's health reports, then the chip reads and
 * conflicts that wait for the operator. Apply passes the settings to the session and hub, opens
 * the decoders, collects unreadable entries in refused_, and shows the panel only when there is a
 * decoder or a refusal. Refresh runs once a second and on every hub or session change. It folds
 * every source's SourceHealth into flags that decide the three action buttons and the beep, then
 * hands over to RefreshConflicts. Passings from the hub go straight into the session with the
 * current distance and time format.
 */
#include "app/DecoderPanel.h"

#include "session/RaceSession.h"
#include "settings/Settings.h"
#include "sources/DecoderHub.h"
#include "sources/PassingSource.h"
#include "timing/DurationText.h"
#include "timing/TickSource.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Beeps again every so many refreshes while an alarm lasts.
constexpr int BeepEvery = 10;
// The latest so many reads of a list are named in its tool tip.
constexpr qsizetype ShownReads = 10;

// Milliseconds as seconds with three decimals in German notation; with sign set, zero and positive
// values gain a "+" while negative ones keep the locale's minus. Example: 1500 gives "+1,500",
// -250 gives "-0,250".
QString Seconds(qint64 ms, bool sign)
{
    const QString text = QLocale(QLocale::German).toString(double(ms) / 1000.0, 'f', 3);
    return sign && ms >= 0 ? QStringLiteral("+") + text : text;
}

// The decoder's time of day against this computer's: what the operator can check with a watch.
QString ClockText(const SourceHealth& health)
{
    // Without a measured difference the operator sees a question mark rather than a zero that
    // would look like a matching clock.
    if (!health.ClockDifferenceMs)
        return QStringLiteral("Uhr ?");
    return QStringLiteral("Uhr %1 s").arg(Seconds(*health.ClockDifferenceMs, true));
}

QString Bold(const QString& text)
{
    // Escapes before wrapping, so only the bold tags are markup even when the text came from a
    // decoder.
    return QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped());
}

// Reads as a tool tip: escaped, so that nothing a decoder sends is markup.
QString ReadsTip(const QString& title, const QList<SourceRead>& reads)
{
    QStringList lines{title.toHtmlEscaped()};
    // Starts ShownReads from the end, or at zero when there are fewer: with 25 reads i runs from
    // 15 to 24, oldest first. Each line is escaped after formatting, so neither the sequence nor
    // the read's text can add markup.
    for (qsizetype i = std::max<qsizetype>(0, reads.size() - ShownReads); i < reads.size(); ++i)
        lines << QStringLiteral("Nr. %1: %2").arg(reads.at(i).Sequence).arg(reads.at(i).Text).toHtmlEscaped();
    // white-space:pre keeps the reads' own spacing; the only markup is the paragraph and the <br>
    // between the escaped lines.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(lines.join(QStringLiteral("<br>")));
}

} // namespace

// Every widget is a child of this frame; the panel starts hidden and the refresh timer stays
// stopped until Apply finds something to show.
DecoderPanel::DecoderPanel(const TickSource& ticks, RaceSession& session, QWidget* parent)
    : QFrame(parent), ticks_(ticks), session_(session), hub_(new DecoderHub(ticks, this)), lines_(new QLabel(this)),
      reads_(new QLabel(this)), conflicts_(new QComboBox(this)),
      resolve_(new QPushButton(QStringLiteral("Konflikt: andere Zeit nehmen"), this)),
      startTiming_(new QPushButton(QStringLiteral("Zeitmessung starten"), this)),
      acceptClock_(new QPushButton(QStringLiteral("Neue Decoderzeit übernehmen"), this)),
      seen_(new QPushButton(QStringLiteral("Hinweise gesehen"), this)), refresh_(new QTimer(this))
{
    setObjectName(QStringLiteral("DecoderPanel"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The frame and every control in it refuse focus, so a click here never moves the keyboard
    // away from where the operator types.
    setFocusPolicy(Qt::NoFocus);
    for (QWidget* widget : std::initializer_list<QWidget*>{conflicts_, resolve_, startTiming_, acceptClock_, seen_})
        widget->setFocusPolicy(Qt::NoFocus);
    resolve_->setObjectName(QStringLiteral("bResolveConflict"));
    conflicts_->setObjectName(QStringLiteral("cbConflicts"));
    startTiming_->setObjectName(QStringLiteral("bStartTiming"));
    acceptClock_->setObjectName(QStringLiteral("bAcceptClock"));
    seen_->setObjectName(QStringLiteral("bNoticesSeen"));
    startTiming_->setToolTip(
        QStringLiteral("Schaltet die Decoder, die keine Durchgänge speichern, in den Zeitmessmodus"));
    acceptClock_->setToolTip(QStringLiteral("Die Durchgänge werden ab jetzt mit der neuen Decoderzeit gemessen"));
    lines_->setObjectName(QStringLiteral("DecoderLines"));
    // lines_ takes the HTML that Refresh builds; reads_ only ever gets counts and fixed words, so
    // plain text suffices there.
    lines_->setTextFormat(Qt::RichText);
    reads_->setObjectName(QStringLiteral("ChipReads"));
    reads_->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(lines_);
    auto* actions = new QHBoxLayout;
    actions->addWidget(startTiming_);
    actions->addWidget(acceptClock_);
    actions->addWidget(seen_);
    actions->addStretch(1);
    layout->addLayout(actions);
    auto* row = new QHBoxLayout;
    row->addWidget(reads_, 1);
    row->addWidget(conflicts_);
    row->addWidget(resolve_);
    layout->addLayout(row);
    // Hidden until Apply finds a decoder or a refused setting.
    setVisible(false);

    // Each batch goes to the session with the current distance and time format; before Apply sets
    // the callbacks the values are 0 and 2.
    connect(hub_, &DecoderHub::PassingsArrived, this, [this](const QList<Passing>& passings) {
        session_.TakePassings(passings, dist_ ? dist_() : 0, acc_ ? acc_() : 2);
    });
    // Health and chip-read changes repaint at once instead of waiting for the next timer tick.
    connect(hub_, &DecoderHub::HealthChanged, this, &DecoderPanel::Refresh);
    connect(&session_, &RaceSession::ChipReadsChanged, this, &DecoderPanel::Refresh);
    connect(resolve_, &QPushButton::clicked, this, [this] {
        // The conflict the operator picked, by its runner: the list may have changed since.
        const QString number = conflicts_->currentData().toString();
        // An empty number means nothing is picked, as with an empty list; the refresh still runs.
        if (!number.isEmpty())
            session_.ResolveConflict(number, dist_ ? dist_() : 0, acc_ ? acc_() : 2);
        // Refreshed at once so that the resolved conflict leaves the list.
        Refresh();
    });
    connect(startTiming_, &QPushButton::clicked, this, [this] {
        for (PassingSource* source : hub_->Sources()) {
            // The same test with which Refresh shows the button, so exactly the sources it
            // complained about are switched.
            if (source->Health().TimingMode == false)
                source->StartTiming();
        }
    });
    connect(acceptClock_, &QPushButton::clicked, this, [this] {
        for (PassingSource* source : hub_->Sources()) {
            // Only sources whose clock jumped take the new time; the others keep theirs.
            if (source->Health().ClockJumped)
                source->AcceptClockJump();
        }
    });
    connect(seen_, &QPushButton::clicked, this, [this] {
        for (PassingSource* source : hub_->Sources())
            source->AcknowledgeNotices();
        // Together with the acknowledged notices this makes the button's condition in Refresh
        // false until something new arrives.
        refused_.clear();
        Refresh();
    });
    // Once a second, so the seconds since the last read and the alarm keep moving even when no
    // signal comes.
    refresh_->setInterval(1000);
    connect(refresh_, &QTimer::timeout, this, &DecoderPanel::Refresh);
}

// The hub closes its decoders as it goes, which they report: the panel (and
// the session, which the window may have let go first) no longer listens.
DecoderPanel::~DecoderPanel()
{
    hub_->disconnect(this);
    // Deleted here rather than with the other children, so the hub and its decoders go while this
    // panel's members still exist.
    delete hub_;
}

void DecoderPanel::Apply(const Settings& settings, std::function<int()> dist, std::function<int()> acc)
{
    // Stored first: the TakePassings call below and every later refresh use them.
    dist_ = std::move(dist);
    acc_ = std::move(acc);
    sound_ = settings.Sound;
    session_.SetMinFinishSeconds(settings.MinFinishSeconds);
    session_.SetBibCodedTransponders(settings.BibCodedTransponders);
    hub_->SetAlarmSeconds(settings.DecoderAlarmSeconds);
    // The list SetDecoders returns replaces any refusals from an earlier Apply.
    refused_ = hub_->SetDecoders(settings.Decoders, 250, settings.DecoderEventId);
    // Each unreadable settings entry is named by its key with at most 120 characters of its value.
    for (auto it = settings.UnreadDecoders.cbegin(); it != settings.UnreadDecoders.cend(); ++it)
        refused_ << QStringLiteral("Einstellung Decoder%1 nicht lesbar, in der Datei belassen: \"%2\"")
                        .arg(it.key())
                        .arg(it.value().left(120));
    // The hub asks the session for a source's last passing through this callback.
    hub_->Open([this](const QString& source) { return session_.LastPassing(source); });
    // Finishes a restored race still lacks go in now.
    session_.TakePassings({}, dist_(), acc_());
    // The timer runs only while the panel is shown, so a hidden panel is never refreshed.
    const bool shown = !hub_->Sources().isEmpty() || !refused_.isEmpty();
    setVisible(shown);
    if (shown)
        refresh_->start();
    else
        refresh_->stop();
    // One refresh now instead of waiting up to a second for the timer.
    Refresh();
}

void DecoderPanel::Refresh()
{
    // The same condition under which Apply hides the panel: signals arriving then change nothing.
    if (hub_->Sources().isEmpty() && refused_.isEmpty())
        return;
    // Now, for the seconds since each decoder's last read.
    const uint32_t now = ticks_.GetTickCount();
    const bool running = session_.Race().IsRunning();
    const QLocale german(QLocale::German);
    QStringList lines;
    bool alarm = false;
    bool notTiming = false;
    bool jumped = false;
    // Refusals count as notices, so the "seen" button also shows for them.
    bool notices = !refused_.isEmpty();
    int implausible = 0;
    QList<SourceRead> implausibleReads;
    QList<SourceRead> skippedReads;
    for (const PassingSource* source : hub_->Sources()) {
        const SourceHealth health = source->Health();
        // Not storing passings is an alarm before the gun as well: the start mat reads before it.
        const bool raised = (running && hub_->Alarm(*source, session_.Race().StartTick)) || health.TimingMode == false;
        alarm = alarm || raised;
        notTiming = notTiming || health.TimingMode == false;
        jumped = jumped || health.ClockJumped;
        // A count that went down or skipped records not yet seen need the operator; both stay
        // until AcknowledgeNotices.
        notices = notices || health.CountWentDown || health.SkippedUnseen > 0;
        implausible += health.Implausible;
        implausibleReads << health.ImplausibleReads;
        skippedReads << health.SkippedReads;
        // Point and name come from the settings and are escaped; every other word on the line is
        // fixed text or a number.
        QStringList parts{
            QStringLiteral("<b>%1</b> %2").arg(source->Point().Text().toHtmlEscaped(), source->Name().toHtmlEscaped())};
        // Connected wins; otherwise no answer and disconnected are told apart, both in bold.
        parts << (health.Connected ? QStringLiteral("verbunden")
                  : health.Silent  ? Bold(QStringLiteral("keine Antwort"))
                                   : Bold(QStringLiteral("getrennt")));
        if (health.Run > 0)
            parts << QStringLiteral("Datei %1").arg(health.Run);
        parts << QStringLiteral("Nr. %1").arg(german.toString(health.LastSequence))
              << QStringLiteral("%1/min").arg(german.toString(health.PerMinute)) << ClockText(health).toHtmlEscaped();
        // Integer seconds since the last read: 2999 ms shows as 2 s.
        if (health.LastReadTick)
            parts << QStringLiteral("vor %1 s").arg(german.toString(TickDiff(now, *health.LastReadTick) / 1000));
        if (health.TimingMode == false)
            parts << Bold(QStringLiteral("nicht im Zeitmessmodus"));
        if (health.ClockJumped)
            parts << Bold(QStringLiteral("Uhr gesprungen um %1 s").arg(Seconds(health.ClockJumpMs, true)));
        // A count that went down makes the notice bold; otherwise a nonempty notice is shown plain
        // and escaped.
        if (health.CountWentDown || !health.Notice.isEmpty())
            parts << (health.CountWentDown ? Bold(health.Notice) : health.Notice.toHtmlEscaped());
        if (health.Skipped > 0) {
            const QString text = QStringLiteral("%1 unlesbar übersprungen").arg(health.Skipped);
            // Bold while some skipped records are unseen, plain once acknowledged.
            parts << (health.SkippedUnseen > 0 ? Bold(text) : text.toHtmlEscaped());
        }
        if (health.Implausible > 0)
            parts << QStringLiteral("%1 unplausibel").arg(health.Implausible);
        // The error shows only while the decoder is disconnected or silent, so an old error does
        // not follow a working connection.
        if (!health.Error.isEmpty() && (!health.Connected || health.Silent))
            parts << health.Error.toHtmlEscaped();
        const QString line = parts.join(QStringLiteral(" · "));
        // The line is already escaped, so wrapping it in the red span adds the only markup.
        lines << (raised ? QStringLiteral("<span style=\"background:#ff4040;color:white\">%1</span>").arg(line) : line);
    }
    // Refusals come after all decoder lines, each in bold.
    for (const QString& refused : std::as_const(refused_))
        lines << Bold(refused);
    lines_->setText(lines.join(QStringLiteral("<br>")));
    // An empty tool tip shows nothing, so there is none while nothing was skipped.
    lines_->setToolTip(skippedReads.isEmpty() ? QString()
                                              : ReadsTip(QStringLiteral("Unlesbar übersprungen:"), skippedReads));
    // Each button shows only while at least one source needs it.
    startTiming_->setVisible(notTiming);
    acceptClock_->setVisible(jumped);
    seen_->setVisible(notices);

    const ChipTiming& chips = session_.Chips();
    // The first four counts come from the session's chip timing; the implausible count is summed
    // over the sources' health above.
    reads_->setText(QStringLiteral("Transponder: %1 unbekannt, %2 außerhalb des Rennens, %3 weitere Lesungen, "
                                   "%4 Konflikte, %5 unplausibel")
                        .arg(chips.UnknownReads().size())
                        .arg(chips.EarlyReads().size())
                        .arg(chips.RawReads().size())
                        .arg(chips.Conflicts().size())
                        .arg(implausible));
    reads_->setToolTip(
        implausibleReads.isEmpty()
            ? QString()
            : ReadsTip(QStringLiteral("Unplausible Lesungen (Decoderzeit, Transponder):"), implausibleReads));
    // The conflict picker is refreshed along with each panel refresh.
    RefreshConflicts();

    // Heard as well as seen, but never a dialog: the keyboard stays with the finish line.
    if (alarm && sound_ && (!alarmed_ || --beepCountdown_ <= 0)) {
        QApplication::beep();
        beepCountdown_ = BeepEvery;
    }
    // Kept even with the sound off, so an alarm that ends and comes back starts with a beep.
    alarmed_ = alarm;
}

// Each conflict names its runner and both times; the operator picks the one to act on.
void DecoderPanel::RefreshConflicts()
{
    // The pick is kept by runner number, which outlives a rebuild of the list.
    const QList<FinishConflict>& conflicts = session_.Chips().Conflicts();
    const QString picked = conflicts_->currentData().toString();
    const uint32_t gun = session_.Race().StartTick;
    const int acc = acc_ ? acc_() : 2;
    // Times are measured from the gun and formatted like the rest of the race, without padding.
    const auto time = [gun, acc](uint32_t tick) { return DurationText(TickDiff(tick, gun), acc).trimmed(); };
    QStringList texts;
    for (const FinishConflict& conflict : conflicts) {
        // The standing time comes first, named by its source, then the waiting one: "Nr. 12: Chip
        // <time>, Hand <time>" when the chip's finish stands.
        texts << QStringLiteral("Nr. %1: %2 %3, %4 %5")
                     .arg(conflict.Number, conflict.StandingByChip ? QStringLiteral("Chip") : QStringLiteral("Hand"),
                          time(conflict.StandingTick),
                          conflict.StandingByChip ? QStringLiteral("Hand") : QStringLiteral("Chip"),
                          time(conflict.OtherTick));
    }
    // Rebuilt only when some text differs, because clearing the list would reset the operator's
    // pick at every refresh.
    bool same = conflicts_->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = conflicts_->itemText(i) == texts.at(i);
    if (!same) {
        conflicts_->clear();
        for (qsizetype i = 0; i < conflicts.size(); ++i)
            conflicts_->addItem(texts.at(i), conflicts.at(i).Number);
        // The earlier pick is found again by its number; if it is gone, the first conflict is
        // current.
        const int again = conflicts_->findData(picked);
        conflicts_->setCurrentIndex(again >= 0 ? again : 0);
    }
    // Without conflicts the list is hidden and the button cannot be pressed.
    conflicts_->setVisible(!conflicts.isEmpty());
    resolve_->setEnabled(!conflicts.isEmpty());
    // The current conflict's text is escaped because tool tips may be read as rich text.
    resolve_->setToolTip(conflicts_->currentText().isEmpty()
                             ? QString()
                             : QStringLiteral("%1: die wartende Zeit nehmen (rückgängig mit Strg+Z)")
                                   .arg(conflicts_->currentText().toHtmlEscaped()));
}
