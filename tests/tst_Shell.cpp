#include "app/Application.h"
#include "app/Desktop.h"
#include "app/DialogFolder.h"
#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "app/Pictures.h"
#include "app/SleepInhibitor.h"
#include "event/Event.h"
#include "live/LiveServer.h"
#include "live/QrCode.h"
#include "protocol/ProtocolTable.h"
#include "settings/IniSettingsBackend.h"
#include "timing/gui/RaceButton.h"
#include "timing/TickSource.h"
#include "kit/gui/FakeDesktop.h"
#include "kit/TestPorts.h"
#include "kit/gui/Questions.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

namespace {
// An object whose event handler fails, as a handler of the program might.
class FailingObject : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Datei kann nicht geschrieben werden");
        return QObject::event(event);
    }
};

// Remembers whether the window keeps the computer awake, instead of asking the desktop.
class FakeSleepInhibitor : public SleepInhibitor
{
public:
    void Inhibit(const QString& why) override
    {
        inhibited = true;
        reason = why;
    }
    void Release() override { inhibited = false; }
    bool inhibited = false;
    QString reason;
};
} // namespace

// Start-up, the close question, the error box and the window's header and keys.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void errorBoxText_data();
    void errorBoxText();
    void escapedErrorShownAndProgramGoesOn();
    void closeWithoutQuestionWhenNothingAtStake();
    void closeQuestionDuringRace();
    void closeQuestionAfterResetShowsJaNine();
    void confirmationMarksButtonEnterPresses();
    void unboundKeysDoNothing();
    void helpAndWebSite();
    void helpFile_data();
    void helpFile();
    void dialogFolder_data();
    void dialogFolder();
    void awakeWhileRaceRuns();
    void shutDownWritesSettingsOnce();
    void windowGrowth();
    void defaultSizeShowsEverythingWhole_data();
    void defaultSizeShowsEverythingWhole();
    void closeQuestionWhileFinishesWaitForNumbers();
    void buttonPicturesDrawnAndGreyedWhenDisabled();

private:
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }

    ManualTickSource ticks_{1000};
    FakeDesktop desktop_;
    FakeSleepInhibitor sleep_;
    std::unique_ptr<MainWindow> window_;
    AskedQuestion asked_;
};

void TestShell::init()
{
    Desktop::SetInstance(&desktop_);
    sleep_.inhibited = false;
    SleepInhibitor::SetInstance(&sleep_);
    desktop_.opened.clear();
    desktop_.canOpen = true;
    asked_ = AskedQuestion();
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestShell::cleanup()
{
    window_.reset();
    Desktop::SetInstance(nullptr);
    SleepInhibitor::SetInstance(nullptr);
}

void TestShell::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letter gets a full stop") << "Grid index out of range"
                                             << "Grid index out of range.";
    QTest::newRow("full stop kept") << "Fertig."
                                    << "Fertig.";
    QTest::newRow("exclamation sorts before the stop") << "Achtung!"
                                                       << "Achtung!";
    QTest::newRow("question mark sorts after it") << "Wirklich?"
                                                  << "Wirklich?.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestShell::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(ErrorBoxText(message), expected);
}

void TestShell::escapedErrorShownAndProgramGoesOn()
{
    FailingObject failing;
    AnswerNextQuestion(true, &asked_);
    QEvent event(QEvent::User);
    QApplication::sendEvent(&failing, &event);
    QCOMPARE((QStringList{asked_.title, asked_.question, QString::number(asked_.icon)}),
             (QStringList{"Taktora-Marathon", "Datei kann nicht geschrieben werden.",
                          QString::number(QMessageBox::Critical)}));
    // The program goes on: a race still starts.
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(window_->Race().IsRunning());
}

void TestShell::closeWithoutQuestionWhenNothingAtStake()
{
    QVERIFY(window_->close());
    QVERIFY(!asked_.answered);
    QCOMPARE(window_->ConfirmDialog().Question(), QStringLiteral("Beenden?"));
}

