#pragma once
// The dialog facility: Qt's message and file dialogs, modal to the calling page's window,
// answered when the user closes them (the event loop goes on meanwhile).
//   "plugin:dialog|message" {message, title?, kind?: "info"|"warning"|"error", okLabel?} -> null
//   "plugin:dialog|ask"     {message, title?, kind?, okLabel?, cancelLabel?} -> bool (Yes/No)
//   "plugin:dialog|confirm" {message, title?, kind?, okLabel?, cancelLabel?} -> bool (OK/Cancel)
//   "plugin:dialog|open"    {options: {title, filters: [{name, extensions}], defaultPath,
//                            multiple, directory}} -> path, [paths] or null
//   "plugin:dialog|save"    {options: {title, filters, defaultPath}} -> path or null
// What the user picks becomes writable by the file-system facility (`PorteeDesFichiers`).
#include "vantor/application.h"

namespace vantor::facilites {

Facilite dialogue();

}  // namespace vantor::facilites
