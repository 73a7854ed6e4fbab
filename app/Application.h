#pragma once

#include <QApplication>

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
};

// The error box's text: a full stop is appended when the last character sorts
// after the full stop.
QString ErrorBoxText(const QString& message);
