#include "toolkit/Controls.h"

#include "toolkit/Form.h"

#include <QPainter>
#include <QRadioButton>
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

void TBitBtn::setKind(Kind kind)
{
    m_kind = kind;
    if (kind == Kind::bkClose && icon().isNull())
        setIcon(QIcon(QStringLiteral(":/pictures/close.svg")));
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
