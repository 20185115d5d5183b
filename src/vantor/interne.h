#pragma once
// Inside of the window layer (Qt). Everything here lives on the main thread unless a
// member says otherwise.
#include <QApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWebEngineProfile>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "plateforme/fin_de_session.h"
#include "vantor/application.h"
#include "vantor/journal_des_refus.h"

class QWebChannel;

namespace vantor {

class FenetreWeb;

// A listener registered by a page through "plugin:event|listen".
struct EcouteurDePage {
  std::uint64_t id;
  std::string evenement;
  std::optional<std::string> cible;  // none: every event of that name
  std::int64_t rappel;               // the page's callback number
};

// The object that a page reaches over its web channel: one per page, so that a call's
// window label and address are those of the page that carries it.
class Pont : public QObject {
  Q_OBJECT

 public:
  Pont(Application::Interne& interne, FenetreWeb& fenetre);

  const std::string& label() const;
  std::string adresse() const;

  // One call: {"doc", "id", "cmd", "args"}. Returns the reply when the command answered at
  // once ({"doc", "id", "ok", "valeur"}), else "" and the reply comes later through `reponse`.
  Q_INVOKABLE QString appeler(const QString& message);

  void envoyer_la_reponse(const std::string& document, std::int64_t id, const std::string& reponse);
  // A message to the page's callback `numero`, for the document that made the call.
  void envoyer_au_rappel(const std::string& document, std::int64_t numero, std::string_view message_texte);
  void envoyer_un_evenement(std::string_view nom, std::uint64_t ecouteur, std::int64_t rappel,
                            std::string_view charge_texte);

  std::vector<EcouteurDePage> ecouteurs;
  std::string document;
  std::uint64_t prochain_ecouteur = 1;

 private:
  static std::string reponse_adressee(const std::string& document, std::int64_t id, const std::string& reponse);

 signals:
  void reponse(const QString& texte);
  void rappel(const QString& texte);

 private:
  Application::Interne& interne_;
  FenetreWeb& fenetre_;
};

class FenetreWeb : public QWebEngineView {
  Q_OBJECT

 public:
  FenetreWeb(Application::Interne& interne, const FenetreDeConfiguration& entree);
  ~FenetreWeb() override;

  const std::string& label() const { return label_; }
  Pont& pont() { return *pont_; }
  void autoriser_la_fermeture() { fermeture_autorisee_ = true; }
  void noter_l_etat();

 protected:
  void closeEvent(QCloseEvent* evenement) override;
  void changeEvent(QEvent* evenement) override;
  void showEvent(QShowEvent* evenement) override;
  void hideEvent(QHideEvent* evenement) override;
  void contextMenuEvent(QContextMenuEvent* evenement) override;

 private:
  Application::Interne& interne_;
  std::string label_;
  QWebEnginePage* page_ = nullptr;
  QWebChannel* canal_ = nullptr;
  Pont* pont_ = nullptr;
  bool fermeture_autorisee_ = false;
};

// Serves the embedded pages on the local origin, and facilities' schemes.
class GestionnaireDeSchema : public QWebEngineUrlSchemeHandler {
 public:
  using Servir = std::function<ReponseDeProtocole(const RequeteDeProtocole&)>;
  GestionnaireDeSchema(Application::Interne& interne, Servir servir, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), interne_(interne), servir_(std::move(servir)) {}
  void requestStarted(QWebEngineUrlRequestJob* requete) override;

 private:
  Application::Interne& interne_;
  Servir servir_;
};

struct Application::Interne {
  Application* application = nullptr;
  Contexte contexte;
  std::vector<Facilite> facilites;
  GestionnaireDeCommandes commandes;
  GestionnaireDEvenementDeFenetre evenements_de_fenetre;
  MiseEnPlace mise_en_place;
  GestionnaireDExecution execution;
  std::filesystem::path dossier_web;

  // The web engine. Arguments must outlive the QApplication.
  int argc = 0;
  std::vector<std::string> arguments_qt;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> qapp;
  QWebEngineProfile* profil = nullptr;
  QString script_des_pages;  // qwebchannel.js, the bridge and the facilities' scripts
  std::unique_ptr<QThreadPool> pool;

