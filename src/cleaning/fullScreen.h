#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <QLabel>

// What the full-screen cleaning windows share.
namespace fullscreen {

// The design: on top of everything, maximized and centred, the design-time client size and
// the "MS Sans Serif" font of the given pixel height.
void design(tk::TForm *form, const QString &caption, int clientWidth, int clientHeight, int fontPixels);

// The creation step: the title-bar bits cleared from the style, then the client area set to the
// primary screen, height first. Every other monitor is covered by a companion while the window
// is shown (see companions.h).
void coverScreen(tk::TForm *form);

// The large bold message docked to the top edge.
QLabel *makeMessage(tk::TForm *form, const QString &name, const QString &text);

// The link to the maker's web site docked to the bottom edge: "Zentavo - " and the address.
tk::TLinkLabel *makeMakerLink(tk::TForm *form, const QString &name);

// An indicator on a panel: a toggle button alone in its group that may be up, 25 high at top 48.
tk::TSpeedButton *makeIndicator(tk::TForm *form, QWidget *panel, const QString &name, const QString &caption, int left,
                                int width, int group);

// Keeps a message docked to the top and a link to the bottom edge after a resize.
void dock(tk::TForm *form, QLabel *message, int messageHeight, QLabel *link);

// Places a panel in the middle of the window: left first, then top, halves rounded down.
void centre(tk::TForm *form, QWidget *panel);

} // namespace fullscreen
