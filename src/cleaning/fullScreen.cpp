/*
 * Helpers shared by the full-screen cleaning windows. design sets a window's caption, stay-on-top
 * state, initial size and font. coverScreen runs when the window is created: it sizes the client
 * area to the screen and attaches the companions that cover the other monitors. The make functions
 * build the message, the maker link and the button indicators in one style. dock and centre place
 * these relative to the window's current size, so they are rerun after a resize or a mode change.
 */
#include "cleaning/fullScreen.h"

#include "cleaning/companions.h"
#include "platform/WebSite.h"

namespace fullscreen {

namespace {

// One bold 27-pixel font for the message and the link; only the underline differs.
QFont arialBold(bool underline)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(27);
    font.setBold(true);
    font.setUnderline(underline);
    return font;
}

// Height of the link strip along the bottom edge, used by dock.
constexpr int linkHeight = 64;

} // namespace

void design(tk::TForm *form, const QString &caption, int clientWidth, int clientHeight, int fontPixels)
{
    form->setCaption(caption);
    form->setStayOnTop(true);
    form->setInitialState(tk::TWindowState::wsMaximized);
    form->setPosition(tk::TPosition::poScreenCenter);
    form->setClientSize(clientWidth, clientHeight);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(fontPixels);
    form->setFont(designFont);
}

void coverScreen(tk::TForm *form)
{
    form->SetWindowLong(tk::GWL_STYLE, form->GetWindowLong(tk::GWL_STYLE) & 0xFF3FFFFF);
    form->setClientHeight(tk::screenHeight());
    form->setClientWidth(tk::screenWidth());
    // At most one Companions per window, so a repeated coverScreen call adds no second set.
    if (!companionsOf(form))
        new Companions(form);
}

QLabel *makeMessage(tk::TForm *form, const QString &name, const QString &text)
{
    auto *message = form->make<QLabel>(name, form->client());
    message->setText(text);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setFont(arialBold(false));
    return message;
}

tk::TLinkLabel *makeMakerLink(tk::TForm *form, const QString &name)
{
    auto *link = form->make<tk::TLinkLabel>(name, form->client());
    link->setText(QStringLiteral("Zentavo - ") + website::home());
    link->setAlignment(Qt::AlignCenter);
    link->setWordWrap(true);
    link->setFont(arialBold(true));
    QPalette colours = link->palette();
    colours.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(colours);
    return link;
}

tk::TSpeedButton *makeIndicator(tk::TForm *form, QWidget *panel, const QString &name, const QString &caption, int left,
                                int width, int group)
{
    auto *button = form->make<tk::TSpeedButton>(name, panel);
    button->setText(caption);
    // Each indicator gets its own group index and may be all up, so each toggles on its own and
    // several can show pressed at once.
    button->GroupIndex = group;
    button->AllowAllUp = true;
    tk::setBounds(button, left, 48, width, 25);
    return button;
}

void dock(tk::TForm *form, QLabel *message, int messageHeight, QLabel *link)
{
    tk::setBounds(message, 0, 0, form->width(), messageHeight);
    // With a 1080-pixel-high window, the link spans y 1016 to 1080.
    tk::setBounds(link, 0, form->height() - linkHeight, form->width(), linkHeight);
}

void centre(tk::TForm *form, QWidget *panel)
{
    // The halving is integer division: a 273-pixel-wide panel on a 1920-pixel-wide window goes to
    // x 823.
    panel->move((form->width() - panel->width()) / 2, panel->y());
    panel->move(panel->x(), (form->height() - panel->height()) / 2);
}

} // namespace fullscreen
