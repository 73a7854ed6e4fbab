#pragma once

#include <QDialog>

// The program's own help, shown when no help file lies next to the executable.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    explicit HelpWindow(QWidget* parent = nullptr);
};
