/*
 * Implements the shell's Borne interface on top of one window-layer application held by a raw
 * pointer. The pointer is null until lier stores it, and the forwarding methods dereference it
 * unchecked, so lier must run before them. States are looked up by type at every call, and the
 * window operations share one lookup that turns an unknown label into an error. The data folder,
 * engine address and clock are served without the application.
 */
#include "coquille/sur_vantor/borne_vantor.h"

#include "backend/donnees.h"
#include "services/position/lecteur.h"
#include "vantor/facilites/asset.h"
#include "vantor/facilites/mise_a_jour.h"

namespace pelmorane::coquille {

BorneVantor::BorneVantor(backend::AdresseDuMoteur adresse) : adresse_(std::move(adresse)) {}

// Keeps the address only: the caller owns the application, which must outlive every later call
// made through this object.
void BorneVantor::lier(vantor::Application& application) { application_ = &application; }

Statut BorneVantor::emettre(std::string_view nom, const nlohmann::ordered_json& charge) {
  return application_->emettre(nom, charge);
}

// A null pointer means the state is not available; command dispatch tests for it before running a
// handler that dereferences the result.
const backend::Supervisor* BorneVantor::superviseur() { return application_->essayer_l_etat<backend::Supervisor>(); }
const update_gate::UpdateGate* BorneVantor::portail() { return application_->essayer_l_etat<update_gate::UpdateGate>(); }
veille::GardeDeVeille* BorneVantor::garde_de_veille() { return application_->essayer_l_etat<veille::GardeDeVeille>(); }
position::LecteurDePosition* BorneVantor::lecteur_de_position() {
  return application_->essayer_l_etat<position::LecteurDePosition>();
}
const maj_en_fond::MiseAJourEnFond* BorneVantor::mise_a_jour_en_fond() {
  return application_->essayer_l_etat<maj_en_fond::MiseAJourEnFond>();
}

// The lookup uses the concrete client type, and the returned pointer converts to the service
// interface.
mise_a_jour::ServiceDeMiseAJour* BorneVantor::service_de_mise_a_jour() {
  return application_->essayer_l_etat<vantor::facilites::ClientDeMiseAJour>();
}

Statut BorneVantor::demander_la_sortie(std::optional<int> code) { return application_->demander_la_sortie(code); }
void BorneVantor::redemarrer() { application_->redemarrer(); }

bool BorneVantor::fenetre_existe(std::string_view label) { return application_->fenetre(label).has_value(); }

Statut BorneVantor::sur_la_fenetre(std::string_view label, Statut (vantor::Fenetre::*operation)() const) {
  // Looked up afresh each time, so a window that has gone gives an error here and the operation is
  // not attempted.
  const auto fenetre = application_->fenetre(label);
  if (!fenetre) return echec("fenêtre « " + std::string(label) + " » introuvable");
  return ((*fenetre).*operation)();
}

Statut BorneVantor::detruire_la_fenetre(std::string_view label) {
  return sur_la_fenetre(label, &vantor::Fenetre::detruire);
}
Statut BorneVantor::montrer_la_fenetre(std::string_view label) { return sur_la_fenetre(label, &vantor::Fenetre::montrer); }
Statut BorneVantor::deminimiser_la_fenetre(std::string_view label) {
  return sur_la_fenetre(label, &vantor::Fenetre::deminimiser);
}
Statut BorneVantor::donner_le_focus(std::string_view label) {
  return sur_la_fenetre(label, &vantor::Fenetre::donner_le_focus);
}

void BorneVantor::en_arriere_plan(std::function<void()> travail) {
  application_->lancer_en_arriere_plan(std::move(travail));
}

Statut BorneVantor::ouvrir_la_portee_des_assets(const std::filesystem::path& dossier) {
  return vantor::facilites::ouvrir_la_portee_des_assets(*application_, dossier);
}

std::filesystem::path BorneVantor::dossier_de_donnees() { return backend::dossier_local_de_l_application(); }
const backend::AdresseDuMoteur& BorneVantor::adresse_du_moteur() { return adresse_; }
plateforme::Horloge& BorneVantor::horloge() { return plateforme::horloge_systeme(); }

}  // namespace pelmorane::coquille
