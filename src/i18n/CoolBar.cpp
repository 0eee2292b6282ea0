/*
 * Makes each band a label, with a separator before every band but the first. m_bands holds only
 * those labels, so band indexes skip separators and controls.
 */
#include "i18n/CoolBar.h"

#include <QLabel>

TCoolBar::TCoolBar(QWidget *parent) : QToolBar(parent)
{}

void TCoolBar::addBand(const QString &text, QWidget *control)
{
    if (!m_bands.isEmpty())
        addSeparator();
    auto *label = new QLabel(text, this);
    addWidget(label);
    m_bands.append(label);
    if (control)
        addWidget(control);
}

QString TCoolBar::bandText(int index) const
{
    // value() gives null out of range, so a bad index reads as empty text and setBandText ignores
    // it.
    return m_bands.value(index) ? m_bands.at(index)->text() : QString();
}

void TCoolBar::setBandText(int index, const QString &text)
{
    if (QLabel *label = m_bands.value(index))
        label->setText(text);
}
