#include "vantor/facilites/journal.h"

#include "commun/journalisation/sorties.h"
#include "plateforme/journal.h"
#include "vantor/arguments.h"

namespace vantor::facilites {

namespace {

using pelmorane::journal::Niveau;

pelmorane::Resultat<Niveau> niveau_de_la_page(const std::string& commande, const Json& arguments) {
  auto valeur = lire_une_valeur(commande, arguments, "level");
  if (!valeur) return pelmorane::echec(valeur.error());
  if (valeur->is_number_integer()) {
    switch (valeur->get<std::int64_t>()) {
      case 1: return Niveau::Trace;
      case 2: return Niveau::Debug;
      case 3: return Niveau::Info;
      case 4: return Niveau::Avertissement;
      case 5: return Niveau::Erreur;
      default: break;
    }
  } else if (valeur->is_string()) {
    const auto nom = valeur->get<std::string>();
    for (const auto niveau : {Niveau::Trace, Niveau::Debug, Niveau::Info, Niveau::Avertissement, Niveau::Erreur})
      if (nom == pelmorane::journal::nom_du_niveau(niveau)) return niveau;
  }
  return pelmorane::echec(arguments_invalides(commande, "level", "niveau de journal inconnu " + valeur->dump()));
}

// Records written while a record is being handed to the pages (by the framework on the
// way) are not handed on again: one record never loops back into itself.
thread_local bool envoi_aux_pages_en_cours = false;

}  // namespace

Facilite journal(std::string base, std::filesystem::path dossier_de_donnees) {
  auto pages = std::make_shared<std::shared_ptr<pelmorane::journalisation::SortiePages>>();
  Facilite facilite;
  facilite.nom = "log";
  facilite.evenements_emis = {std::string(kEvenementDuJournal)};
  facilite.a_la_construction = [base = std::move(base), dossier = std::move(dossier_de_donnees),
                                pages](Application& application) -> Statut {
    auto run = pelmorane::journalisation::build_log_plugin(base, dossier);
    *pages = run.pages;
    run.pages->brancher([&application](const pelmorane::journal::Enregistrement& e) {
      if (envoi_aux_pages_en_cours) return;
      Json charge{{"level", std::string(pelmorane::journal::nom_du_niveau(e.niveau))},
                  {"target", e.cible},
                  {"message", e.message}};
      // Always through the event loop: the record may come from inside the window layer,
      // in the middle of a change to its windows.
      (void)application.sur_le_fil_principal([&application, charge = std::move(charge)] {
        envoi_aux_pages_en_cours = true;
        (void)application.emettre(kEvenementDuJournal, charge);
        envoi_aux_pages_en_cours = false;
      });
    });
    pelmorane::journal::installer_la_sortie(run.sortie);
    return {};
  };
  facilite.appel = [](Application&, AppelDeFacilite& appel) {
    auto& repondeur = appel.appel.repondeur;
    if (appel.commande != "log") return repondeur.rejeter("Command " + appel.appel.commande + " not found");
    auto niveau = niveau_de_la_page(appel.appel.commande, appel.appel.arguments);
    if (!niveau) return repondeur.rejeter(niveau.error());
    auto message = lire_un_texte(appel.appel.commande, appel.appel.arguments, "message");
    if (!message) return repondeur.rejeter(message.error());
    // The log's line form escapes what could pass for a line of its own.
    pelmorane::journal::ecrire(*niveau, "webview", *message);
    repondeur.resoudre(nullptr);
  };
  facilite.a_la_sortie = [pages](Application&) {
    // The file and standard output stay to the end; the pages are gone.
    if (*pages) (*pages)->brancher({});
  };
  return facilite;
}

}  // namespace vantor::facilites
