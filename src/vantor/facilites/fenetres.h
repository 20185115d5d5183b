#pragma once
// The facilities that act on windows and web views from the pages, and the small app and
// path facilities. The window layer registers them itself: every application has them.
//
// "plugin:window|CMD" {label, ...}: show, hide, minimize, unminimize, maximize, unmaximize,
// internal_toggle_maximize, set_focus, set_fullscreen {value}, set_position {value: {x, y}},
// set_size {value: {width, height}} (logical pixels), close (through the close-request
// hooks), destroy (at once), get_all_windows -> [labels], is_* -> bool, title, theme,
// scale_factor, inner/outer_position -> {x, y}, inner/outer_size -> {width, height}
// (physical pixels), cursor_position, current_monitor, primary_monitor,
// available_monitors, monitor_from_point {x, y} -> {name, position, size, scaleFactor}.
//
// "plugin:webview|create_webview_window" {options: {label, url, title, width, height,
// minWidth, minHeight, center, maximized, fullscreen, visible, focus, resizable,
// dragDropEnabled}} opens a window (the page then hears "vantor://created" or
// "vantor://error"; "vantor://destroyed" when it goes). Its address is a page of the local
// origin (relative) or an http(s) address; a remote page only gets the permissions that
// the access list gives its origin.
#include "vantor/application.h"

namespace vantor::facilites {

Facilite fenetres();
Facilite vues_web();
// name, version, identifier; the rest answers "not supported".
Facilite application_facilite();
// basename, dirname, extname, is_absolute, join, normalize, resolve, resolve_directory.
Facilite chemins();

// The window entry that a page asks for, checked. Its address must be relative (a page of
// the local origin) or http(s).
pelmorane::Resultat<FenetreDeConfiguration> entree_demandee(const Json& options);

}  // namespace vantor::facilites
