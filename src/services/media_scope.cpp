/*
 * Asks the engine for its output folder, checks that the folder may be opened, and hands its real
 * path to the callback that widens the asset scope. A failure at any step is logged and leaves the
 * scope as it was. The work can run in the calling thread or in a detached one.
 */
#include "services/media_scope.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "plateforme/journal.h"
#include "commun/dossier_a_venir.h"
#include "commun/utf8.h"

namespace pelmorane::media_scope {

namespace {

constexpr std::string_view kModule = "media_scope";

std::optional<std::string> dossier_du_corps(std::string_view corps) {
  // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
  const auto json = nlohmann::json::parse(corps, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto chemin = json.find("path");
  if (chemin == json.end() || !chemin->is_string()) return std::nullopt;
  const std::string_view rogne = utf8::rogner(chemin->get_ref<const std::string&>());
  if (rogne.empty()) return std::nullopt;
  // Copied because the trimmed view points into the JSON value, which dies on return.
  return std::string(rogne);
}

}  // namespace

std::optional<std::string> lire_le_dossier_de_sortie(std::string_view reponse) {
  const auto separateur = reponse.find("\r\n\r\n");
  if (separateur == std::string_view::npos) return std::nullopt;
  std::string_view premiere_ligne = reponse.substr(0, reponse.find('\n'));
  if (premiere_ligne.ends_with('\r')) premiere_ligne.remove_suffix(1);
  if (backend::lire_la_ligne_de_statut(premiere_ligne) != std::optional<std::uint16_t>(200)) return std::nullopt;
  // The body still starts with the blank line's "\r\n\r\n", which JSON skips as white space.
  return dossier_du_corps(reponse.substr(separateur));
}

Resultat<std::filesystem::path> dossier_ouvrable(const std::filesystem::path& dossier) {
  return chemin_reel_du_dossier_a_venir(dossier);
}

void ouvrir_le_scope_media(const OuvrirLeDossier& ouvrir, const backend::AdresseDuMoteur& moteur) {
  // The same exchange as the engine client's: its own connection, 3 s per step, the answer
  // decoded leniently, with the client's size cap and overall deadline besides.
  const auto reponse = backend::echange_local(moteur, backend::requete_get("/api/v1/system/storage"), kDelaiDuMoteur);
  const std::optional<std::string> dossier = reponse ? lire_le_dossier_de_sortie(*reponse) : std::nullopt;
  if (!dossier) {
    journal::erreur(kModule, "[media-scope] dossier de sortie indisponible : scope asset:// laisse FERME");
    return;
  }
  auto ouvrable = dossier_ouvrable(*dossier);
  // A folder refused by the check and one refused by the callback merge into one status, so both
  // reach the same log line.
  Statut ouvert = ouvrable ? ouvrir(*ouvrable) : echec(ouvrable.error());
  if (!ouvert) {
    journal::erreur(kModule, "[media-scope] ouverture du scope sur " + *dossier + " refusee : " + ouvert.error());
    return;
  }
  journal::info(kModule, "[media-scope] scope asset:// ouvert sur " + *dossier);
}

// The thread is detached and may outlive the caller, so it owns its callback and address. Whatever
// the callback captures by reference must live as long. Success only means that the thread
// started.
Statut lancer_le_scope_media(OuvrirLeDossier ouvrir, backend::AdresseDuMoteur moteur) {
  try {
    std::thread([ouvrir = std::move(ouvrir), moteur = std::move(moteur)] {
      ouvrir_le_scope_media(ouvrir, moteur);
    }).detach();
  } catch (const std::system_error&) {
    return echec("failed to spawn thread");
  }
  return {};
}

}  // namespace pelmorane::media_scope