void TestShell::closeQuestionDuringRace()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    AnswerNextQuestion(false, &asked_);
    QVERIFY(!window_->close());
    QCOMPARE((QStringList{asked_.question, asked_.yes, asked_.cancel}), (QStringList{"Beenden?", "Ja", "Nein"}));
    QVERIFY(window_->isVisible());
    QVERIFY(window_->Race().IsRunning());

    AnswerNextQuestion(true, &asked_);
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_B, Qt::AltModifier); // "&Beenden"
    QVERIFY(!window_->isVisible());
}

void TestShell::closeQuestionAfterResetShowsJaNine()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QTest::keyClick(window_.get(), Qt::Key_F4); // second finish: the protocol is modified
    QTest::keyClick(window_.get(), Qt::Key_F9);
    AnswerNextQuestion(false, &asked_);
    QTest::mousePress(Child<RaceButton>("bRESET"), Qt::LeftButton);
    asked_ = AskedQuestion();
    AnswerNextQuestion(false, &asked_);
    QVERIFY(!window_->close());
    QCOMPARE((QStringList{asked_.question, asked_.yes, asked_.cancel}), (QStringList{"Beenden?", "Ja", "Nine"}));
}

// The focused button is drawn as the default one, so the operator sees which
// button Enter presses before using Tab.
void TestShell::confirmationMarksButtonEnterPresses()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QStringList marked;
    OnNextConfirmation([&marked](FDlgYesNo& dialog) {
        QApplication::setActiveWindow(&dialog);
        const auto mark = [&dialog, &marked] {
            QString name;
            for (QPushButton* button : {dialog.OKBtn, dialog.CancelBtn})
                if (button->isDefault())
                    name += button->objectName();
            marked << name;
        };
        mark();
        QTest::keyClick(&dialog, Qt::Key_Tab);
        mark();
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    QVERIFY(!window_->close());
    QCOMPARE(marked, (QStringList{"OKBtn", "CancelBtn"}));
    QVERIFY(window_->Race().IsRunning());
}

void TestShell::unboundKeysDoNothing()
{
    // F2 and F3 are only named in hints; Alt+H, Alt+A and Alt+M have no action.
    for (auto [key, modifiers] : {std::pair{Qt::Key_F2, Qt::NoModifier}, std::pair{Qt::Key_F3, Qt::NoModifier},
                                  std::pair{Qt::Key_H, Qt::AltModifier}, std::pair{Qt::Key_A, Qt::AltModifier},
                                  std::pair{Qt::Key_M, Qt::AltModifier}}) {
        QTest::keyClick(window_.get(), key, modifiers);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(QApplication::activeWindow(), window_.get());
    }
}

void TestShell::helpAndWebSite()
{
    // Without a help file next to the executable the program's own help opens.
    QTest::keyClick(window_.get(), Qt::Key_F1);
    auto* help = window_->findChild<QDialog*>(QStringLiteral("HelpWindow"));
    QVERIFY(help && help->isVisible());
    help->close();
    QTest::keyClick(window_.get(), Qt::Key_I, Qt::AltModifier);
    QVERIFY(help->isVisible());

    QTest::mousePress(Child<QWidget>("WordMark"), Qt::LeftButton);
    QCOMPARE(desktop_.opened.size(), 1);
    QCOMPARE(desktop_.opened[0].scheme(), QStringLiteral("https"));
}

void TestShell::helpFile_data()
{
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<bool>("ownHelp");
    QTest::newRow("the desktop opens it") << true << false;
    QTest::newRow("nothing opens it") << false << true;
}

// A help file next to the executable goes to the desktop; when the desktop
// has nothing to open it with, the program's own help comes up instead.
void TestShell::helpFile()
{
    QFETCH(bool, canOpen);
    QFETCH(bool, ownHelp);
    QFile file(window_->HelpFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto removeFile = qScopeGuard([&file] { file.remove(); });
    desktop_.canOpen = canOpen;

    QTest::keyClick(window_.get(), Qt::Key_F1);
    QCOMPARE(desktop_.opened, QList<QUrl>{QUrl::fromLocalFile(window_->HelpFile())});
    auto* help = window_->findChild<QDialog*>(QStringLiteral("HelpWindow"));
    QCOMPARE(help && help->isVisible(), ownHelp);
}

void TestShell::dialogFolder_data()
{
    QTest::addColumn<bool>("programFolderWritable");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program in a folder of the user's") << true << "exists"
                                                       << "program";
    QTest::newRow("installed program") << false << "exists"
                                       << "documents";
    QTest::newRow("installed, no documents folder") << false << "missing"
                                                    << "home";
}

// An installed program's folder (/usr/bin) is no place for the operator's files.
void TestShell::dialogFolder()
{
    QFETCH(bool, programFolderWritable);
    QFETCH(QString, documents);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString documentsFolder = dir.filePath(QStringLiteral("Dokumente"));
    if (documents == QLatin1String("exists"))
        QVERIFY(QDir().mkdir(documentsFolder));
    // The desktop's own folder names, as the user's desktop writes them.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(config));
    QFile userDirs(config + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_DOCUMENTS_DIR=\"" + documentsFolder.toUtf8() + "\"\n");
    userDirs.close();
    const auto removeUserDirs = qScopeGuard([&userDirs] { userDirs.remove(); });

    const QString program = QStringLiteral("/usr/bin");
    QStringList asked;
    const QString folder = DialogFolder(program, [&](const QString& candidate) {
        asked << candidate;
        return programFolderWritable;
    });
    QCOMPARE(asked, QStringList{program});
    const QMap<QString, QString> folders{
        {"program", program}, {"documents", documentsFolder}, {"home", QDir::homePath()}};
    QCOMPARE(folder, folders.value(expected));
}

// From the start of a race to its stop, and until the program ends while it runs.
void TestShell::awakeWhileRaceRuns()
{
    QVERIFY(!sleep_.inhibited);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(sleep_.inhibited);
    QVERIFY(!sleep_.reason.isEmpty());
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QVERIFY(sleep_.inhibited);
    QTest::keyClick(window_.get(), Qt::Key_F9);
    QVERIFY(!sleep_.inhibited);

    AnswerNextQuestion(true, &asked_);
    QTest::mousePress(Child<RaceButton>("bRESET"), Qt::LeftButton);
    QVERIFY(!sleep_.inhibited);
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(sleep_.inhibited);
    AnswerNextQuestion(true, &asked_);
    QVERIFY(window_->close());
    window_.reset();
    QVERIFY(!sleep_.inhibited);
}

// Each write of the settings file is synced to the disk, which on a laptop's
// disk costs tens of milliseconds: one for all values, not one per value.
void TestShell::shutDownWritesSettingsOnce()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(config));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(config).constData(), IN_CREATE | IN_MOVED_TO) >= 0);
    QTemporaryDir current;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(current.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });

    QVERIFY(window_->close());
    window_->FormDestroy();

    // The exit save is complete.
    QVERIFY(QFileInfo(current.filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                                       QStringLiteral(".txt")))
                .size() > 0);
    const QString iniName = QFileInfo(IniSettingsBackend::DefaultPath()).fileName();
    int replaced = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && QFile::decodeName(event->name) == iniName)
                ++replaced;
            at += sizeof(inotify_event) + event->len;
        }
    }
    QCOMPARE(replaced, 1);
}

