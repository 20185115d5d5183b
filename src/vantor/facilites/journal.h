#pragma once
// The logging facility: installs the run's outputs (standard output, the rotating file
// named after the run, the pages) when the application is built, and carries the pages'
// own records into the program's log.
//
// To the pages, each record that may reach them (see `va_aux_pages`) is the event
// "log://log" with the payload {"level": "ERROR"|"WARN"|"INFO"|"DEBUG", "target": "...",
// "message": "..."}. From the pages, "plugin:log|log" {level: 1..5 (trace to error) or the
// level's name, message} writes a record with the target of module "webview".
#include <filesystem>
#include <string>

#include "vantor/application.h"

namespace vantor::facilites {

inline constexpr std::string_view kEvenementDuJournal = "log://log";

// `base`: the run's file name without ".log"; the file goes to "logs" in the data folder.
Facilite journal(std::string base, std::filesystem::path dossier_de_donnees);

}  // namespace vantor::facilites
