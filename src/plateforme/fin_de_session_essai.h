#pragma once
// A door that only the test build has: the system's end-of-session messages played by a
// test. The shipped program links fin_de_session_sans_essai.cpp, which opens none; the test
// program links its own definition instead (linux/essai/prise_de_fin_de_session.cpp).
#include <memory>

#include "plateforme/fin_de_session.h"

namespace pelmorane::plateforme {

// None in the shipped program.
std::unique_ptr<SourceDeFinDeSession> prise_d_essai_de_la_fin_de_session(RemiseDeFinDeSession remettre);

}  // namespace pelmorane::plateforme
