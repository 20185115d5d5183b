#pragma once
// The stop signals as a run understands them. SIGTERM and SIGHUP are how the session or
// the machine ends a program on Linux: the end of the session is announced to the
// supervisor, so that the exit request that follows is let through and the engine is told
// "extinction" with the short time limits. SIGINT is a user asking the program to quit:
// an exit request like a window closing, which the run-event handler holds back and
// decides like any other.
#include "coquille/borne.h"
#include "coquille/evenements_d_execution.h"
#include "plateforme/signaux.h"

namespace pelmorane::signaux_d_arret {

enum class SensDuSignal { FinDeLaSession, DemandeDeSortie };
SensDuSignal sens_du_signal(plateforme::SignalDArret signal);

// On the event loop's thread, for each signal that came: logs it and acts on it. In
// background mode the end of the session decides the exit, which would be held back
// otherwise.
void sur_signal_d_arret(Borne& borne, evenements_d_execution::DrapeauxDeSortie& drapeaux, plateforme::SignalDArret signal);

}  // namespace pelmorane::signaux_d_arret
