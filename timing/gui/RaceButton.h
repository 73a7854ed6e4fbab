#pragma once

#include "timing/RaceControl.h"

#include <QPushButton>

// A large race button with a face colour. It acts on the mouse press, not the
// release (MouseDown), so the recorded time is the moment of the press; the
// keyboard still activates a focused button through clicked().
class RaceButton : public QPushButton
{
    Q_OBJECT

public:
    RaceButton(const QString& caption, const QColor& fontColour, QWidget* parent = nullptr);

    void SetFace(ButtonFace face);
    ButtonFace Face() const { return face_; }

signals:
    void MouseDown();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FaceColour() const;

    ButtonFace face_ = ButtonFace::BtnFace;
};
