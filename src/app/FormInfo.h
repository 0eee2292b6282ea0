#pragma once

#include "toolkit/Form.h"

#include <QObject>
#include <QString>

// Remembers a window's size, position and maximized state in the settings store, under
// Software\<Company>\<AppName>\<FormName>. It restores them once, when the window's layout is
// complete (before the window's creation handler), and writes them back only when the window
// calls Save.
class TFormInfo : public QObject, public tk::Loadable
{
    Q_OBJECT

public:
    // `owner` is the window the geometry belongs to; FormName starts as its name.
    explicit TFormInfo(tk::TForm *owner);

    bool AutoLoad = true;
    QString Company = QStringLiteral("Zentavo");
    QString AppName;
    QString FormName;
    bool recordSize = true;
    bool recordPosition = true;

    // Runs Load when AutoLoad is set.
    void Loaded() override;
    // Restores the geometry when the key exists; a missing or mistyped value ends it quietly
    // where it stands. Geometry that would reach beyond the primary screen is not applied.
    void Load();
    // Writes "WindowState" and, in the normal state only, "Width", "Height", "Left" and "Top",
    // creating the key. A key that cannot be made means nothing is written; a failed write
    // raises.
    void Save();
    // Fills an empty AppName (the executable's name), FormName (the window's) and Company.
    void defaultValues();

    // The key below the current user's root, after defaultValues.
    QString keyPath() const;

private:
    tk::TForm *m_owner;
};
