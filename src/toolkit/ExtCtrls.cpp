/*
 * Supplies the date picker, status bar, group box and radio button controls, and the docking and
 * anchoring that setAlign and setAnchors give any control. Both kinds of layout go through a
 * hidden ChildPlacer per parent widget, found by its object name among the parent's children or
 * created on first use. It filters the parent's resize events and, when the size really changed,
 * lays out the docked controls in docking order, each taking a strip off the remaining room, then
 * moves or stretches the anchored ones by the gaps recorded when they were anchored.
 */
#include "toolkit/ExtCtrls.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>

#include <cmath>

namespace tk {

namespace {

// Day zero of the double dates: Date() counts whole days from here, so 31 December 1899 is 1.0 and
// 29 December 1899 is -1.0.
const QDate dateZero(1899, 12, 30);

// Lays out the docked and anchored children of one parent when it is resized.
class ChildPlacer : public QObject
{
    // The object name marks the placer so that of() can find it among the parent's ordinary
    // children without any separate registry.
    static constexpr const char *name = "tk_childPlacer";

public:
    // The parent is also the QObject parent, so the placer dies with it; the recorded size keeps a
    // resize to the same size from placing again.
    explicit ChildPlacer(QWidget *parent) : QObject(parent), m_parent(parent)
    {
        setObjectName(QLatin1String(name));
        m_lastSize = parent->size();
        parent->installEventFilter(this);
    }

    // Checks both the name and the dynamic type, so a foreign child that happens to carry the same
    // name is passed over; a new placer is created only when no match is found.
    static ChildPlacer *of(QWidget *parent)
    {
        for (QObject *child : parent->children()) {
            if (child->objectName() == QLatin1String(name)) {
                if (auto *placer = dynamic_cast<ChildPlacer *>(child))
                    return placer;
            }
        }
        return new ChildPlacer(parent);
    }

    // Any earlier docking of the control is dropped first, so redocking moves it to the end of the
    // order and alNone only removes it; placing at once applies the docking without waiting for a
    // resize.
    void dock(QWidget *control, TAlign align)
    {
        m_docked.removeIf([control](const Docked &d) { return d.control == control; });
        if (align != TAlign::alNone)
            m_docked.append({control, align});
        place();
    }

    // Records the geometry and the right and bottom gaps as they are now: in a 400-wide parent a
    // control spanning x 10 to 109 gets rightGap 400 - 109 - 1 = 290. Unlike dock, nothing moves
    // until the parent's size changes.
    void anchor(QWidget *control, TAnchors anchors)
    {
        m_anchored.removeIf([control](const Anchored &a) { return a.control == control; });
        const QRect g = control->geometry();
        const QSize size = m_parent->size();
        m_anchored.append({control, anchors, g, size.width() - g.right() - 1, size.height() - g.bottom() - 1, size});
    }

protected:
    // Returns false so the parent still handles every event itself; resize events that leave the
    // size unchanged are skipped.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize && m_parent->size() != m_lastSize) {
            m_lastSize = m_parent->size();
            place();
        }
        return false;
    }

private:
    struct Docked
    {
        // QPointer lets place() skip a control deleted since it was registered.
        QPointer<QWidget> control;
        TAlign align;
    };
    struct Anchored
    {
        QPointer<QWidget> control;
        TAnchors anchors;
        // Geometry at anchoring time; every placement starts from it, and the left and top edges
        // are always taken from it.
        QRect designed;
        int rightGap;
        int bottomGap;
        QSize parentSize;
    };

