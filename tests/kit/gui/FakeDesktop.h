#pragma once

#include "app/Desktop.h"

#include <QList>

// Remembers what the program asked the desktop to open, instead of opening it.
class FakeDesktop : public Desktop
{
public:
    bool Open(const QUrl& url) override
    {
        opened << url;
        return canOpen;
    }
    QList<QUrl> opened;
    // What Open answers: false as on a desktop with no program for the file.
    bool canOpen = true;
};
