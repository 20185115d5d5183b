#include "vantor/facilites/ouvreur.h"

#include <QProcess>

#include <algorithm>
#include <vector>

#include "plateforme/journal.h"
#include "vantor/arguments.h"

namespace vantor {
// The page script that hands new windows to the opener (ouvreur.js, compiled in by the
// build).
extern const std::string_view kScriptDeLOuvreur;
}  // namespace vantor

namespace vantor::facilites {

namespace {

bool correspond(std::string_view motif, std::string_view adresse) {
  // Which prefixes of the address the pattern read so far can match, one pattern token at
  // a time: linear in the address for each token, whatever the stars.
  std::vector<char> possibles(adresse.size() + 1, 0), suivants(adresse.size() + 1, 0);
  possibles[0] = 1;
  std::size_t m = 0;
  while (m < motif.size()) {
    std::fill(suivants.begin(), suivants.end(), 0);
    if (motif[m] == '*') {
      const bool double_etoile = m + 1 < motif.size() && motif[m + 1] == '*';
      m += double_etoile ? 2 : 1;
      bool atteint = false;
      for (std::size_t a = 0; a <= adresse.size(); ++a) {
        // A single star's run ends at a "/"; a new run may start right after it.
        if (!double_etoile && a > 0 && adresse[a - 1] == '/') atteint = false;
        if (possibles[a]) atteint = true;
        suivants[a] = atteint ? 1 : 0;
      }
    } else {
      for (std::size_t a = 0; a < adresse.size(); ++a)
        if (possibles[a] && adresse[a] == motif[m]) suivants[a + 1] = 1;
      ++m;
    }
    std::swap(possibles, suivants);
  }
  return possibles[adresse.size()] != 0;
}

bool adresse_bien_formee(std::string_view adresse) {
  if (adresse.empty()) return false;
  for (const unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool motif_d_adresse_correspond(std::string_view motif, std::string_view adresse) {
  return correspond(motif, adresse);
}

pelmorane::Statut adresse_ouvrable(const std::vector<Json>& portees, std::string_view adresse) {
  if (adresse_bien_formee(adresse)) {
    for (const auto& entree : portees) {
      if (!entree.is_object() || !entree.contains("url") || !entree["url"].is_string()) continue;
      if (motif_d_adresse_correspond(entree["url"].get<std::string>(), adresse)) return {};
    }
  }
  return pelmorane::echec("Not allowed to open url " + std::string(adresse));
}

Facilite ouvreur(std::string programme) {
  Facilite facilite;
  facilite.nom = "opener";
  facilite.script_des_pages = std::string(kScriptDeLOuvreur);
  facilite.appel = [programme = std::move(programme)](Application& application, AppelDeFacilite& appel) {
    auto& repondeur = appel.appel.repondeur;
    const auto& arguments = appel.appel.arguments;
    if (appel.commande != "open_url") return repondeur.rejeter("Command " + appel.appel.commande + " not found");
    auto adresse = lire_un_texte(appel.appel.commande, arguments, "url");
    if (!adresse) return repondeur.rejeter(adresse.error());
    // A page never chooses the program that opens the address.
    if (arguments.contains("with") && !arguments["with"].is_null())
      return repondeur.rejeter("ouverture de " + *adresse + " avec un programme choisi par la page refusée");
    if (auto permise = adresse_ouvrable(appel.portees, *adresse); !permise) {
      application.journaliser_un_refus(source_de_l_appel(appel.appel),
                                       permise.error() + " (" + source_de_l_appel(appel.appel) + ")");
      return repondeur.rejeter(permise.error());
    }
    if (!QProcess::startDetached(QString::fromStdString(programme), {QString::fromStdString(*adresse)}))
      return repondeur.rejeter("impossible d'ouvrir " + *adresse + " : " + programme + " ne démarre pas");
    pelmorane::journal::info("vantor", "adresse ouverte : " + *adresse);
    repondeur.resoudre(nullptr);
  };
  return facilite;
}

}  // namespace vantor::facilites
