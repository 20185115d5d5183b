#pragma once
// Whether this process can reach a display: an X server at DISPLAY, or a Wayland
// compositor at WAYLAND_DISPLAY. A program started by the user's service manager may have
// neither, or a value left from a session that is gone.
namespace pelmorane::plateforme {

// True as soon as one of them accepts a connection (closed again at once).
bool affichage_joignable();

}  // namespace pelmorane::plateforme
