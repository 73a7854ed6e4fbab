#pragma once

#include <QSize>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The timing area's input rows below the read-out, at fixed places: the button
// that loads a start-number list and the start-number box; the intermediate
// distance box with the speed button and field. RaceInputs drives them. The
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
};
