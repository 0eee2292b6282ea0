/*
 * Saves and restores a window's geometry in the settings store. Load and Save both call
 * defaultValues first, so keyPath always has all three parts. Loaded runs Load once the owner
 * reports its layout complete. Save writes a "WindowState" flag that is true only for a normal
 * window, and Load uses that flag to choose between restoring the stored bounds and maximizing.
 */
#include "app/FormInfo.h"

#include "platform/ProcessInfo.h"
#include "platform/Registry.h"
#include "toolkit/Exception.h"

#include <QFileInfo>

TFormInfo::TFormInfo(tk::TForm *owner) : QObject(owner), FormName(owner->objectName()), m_owner(owner)
{}

void TFormInfo::Loaded()
{
    if (AutoLoad)
        Load();
}

void TFormInfo::defaultValues()
{
    if (AppName.isEmpty()) {
        // The executable's name without its extension; a name without one is taken whole.
        const QFileInfo exe(platform::moduleFileName());
        // completeBaseName drops only the last suffix: "brisko.bin" gives "brisko", "a.b.c" gives
        // "a.b", and "brisko" is taken whole.
        AppName = exe.suffix().isEmpty() ? exe.fileName() : exe.completeBaseName();
    }
    if (FormName.isEmpty())
        FormName = m_owner->objectName();
    if (Company.isEmpty())
        Company = QStringLiteral("Zentavo");
}

QString TFormInfo::keyPath() const
{
    return QStringLiteral("Software\\") + Company + QLatin1Char('\\') + AppName + QLatin1Char('\\') + FormName;
}

void TFormInfo::Load()
{
    defaultValues();
    platform::TRegistry registry;
    if (!registry.OpenKeyReadOnly(keyPath()))
        return;
    try {
        // The position mode decides which stored values count. With both recorded it is
        // poDesigned. With position only, the system picks the size; with size only, it picks the
        // position. With neither, the mode is left as it is.
        if (recordSize && recordPosition)
            m_owner->setPosition(tk::TPosition::poDesigned);
        else if (recordPosition)
            m_owner->setPosition(tk::TPosition::poDefaultSizeOnly);
        else if (recordSize)
            m_owner->setPosition(tk::TPosition::poDefaultPosOnly);

        // Starts from the current bounds, so any part that is not recorded keeps its present
        // value.
        QRect geometry(m_owner->pos(), m_owner->size());
        // True means the window was saved in the normal state. False means it was maximized,
        // minimized or full screen; it then comes back maximized and the stored bounds are not
        // read.
        if (registry.ReadBool(QStringLiteral("WindowState"))) {
            m_owner->setInitialState(tk::TWindowState::wsNormal);
            if (recordSize) {
                geometry.setWidth(registry.ReadInteger(QStringLiteral("Width")));
                geometry.setHeight(registry.ReadInteger(QStringLiteral("Height")));
            }
            if (recordPosition) {
                const int left = registry.ReadInteger(QStringLiteral("Left"));
                const int top = registry.ReadInteger(QStringLiteral("Top"));
                geometry.moveTo(left, top);
            }
        } else {
            m_owner->setInitialState(tk::TWindowState::wsMaximized);
            if (m_owner->isVisible())
                m_owner->showMaximized();
        }

        // Only the bottom and right edges are checked. On a 1080-pixel screen, top 700 plus height
        // 400 reaches 1100, so nothing is applied, though the state and position mode set above
        // remain.
        if (geometry.top() + geometry.height() > tk::screenHeight() ||
            geometry.left() + geometry.width() > tk::screenWidth())
            return;
        // Where the system places the window or sizes it, the values it would ignore are not set,
        // so that they do not pin the window down.
        const tk::TPosition mode = m_owner->Position();
        const bool systemSize = mode == tk::TPosition::poDefault || mode == tk::TPosition::poDefaultSizeOnly;
        const bool systemPosition = mode == tk::TPosition::poDefault || mode == tk::TPosition::poDefaultPosOnly ||
                                    mode == tk::TPosition::poScreenCenter;
        if (!systemSize && geometry.size() != m_owner->size()) {
            if (m_owner->isResizable())
                m_owner->resize(geometry.size());
            else
                m_owner->setFixedSize(geometry.size());
        }
        if (!systemPosition && geometry.topLeft() != m_owner->pos())
            m_owner->move(geometry.topLeft());
    } catch (const tk::Exception &) {
        // A missing or mistyped value ends the restore where it stands.
    }
}

void TFormInfo::Save()
{
    defaultValues();
    platform::TRegistry registry;
    if (!registry.OpenKey(keyPath(), true))
        return;
    // Any of the three states counts as not normal. Then only the flag is written, and bounds from
    // an earlier Save are left in place.
    const bool normal = !(m_owner->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    registry.WriteBool(QStringLiteral("WindowState"), normal);
    if (!normal)
        return;
    registry.WriteInteger(QStringLiteral("Width"), m_owner->width());
    registry.WriteInteger(QStringLiteral("Height"), m_owner->height());
    registry.WriteInteger(QStringLiteral("Left"), m_owner->x());
    registry.WriteInteger(QStringLiteral("Top"), m_owner->y());
}
