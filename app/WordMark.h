#pragma once

#include <QWidget>

// The brand word of the header: its first part red, its second green, each over
// a black shadow, then a small black label. A click opens the maker's web site.
class WordMark : public QWidget
{
    Q_OBJECT

public:
    explicit WordMark(QWidget* parent = nullptr);
    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QFont brandFont_;
    QFont labelFont_;
};
