/*
 * Maps a component and a property name to text that can be read and written, using a static table
 * of accessor rows. Lookup walks the rows in order, and the first row whose class the component
 * inherits and whose name matches (ignoring case) decides. A matching row without a reader hides
 * the property. Registered rows go in front, so they override the built-in ones. The has, read and
 * write functions all go through the same lookup.
 */
#include "toolkit/Properties.h"

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

namespace tk {

namespace {

// Wraps a getter and a setter of T as accessors on QObject. The static_cast is only reached for
// components that inherit the row's class, because find hands out a row only after inherits() has
// matched.
template <class T>
TextPropertyAccessor row(const char *className, const char *property, QString (T::*getter)() const,
                         void (T::*setter)(const QString &))
{
    return {className, property, [getter](const QObject *o) { return (static_cast<const T *>(o)->*getter)(); },
            [setter](QObject *o, const QString &v) { (static_cast<T *>(o)->*setter)(v); }};
}

// The filters travel as one string separated by ";;". For example, "Text (*.txt);;All (*)" stands
// for two filters, and setFileFilter splits it back the same way.
QString fileFilter(const QObject *o)
{
    return static_cast<const QFileDialog *>(o)->nameFilters().join(QLatin1String(";;"));
}

void setFileFilter(QObject *o, const QString &v)
{
    static_cast<QFileDialog *>(o)->setNameFilters(v.split(QLatin1String(";;")));
}

// The first row that matches a component's class and the property name decides; specific
// kinds therefore stand before the general ones.
QList<TextPropertyAccessor> &table()
{
    // Built once, on first use. Class names are meta-object names, so the program's own classes
    // carry their namespace, as in tk::TForm.
    static QList<TextPropertyAccessor> rows = {
        row<TForm>("tk::TForm", "Caption", &TForm::windowTitle, &TForm::setWindowTitle),
        row<QWidget>("tk::TForm", "Hint", &QWidget::toolTip, &QWidget::setToolTip),
        row<TPanel>("tk::TPanel", "Caption", &TPanel::Caption, &TPanel::setCaption),
        row<TTabSheet>("tk::TTabSheet", "Caption", &TTabSheet::Caption, &TTabSheet::setCaption),
        row<QLabel>("QLabel", "Caption", &QLabel::text, &QLabel::setText),
        row<QAbstractButton>("QAbstractButton", "Caption", &QAbstractButton::text, &QAbstractButton::setText),
        row<QGroupBox>("QGroupBox", "Caption", &QGroupBox::title, &QGroupBox::setTitle),
        row<QLineEdit>("QLineEdit", "Text", &QLineEdit::text, &QLineEdit::setText),
        row<QAction>("QAction", "Caption", &QAction::text, &QAction::setText),
        row<QAction>("QAction", "Hint", &QAction::statusTip, &QAction::setStatusTip),
        row<QFileDialog>("QFileDialog", "Title", &QFileDialog::windowTitle, &QFileDialog::setWindowTitle),
        {"QFileDialog", "Filter", fileFilter, setFileFilter},
        // Menus and menu bars are containers without texts of their own.
        {"QMenu", "Hint", nullptr, nullptr},
        {"QMenuBar", "Hint", nullptr, nullptr},
        row<QWidget>("QWidget", "Hint", &QWidget::toolTip, &QWidget::setToolTip),
    };
    return rows;
}

const TextPropertyAccessor *find(const QObject *component, const QString &property)
{
    if (!component)
        return nullptr;
    for (const TextPropertyAccessor &accessor : table()) {
        if (component->inherits(accessor.className) &&
            property.compare(QLatin1String(accessor.property), Qt::CaseInsensitive) == 0)
            return accessor.read ? &accessor : nullptr;
    }
    return nullptr;
}

} // namespace

void registerTextProperty(TextPropertyAccessor accessor)
{
    // Prepending puts the newest registration first, so it wins over earlier registrations and
    // over the built-in rows for the same class and name.
    table().prepend(std::move(accessor));
}

bool hasTextProperty(const QObject *component, const QString &property)
{
    return find(component, property) != nullptr;
}

std::optional<QString> readTextProperty(const QObject *component, const QString &property)
{
    if (const TextPropertyAccessor *accessor = find(component, property))
        return accessor->read(component);
    return std::nullopt;
}

bool writeTextProperty(QObject *component, const QString &property, const QString &value)
{
    const TextPropertyAccessor *accessor = find(component, property);
    if (!accessor)
        return false;
    accessor->write(component, value);
    return true;
}

} // namespace tk
