#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>

namespace tk {

// A picture; stretched to its size or drawn at its own size from the top left corner. Like a
// label it swallows the mouse events that reach it.
class TImage : public QLabel
{
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    QImage Picture() const { return m_picture; }
    void setPicture(const QImage &picture);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool stretch);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    bool m_stretch = false;
};

// A sunken line across the top of its area.
class TBevel : public QFrame
{
    Q_OBJECT
public:
    explicit TBevel(QWidget *parent = nullptr);
};

} // namespace tk
