#pragma once
// The application of the window layer: assembled by a `Constructeur` (constructeur.h),
// then run on the main thread with a run-event handler. The program's own code sees no Qt
// type: it works through `Application`, `Fenetre`, `Appel` and `Repondeur`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "commun/evenements.h"
#include "plateforme/fils.h"
#include "plateforme/fin_de_session.h"
#include "plateforme/resultat.h"
#include "vantor/appel.h"
#include "vantor/contexte.h"
#include "vantor/execution.h"
#include "vantor/facilite.h"
#include "vantor/fenetre.h"
#include "vantor/json.h"

namespace vantor {

using GestionnaireDeCommandes = std::function<bool(Application&, Appel&)>;
using GestionnaireDEvenementDeFenetre = std::function<void(Application&, const Fenetre&, EvenementDeFenetre)>;
using MiseEnPlace = std::function<Statut(Application&)>;
using GestionnaireDExecution = std::function<void(Application&, EvenementDExecution&)>;
using Ecouteur = std::function<void(const Json& charge)>;

class Application : public pelmorane::EmetteurDEvenements {
 public:
  struct Interne;
  explicit Application(std::unique_ptr<Interne> interne);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const Contexte& contexte() const;

  // Managed states: one value per type, for the life of the process.
  template <class T>
  T& etat() {
    T* valeur = essayer_l_etat<T>();
    if (valeur == nullptr) pelmorane::plateforme::erreur_fatale(std::string("état géré absent : ") + typeid(T).name());
    return *valeur;
  }
  template <class T>
  T* essayer_l_etat() {
    std::shared_lock verrou(etats_->mutex);
    auto trouve = etats_->valeurs.find(std::type_index(typeid(T)));
    return trouve == etats_->valeurs.end() ? nullptr : static_cast<T*>(trouve->second.get());
  }
  // Registers a state after the build; false (and nothing changes) when one of that type
  // exists.
  template <class T>
  bool gerer(std::shared_ptr<T> valeur) {
    std::unique_lock verrou(etats_->mutex);
    return etats_->valeurs.emplace(std::type_index(typeid(T)), std::move(valeur)).second;
  }

  // Events. The program's own listeners run synchronously on the emitting thread, then
  // every page gets the event. `emettre_vers` addresses the listeners of one window label.
  Statut emettre(std::string_view nom, const Json& charge) override;
  Statut emettre_vers(std::string_view label, std::string_view nom, const Json& charge);
  std::uint64_t ecouter(std::string nom, Ecouteur ecouteur);
  void ne_plus_ecouter(std::uint64_t identifiant);

  // Windows. `creer_la_fenetre` runs on the main thread (from another thread it is posted
  // there and waited for).
  Resultat<Fenetre> creer_la_fenetre(const FenetreDeConfiguration& entree);
  std::optional<Fenetre> fenetre(std::string_view label);
  std::vector<std::string> labels_des_fenetres() const;

  // Exit request, from any thread; an error when the event loop does not run.
  Statut demander_la_sortie(std::optional<int> code);
  // Exit request with the restart code; when it cannot reach the event loop, the program
  // cleans up and restarts at once.
  void redemarrer();

  // The end-of-session chain of a window, on the main thread (the system's messages about
  // the end of the session reach windows there). `sous_classer...` adds a handler under an
  // identifier, or replaces the one it had; false when the window does not exist.
  // `remettre...` hands a message to the latest handler first, each passing it on to the
  // one before; a window that is gone, or a chain that lets it through, gives the system's
  // default answer.
  bool sous_classer_pour_la_fin_de_session(std::string_view label, std::uint32_t identifiant,
                                           pelmorane::plateforme::ProcedureDeFinDeSession procedure);
  std::int64_t remettre_la_fin_de_session(std::string_view label,
                                          const pelmorane::plateforme::MessageDeFinDeSession& message);

  // The block reason of a window, which the system shows while the program holds the end
  // of the session back; like the window's own on Windows, it goes with the window. `donner`
  // hands over how this window tells the system (false, and nothing kept, when the window
  // does not exist); `poser` sets the text, or removes it with none, and does nothing once
  // the window is gone. Main thread.
  bool donner_la_raison_de_blocage(std::string_view label,
                                   std::unique_ptr<pelmorane::plateforme::RaisonDeBlocage> raison);
  void poser_la_raison_de_blocage(std::string_view label, const std::optional<std::string>& texte);
  // Runs the function on the main thread, later (also when called from the main thread).
  Statut sur_le_fil_principal(std::function<void()> fonction);

  // Runs work on the blocking pool (replies of slow commands).
  void lancer_en_arriere_plan(std::function<void()> travail);

  // The running back-office server's port (0: none). Remote pages are only admitted on it.
  void definir_le_port_du_backoffice(std::uint16_t port);
  std::uint16_t port_du_backoffice() const;

  // A warning about something refused to a page, within the bounds that keep a flood of
  // refusals from filling the log (journal_des_refus.h). `source`: who was refused, as
  // `source_de_l_appel` or an origin names it.
  void journaliser_un_refus(std::string_view source, std::string_view message);

  // The web view's persistent data folder.
  const std::filesystem::path& dossier_des_donnees_web() const;

  // Runs the event loop on the main thread until the process ends.
  [[noreturn]] void executer(GestionnaireDExecution gestionnaire);

  Interne& interne() { return *interne_; }

  struct Etats {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> valeurs;
  };

 private:
  std::unique_ptr<Interne> interne_;
  std::shared_ptr<Etats> etats_;
  friend class Constructeur;
};

}  // namespace vantor
