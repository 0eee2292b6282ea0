#pragma once

#include <QDateEdit>
#include <QFlags>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>

class QLabel;

namespace tk {

// A framed box with a caption that holds other controls.
class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent = nullptr);
};

// One choice among the radio buttons of the same parent; a click runs OnClick.
class TRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit TRadioButton(QWidget *parent = nullptr);

    bool Checked() const { return isChecked(); }
    void setChecked(bool checked) { QRadioButton::setChecked(checked); }
};

// A date picker, date only: the short date format of the locale and a calendar that drops down
// below the field, aligned with its left edge. What the user types is taken by the field's own
// editing rules; no typed text is handed to the window to interpret.
class TDateTimePicker : public QDateEdit
{
    Q_OBJECT
public:
    explicit TDateTimePicker(QWidget *parent = nullptr);

    // The date as days since 30 December 1899; whole days only.
    double Date() const;
    void setDate(double date);
    using QDateEdit::setDate;
};

// A status bar with one simple text panel.
class TStatusBar : public QFrame
{
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    QString SimpleText() const;
    void setSimpleText(const QString &text);

private:
    QLabel *m_text;
};

// Docking a control to an edge of its parent, or to the room the docked ones leave.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// Edges of the parent that a control keeps its distance to when the parent is resized.
enum class TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
Q_DECLARE_FLAGS(TAnchors, TAnchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAnchors)

// Docks `control` in its parent; docked controls are laid out in the order they were docked,
// each time the parent's size changes.
void setAlign(QWidget *control, TAlign align);
// Keeps `control`'s distances to the anchored edges of its parent as they are now, as the
// parent is resized. With both edges of a direction anchored the control stretches.
void setAnchors(QWidget *control, TAnchors anchors);

} // namespace tk
