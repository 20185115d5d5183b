#pragma once
// The background update as the running kiosk reaches it: its threads, commands and install
// at exit, each given what it needs from the application (managed states, update facility,
// data folder, engine) at the moment it runs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coquille/borne.h"
#include "envoi_de_fond/etat_de_l_envoi.h"
#include "maj_en_fond/fils_de_maj.h"
#include "plateforme/resultat.h"

namespace pelmorane::coquille::maj_de_la_borne {

// What the threads `maj-en-fond` and `maj-en-fond-relecture` reach. A state or facility
// missing from the application stops the thread that needs it.
maj_en_fond::ContexteDesFils contexte_des_fils(std::shared_ptr<Borne> borne);

// Command `mise_a_jour_au_demarrage`.
std::optional<std::string> proposer(const std::shared_ptr<Borne>& borne);
// Command `installer_la_mise_a_jour_telechargee`.
Statut installer_sur_demande(Borne& borne, std::string_view version);
// The exit decision's install (thread `decision-de-sortie`); false when it came back.
bool installer_a_la_sortie(Borne& borne, std::optional<std::int32_t> code, bool bloque,
                           const std::optional<envoi_de_fond::EtatDeLEnvoi>& envoi, bool explicite);

}  // namespace pelmorane::coquille::maj_de_la_borne
