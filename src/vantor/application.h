#pragma once
// The application of the window layer: assembled by a `Constructeur` (facilities in order,
// managed states, the command handler, window-event handler and set-up hook), then run on
// the main thread with a run-event handler. The program's own code sees no Qt type: it
// works through `Application`, `Fenetre`, `Appel` and `Repondeur`.
#include <atomic>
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
#include "plateforme/resultat.h"
#include "vantor/contexte.h"
#include "vantor/json.h"

namespace vantor {

using pelmorane::Resultat;
using pelmorane::Statut;

class Application;

// The means to answer one call, once, from any thread. Later answers are ignored; a
// responder dropped without an answer rejects the call, so a page never waits forever.
class Repondeur {
 public:
  struct Etat;
  explicit Repondeur(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}
  void resoudre(Json valeur) const;
  void rejeter(Json erreur) const;
  // Answers from a result: its value, or its error text as a rejection.
  void repondre(const Resultat<Json>& resultat) const;
  bool a_repondu() const;

 private:
  std::shared_ptr<Etat> etat_;
};

// One call from a page. The window label and the page address come from the window layer,
// never from the page's message.
struct Appel {
  std::string commande;
  Json arguments;  // always an object
  std::string fenetre;
  std::string adresse;
  Repondeur repondeur;
};

// A call to a facility: "plugin:NOM|commande". `portees` holds the scopes of the grants
// that admitted it.
struct AppelDeFacilite {
  Appel appel;
  std::string commande;  // the part after "|"
  std::vector<Json> portees;
};

// A request of a custom scheme served by a facility (the asset protocol).
struct RequeteDeProtocole {
  std::string adresse;
  std::string chemin;  // decoded path
  std::string methode;
};
// An open file handed to the window layer, closed with the last copy of the answer.
struct FichierServi {
  explicit FichierServi(int descripteur) : descripteur(descripteur) {}
  ~FichierServi();
  FichierServi(const FichierServi&) = delete;
  FichierServi& operator=(const FichierServi&) = delete;
  int descripteur;
};
struct ReponseDeProtocole {
  int statut = 200;
  std::string type = "application/octet-stream";
  std::string corps;
  // Served instead of `corps` when set: streamed, and byte-range requests (a video that
  // seeks) are answered from it.
  std::shared_ptr<const FichierServi> fichier;
};

// What the framework offers a page under "plugin:NOM|...", plus what it needs at build
// time, in pages and at the end. Every member is optional.
struct Facilite {
  std::string nom;
  // Run by `construire` in registration order; an error fails the build.
  std::function<Statut(Application&)> a_la_construction;
  // Handles an admitted call; must answer through the call's responder (now or later).
  std::function<void(Application&, AppelDeFacilite&)> appel;
  // Run once before the process ends, restarts included, in reverse order.
  std::function<void(Application&)> a_la_sortie;
  // Script injected into every page after the bridge.
  std::string script_des_pages;
  // A custom scheme served by this facility (registered before the web engine starts).
  std::string schema;
  std::function<ReponseDeProtocole(Application&, const RequeteDeProtocole&)> servir;
};

enum class EvenementDeFenetre { DemandeDeFermeture, Detruite, Focus, PerteDuFocus };

class EvenementDExecution {
 public:
  enum class Type { DemandeDeSortie, Sortie };
  EvenementDExecution(Type type, std::optional<int> code) : type_(type), code_(code) {}
  Type type() const { return type_; }
  // The requested code (none: a plain exit, such as the last window closing); for `Sortie`
  // the code the process ends with.
  std::optional<int> code() const { return code_; }
  // Holds the exit request back (no effect on `Sortie`).
  void empecher() { empechee_ = true; }
  bool est_empechee() const { return empechee_; }

 private:
  Type type_;
  std::optional<int> code_;
  bool empechee_ = false;
};

struct EtatDeFenetre {
  bool visible = false;
  bool minimisee = false;
  bool maximisee = false;
  bool plein_ecran = false;
  bool focus = false;
  std::string titre;
};

// A window by its label. Operations may come from any thread: they are carried out on the
// main thread, in order; an error only when the window does not exist (any more).
class Fenetre {
 public:
  Fenetre(Application& application, std::string label) : application_(&application), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  Statut montrer() const;
  Statut cacher() const;
  Statut minimiser() const;
  Statut deminimiser() const;
  Statut maximiser() const;
  Statut demaximiser() const;
  Statut donner_le_focus() const;
  Statut plein_ecran(bool actif) const;
  Statut changer_le_titre(std::string titre) const;
  // Asks to close: the window-event handler and the page's close hook see it first.
  Statut fermer() const;
  // Closes at once.
  Statut detruire() const;
  // The last state seen on the main thread.
  Resultat<EtatDeFenetre> etat() const;

 private:
  Application* application_;
  std::string label_;
};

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

  // Runs the function on the main thread, later (also when called from the main thread).
  Statut sur_le_fil_principal(std::function<void()> fonction);

  // Runs work on the blocking pool (replies of slow commands).
  void lancer_en_arriere_plan(std::function<void()> travail);

  // The running back-office server's port (0: none). Remote pages are only admitted on it.
  void definir_le_port_du_backoffice(std::uint16_t port);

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

class Constructeur {
 public:
  Constructeur();
  ~Constructeur();

  Constructeur& facilite(Facilite facilite);
  // A managed state built in place; a second state of the same type is ignored.
  template <class T, class... Arguments>
  Constructeur& etat(Arguments&&... arguments) {
    etats_->valeurs.emplace(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Arguments>(arguments)...));
    return *this;
  }
  template <class T>
  Constructeur& etat_partage(std::shared_ptr<T> valeur) {
    etats_->valeurs.emplace(std::type_index(typeid(T)), std::move(valeur));
    return *this;
  }
  Constructeur& gestionnaire_de_commandes(GestionnaireDeCommandes gestionnaire);
  Constructeur& sur_evenement_de_fenetre(GestionnaireDEvenementDeFenetre gestionnaire);
  // Run once on the main thread when the event loop is ready; its error ends the program
  // with "Failed to setup app: " and the error.
  Constructeur& mise_en_place(MiseEnPlace mise_en_place);
  // Serves the local origin from another source than the embedded pages (tests).
  Constructeur& pages(std::function<ReponseDeProtocole(const RequeteDeProtocole&)> servir);
  // Where the web view keeps its data (default: the application's local data folder).
  Constructeur& dossier_des_donnees_web(std::filesystem::path dossier);

  // Starts the web engine and runs the facilities' build steps in order.
  Resultat<std::unique_ptr<Application>> construire(Contexte contexte);

 private:
  struct Reglages;
  std::unique_ptr<Reglages> reglages_;
  std::shared_ptr<Application::Etats> etats_;
};

}  // namespace vantor