    // Docked controls share the contents rect in order; alClient fills what is left without
    // shrinking it. E.g. a room of rows 0 to 299 with a 20-high alTop bar and a 25-high alBottom
    // bar: the top bar takes rows 0 to 19, the bottom bar starts at 299 + 1 - 25 = 275, and a
    // client gets rows 20 to 274.
    void place()
    {
        QRect room = m_parent->contentsRect();
        for (const Docked &d : std::as_const(m_docked)) {
            QWidget *c = d.control;
            if (!c)
                continue;
            switch (d.align) {
            case TAlign::alTop:
                c->setGeometry(room.left(), room.top(), room.width(), c->height());
                room.setTop(room.top() + c->height());
                break;
            case TAlign::alBottom:
                c->setGeometry(room.left(), room.bottom() + 1 - c->height(), room.width(), c->height());
                room.setBottom(room.bottom() - c->height());
                break;
            case TAlign::alLeft:
                c->setGeometry(room.left(), room.top(), c->width(), room.height());
                room.setLeft(room.left() + c->width());
                break;
            case TAlign::alRight:
                c->setGeometry(room.right() + 1 - c->width(), room.top(), c->width(), room.height());
                room.setRight(room.right() - c->width());
                break;
            case TAlign::alClient:
                c->setGeometry(room);
                break;
            case TAlign::alNone:
                break;
            }
        }
        const QSize size = m_parent->size();
        for (const Anchored &a : std::as_const(m_anchored)) {
            QWidget *c = a.control;
            if (!c)
                continue;
            // Starting from the designed rect each time keeps repeated resizes from adding up; an
            // edge that is not anchored stays where it was designed.
            QRect g = a.designed;
            const bool left = a.anchors & TAnchor::akLeft;
            const bool right = a.anchors & TAnchor::akRight;
            const bool top = a.anchors & TAnchor::akTop;
            const bool bottom = a.anchors & TAnchor::akBottom;
            // With rightGap 290 and the parent grown to 500 wide, the right edge becomes 500 - 290
            // - 1 = 209; with akLeft too the control stretches to it, otherwise it moves there
            // keeping its width.
            if (right && left)
                g.setRight(size.width() - a.rightGap - 1);
            else if (right)
                g.moveRight(size.width() - a.rightGap - 1);
            if (bottom && top)
                g.setBottom(size.height() - a.bottomGap - 1);
            else if (bottom)
                g.moveBottom(size.height() - a.bottomGap - 1);
            c->setGeometry(g);
        }
    }

    QWidget *m_parent;
    QSize m_lastSize;
    QList<Docked> m_docked;
    QList<Anchored> m_anchored;
};

} // namespace

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent)
{}

TRadioButton::TRadioButton(QWidget *parent) : QRadioButton(parent)
{
    // Buttons of one parent are one group, as radio buttons are.
    setAutoExclusive(true);
}

TDateTimePicker::TDateTimePicker(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    // The locale's short date format, read once at construction.
    setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    setDate(QDate::currentDate());
}

double TDateTimePicker::Date() const
{
    // Whole days between day zero and the shown date, as a double.
    return double(dateZero.daysTo(QDateEdit::date()));
}

void TDateTimePicker::setDate(double date)
{
    // floor drops any time of day, also for negative values: -0.5 becomes day -1, which is 29
    // December 1899.
    QDateEdit::setDate(dateZero.addDays(qint64(std::floor(date))));
}

// The label fills the frame through a horizontal layout with 3-pixel side margins; SimpleText
// reads and writes its text.
TStatusBar::TStatusBar(QWidget *parent) : QFrame(parent), m_text(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->addWidget(m_text);
}

QString TStatusBar::SimpleText() const
{
    return m_text->text();
}

void TStatusBar::setSimpleText(const QString &text)
{
    m_text->setText(text);
}

void setAlign(QWidget *control, TAlign align)
{
    // A control without a parent widget has no room to dock in and is ignored.
    if (QWidget *parent = control->parentWidget())
        ChildPlacer::of(parent)->dock(control, align);
}

void setAnchors(QWidget *control, TAnchors anchors)
{
    // As with setAlign, a control without a parent widget is ignored.
    if (QWidget *parent = control->parentWidget())
        ChildPlacer::of(parent)->anchor(control, anchors);
}

} // namespace tk
