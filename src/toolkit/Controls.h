#pragma once

#include "toolkit/Events.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

namespace tk {

// A plain container; like a label, it swallows the mouse events that reach it.
class TPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};

// A button with a picture. The standard kinds bring their own glyph and caption (a caption of
// its own, set before, stays): OK is the window's default button (Enter presses it), Cancel
// answers Escape, and Close closes its window instead of running a click handler.
class TBitBtn : public QPushButton
{
    Q_OBJECT
public:
    enum class Kind { bkCustom, bkOK, bkCancel, bkClose };
    explicit TBitBtn(QWidget *parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }

private:
    void bindKeys();

    Kind m_kind = Kind::bkCustom;
    QList<QObject *> m_keys;
};

// A flat toggle button that can be pushed in; never takes the keyboard focus. Each one with a
// group of its own and "may be up" set is an independent indicator.
class TSpeedButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

    int GroupIndex = 0;
    bool AllowAllUp = true;
};

// A label that opens a web address: hand pointer, underlined.
class TLinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget *parent = nullptr);
};

// A menu item; one with a submenu opens it.
class TMenuItem : public QAction
{
    Q_OBJECT
public:
    explicit TMenuItem(QObject *parent = nullptr);
};

// A group of radio buttons given as a list of item texts.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget *parent = nullptr);

    QStringList Items() const { return m_items; }
    void setItems(const QStringList &items);
    int ItemIndex() const;
    void setItemIndex(int index);

private:
    QStringList m_items;
    int m_itemIndex = -1;
};

// A page of a QTabWidget whose caption is its tab's text.
class TTabSheet : public QWidget
{
    Q_OBJECT
public:
    explicit TTabSheet(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);

private:
    QString m_caption;
};

// Tabbed pages: each page is a TTabSheet whose caption is its tab's text. OnChange runs after the
// user has made another page the active one; setting the page from code reports nothing.
class TPageControl : public QTabWidget
{
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);

    // Appends a page; it takes the sheet's caption as its tab's text.
    void addPage(TTabSheet *page);
    TTabSheet *ActivePage() const;
    void setActivePage(TTabSheet *page);

    TNotifyEvent OnChange;
};

// Places a control: left, top, width, height in its parent's client coordinates.
void setBounds(QWidget *control, int left, int top, int width, int height);

} // namespace tk
