#pragma once
// Content type of a served file, from its name's extension.
#include <string_view>

namespace pelmorane::backoffice {

// The extension of the name's last component ("/" and "\" separate components): the text
// after its last ".", when that component has a "." that is not its first character and is
// not "..". Empty when there is none.
std::string_view extension_du_nom(std::string_view nom);

// "text/javascript" for "assets/app.JS"; "application/octet-stream" for a name without
// extension or with one the table does not know. Extensions are compared without case.
std::string_view type_mime(std::string_view nom);

}  // namespace pelmorane::backoffice
