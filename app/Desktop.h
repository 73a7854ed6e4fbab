#pragma once

#include <QUrl>

// The desktop's "open" action: a file or a web address in the application the
// user's desktop chooses for it. Tests replace it to see what would be opened.
class Desktop
{
public:
    virtual ~Desktop() = default;
    virtual bool Open(const QUrl& url) = 0;

    // The instance the program uses; SetInstance lets a test put its own in place.
    static Desktop& Instance();
    static void SetInstance(Desktop* desktop);
};
