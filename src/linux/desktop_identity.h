#pragma once

// How the desktop knows the program: the application id a Wayland compositor matches
// to the desktop entry (com.larkspan.Larkspan.desktop, packaging/), and the X11 window
// class its StartupWMClass names. Both are set before GTK starts, so that the dock
// shows the entry's icon and one entry for the program's windows.

namespace larkspan {

inline constexpr char kDesktopAppId[] = "com.larkspan.Larkspan";
inline constexpr char kX11WindowClass[] = "Larkspan";

}  // namespace larkspan
