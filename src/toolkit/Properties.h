#pragma once

#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace tk {

// Text properties reached by name ("Caption", "Hint", "Text", "Title", "Filter") through a
// table of accessors per kind of component. A kind lacks every property it has no row for.
struct TextPropertyAccessor
{
    const char *className; // the Qt class that stands for the kind; derived classes count
    const char *property;
    std::function<QString(const QObject *)> read;
    std::function<void(QObject *, const QString &)> write;
};

// Adds rows in front of the built-in ones, for kinds the program defines itself.
void registerTextProperty(TextPropertyAccessor accessor);

bool hasTextProperty(const QObject *component, const QString &property);
// The property's text; nullopt when the component has no such property.
std::optional<QString> readTextProperty(const QObject *component, const QString &property);
// False when the component has no such property.
bool writeTextProperty(QObject *component, const QString &property, const QString &value);

} // namespace tk
