/*
 * Paints TImage's picture itself rather than through QLabel, stretched to the widget or at its own
 * size, and gives TBevel its sunken horizontal line.
 */
#include "toolkit/Picture.h"

#include <QPainter>

namespace tk {

TImage::TImage(QWidget *parent) : QLabel(parent)
{}

void TImage::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void TImage::setStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

// Nothing is drawn for a null picture; stretching fills the whole rect without keeping the aspect
// ratio.
void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_stretch)
        painter.drawImage(rect(), m_picture);
    else
        painter.drawImage(QPoint(0, 0), m_picture);
}

TBevel::TBevel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

} // namespace tk
