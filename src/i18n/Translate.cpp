#include "i18n/LoadStrings.h"

#include "i18n/CoolBar.h"
#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/Properties.h"

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

namespace {

enum class Kind { Action, ToolButton, Label, SpeedButtonOrMenuItem, Grid, Other };

Kind kindOf(const QObject *component)
{
    // A menu item is an action to Qt, so it must be recognised before the plain action.
    if (qobject_cast<const tk::TMenuItem *>(component) || qobject_cast<const tk::TSpeedButton *>(component))
        return Kind::SpeedButtonOrMenuItem;
    if (qobject_cast<const QAction *>(component))
        return Kind::Action;
    if (qobject_cast<const QToolButton *>(component))
        return Kind::ToolButton;
    if (qobject_cast<const QLabel *>(component))
        return Kind::Label;
    if (qobject_cast<const QTableWidget *>(component) && !component->objectName().isEmpty())
        return Kind::Grid;
    return Kind::Other;
}

// The section of a window is its class name as written in the program, without namespace.
QByteArray sectionOf(const QObject *window)
{
    const QByteArray name(window->metaObject()->className());
    const qsizetype colons = name.lastIndexOf("::");
    return colons < 0 ? name : name.mid(colons + 2);
}

// Lines at CR, LF or CR LF; a final line break adds no empty line and a zero byte ends the text.
QStringList splitLines(const QByteArray &text)
{
    QStringList lines;
    qsizetype i = 0;
    while (i < text.size() && text.at(i) != '\0') {
        const qsizetype start = i;
        while (i < text.size() && text.at(i) != '\0' && text.at(i) != '\r' && text.at(i) != '\n')
            ++i;
        lines.append(QString::fromLocal8Bit(text.mid(start, i - start)));
        if (i < text.size() && text.at(i) == '\r')
            ++i;
        if (i < text.size() && text.at(i) == '\n')
            ++i;
    }
    return lines;
}

} // namespace

void TStringLoader::TranslateForm(QWidget *window)
{
    // Face, size and style only: the window's colour and the like stay as designed. Controls
    // that carry a font of their own keep it; the others follow the window.
    QFont font = window->font();
    font.setFamily(m_referenceFont.family());
    font.setPixelSize(m_referenceFont.pixelSize());
    font.setWeight(m_referenceFont.weight());
    font.setItalic(m_referenceFont.italic());
    font.setUnderline(m_referenceFont.underline());
    font.setStrikeOut(m_referenceFont.strikeOut());
    window->setFont(font);

    m_currentSection = sectionOf(window);
    TranslateComponent(window);
}

void TStringLoader::TranslateComponent(QObject *component)
{
    switch (kindOf(component)) {
    case Kind::Action:
        return;
    case Kind::ToolButton:
    case Kind::SpeedButtonOrMenuItem:
        TranslateProperty(component, QStringLiteral("Caption"));
        TranslateProperty(component, QStringLiteral("Hint"));
        return;
    case Kind::Label:
        TranslateProperty(component, QStringLiteral("Caption"));
        return;
    case Kind::Grid:
        if (!m_disabled)
            translateGrid(component);
        return;
    case Kind::Other:
        break;
    }

    for (const char *property : {"Caption", "Title", "Filter", "Hint", "Text"})
        TranslateProperty(component, QString::fromLatin1(property));
    if (!m_disabled && qobject_cast<TCoolBar *>(component))
        translateCoolBands(component);
    if (qobject_cast<tk::TRadioGroup *>(component)) {
        // Its buttons are made from the items, so they have no texts of their own to visit.
        translateRadioItems(component);
        return;
    }
    if (auto *form = qobject_cast<tk::TForm *>(component)) {
        const QList<QObject *> owned = form->components();
        for (QObject *child : owned)
            TranslateComponent(child);
    }
}

void TStringLoader::TranslateProperty(QObject *component, const QString &property)
{
    const QByteArray current = tk::readTextProperty(component, property).value_or(QString()).toLocal8Bit();
    const QByteArray answer = LookupProperty(component, property, current);
    // An empty value keeps the design text, and a property the component lacks is no error.
    if (answer != current && !answer.isEmpty() && tk::hasTextProperty(component, property))
        tk::writeTextProperty(component, property, QString::fromLocal8Bit(answer));
}

void TStringLoader::translateRadioItems(QObject *component)
{
    auto *group = static_cast<tk::TRadioGroup *>(component);
    if (const tk::TForm *owner = tk::formOf(group))
        m_currentSection = sectionOf(owner);

    QByteArray current;
    for (const QString &item : group->Items())
        current += item.toLocal8Bit() + "\r\n";
    const QByteArray answer = LookupProperty(group, QStringLiteral("items"), current);
    // Unlike other texts, an empty value empties the group.
    if (answer != current)
        group->setItems(splitLines(answer));
}

void TStringLoader::translateCoolBands(QObject *component)
{
    auto *bar = static_cast<TCoolBar *>(component);
    for (int i = 0; i < bar->bandCount(); ++i) {
        const QByteArray text = ReadEntry(bar->bandText(i).toLocal8Bit());
        if (!text.isEmpty())
            bar->setBandText(i, QString::fromLocal8Bit(text));
    }
}

void TStringLoader::translateGrid(QObject *component)
{
    auto *grid = static_cast<QTableWidget *>(component);
    const QByteArray name = grid->objectName().toLocal8Bit();
    // Columns count from 1; row 0 is the heading and data rows count from 1.
    for (int col = 1; col <= grid->columnCount(); ++col) {
        for (int row = 0; row <= grid->rowCount(); ++row) {
            const QByteArray key = name + ".col_" + QByteArray::number(col) + ".row_" + QByteArray::number(row);
            const QByteArray value = ReadEntry(key);
            if (value.isEmpty())
                continue;
            const QString text = QString::fromLocal8Bit(value);
            QTableWidgetItem *item = row == 0 ? grid->horizontalHeaderItem(col - 1) : grid->item(row - 1, col - 1);
            if (item) {
                item->setText(text);
            } else if (row == 0) {
                grid->setHorizontalHeaderItem(col - 1, new QTableWidgetItem(text));
            } else {
                grid->setItem(row - 1, col - 1, new QTableWidgetItem(text));
            }
        }
    }
}
