#pragma once
// What the shell core's handlers (exit requests and their decision, the back-office
// window's close guard, the second launch, the commands) use of the running application.
// The window layer's application provides it in the program; tests give a fake, so that
// the handlers are exercised without a display.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "backend/requete_locale.h"
#include "backend/superviseur.h"
#include "commun/evenements.h"
#include "plateforme/horloge.h"
#include "plateforme/resultat.h"
#include "maj_en_fond/paquet_garde.h"
#include "maj_en_fond/update_gate.h"
#include "services/veille.h"

namespace pelmorane::position {
class LecteurDePosition;
}
namespace pelmorane::mise_a_jour {
class ServiceDeMiseAJour;
}

namespace pelmorane {

// The window events the shell core acts on. `DestructionParLaBorne`: the kiosk page destroyed
// the window itself (it replaces the back-office, or puts it away to launch the booth) and
// shows its own window when it means to.
enum class EvenementDeFenetre { DemandeDeFermeture, Destruction, DestructionParLaBorne, Autre };

inline constexpr std::string_view kFenetreDeLaBorne = "main";
inline constexpr std::string_view kFenetreDuBackoffice = "backoffice";

class Borne : public EmetteurDEvenements {
 public:
  // Managed states; none when this run does not register it.
  virtual const backend::Supervisor* superviseur() = 0;
  virtual const update_gate::UpdateGate* portail() = 0;
  virtual veille::GardeDeVeille* garde_de_veille() = 0;
  virtual position::LecteurDePosition* lecteur_de_position() = 0;
  virtual const maj_en_fond::MiseAJourEnFond* mise_a_jour_en_fond() = 0;
  // The update facility; none when the run is built without it.
  virtual mise_a_jour::ServiceDeMiseAJour* service_de_mise_a_jour() = 0;

  // The framework's exit request, from any thread; the run-event handler sees it.
  virtual Statut demander_la_sortie(std::optional<int> code) = 0;
  // The framework's restart: an exit request with the restart code.
  virtual void redemarrer() = 0;

  // Windows by label; each operation fails when the window does not exist.
  virtual bool fenetre_existe(std::string_view label) = 0;
  virtual Statut detruire_la_fenetre(std::string_view label) = 0;
  virtual Statut montrer_la_fenetre(std::string_view label) = 0;
  virtual Statut deminimiser_la_fenetre(std::string_view label) = 0;
  virtual Statut donner_le_focus(std::string_view label) = 0;

  // Work for the blocking pool (replies of slow commands).
  virtual void en_arriere_plan(std::function<void()> travail) = 0;
  // Opens the asset protocol on a folder and all below it.
  virtual Statut ouvrir_la_portee_des_assets(const std::filesystem::path& dossier) = 0;

  // The running application's data folder.
  virtual std::filesystem::path dossier_de_donnees() = 0;
  virtual const backend::AdresseDuMoteur& adresse_du_moteur() = 0;
  virtual plateforme::Horloge& horloge() = 0;
};

}  // namespace pelmorane
