// The shipped program hears the end of the session from the system alone. Kept in a file of
// its own: a test program that defines the function itself never links this one.
#include "plateforme/fin_de_session_essai.h"

namespace pelmorane::plateforme {

std::unique_ptr<SourceDeFinDeSession> prise_d_essai_de_la_fin_de_session(RemiseDeFinDeSession) { return nullptr; }

}  // namespace pelmorane::plateforme
