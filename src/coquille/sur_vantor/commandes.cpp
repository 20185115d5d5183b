/*
 * Maps command names sent by the page to handlers that act on a Borne. Two tables share the names:
 * one declares the values a command needs, its reply and its mode, the other holds the code to
 * run. distribuer finds the declaration, has the declared values checked and read, then runs the
 * handler at once or on the background pool, and answers through the reply callback. Handlers
 * dereference states and read arguments without checks of their own, so what they use this way
 * must be declared in the first table.
 */
#include "coquille/sur_vantor/commandes.h"

#include <exception>
#include <map>
#include <string>

#include "backend/arret.h"
#include "backend/donnees.h"
#include "backend/surveillance.h"
#include "envoi_de_fond/file_d_envoi.h"
#include "coquille/garde_de_sortie.h"
#include "coquille/maj_de_la_borne.h"
#include "maj_en_fond/paquet_garde.h"
#include "maj_en_fond/sortie_explicite.h"
#include "services/media_scope.h"
#include "services/pipette/prise.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "services/position/lecteur.h"
#include "coquille/rendu_graphique.h"
#include "maj_en_fond/update_gate.h"
#include "vantor/arguments.h"
#include "services/veille.h"

namespace pelmorane::coquille {

using vantor::Json;

namespace {

using Genre = ValeurDeLaCommande::Genre;
using Type = ValeurDeLaCommande::Type;

// An Application value needs no check, since the borne passed to every handler stands for it. The
// text of an Etat value must match a key tested in etat_disponible, or the command is always
// refused.
constexpr ValeurDeLaCommande kApp{Genre::Application, "app"};
constexpr ValeurDeLaCommande kSup{Genre::Etat, "sup"};
constexpr ValeurDeLaCommande kGate{Genre::Etat, "gate"};
constexpr ValeurDeLaCommande kGarde{Genre::Etat, "garde"};
constexpr ValeurDeLaCommande kLecteur{Genre::Etat, "lecteur"};
constexpr ValeurDeLaCommande kEtat{Genre::Etat, "etat"};
// For page values the text is both the key looked up in the page's arguments and the key the
// handler reads back, so renaming one means changing the handler as well.
constexpr ValeurDeLaCommande kActif{Genre::Page, "actif", Type::Booleen};
constexpr ValeurDeLaCommande kArmee{Genre::Page, "armee", Type::Booleen};
constexpr ValeurDeLaCommande kVersion{Genre::Page, "version", Type::Texte};

constexpr auto kSync = ModeDeLaCommande::Synchrone;
constexpr auto kPool = ModeDeLaCommande::Pool;

// A handler: the borne and the page arguments as read (by key).
using Gestionnaire = std::function<Resultat<Json>(const std::shared_ptr<Borne>&, const Json& lus)>;

Json rien() { return Json(nullptr); }

// Builds the rejection text from the value's key and the command: a missing "sup" on
// backend_status reads "state not managed for field `sup` on command `backend_status`", followed
// by the hint.
std::string etat_non_gere(std::string_view cle, std::string_view commande) {
  return "state not managed for field `" + std::string(cle) + "` on command `" + std::string(commande) +
         "`. You must call `.manage()` before using this command";
}

// Tests presence only, through the same getters the handlers use. An unknown key counts as absent,
// so a new state needs a line here as well as its constant above.
bool etat_disponible(Borne& borne, std::string_view cle) {
  if (cle == "sup") return borne.superviseur() != nullptr;
  if (cle == "gate") return borne.portail() != nullptr;
  if (cle == "garde") return borne.garde_de_veille() != nullptr;
  if (cle == "lecteur") return borne.lecteur_de_position() != nullptr;
  if (cle == "etat") return borne.mise_a_jour_en_fond() != nullptr;
  return false;
}

// Built on the first call and not modified afterwards, so references to its entries stay valid for
// later dispatches. The lambdas take the borne as a shared pointer because some hand it on to work
// that keeps a share of it. A handler without a value to report answers null through rien.
const std::map<std::string_view, Gestionnaire>& gestionnaires() {
  static const std::map<std::string_view, Gestionnaire> table{
      {"backend_status", [](const auto& b, const Json&) -> Resultat<Json> {
         return backend::backend_status(*b->superviseur());
       }},
      {"backend_retry", [](const auto& b, const Json&) -> Resultat<Json> {
         backend::backend_retry(b, *b->superviseur());
         return rien();
       }},
      {"shutdown_backend_for_update", [](const auto& b, const Json&) -> Resultat<Json> {
         backend::shutdown_backend_for_update(*b->superviseur());
         return rien();
       }},
      {"refresh_media_scope", [](const auto& b, const Json&) -> Resultat<Json> {
         // The callback captures its own share of the borne, which keeps it alive for as long as
         // the callback exists, even after this handler has returned.
         std::shared_ptr<Borne> borne = b;
         auto lance = media_scope::lancer_le_scope_media(
             [borne](const std::filesystem::path& dossier) { return borne->ouvrir_la_portee_des_assets(dossier); },
             b->adresse_du_moteur());
         // A failure to launch goes to the fatal error routine and is not sent to the page as a
         // rejection.
         if (!lance) plateforme::erreur_fatale(lance.error());
         return rien();
       }},
      {"try_acquire_parcours_token", [](const auto& b, const Json&) -> Resultat<Json> {
         return update_gate::try_acquire_parcours_token(*b->portail());
       }},
      {"reconcile_parcours_token", [](const auto& b, const Json&) -> Resultat<Json> {
         return update_gate::reconcile_parcours_token(*b->portail(), b->adresse_du_moteur());
       }},
      {"acquire_update_lock", [](const auto& b, const Json&) -> Resultat<Json> {
         // Only the error text is passed on; on success the page gets null whatever the call
         // returned.
         auto resultat = update_gate::acquire_update_lock(*b, b->dossier_de_donnees(), *b->portail(), b->adresse_du_moteur());
         if (!resultat) return echec(resultat.error());
         return rien();
       }},
      {"release_update_lock", [](const auto& b, const Json&) -> Resultat<Json> {
         update_gate::release_update_lock(*b, b->dossier_de_donnees(), *b->portail());
         return rien();
       }},
      {"restart_app_for_recovery", [](const auto& b, const Json&) -> Resultat<Json> {
         journal::erreur("update_gate", "[updater] recuperation : redemarrage complet de l'application");
         b->redemarrer();
         return rien();
       }},
      {"lire_la_position_maintenant", [](const auto& b, const Json&) -> Resultat<Json> {
         return position::relancer_la_lecture(*b->lecteur_de_position()).en_json();
       }},
      {"ecrire_le_rendu_simplifie", [](const auto&, const Json& lus) -> Resultat<Json> {
         // The indexing relies on "actif" being declared for this command, because lus holds only
         // declared page values. The result is returned as it comes, so a write error reaches the
         // page as a rejection.
         return rendu_graphique::ecrire_le_reglage_du_rendu(backend::dossier_de_donnees(), lus["actif"].get<bool>());
       }},
      {"relancer_l_application", [](const auto& b, const Json&) -> Resultat<Json> {
         journal::info("rendu_graphique", "[rendu] relance demandee depuis le backoffice");
         b->redemarrer();
         return rien();
       }},
      {"garder_la_borne_eveillee", [](const auto& b, const Json& lus) -> Resultat<Json> {
         veille::basculer_la_veille(*b->garde_de_veille(), lus["actif"].get<bool>());
         return rien();
       }},
      {"mise_a_jour_telechargee", [](const auto& b, const Json&) -> Resultat<Json> {
         // The test is on presence: no ready version becomes null, otherwise the version itself is
         // sent.
         const auto version = maj_en_fond::version_prete(*b->mise_a_jour_en_fond());
         return version ? Json(*version) : rien();
       }},
      {"installer_la_mise_a_jour_telechargee", [](const auto& b, const Json& lus) -> Resultat<Json> {
         // The declared state is not read in this lambda, but its presence has been checked before
         // the call. The version is the one named by the page.
         auto installee = maj_de_la_borne::installer_sur_demande(*b, lus["version"].get<std::string>());
         if (!installee) return std::unexpected(installee.error());
         return rien();
       }},
      {"relire_la_mise_a_jour_en_fond", [](const auto& b, const Json&) -> Resultat<Json> {
         maj_en_fond::relire_la_mise_a_jour_en_fond(maj_de_la_borne::contexte_des_fils(b));
         return rien();
       }},
      {"armer_la_garde_de_sortie", [](const auto&, const Json& lus) -> Resultat<Json> {
         garde_de_sortie::armer_la_garde_de_sortie(garde_de_sortie::garde_de_sortie(), lus["armee"].get<bool>());
         return rien();
       }},
      {"quitter_par_la_croix", [](const auto& b, const Json&) -> Resultat<Json> {
         garde_de_sortie::quitter_par_la_croix(*b, garde_de_sortie::garde_de_sortie());
         return rien();
       }},
      {"backend_is_quiet_now", [](const auto& b, const Json&) -> Resultat<Json> {
         // Three replies are possible: a value of false is sent as false, and null is kept for the
         // case where no value was obtained.
         const auto calme = backend::lire_l_etat_de_session(b->adresse_du_moteur());
         return calme ? Json(*calme) : rien();
       }},
      {"get_backoffice_port", [](const auto&, const Json&) -> Resultat<Json> {
         // Gives 0 as long as nothing has been stored in port_du_backoffice.
         return Json(port_du_backoffice().load());
       }},
      {"lire_le_rendu_simplifie", [](const auto&, const Json&) -> Resultat<Json> {
         return rendu_graphique::lire_le_rendu_simplifie(backend::dossier_de_donnees());
       }},
      {"noter_la_sortie_explicite", [](const auto&, const Json&) -> Resultat<Json> {
         maj_en_fond::noter_la_sortie_explicite();
         return rien();
       }},
      {"la_file_d_envoi_est_vide", [](const auto& b, const Json&) -> Resultat<Json> {
         return envoi_de_fond::file_d_envoi_vide_maintenant(b->adresse_du_moteur());
       }},
      {"mise_a_jour_au_demarrage", [](const auto& b, const Json&) -> Resultat<Json> {
         const auto version = maj_de_la_borne::proposer(b);
         return version ? Json(*version) : rien();
       }},
      {"prendre_une_couleur_a_l_ecran", [](const auto&, const Json&) -> Resultat<Json> {
         return pipette::prendre_une_couleur_a_l_ecran();
       }},
  };
  return table;
}

// The reply of a pool command whose work ended abnormally.
Json reponse_de_secours(std::string_view nom, std::string_view erreur) {
  // The fallback keeps the shape the page expects. A queue check that threw answers false, so a
  // failure is not reported as an empty queue; the colour picker gets its usual tagged object
  // carrying the error. The remaining commands get null, which for mise_a_jour_au_demarrage reads
  // the same as no version.
  if (nom == "la_file_d_envoi_est_vide") return false;
  if (nom == "prendre_une_couleur_a_l_ecran") return pipette::en_json(pipette::fil_de_la_pipette_perdu(erreur));
  return rien();
}

}  // namespace

// The order of the values inside an entry matters: it is the order of the checks, and so decides
// which error is reported when several apply. The vector is static and never changed, which lets
// pool work keep a pointer to an entry after the dispatch has returned.
const std::vector<CommandeDeLaTable>& table_des_commandes() {
  static const std::vector<CommandeDeLaTable> table{
      {"backend_status", {kSup}, "the engine status object, tagged by \"state\"", kSync},
      {"backend_retry", {kApp, kSup}, "null", kSync},
      {"shutdown_backend_for_update", {kSup}, "null, once the engine is stopped", kSync},
      {"refresh_media_scope", {kApp}, "null", kSync},
      {"try_acquire_parcours_token", {kGate}, "true or false", kSync},
      {"reconcile_parcours_token", {kGate}, "true or false", kSync},
      {"acquire_update_lock", {kApp, kGate}, "null, or rejected with the error text", kSync},
      {"release_update_lock", {kApp, kGate}, "null", kSync},
      {"restart_app_for_recovery", {kApp}, "null", kSync},
      {"lire_la_position_maintenant", {kLecteur}, "object {relancee, lecture_en_cours, etat}", kSync},
      {"ecrire_le_rendu_simplifie", {kActif}, "object {actif, actif_au_lancement}, or rejected with the error text", kSync},
      {"relancer_l_application", {kApp}, "null", kSync},
      {"garder_la_borne_eveillee", {kActif, kGarde}, "null", kSync},
      {"mise_a_jour_telechargee", {kEtat}, "version text or null", kSync},
      {"installer_la_mise_a_jour_telechargee", {kApp, kEtat, kVersion}, "null, or rejected with the error text", kSync},
      {"relire_la_mise_a_jour_en_fond", {kApp}, "null", kSync},
      {"armer_la_garde_de_sortie", {kArmee}, "null", kSync},
      {"quitter_par_la_croix", {kApp}, "null", kSync},
      {"backend_is_quiet_now", {}, "true, false or null", kSync},
      {"get_backoffice_port", {}, "number", kSync},
      {"lire_le_rendu_simplifie", {}, "object {actif, actif_au_lancement}", kSync},
      {"noter_la_sortie_explicite", {}, "null", kSync},
      {"la_file_d_envoi_est_vide", {}, "true or false", kPool},
      {"mise_a_jour_au_demarrage", {kApp}, "version text or null", kPool},
      {"prendre_une_couleur_a_l_ecran", {}, "object tagged by \"issue\"", kPool},
  };
  return table;
}

// Gives the names from the handler side, so they can be compared with the table of commands: a
// name present in only one of the two cannot be run. The views point to string literals and stay
// valid after the set is gone.
std::set<std::string_view> noms_des_gestionnaires() {
  std::set<std::string_view> noms;
  for (const auto& [nom, gestionnaire] : gestionnaires()) noms.insert(nom);
  return noms;
}

// One atomic shared by the whole process, so it can be written and read from different threads
// without a lock.
std::atomic<std::uint16_t>& port_du_backoffice() {
  static std::atomic<std::uint16_t> port{0};
  return port;
}

namespace {

// Reads the command's values in their order: the page arguments by key and type, the
// injected states by presence. The first failure ends the call.
Resultat<Json> lire_les_valeurs(Borne& borne, const CommandeDeLaTable& commande, const Json& arguments) {
  // Starts as an object so that a command without page values still hands its handler an empty
  // object. Only declared keys are copied, and extra arguments from the page are dropped.
  Json lus = Json::object();
  for (const auto& valeur : commande.valeurs) {
    switch (valeur.genre) {
      case Genre::Application:
        break;
      case Genre::Etat:
        // For garder_la_borne_eveillee, "actif" comes before "garde": with both wrong, the page
        // sees the argument error. For installer_la_mise_a_jour_telechargee the state comes first,
        // so its absence hides a bad "version".
        if (!etat_disponible(borne, valeur.cle)) return echec(etat_non_gere(valeur.cle, commande.nom));
        break;
      case Genre::Page: {
        const std::string cle(valeur.cle);
        if (valeur.type == Type::Booleen) {
          // The command name is passed along with the key to the reader, whose error text is
          // returned unchanged.
          auto lu = vantor::lire_un_booleen(commande.nom, arguments, valeur.cle);
          if (!lu) return echec(lu.error());
          lus[cle] = *lu;
        } else {
          auto lu = vantor::lire_un_texte(commande.nom, arguments, valeur.cle);
          if (!lu) return echec(lu.error());
          lus[cle] = *lu;
        }
        break;
      }
    }
  }
  return lus;
}

}  // namespace

// Returns whether the name is known, not whether the command succeeded. False means the name is
// not in the table, and repondre has not been called. True means the reply has been given or is
// left to the pool work, and errors travel in that reply.
bool distribuer(const std::shared_ptr<Borne>& borne, std::string_view nom, const Json& arguments, Reponse repondre) {
  const auto& table = table_des_commandes();
  const auto commande = std::find_if(table.begin(), table.end(), [&](const auto& c) { return c.nom == nom; });
  if (commande == table.end()) return false;
  const auto trouve = gestionnaires().find(commande->nom);
  // A name declared without a handler is still answered with an error, so the page is not left
  // waiting, and the mismatch is logged.
  if (trouve == gestionnaires().end()) {
    const std::string texte = "commande " + std::string(nom) + " sans gestionnaire";
    journal::erreur("", "[commandes] " + texte);
    repondre(echec(texte));
    return true;
  }
  const auto& gestionnaire = trouve->second;

  // Values are read and the handler runs on the calling thread, with the reply given before the
  // return. An exception from a handler is not caught on this path, unlike on the pool path below.
  if (commande->mode == ModeDeLaCommande::Synchrone) {
    auto lus = lire_les_valeurs(*borne, *commande, arguments);
    if (!lus) {
      repondre(echec(lus.error()));
      return true;
    }
    repondre(gestionnaire(borne, *lus));
    return true;
  }

  // The work can outlive this call, so it owns what it needs: a share of the borne, copies of the
  // handler and the arguments, and the moved reply callback. The command is held by pointer, which
  // is valid because the table is static. Values are read inside the work, so states are checked
  // when it runs and not when it is queued.
  borne->en_arriere_plan([borne, commande = &*commande, gestionnaire, arguments, repondre = std::move(repondre)] {
    auto lus = lire_les_valeurs(*borne, *commande, arguments);
    if (!lus) return repondre(echec(lus.error()));
    try {
      repondre(gestionnaire(borne, *lus));
    } catch (const std::exception& erreur) {
      journal::erreur("", "[commandes] " + std::string(commande->nom) + " en echec : " + erreur.what());
      // The page receives an ordinary result here, not a rejection; the exception text goes to the
      // log, and also into the reply for the colour picker.
      repondre(reponse_de_secours(commande->nom, erreur.what()));
    }
  });
  return true;
}

vantor::GestionnaireDeCommandes gestionnaire_de_commandes(std::shared_ptr<Borne> borne) {
  return [borne = std::move(borne)](vantor::Application&, vantor::Appel& appel) {
    // The responder is copied into the callback because a pool command answers after this function
    // has returned, when the call object may no longer exist. The application parameter is
    // ignored, since handlers reach it through the borne. The returned boolean tells the window
    // layer whether the name was known.
    return distribuer(borne, appel.commande, appel.arguments,
                      [repondeur = appel.repondeur](Resultat<Json> reponse) { repondeur.repondre(reponse); });
  };
}

}  // namespace pelmorane::coquille
