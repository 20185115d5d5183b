#pragma once
// A supervision run: the thread "backend-supervisor" that brings the engine to readiness
// (adopting one of ours already on the port, asking a background upload to leave it, or
// starting the engine in its job with its environment), then watches it and decides what
// follows its death.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "backend/statut.h"
#include "backend/superviseur.h"
#include "commun/evenements.h"
#include "plateforme/processus.h"

namespace pelmorane::backend {

// What a run asks to be done once it ends.
struct Relancer {
  Starting statut;  // already stored: publish it and start a new run
};
struct Publier {
  BackendStatus statut;  // already stored: publish it
};
struct Rien {};
using DecisionDeSupervision = std::variant<Relancer, Publier, Rien>;

// Counts the run, then starts its thread; the thread is not joined. Failing to start it is
// fatal for the calling thread.
void demarrer_la_supervision(const Supervisor& superviseur, std::shared_ptr<EmetteurDEvenements> emetteur);

// One run, on the calling thread; the guard goes at its end.
void superviser_le_moteur(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                          GardeDeSupervision garde);

void appliquer_la_decision(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                           DecisionDeSupervision decision);

// The text of how an engine ended: its exit code ("3", "-1 (0xFFFFFFFF)"), or for a
// signal the code a shell would show followed by the signal ("137 (signal 9)").
std::string texte_de_la_fin(const plateforme::FinDuProcessus& fin);
std::pair<ReasonCode, std::string> raison_de_l_arret_au_demarrage(const plateforme::FinDuProcessus& fin);

// The one relaunch allowed in a process after an engine that found its lock taken (code 4)
// right after this process asked a background upload to leave: its engine was finishing.
std::optional<Starting> relancer_apres_la_priere(const Supervisor& superviseur, bool sorti_avec_un_code,
                                                 std::int32_t code, bool mode_fond);

// Copies the engine's output into the log, line by line, after `prefixe` and a space;
// closes the pipe at its end.
void relayer_la_sortie_du_moteur(plateforme::Tuyau tuyau, std::string_view prefixe);

}  // namespace pelmorane::backend
