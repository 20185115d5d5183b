#pragma once
// The file-system facility, for writing only, and only where a dialog of the dialog
// facility let the user pick a file or folder in this run (`PorteeDesFichiers`):
//   "plugin:fs|write_text_file" {path, data: text, options?: {append, create, createNew}}
//   "plugin:fs|write_file"      {path, data: [bytes], options?}
//   "plugin:fs|open"            {path, options: {write, append, truncate, create, createNew}} -> rid
//   "plugin:fs|write"           {rid, data: [bytes]} -> bytes written
// An open file is a resource of the calling window, closed by "plugin:resources|close".
#include "vantor/application.h"

namespace vantor::facilites {

Facilite fichiers();

}  // namespace vantor::facilites
