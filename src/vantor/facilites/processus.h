#pragma once
// The process facility: "plugin:process|exit" {code} asks the application to exit; the
// request goes through the run-event handler, which may hold it back. "restart" starts the
// program again; the pages' permissions leave it out, so only the program itself restarts
// (through `Application::redemarrer`).
#include "vantor/application.h"

namespace vantor::facilites {

Facilite processus();

}  // namespace vantor::facilites
