#include "app/Application.h"
#include "app/Desktop.h"
#include "app/FDlgYesNo.h"
#include "app/MainWindow.h"
#include "app/Pictures.h"
#include "protocol/ProtocolTable.h"
#include "timing/RaceButton.h"
#include "timing/TickSource.h"
#include "FakeDesktop.h"
#include "TestPorts.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>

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
    void windowGrowth();
    void buttonPicturesDrawnAndGreyedWhenDisabled();

private:
    // Answers the next modal dialog; records its text and button captions.
    void AnswerNext(bool yes);
    template <typename T> T* Child(const char* name) { return window_->findChild<T*>(QLatin1String(name)); }

    ManualTickSource ticks_{1000};
    FakeDesktop desktop_;
    std::unique_ptr<MainWindow> window_;
    QStringList seen_;
};

void TestShell::init()
{
    Desktop::SetInstance(&desktop_);
    desktop_.opened.clear();
    seen_.clear();
    window_ = std::make_unique<MainWindow>(ticks_, NoSerialPorts(), QString());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestShell::cleanup()
{
    window_.reset();
    Desktop::SetInstance(nullptr);
}

void TestShell::AnswerNext(bool yes)
{
    QTimer::singleShot(0, this, [this, yes] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        if (auto* dialog = qobject_cast<FDlgYesNo*>(modal)) {
            seen_ << dialog->Question() << dialog->OKBtn->text() << dialog->CancelBtn->text();
            if (yes)
                dialog->OKBtn->click();
            else
                QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen_ << box->windowTitle() << box->text() << QString::number(box->icon());
            box->accept();
        }
    });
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
    AnswerNext(true);
    QEvent event(QEvent::User);
    QApplication::sendEvent(&failing, &event);
    QCOMPARE(seen_, (QStringList{"Taktora-Marathon", "Datei kann nicht geschrieben werden.",
                                 QString::number(QMessageBox::Critical)}));
    // The program goes on: a race still starts.
    QApplication::setActiveWindow(window_.get());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QVERIFY(window_->Race().IsRunning());
}

void TestShell::closeWithoutQuestionWhenNothingAtStake()
{
    QVERIFY(window_->close());
    QVERIFY(seen_.isEmpty());
    QCOMPARE(window_->ConfirmDialog().Question(), QStringLiteral("Beenden?"));
}

void TestShell::closeQuestionDuringRace()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    AnswerNext(false);
    QVERIFY(!window_->close());
    QCOMPARE(seen_, (QStringList{"Beenden?", "Ja", "Nein"}));
    QVERIFY(window_->isVisible());
    QVERIFY(window_->Race().IsRunning());

    AnswerNext(true);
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
    AnswerNext(false);
    QTest::mousePress(Child<RaceButton>("bRESET"), Qt::LeftButton);
    seen_.clear();
    AnswerNext(false);
    QVERIFY(!window_->close());
    QCOMPARE(seen_, (QStringList{"Beenden?", "Ja", "Nine"}));
}

// The focused button is drawn as the default one, so the operator sees which
// button Enter presses before using Tab.
void TestShell::confirmationMarksButtonEnterPresses()
{
    QTest::keyClick(window_.get(), Qt::Key_F5);
    QStringList marked;
    QTimer::singleShot(0, this, [&marked] {
        auto* dialog = qobject_cast<FDlgYesNo*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QApplication::setActiveWindow(dialog);
        const auto mark = [dialog, &marked] {
            QString name;
            for (QPushButton* button : {dialog->OKBtn, dialog->CancelBtn})
                if (button->isDefault())
                    name += button->objectName();
            marked << name;
        };
        mark();
        QTest::keyClick(dialog, Qt::Key_Tab);
        mark();
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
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
