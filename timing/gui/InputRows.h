#pragma once

#include <QSize>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The timing area's input rows below the read-out, at fixed places: the button
// that loads a start-number list and the start-number box, with the finish that
// takes the next number beside it; the intermediate distance box with the speed
// button and field; a third row whose left end holds the window's buttons of
// the start list, and notes on the recording. RaceInputs drives them. The
// tool buttons get their pictures from the window (ToolButtonPicture).
class InputRows : public QWidget
{
    Q_OBJECT

public:
    explicit InputRows(QSize buttonIconSize, QWidget* parent = nullptr);

    QToolButton* sbLoadList = nullptr;
    QLabel* LabelNr = nullptr;
    QComboBox* cbStartN = nullptr;
    QLabel* LabSpeed1 = nullptr;
    QComboBox* cbCurrDist = nullptr;
    QToolButton* sbCurrSpeed = nullptr;
    QLineEdit* eCurrSpeed = nullptr;
    QLabel* LabSpeed2 = nullptr;
    QLabel* LabNext = nullptr;
    QLabel* LabCapture = nullptr;
};
