/*
 * Looks for an update, downloads its package and starts its installer, through three calls meant
 * to follow one another. verifier_en asks the endpoints in turn and yields a description;
 * telecharger fetches the package that it names and checks the bytes; installer checks them again,
 * writes them to a private folder and starts them detached. The description carries the address,
 * the version, the signature and the download limit between the calls, so the client itself keeps
 * only its settings.
 */
#include "vantor/facilites/client_de_mise_a_jour.h"

#include "commun/minisign.h"
#include "plateforme/journal.h"
#include "vantor/facilites/installeur.h"
#include "vantor/facilites/transfert_http.h"

namespace vantor::facilites {

namespace mj = pelmorane::mise_a_jour;
namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "vantor";

using Erreur = mj::ErreurDeMiseAJour;

// Used when the settings rule the work out before it starts: no endpoint, a zero limit, an
// unreadable version, an unknown install mode. What goes wrong once the work is under way is an
// Echec.
std::unexpected<Erreur> preparation(std::string message) {
  return std::unexpected(Erreur{Erreur::Genre::Preparation, std::move(message)});
}
std::unexpected<Erreur> echec(std::string message) {
  return std::unexpected(Erreur{Erreur::Genre::Echec, std::move(message)});
}

// The bytes under the update's signature, and the version the signature names (if any)
// being the offered one: a genuine older package is not installed in place of a newer one.
pelmorane::Statut verifier_les_octets(std::span<const std::uint8_t> octets, const mj::DescriptionDeMiseAJour& description,
                                      const std::string& cle) {
  // The signature comes first, because the version in the trusted comment means something only
  // once the verification has succeeded.
  auto verifie = pelmorane::minisign::verifier_en_base64(octets, description.signature, cle);
  if (!verifie) return pelmorane::echec("signature refusée : " + verifie.error());
  if (auto version = mj::controler_la_version_signee(verifie->commentaire_de_confiance, description.version); !version)
    return pelmorane::echec("signature refusée : " + version.error());
  return {};
}

}  // namespace

mj::ResultatDeMiseAJour<std::optional<mj::DescriptionDeMiseAJour>> ClientDeMiseAJour::verifier_en(
    std::chrono::milliseconds delai) {
  const auto& points = reglages_.reglages.points_d_acces;
  if (points.empty()) return preparation("aucune adresse de vérification configurée");
  // libcurl reads 0 as "no limit": a check always has one.
  if (delai.count() <= 0) return preparation("délai de vérification nul");
  // Checked before any request, since the version goes both into the address and into the reading
  // of the answer.
  if (!mj::lire_la_version(reglages_.version_courante))
    return preparation("version courante illisible « " + reglages_.version_courante + " »");
  // Holds the error of the latest endpoint that failed; earlier ones are overwritten.
  std::optional<Erreur> derniere;
  for (const auto& point : points) {
    RequeteHttp requete;
    requete.adresse = adresse_de_verification(point, reglages_.version_courante);
    requete.delai = delai;
    requete.entetes = {"Accept: application/json"};
    requete.autorite = reglages_.autorite;
    requete.taille_maximale = kTailleMaximaleDeLaVerification;
    auto reponse = transferer(requete);
    if (!reponse) {
      derniere = reponse.error();
      continue;
    }
    const std::string_view corps(reinterpret_cast<const char*>(reponse->corps.data()), reponse->corps.size());
    auto lue = mj::lire_la_reponse_de_verification(static_cast<std::uint16_t>(reponse->statut), corps,
                                                    reglages_.version_courante);
    // An answer that arrives but cannot be read counts as a failed endpoint, and the next one is
    // tried.
    if (!lue) {
      derniere = Erreur{Erreur::Genre::Echec, lue.error()};
      continue;
    }
    // An answer may read well and hold no description. It still ends the loop, so later endpoints
    // are not asked.
    if (*lue) (*lue)->delai_de_telechargement = delai;
    return std::move(*lue);
  }
  // The list is not empty and each pass that does not return sets the error, so there is a value
  // to read here.
  return std::unexpected(*derniere);
}

