#include "app/DecoderPanel.h"

#include "session/RaceSession.h"
#include "settings/Settings.h"
#include "sources/DecoderHub.h"
#include "sources/PassingSource.h"
#include "timing/TickSource.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Beeps again every so many refreshes while an alarm lasts.
constexpr int BeepEvery = 10;

QString OffsetText(const SourceHealth& health)
{
    if (!health.ClockOffsetMs)
        return QStringLiteral("Uhr ?");
    // Of interest is the difference of the decoder's time of day to this computer's tick, shown in seconds.
    return QStringLiteral("Uhr %1 s").arg(QLocale(QLocale::German).toString(double(*health.ClockOffsetMs) / 1000.0, 'f', 3));
}

} // namespace

DecoderPanel::DecoderPanel(const TickSource& ticks, RaceSession& session, QWidget* parent)
    : QFrame(parent), ticks_(ticks), session_(session), hub_(new DecoderHub(ticks, this)), lines_(new QLabel(this)),
      reads_(new QLabel(this)), resolve_(new QPushButton(QStringLiteral("Konflikt: andere Zeit nehmen"), this)),
      refresh_(new QTimer(this))
{
    setObjectName(QStringLiteral("DecoderPanel"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
    resolve_->setFocusPolicy(Qt::NoFocus);
    resolve_->setObjectName(QStringLiteral("bResolveConflict"));
    lines_->setObjectName(QStringLiteral("DecoderLines"));
    lines_->setTextFormat(Qt::RichText);
    reads_->setObjectName(QStringLiteral("ChipReads"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(lines_);
    auto* row = new QHBoxLayout;
    row->addWidget(reads_, 1);
    row->addWidget(resolve_);
    layout->addLayout(row);
    setVisible(false);

    connect(hub_, &DecoderHub::PassingsArrived, this, [this](const QList<Passing>& passings) {
        session_.TakePassings(passings, dist_ ? dist_() : 0, acc_ ? acc_() : 2);
    });
    connect(hub_, &DecoderHub::HealthChanged, this, &DecoderPanel::Refresh);
    connect(&session_, &RaceSession::ChipReadsChanged, this, &DecoderPanel::Refresh);
    connect(resolve_, &QPushButton::clicked, this, [this] {
        if (!session_.Chips().Conflicts().isEmpty())
            session_.ResolveConflict(session_.Chips().Conflicts().constFirst().Number, dist_(), acc_());
        Refresh();
    });
    refresh_->setInterval(1000);
    connect(refresh_, &QTimer::timeout, this, &DecoderPanel::Refresh);
}

// The hub closes its decoders as it goes, which they report: the panel (and
// the session, which the window may have let go first) no longer listens.
DecoderPanel::~DecoderPanel()
{
    hub_->disconnect(this);
    delete hub_;
}

void DecoderPanel::Apply(const Settings& settings, std::function<int()> dist, std::function<int()> acc)
{
    dist_ = std::move(dist);
    acc_ = std::move(acc);
    sound_ = settings.Sound;
    session_.SetMinFinishSeconds(settings.MinFinishSeconds);
    session_.SetBibCodedTransponders(settings.BibCodedTransponders);
    hub_->SetAlarmSeconds(settings.DecoderAlarmSeconds);
    hub_->SetDecoders(settings.Decoders);
    hub_->Open([this](const QString& source) { return session_.LastPassing(source); });
    // Finishes a restored race still lacks go in now.
    session_.TakePassings({}, dist_(), acc_());
    setVisible(!hub_->Sources().isEmpty());
    if (hub_->Sources().isEmpty())
        refresh_->stop();
    else
        refresh_->start();
    Refresh();
}

void DecoderPanel::Refresh()
{
    if (hub_->Sources().isEmpty())
        return;
    const uint32_t now = ticks_.GetTickCount();
    const bool running = session_.Race().IsRunning();
    const QLocale german(QLocale::German);
    QStringList lines;
    bool alarm = false;
    for (const PassingSource* source : hub_->Sources()) {
        const SourceHealth health = source->Health();
        const bool raised = running && hub_->Alarm(*source, session_.Race().StartTick);
        alarm = alarm || raised;
        QStringList parts{QStringLiteral("<b>%1</b> %2").arg(source->Point().Text(), source->Name().toHtmlEscaped()),
                          health.Connected ? QStringLiteral("verbunden") : QStringLiteral("<b>getrennt</b>"),
                          QStringLiteral("Nr. %1").arg(german.toString(health.LastSequence)),
                          QStringLiteral("%1/min").arg(german.toString(health.PerMinute)), OffsetText(health)};
        if (health.LastReadTick)
            parts << QStringLiteral("vor %1 s").arg(german.toString(TickDiff(now, *health.LastReadTick) / 1000));
        if (health.CountWentDown)
            parts << QStringLiteral("<b>Decoder zurückgesetzt</b>");
        if (health.ClockJumped)
            parts << QStringLiteral("<b>Uhr gesprungen</b>");
        if (!health.Connected && !health.Error.isEmpty())
            parts << health.Error.toHtmlEscaped();
        const QString line = parts.join(QStringLiteral(" · "));
        lines << (raised ? QStringLiteral("<span style=\"background:#ff4040;color:white\">%1</span>").arg(line) : line);
    }
    lines_->setText(lines.join(QStringLiteral("<br>")));

    const ChipTiming& chips = session_.Chips();
    reads_->setText(QStringLiteral("Transponder: %1 unbekannt, %2 außerhalb des Rennens, %3 weitere Lesungen, "
                                   "%4 Konflikte")
                        .arg(chips.UnknownReads().size())
                        .arg(chips.EarlyReads().size())
                        .arg(chips.RawReads().size())
                        .arg(chips.Conflicts().size()));
    if (!chips.Conflicts().isEmpty())
        reads_->setToolTip(QStringLiteral("Erster Konflikt: Nr. %1").arg(chips.Conflicts().constFirst().Number));
    resolve_->setEnabled(!chips.Conflicts().isEmpty());

    // Heard as well as seen, but never a dialog: the keyboard stays with the finish line.
    if (alarm && sound_ && (!alarmed_ || --beepCountdown_ <= 0)) {
        QApplication::beep();
        beepCountdown_ = BeepEvery;
    }
    alarmed_ = alarm;
}
