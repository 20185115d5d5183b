#pragma once
// The window layer's application as the shell core sees it.
#include <memory>

#include "coquille/borne.h"
#include "vantor/application.h"

namespace pelmorane::coquille {

class BorneVantor final : public Borne {
 public:
  // The application comes later (`lier`): the handlers are given to the builder before
  // the application exists, and are called only once it runs.
  explicit BorneVantor(backend::AdresseDuMoteur adresse);
  void lier(vantor::Application& application);

  Statut emettre(std::string_view nom, const nlohmann::ordered_json& charge) override;

  const backend::Supervisor* superviseur() override;
  const update_gate::UpdateGate* portail() override;
  veille::GardeDeVeille* garde_de_veille() override;
  position::LecteurDePosition* lecteur_de_position() override;
  const maj_en_fond::MiseAJourEnFond* mise_a_jour_en_fond() override;
  mise_a_jour::ServiceDeMiseAJour* service_de_mise_a_jour() override;

  Statut demander_la_sortie(std::optional<int> code) override;
  void redemarrer() override;

  bool fenetre_existe(std::string_view label) override;
  Statut detruire_la_fenetre(std::string_view label) override;
  Statut montrer_la_fenetre(std::string_view label) override;
  Statut deminimiser_la_fenetre(std::string_view label) override;
  Statut donner_le_focus(std::string_view label) override;

  void en_arriere_plan(std::function<void()> travail) override;
  Statut ouvrir_la_portee_des_assets(const std::filesystem::path& dossier) override;

  std::filesystem::path dossier_de_donnees() override;
  const backend::AdresseDuMoteur& adresse_du_moteur() override;
  plateforme::Horloge& horloge() override;

  vantor::Application& application() { return *application_; }

 private:
  Statut sur_la_fenetre(std::string_view label, Statut (vantor::Fenetre::*operation)() const);

  vantor::Application* application_ = nullptr;
  backend::AdresseDuMoteur adresse_;
};

}  // namespace pelmorane::coquille