void TestShell::windowGrowth()
{
    QCOMPARE(window_->minimumSize(), QSize(792, 426));
    auto* timing = Child<QWidget>("PanelLeft");
    auto* date = Child<QWidget>("PanelDate");
    auto* html = Child<QWidget>("sbHTML");
    auto* start = Child<QWidget>("bSTART");
    window_->resize(1000, 600);
    QTRY_COMPARE(window_->size(), QSize(1000, 600));
    QCOMPARE(timing->width(), 446);
    QCOMPARE(date->mapTo(window_.get(), QPoint(date->width(), 0)).x(), 1000 - 4);
    QVERIFY(html->mapTo(window_.get(), QPoint(html->width(), 0)).x() > 1000 - 10);
    QVERIFY(start->mapTo(timing, QPoint(0, start->height())).y() > timing->height() - 5);
}

void TestShell::defaultSizeShowsEverythingWhole_data()
{
    QTest::addColumn<bool>("waves");
    QTest::addColumn<bool>("live");
    QTest::addColumn<int>("width");
    QTest::newRow("one race") << false << false << 800;
    QTest::newRow("contests in waves") << true << false << 800;
    QTest::newRow("live results") << false << true << 800;
    QTest::newRow("waves and live results") << true << true << 800;
    QTest::newRow("waves and live results, wide") << true << true << 1280;
}

