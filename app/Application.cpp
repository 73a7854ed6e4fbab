#include "app/Application.h"

#include "base/AppInfo.h"
#include "app/Pictures.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QStyleFactory>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(AppInfo::Title);
    // The pictures are drawn on a second thread while the main window is built;
    // the window sets the program's icon when it is done.
    Pictures::DrawAhead();
    // Also the font every widget starts with before it takes its own: a text
    // field lays out its text once before that, which would otherwise load a
    // second face at start-up.
    setFont(DefaultFont());
    // One style everywhere, so the race buttons' face colours look the same on every desktop.
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The program speaks German, Qt's own dialogs (files, colours, printer) too.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

QFont Application::DefaultFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

void Application::ShowErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, AppInfo::Title, ErrorBoxText(message), QMessageBox::Ok, activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