mj::ResultatDeMiseAJour<std::vector<std::uint8_t>> ClientDeMiseAJour::telecharger(
    const mj::DescriptionDeMiseAJour& description, mj::Progression progression, mj::DemandeDArret arret) {
  RequeteHttp requete;
  requete.adresse = description.adresse;
  // Without a limit in the description the default applies: 15 * 60 * 1000 = 900000 ms, a quarter
  // of an hour.
  requete.delai = description.delai_de_telechargement.value_or(kDelaiDeTelechargementParDefaut);
  if (requete.delai.count() <= 0) return preparation("délai de téléchargement nul");
  requete.autorite = reglages_.autorite;
  requete.taille_maximale = mj::kTailleMaximaleDuPaquet;
  requete.refus_de_taille = "paquet trop gros";
  // Copied, not moved, because it is called once more after the transfer.
  requete.progression = progression;
  requete.arret = std::move(arret);
  auto reponse = transferer(requete);
  if (!reponse) return std::unexpected(reponse.error());
  if (reponse->statut != 200) return echec("le serveur du paquet a répondu " + std::to_string(reponse->statut));
  // Sent before the signature check: it tells that the transfer is over, not that the package was
  // accepted.
  if (progression) progression({mj::EvenementDeTelechargement::Genre::Fin, std::nullopt, 0});
  // No byte leaves here unchecked: a mismatch is an error, and the bytes are dropped.
  if (auto verifie = verifier_les_octets(reponse->corps, description, reglages_.reglages.cle_publique); !verifie)
    return echec(verifie.error());
  return std::move(reponse->corps);
}

mj::ResultatDeMiseAJour<void> ClientDeMiseAJour::installer(const mj::DescriptionDeMiseAJour& description,
                                                           std::span<const std::uint8_t> octets) {
  // Translated before anything touches the disk, so a bad mode leaves no folder behind.
  auto arguments = arguments_du_mode(reglages_.reglages.mode_d_installation);
  if (!arguments) return preparation(arguments.error());
  // Checked again right before it runs: the bytes may have waited in memory since.
  if (auto verifie = verifier_les_octets(octets, description, reglages_.reglages.cle_publique); !verifie)
    return echec(verifie.error());
  auto dossier = creer_un_dossier_prive(reglages_.dossier_de_donnees);
  if (!dossier) return echec(dossier.error());
  auto installeur = preparer_l_installeur(octets, *dossier);
  if (!installeur) {
    // The clean-up's own error is dropped, so the caller gets the reason the installer could not
    // be prepared.
    std::error_code ignoree;
    fs::remove_all(*dossier, ignoree);
    return echec(installeur.error());
  }
  auto pid = lancer_detache(*installeur, *arguments);
  // Nothing runs, so the folder can go. After a successful start it stays, since the installer
  // runs from it.
  if (!pid) {
    std::error_code ignoree;
    fs::remove_all(*dossier, ignoree);
    return echec(pid.error());
  }
  // Logged before the program is ended, because that call may not come back.
  pelmorane::journal::info(kModule, "[updater] installeur de la version " + description.version + " lancé (pid " +
                                        std::to_string(*pid) + ") : fin du programme");
  // An empty function would throw when called; without one the install succeeds and the program
  // goes on.
  if (reglages_.terminer) reglages_.terminer();
  return {};
}

nlohmann::json ClientDeMiseAJour::reglages_des_facilites() const {
  const auto& reglages = reglages_.reglages;
  return {{"updater",
           {{"endpoints", reglages.points_d_acces},
            {"pubkey", reglages.cle_publique},
            {"windows", {{"installMode", reglages.mode_d_installation}}}}}};
}

}  // namespace vantor::facilites