// At the size of the first start every control of the window is whole: none
// cut by its panel or the window, none covering another, every caption fully
// shown; also with the notes of "Zeit zuerst" showing, the gun of the next
// wave and the live results' QR code in the header.
void TestShell::defaultSizeShowsEverythingWhole()
{
    QFETCH(bool, waves);
    QFETCH(bool, live);
    QFETCH(int, width);
    if (waves) {
        Event event;
        Contest marathon;
        marathon.Name = QStringLiteral("Marathon");
        Wave first;
        first.Name = QStringLiteral("Welle 1");
        Wave second;
        second.Name = QStringLiteral("Welle 2");
        marathon.Waves = {first, second};
        Contest ten;
        ten.Name = QStringLiteral("10 km");
        ten.Waves = {Wave()};
        event.Contests = {marathon, ten};
        QVERIFY(window_->Session().SetEvent(event));
    }
    if (live) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        window_->Config().WebPort = probe.serverPort();
        probe.close();
        window_->Config().Web = 1;
        window_->ApplyWeb();
        QVERIFY(window_->Live());
    }
    window_->Config().Capture = 1;
    window_->Session().SetCaptureMode(CaptureMode::TimeFirst);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    for (int i = 0; i < 37; ++i) {
        ticks_.Advance(61000);
        QTest::keyClick(window_.get(), Qt::Key_F4);
    }
    // The window is as tall as it must be for a taller header, and no taller.
    const int height = std::max(426, window_->minimumHeight());
    QVERIFY(height <= 426 + 120);
    window_->resize(width, 426);
    QTRY_COMPARE(window_->size(), QSize(width, height));

    // The controls, not their parts (a box's field, a table's scroll bars, the read-out's digits, whose
    // places the read-out keeps) and not the panels that hold them.
    auto* readOut = Child<QWidget>("PanelTimerOwner");
    const auto isPart = [this, readOut](const QWidget* widget) {
        for (const QWidget* up = widget->parentWidget(); up && up != window_.get(); up = up->parentWidget())
            if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractScrollArea*>(up) ||
                qobject_cast<const QAbstractButton*>(up) || up == readOut)
                return true;
        return false;
    };
    QList<QWidget*> controls{readOut};
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(window_.get()) && !widget->objectName().isEmpty() &&
            !widget->objectName().startsWith(QLatin1String("qt_")) && widget->window() == window_.get() &&
            !isPart(widget) &&
            (widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty() ||
             qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractScrollArea*>(widget) ||
             qobject_cast<QAbstractButton*>(widget)))
            controls << widget;
    }
    const auto inWindow = [this](const QWidget* widget) {
        return widget == window_.get() ? widget->rect()
                                       : QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
    };
    for (const QWidget* control : controls) {
        const QByteArray name = control->objectName().toUtf8();
        // Not cut by any panel it sits in.
        for (const QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            QVERIFY2(inWindow(up).contains(inWindow(control)), name + " cut by " + up->objectName().toUtf8());
            if (up == window_.get())
                break;
        }
        // Its caption whole.
        const auto* label = qobject_cast<const QLabel*>(control);
        if (label && !label->wordWrap() && label->pixmap().isNull())
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(), name);
        const auto* button = qobject_cast<const QAbstractButton*>(control);
        if (button && !button->text().isEmpty() && Child<QWidget>("PanelHeader")->isAncestorOf(button))
            QVERIFY2(button->sizeHint().width() <= button->width(), name);
        // None covers another.
        for (const QWidget* other : controls) {
            if (other == control)
                continue;
            const QStringList pair{control->objectName(), other->objectName()};
            // The distance box stands in the gap of its caption.
            if (pair.contains(QStringLiteral("LabSpeed1")) && pair.contains(QStringLiteral("cbCurrDist")))
                continue;
            QVERIFY2(!inWindow(control).intersects(inWindow(other)), name + " covers " + other->objectName().toUtf8());
        }
    }
    QCOMPARE(Child<QWidget>("PanelLeft")->width(), 446);
    for (const char* name : {"PanelTimerOwner", "cbStartN", "LabSpeed2", "LabNext", "CaptureLabel", "bRESET",
                             "LabProtocol", "sbHTML", "SortGrid1", "WordMark", "PanelDate", "sbEvent", "bUpload"})
        QVERIFY2(controls.contains(Child<QWidget>(name)), name);
    QVERIFY(!Child<QLabel>("CaptureLabel")->text().isEmpty());
    // One race keeps the header of one row.
    if (!waves && !live)
        QCOMPARE(height, 426);
    // The next gun names its wave in full.
    QCOMPARE(controls.contains(Child<QWidget>("sbGun")), waves);
    if (waves)
        QCOMPARE(Child<QToolButton>("sbGun")->text(), QStringLiteral("Schuss: Marathon / Welle 2"));
    // The code at four pixels a module, its quiet zone with it: a phone reads it from arm's length.
    auto* code = Child<QPushButton>("bLive");
    QCOMPARE(controls.contains(code), live);
    QCOMPARE(controls.contains(Child<QWidget>("bLiveAddress")), live);
    if (live) {
        const int modules = QrCodeImage(window_->LiveAddresses().value(0), 1).width();
        QCOMPARE(code->iconSize(), QSize(4 * modules, 4 * modules));
        QVERIFY(code->contentsRect().contains(QRect(QPoint(0, 0), code->iconSize())));
    }
}

