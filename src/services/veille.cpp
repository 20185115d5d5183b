#include "services/veille.h"

#include <cstdio>
#include <memory>
#include <string>

#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::veille {

namespace {

constexpr const char* kModule = "veille";

std::string en_hexadecimal(std::uint32_t drapeaux) {
  char texte[16];
  std::snprintf(texte, sizeof texte, "0x%x", drapeaux);
  return texte;
}

}  // namespace

GardeDeVeille::GardeDeVeille(plateforme::FabriqueDeDemandeDeVeille fabrique) : fabrique_(std::move(fabrique)) {}

void basculer_la_veille(GardeDeVeille& garde, bool actif) {
  std::shared_ptr<Recepteur<bool>> recepteur;
  {
    auto prise = garde.prise_de_veille_.verrouiller();
    if (!prise) return;
    std::optional<Emetteur<bool>>& emetteur = **prise;
    if (emetteur.has_value()) {
      // A thread that has gone loses the value: nothing more can be done for it.
      emetteur->envoyer(actif);
      return;
    }
    if (!actif) return;
    // The channel is in place before the thread starts, so that the order of values stays
    // the order in which callers took the lock; the thread starts outside it.
    auto [envoi, reception] = creer_un_canal<bool>();
    envoi.envoyer(true);
    emetteur.emplace(std::move(envoi));
    recepteur = std::make_shared<Recepteur<bool>>(std::move(reception));
  }

  // The thread owns its end and its request; the handle is dropped, the thread runs on.
  auto fil = plateforme::lancer_un_fil(kNomDuFil, [recepteur, fabrique = garde.fabrique_] {
    std::unique_ptr<plateforme::DemandeDeVeille> demande = fabrique();
    fil_de_veille(std::move(*recepteur), *demande);
  });
  if (fil) return;
  journal::avertissement(kModule, "[veille] fil impossible a lancer (" + fil.error() + ") : Windows garde ses delais");
  // No thread: the next switch-on tries again.
  auto prise = garde.prise_de_veille_.verrouiller();
  if (prise) (*prise)->reset();
}

void fil_de_veille(Recepteur<bool> valeurs, plateforme::DemandeDeVeille& demande) {
  bool tenue = false;
  while (std::optional<bool> actif = valeurs.recevoir()) {
    if (*actif == tenue) continue;
    const std::uint32_t drapeaux = *actif ? plateforme::kVeilleEmpechee : plateforme::kVeilleRendue;
    if (!demande.definir_l_etat_d_execution(drapeaux)) {
      journal::avertissement(kModule, "[veille] Windows a refuse la demande (" + en_hexadecimal(drapeaux) + ")");
      continue;
    }
    tenue = *actif;
    journal::info(kModule, tenue ? "[veille] mode borne : veille du PC et extinction de l'ecran empechees"
                                 : "[veille] demande levee : Windows reprend ses delais");
  }
  if (tenue) demande.definir_l_etat_d_execution(plateforme::kVeilleRendue);
}

}  // namespace pelmorane::veille
