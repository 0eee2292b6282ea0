#pragma once

#include <QList>
#include <QToolBar>

class QLabel;

// A bar of bands, each a text followed by an optional control. Qt has no such control; the
// translation finds a band's text by the text it carries.
class TCoolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit TCoolBar(QWidget *parent = nullptr);

    void addBand(const QString &text, QWidget *control = nullptr);
    int bandCount() const { return int(m_bands.size()); }
    QString bandText(int index) const;
    void setBandText(int index, const QString &text);

private:
    QList<QLabel *> m_bands;
};
