#include "toolkit/Controls.h"

#include "toolkit/Form.h"

#include <QApplication>
#include <QPainter>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tk {

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

void TPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}

TBitBtn::TBitBtn(QWidget *parent) : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_kind != Kind::bkClose)
            return;
        if (TForm *form = formOf(this))
            form->Close();
    });
}

namespace {

struct KindLook
{
    const char *caption;
    const char *glyph;
};

KindLook lookOf(TBitBtn::Kind kind)
{
    switch (kind) {
    case TBitBtn::Kind::bkOK:
        return {"OK", ":/pictures/ok.svg"};
    case TBitBtn::Kind::bkCancel:
        return {"Cancel", ":/pictures/cancel.svg"};
    case TBitBtn::Kind::bkClose:
        return {"&Close", ":/pictures/close.svg"};
    case TBitBtn::Kind::bkCustom:
        break;
    }
    return {"", ""};
}

bool isStandardCaption(const QString &caption)
{
    for (TBitBtn::Kind k : {TBitBtn::Kind::bkOK, TBitBtn::Kind::bkCancel, TBitBtn::Kind::bkClose}) {
        if (caption == QLatin1String(lookOf(k).caption))
            return true;
    }
    return caption.isEmpty();
}

} // namespace

void TBitBtn::setKind(Kind kind)
{
    const KindLook old = lookOf(m_kind);
    m_kind = kind;
    const KindLook look = lookOf(kind);
    if (kind != Kind::bkCustom) {
        // A caption the window gave the button itself is kept.
        if (isStandardCaption(text()))
            setText(QString::fromLatin1(look.caption));
        // A picture of its own is kept too, unless it was the previous kind's glyph.
        if (icon().isNull() || *old.glyph)
            setIcon(QIcon(QString::fromLatin1(look.glyph)));
    }
    bindKeys();
}

// Enter and Escape reach the default and cancel buttons wherever the focus is in the window.
void TBitBtn::bindKeys()
{
    qDeleteAll(m_keys);
    m_keys.clear();
    QList<QKeySequence> keys;
    if (m_kind == Kind::bkOK)
        keys = {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
    else if (m_kind == Kind::bkCancel)
        keys = {QKeySequence(Qt::Key_Escape)};
    setDefault(m_kind == Kind::bkOK);
    for (const QKeySequence &key : keys) {
        // A shortcut of the button's own is live while the button's window is active.
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Enter on another focused button of the window presses that one, not the default.
            auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
            if (m_kind == Kind::bkOK && focused && focused != this && focused->window() == window()) {
                if (focused->isEnabled())
                    focused->click();
                return;
            }
            if (isEnabled())
                click();
        });
        m_keys.append(shortcut);
    }
}

TSpeedButton::TSpeedButton(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

TLinkLabel::TLinkLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

TMenuItem::TMenuItem(QObject *parent) : QAction(parent)
{}

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent)
{
    new QVBoxLayout(this);
}

void TRadioGroup::setItems(const QStringList &items)
{
    m_items = items;
    QLayout *box = layout();
    while (QLayoutItem *item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items.at(i), this);
        radio->setChecked(i == m_itemIndex);
        connect(radio, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                m_itemIndex = i;
        });
        box->addWidget(radio);
    }
    if (m_itemIndex >= items.size())
        m_itemIndex = -1;
}

int TRadioGroup::ItemIndex() const
{
    return m_itemIndex;
}

void TRadioGroup::setItemIndex(int index)
{
    m_itemIndex = index;
    const QList<QRadioButton *> radios = findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < radios.size(); ++i)
        radios.at(i)->setChecked(i == index);
}

TTabSheet::TTabSheet(QWidget *parent) : QWidget(parent)
{}

void TTabSheet::setCaption(const QString &caption)
{
    m_caption = caption;
    // Once added, a page sits in the tab widget's stack, which sits in the tab widget.
    QWidget *stack = parentWidget();
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    if (tabs && tabs->indexOf(this) >= 0)
        tabs->setTabText(tabs->indexOf(this), caption);
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this] { guarded([this] { OnChange(this); }); });
}

void TPageControl::addPage(TTabSheet *page)
{
    // Adding the first page makes it current; that is not a change the user made.
    const QSignalBlocker quiet(this);
    addTab(page, page->Caption());
}

TTabSheet *TPageControl::ActivePage() const
{
    return qobject_cast<TTabSheet *>(currentWidget());
}

void TPageControl::setActivePage(TTabSheet *page)
{
    // Only the user's change of page is reported.
    const QSignalBlocker quiet(this);
    setCurrentWidget(page);
}

void setBounds(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

} // namespace tk
