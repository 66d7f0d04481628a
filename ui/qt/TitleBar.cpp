/*
 * Writes the Motif hints property straight to the X server over Qt's own xcb connection. On
 * another platform, or when the connection or the atom cannot be had, it returns and leaves the
 * window as it was.
 */
#include "ui/qt/TitleBar.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace morvel {
namespace {

// The _MOTIF_WM_HINTS property, as window managers read it.
struct MotifHints
{
    // Says which of the following fields count; inputMode and status stay 0 with no flag set for
    // them.
    std::uint32_t flags;
    std::uint32_t functions;
    std::uint32_t decorations;
    std::int32_t inputMode;
    std::uint32_t status;
};
const std::uint32_t HintsFunctions = 1, HintsDecorations = 2;
const std::uint32_t FunctionMove = 4;
const std::uint32_t DecorationBorder = 2, DecorationTitle = 8;

} // namespace

void AskForCaptionOnlyTitleBar(QWidget& window)
{
    // The offscreen platform answers for X11 too, without a connection.
    if (QGuiApplication::platformName() != "xcb")
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    const MotifHints hints{HintsFunctions | HintsDecorations, FunctionMove,
                           DecorationBorder | DecorationTitle, 0, 0};
    // Format 32 counts in 4-byte items, here 20 / 4 = 5, so the struct's field order is the
    // property's layout. One atom serves as both name and type.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        atom->atom, atom->atom, 32, sizeof hints / 4, &hints);
    // xcb leaves freeing a reply to the caller.
    std::free(atom);
    xcb_flush(connection);
}

} // namespace morvel
