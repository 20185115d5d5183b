/*
 * Answers the page's update calls by doing the slow work (check, download, install) on background
 * tasks that reply through a copied responder. A check stores the offered update in the resource
 * table and gives the page its rid; later calls find the same object by that rid, and a lone
 * install needs the package an earlier download left in it. All of them share one client, an
 * application state made at construction from the context's settings. Its ending callback stops
 * the event loop after an install.
 */
#include "vantor/facilites/mise_a_jour.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "plateforme/journal.h"
#include "vantor/arguments.h"
#include "vantor/facilites/mise_a_jour_essai.h"
#include "vantor/facilites/ressources.h"
#include "vantor/interne.h"

namespace vantor {
// The facility's page script, compiled in by the build (mise_a_jour_genere.cpp).
extern const std::string_view kScriptDeLaMiseAJour;
}  // namespace vantor

namespace vantor::facilites {

namespace mj = pelmorane::mise_a_jour;

namespace {

constexpr const char* kModule = "vantor";
// A page's check without a limit of its own.
constexpr std::chrono::milliseconds kDelaiDeVerificationParDefaut{30'000};

// An offered update held for a page between its calls, with its package once downloaded
// and verified.
class MiseAJourDeLaPage : public Ressource {
 public:
  explicit MiseAJourDeLaPage(mj::DescriptionDeMiseAJour description) : description(std::move(description)) {}
  // Const because background tasks read it without the mutex, which covers only the package; a
  // download with another time limit changes its own copy.
  const mj::DescriptionDeMiseAJour description;

  // The package is shared, never copied: an install reads it while a second download may
  // already put another one in its place.
  using Paquet = std::shared_ptr<const std::vector<std::uint8_t>>;

  // The shared buffer is built before the lock is taken, so the mutex is held just for the pointer
  // change.
  void garder(std::vector<std::uint8_t> octets) {
    auto paquet = std::make_shared<const std::vector<std::uint8_t>>(std::move(octets));
    std::lock_guard verrou(mutex_);
    octets_ = std::move(paquet);
  }
  Paquet octets() const {
    std::lock_guard verrou(mutex_);
    // Null until a download has been kept; a lone install relies on that to reject the call.
    return octets_;
  }

 private:
  mutable std::mutex mutex_;
  Paquet octets_;
};

// An absent date or note becomes an explicit null, so the page finds the same keys in every
// answer. The rid is what it sends back to download or install.
Json metadonnees(std::uint32_t rid, const mj::DescriptionDeMiseAJour& description) {
  Json valeur = Json::object();
  valeur["rid"] = rid;
  valeur["currentVersion"] = description.version_courante;
  valeur["version"] = description.version;
  valeur["date"] = description.date ? Json(*description.date) : Json(nullptr);
  valeur["body"] = description.notes ? Json(*description.notes) : Json(nullptr);
  valeur["signature"] = description.signature;
  valeur["rawJson"] = description.brut;
  return valeur;
}

Json message_de(const mj::EvenementDeTelechargement& evenement) {
  Json message = Json::object();
  switch (evenement.genre) {
    case mj::EvenementDeTelechargement::Genre::Debut:
      message["event"] = "Started";
      message["data"] = Json::object();
      // Without an announced size the key is left out, not set to zero.
      if (evenement.taille_annoncee) message["data"]["contentLength"] = *evenement.taille_annoncee;
      break;
    case mj::EvenementDeTelechargement::Genre::Progression:
      message["event"] = "Progress";
      message["data"] = {{"chunkLength", evenement.taille_du_morceau}};
      break;
    case mj::EvenementDeTelechargement::Genre::Fin:
      message["event"] = "Finished";
      break;
  }
  return message;
}

// A limit in milliseconds from the page: absent or null for the default, else a positive
// whole number.
pelmorane::Resultat<std::optional<std::chrono::milliseconds>> lire_le_delai(const Appel& appel) {
  // An empty optional is a success, distinct from an error: a check then takes 30,000 ms, while a
  // download keeps the limit already in its description.
  if (!appel.arguments.contains("timeout") || appel.arguments["timeout"].is_null()) return std::nullopt;
  auto delai = lire_un_entier(appel.commande, appel.arguments, "timeout");
  if (!delai) return pelmorane::echec(delai.error());
  if (*delai <= 0) return pelmorane::echec(arguments_invalides(appel.commande, "timeout", "délai nul ou négatif"));
  return std::chrono::milliseconds(*delai);
}

// The page's channel for the notices, when it gave one.
pelmorane::Resultat<std::optional<CanalDeLaPage>> lire_le_canal(const Appel& appel) {
  if (!appel.arguments.contains("onEvent") || appel.arguments["onEvent"].is_null()) return std::nullopt;
  auto numero = lire_un_entier(appel.commande, appel.arguments, "onEvent");
  if (!numero) return pelmorane::echec(numero.error());
  return appel.repondeur.canal(*numero);
}

pelmorane::Resultat<std::shared_ptr<MiseAJourDeLaPage>> lire_la_mise_a_jour(Application& application,
                                                                            const Appel& appel) {
  auto rid = lire_un_entier(appel.commande, appel.arguments, "rid");
  if (!rid) return pelmorane::echec(rid.error());
  // The range is tested before the cast below, which would wrap: 4294967297 would become 1 and
  // name another resource.
  if (*rid <= 0 || *rid > std::numeric_limits<std::uint32_t>::max())
    return pelmorane::echec(TableDesRessources::introuvable(*rid));
  return table_des_ressources(application).trouver<MiseAJourDeLaPage>(appel.fenetre, static_cast<std::uint32_t>(*rid));
}

// The end after the installer started: the event loop is asked to stop without the
// run-event handler's say (the final exit event and the clean-up still run); the caller on
// another thread waits there for the end, the main thread goes back to its loop.
void terminer_apres_l_installation(Application& application) {
  auto& interne = application.interne();
  const bool fil_principal = interne.est_le_fil_principal();
  auto poste = interne.poster([&interne] {
    // Only the first request to leave calls exit; when the flag is already set, this one adds
    // nothing.
    if (interne.sortie_lancee.exchange(true)) return;
    interne.qapp->exit(0);
  });
  if (!poste) {
    // No event loop any more: the facilities' last steps, and the end at once.
    interne.clore_les_facilites();
    // _Exit need not flush stdio buffers and runs no static destructors or exit handlers, so
    // pending output is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // The main thread must return, since the posted exit runs on its own loop and waiting here would
  // block it. Any other thread sleeps until the process ends, so its page call stays unanswered.
  if (fil_principal) return;
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

void verifier(Application& application, AppelDeFacilite& appel) {
  // Arguments are read before the background task starts, so a bad timeout is rejected at once.
  // The task takes copies of the window and the responder because it must not depend on this call
  // object still being there.
  auto delai = lire_le_delai(appel.appel);
  if (!delai) return appel.appel.repondeur.rejeter(delai.error());
  auto* client = &service_de_mise_a_jour(application);
  application.lancer_en_arriere_plan([&application, client, delai = delai->value_or(kDelaiDeVerificationParDefaut),
                                      fenetre = appel.appel.fenetre, repondeur = appel.appel.repondeur] {
    auto verification = client->verifier_en(delai);
    if (!verification) return repondeur.rejeter(verification.error().message);
    if (!*verification) return repondeur.resoudre(nullptr);
    auto mise_a_jour = std::make_shared<MiseAJourDeLaPage>(std::move(**verification));
    // The update is in the table before the page learns its rid, so an immediate download can find
    // it. The local shared pointer keeps the description readable even if the table lets go of it.
    const auto rid = table_des_ressources(application).ajouter(fenetre, mise_a_jour);
    repondeur.resoudre(metadonnees(rid, mise_a_jour->description));
  });
}

// download, install and download_and_install.
void telecharger_ou_installer(Application& application, AppelDeFacilite& appel, bool telecharger, bool installer) {
  auto& repondeur = appel.appel.repondeur;
  // The task below holds this shared pointer, so closing the resource does not destroy the update
  // under a running download or install.
  auto mise_a_jour = lire_la_mise_a_jour(application, appel.appel);
  if (!mise_a_jour) return repondeur.rejeter(mise_a_jour.error());
  std::optional<std::chrono::milliseconds> delai;
  std::optional<CanalDeLaPage> canal;
  // A lone install reads neither timeout nor onEvent, so wrong values there do not reject it.
  if (telecharger) {
    auto lu = lire_le_delai(appel.appel);
    if (!lu) return repondeur.rejeter(lu.error());
    delai = *lu;
    auto canal_lu = lire_le_canal(appel.appel);
    if (!canal_lu) return repondeur.rejeter(canal_lu.error());
    canal = std::move(*canal_lu);
  }
  auto* client = &service_de_mise_a_jour(application);
  application.lancer_en_arriere_plan([client, mise_a_jour = *mise_a_jour, delai, canal, telecharger, installer,
                                      repondeur] {
    MiseAJourDeLaPage::Paquet paquet;
    if (telecharger) {
      auto description = mise_a_jour->description;
      if (delai) description.delai_de_telechargement = delai;
      mj::Progression progression;
      if (canal) progression = [canal](const mj::EvenementDeTelechargement& e) { canal->envoyer(message_de(e)); };
      auto telecharge = client->telecharger(description, progression, {});
      if (!telecharge) return repondeur.rejeter(telecharge.error().message);
      // A download alone stops here, its bytes held for a later install with the same rid. The
      // combined command passes its bytes straight on without keeping them, so a lone install
      // afterwards still needs a separate download.
      if (!installer) {
        mise_a_jour->garder(std::move(*telecharge));
        return repondeur.resoudre(nullptr);
      }
      paquet = std::make_shared<const std::vector<std::uint8_t>>(std::move(*telecharge));
    } else {
      paquet = mise_a_jour->octets();
      if (!paquet) return repondeur.rejeter("mise à jour " + mise_a_jour->description.version + " pas encore téléchargée");
    }
    auto installe = client->installer(mise_a_jour->description, *paquet);
    if (!installe) return repondeur.rejeter(installe.error().message);
    // Reached only when the installer call returns without an error; the ending callback never
    // comes back on a background thread.
    repondeur.resoudre(nullptr);
  });
}

}  // namespace

ClientDeMiseAJour& service_de_mise_a_jour(Application& application) {
  if (auto* client = application.essayer_l_etat<ClientDeMiseAJour>()) return *client;
  pelmorane::plateforme::erreur_fatale("facilité de mise à jour absente de l'application");
}

Facilite mise_a_jour(std::optional<std::filesystem::path> dossier_de_donnees) {
  Facilite facilite;
  facilite.nom = "updater";
  facilite.script_des_pages = std::string(kScriptDeLaMiseAJour);
  facilite.a_la_construction = [dossier_de_donnees](Application& application) -> Statut {
    auto& contexte = application.interne().contexte;
    ReglagesDuClient reglages;
    // Each part is replaced only when given, and a given endpoint replaces the whole list with
    // that single one.
    if (auto remplacement = remplacement_d_essai_de_la_mise_a_jour()) {
      // Written into the context itself, so that whoever reads the settings (the key of
      // the background update's own checks) sees the same ones.
      if (remplacement->point_d_acces) contexte.mise_a_jour.points_d_acces = {*remplacement->point_d_acces};
      if (remplacement->cle_publique) contexte.mise_a_jour.cle_publique = *remplacement->cle_publique;
      reglages.autorite = remplacement->autorite;
      if (remplacement->version) contexte.version = *remplacement->version;
      pelmorane::journal::avertissement(kModule, "[updater] réglages de mise à jour remplacés pour les essais");
    }
    // Copied after the replacements: moved above them, these lines would give the client the
    // built-in key and version.
    reglages.reglages = contexte.mise_a_jour;
    reglages.version_courante = contexte.version;
    reglages.dossier_de_donnees = dossier_de_donnees;
    reglages.terminer = [&application] { terminer_apres_l_installation(application); };
    (void)application.gerer(std::make_shared<ClientDeMiseAJour>(std::move(reglages)));
    return {};
  };
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    const auto& commande = appel.commande;
    if (commande == "check") return verifier(application, appel);
    if (commande == "download") return telecharger_ou_installer(application, appel, true, false);
    if (commande == "install") return telecharger_ou_installer(application, appel, false, true);
    if (commande == "download_and_install") return telecharger_ou_installer(application, appel, true, true);
    appel.appel.repondeur.rejeter(introuvable(appel.appel.commande));
  };
  return facilite;
}

}  // namespace vantor::facilites
