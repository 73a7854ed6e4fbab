#pragma once

#include <QApplication>
#include <QFont>

// The application object: an error that escapes any event handler ends up in
// notify() and is shown in the standard error box; the program goes on.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The standard error box: the application title as caption, the text, an
    // error icon and OK.
    static void ShowErrorBox(const QString& message);

    // The font of the window and of the program's dialogs: the metric twin of
    // the Windows default font, at 11 pixels.
    static QFont DefaultFont();
};

// The error box's text: a full stop is appended when the last character sorts
// after the full stop.
QString ErrorBoxText(const QString& message);