  // Windows by label (main thread), and what other threads may read of them.
  std::map<std::string, QPointer<FenetreWeb>, std::less<>> fenetres;
  mutable std::mutex mutex_des_fenetres;
  std::map<std::string, EtatDeFenetre, std::less<>> etats_des_fenetres;
  // Each window's end-of-session handlers (main thread), oldest first; they go with the
  // window.
  std::map<std::string, std::vector<std::pair<std::uint32_t, pelmorane::plateforme::ProcedureDeFinDeSession>>,
           std::less<>>
      chaines_de_fin_de_session;
  // Each window's block reason (main thread); removed and dropped with the window.
  std::map<std::string, std::unique_ptr<pelmorane::plateforme::RaisonDeBlocage>, std::less<>> raisons_de_blocage;

  // Events that only the program emits: its own (declared by the builder) and the window
  // layer's. Fixed before the first page exists.
  std::set<std::string, std::less<>> evenements_reserves;

  // The program's own listeners (any thread).
  std::mutex mutex_des_ecouteurs;
  std::map<std::uint64_t, std::pair<std::string, Ecouteur>> ecouteurs;
  std::atomic<std::uint64_t> prochain_ecouteur{1};

  // Posting to the main thread stays possible until the engine is taken down.
  std::mutex mutex_du_fil_principal;
  bool fil_principal_ouvert = false;

  std::atomic<bool> boucle_en_cours{false};
  std::atomic<bool> sortie_lancee{false};
  std::atomic<bool> facilites_closes{false};
  std::atomic<std::uint16_t> port_du_backoffice{0};
  JournalDesRefus refus;

  bool est_le_fil_principal() const;
  Statut poster(std::function<void()> fonction);

  // The call from a page, on the main thread.
  void traiter(Pont& pont, Appel& appel);
  void traiter_les_evenements(Pont& pont, Appel& appel, std::string_view commande);

  // Delivers an event to the pages' listeners (main thread). `cible`: the window label the
  // event is addressed to, none for every page.
  void diffuser(std::string_view nom, std::string_view charge_texte, const std::optional<std::string>& cible);
  void emettre_au_programme(std::string_view nom, const Json& charge);

  Resultat<FenetreWeb*> ouvrir(const FenetreDeConfiguration& entree);
  void demande_de_fermeture(const std::string& label);
  // `demandeur`: the window whose page asked for it, none for the program.
  void detruire(const std::string& label, const std::string& demandeur = {});
  void evenement_de_fenetre(const std::string& label, EvenementDeFenetre evenement);
  Statut sur_la_fenetre(std::string_view label, std::function<void(FenetreWeb&)> action);

  // The named web profile with its schemes' handlers (`pages_du_programme`: the local
  // origin's pages, the embedded ones when empty).
  Statut ouvrir_le_profil(GestionnaireDeSchema::Servir pages_du_programme);
  Statut assembler_le_script_des_pages();

  // Exit request on the main thread.
  void sortie_demandee(std::optional<int> code);
  // Takes the engine down, runs the facilities' last steps and ends the process (or
  // restarts it for the restart code).
  [[noreturn]] void terminer(int code);
  void clore_les_facilites();
};

// Starts the same executable again with the arguments of this process.
Statut relancer_le_programme();

// Called from inside a catch block: an `ErreurFatale` stays fatal through the window
// layer's handlers. On the main thread it ends the program at once (code 101, the message
// on standard error and in the log); on another thread it goes on to that thread's
// launcher, which ends only that thread.
[[noreturn]] void relayer_l_erreur_fatale(const Application::Interne& interne,
                                          const pelmorane::plateforme::ErreurFatale& erreur);

// Registers the local origin's scheme, the asset protocol's and the facilities' own, once
// per process, before the QApplication exists.
void enregistrer_les_schemas(const std::vector<Facilite>& facilites);

// The JSON text of a value (invalid UTF-8 replaced).
std::string texte_json(const Json& valeur);
// "Command NAME not found".
std::string introuvable(std::string_view commande);
// Window labels and event names: letters, digits, "-", "/", ":" and "_".
bool label_valide(std::string_view label);

}  // namespace vantor