// Quitting while finishes still wait for their numbers is asked about, also
// when the protocol has been saved since; the safe answer is the focused one.
void TestShell::closeQuestionWhileFinishesWaitForNumbers()
{
    window_->Config().Capture = 1;
    window_->Session().SetCaptureMode(CaptureMode::TimeFirst);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F4);
    ticks_.Advance(1000);
    QTest::keyClick(window_.get(), Qt::Key_F4);
    QTest::keyClick(window_.get(), Qt::Key_F9);
    window_->Table().SetModified(false);
    AnswerNextQuestion(false, &asked_);
    QVERIFY(!window_->close());
    QCOMPARE(asked_.question, QStringLiteral("2 Zieleinläufe haben noch keine Nummer. Beenden?"));
    QCOMPARE(asked_.focused, QStringLiteral("CancelBtn"));
    QVERIFY(window_->isVisible());
}

// Every tool button shows its own drawing, not an empty square (a picture
// missing from the resource draws nothing), and a disabled one is greyed.
void TestShell::buttonPicturesDrawnAndGreyedWhenDisabled()
{
    const auto coloured = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() > 0 && colour.hsvSaturation() > 60)
                    return true;
            }
        }
        return false;
    };
    const QList<QToolButton*> buttons = window_->findChildren<QToolButton*>();
    QVERIFY(buttons.size() >= 11);
    for (QToolButton* button : buttons) {
        if (button->toolButtonStyle() == Qt::ToolButtonTextOnly)
            continue; // a word, not a picture (the event's buttons)
        const QImage normal = button->icon().pixmap(button->iconSize(), QIcon::Normal).toImage();
        QVERIFY2(coloured(normal), qPrintable(button->objectName()));
        const QImage disabled = button->icon().pixmap(button->iconSize(), QIcon::Disabled).toImage();
        QVERIFY2(!coloured(disabled), qPrintable(button->objectName()));
    }
    QCOMPARE(QApplication::windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64)}));
    // A picture drawn ahead on the second thread and one drawn when asked are alike.
    Pictures::DrawAhead();
    const QImage ahead = Pictures::ButtonIcon(QStringLiteral("help")).pixmap(Pictures::ButtonSize).toImage();
    QCOMPARE(Pictures::ButtonIcon(QStringLiteral("help")).pixmap(Pictures::ButtonSize).toImage(), ahead);
}

// The program's own application object, so that errors reach its error box
// and the pictures are drawn ahead as in the program.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Shell.moc"
