/*
 * Carries the installer's one-word answer from its file into the engine's preference. A pass reads
 * and classifies the file, asks the engine for the current setting, writes the answer only if no
 * choice was made, and erases the file once the matter is settled. Keeping the file is the retry
 * mechanism: a step that fails for a passing reason leaves it in place for a later pass. The
 * public entry point stops exceptions, so a failure here does not reach its caller.
 */
#include "services/localisation_installeur.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "plateforme/journal.h"
#include "services/position/reglage_du_poste.h"
#include "commun/utf8.h"

namespace pelmorane::localisation_installeur {

namespace {

using position::ReglageDuPoste;

constexpr std::string_view kModule = "localisation_installeur";
constexpr std::string_view kMarqueDOrdre = "\xEF\xBB\xBF";
// Given to each of the two exchanges separately, the read of the preference and its write.
constexpr auto kDelaiDuMoteur = std::chrono::seconds(5);
// The file holds one word; anything much larger is no answer of the installer.
constexpr std::size_t kTailleMaximale = 64 * 1024;

void info(const std::string& message) { journal::info(kModule, "[localisation] " + message); }
void avertissement(const std::string& message) { journal::avertissement(kModule, "[localisation] " + message); }

// Only logs: the file is kept because the caller returns without erasing it.
void garder() { avertissement("reponse de l'installeur pas encore appliquee (moteur ou fichier injoignable) : gardee"); }

// The length counts the bytes of the body, 33 for the "true" body and 34 for the "false" one; a
// wrong count would make the engine cut the JSON or wait for more.
std::string requete_put(std::string_view corps) {
  std::string requete = "PUT " + std::string(position::kCheminDesPreferences) + " HTTP/1.1\r\n";
  requete += "Host: 127.0.0.1\r\n";
  requete += "Content-Type: application/json\r\n";
  requete += "Content-Length: " + std::to_string(corps.size()) + "\r\n";
  requete += "Connection: close\r\n\r\n";
  requete += corps;
  return requete;
}

// The checks go from cheapest to dearest, so a start without an answer file sends nothing to the
// engine. Each return decides the fate of the file: erased when it has no more use, kept when
// another try may succeed.
void appliquer(const std::filesystem::path& fichier, const std::optional<std::string>& jeton,
               const backend::AdresseDuMoteur& moteur) {
  const ReponseDeLInstalleur reponse = lire_la_reponse_de_l_installeur(fichier);
  if (reponse == ReponseDeLInstalleur::Absente) return;
  // Tested before the content is judged, so without a token even an unreadable answer stays on
  // disk.
  if (!jeton) {
    info("moteur reutilise ou de developpement : la reponse de l'installeur attend le prochain demarrage");
    return;
  }
  // A file that cannot be opened or read may be readable later, so it is kept; content that was
  // read and makes no sense would fail again each time, so the next case erases it.
  if (reponse == ReponseDeLInstalleur::FichierIllisible) return garder();
  if (reponse == ReponseDeLInstalleur::ContenuIllisible) {
    effacer_la_reponse_de_l_installeur(fichier);
    info("reponse de l'installeur illisible : effacee, la question de l'ecran admin reste");
    return;
  }

  const ReglageDuPoste actuel = position::lire_le_reglage_du_poste(
      backend::requete_locale(moteur, backend::requete_get(position::kCheminDesPreferences), kDelaiDuMoteur));
  // A choice already made wins even when it contradicts the installer's answer.
  if (actuel == ReglageDuPoste::Oui || actuel == ReglageDuPoste::Non) {
    effacer_la_reponse_de_l_installeur(fichier);
    info("reglage du poste deja choisi : la reponse de l'installeur est effacee");
    return;
  }
  // Without a known current value, a write could overwrite a choice, so nothing is sent.
  if (actuel == ReglageDuPoste::Inconnu) return garder();

  const bool autoriser = reponse == ReponseDeLInstalleur::Autoriser;
  const std::string corps = autoriser ? R"({"localisation_de_la_borne":true})" : R"({"localisation_de_la_borne":false})";
  // The answer to the write goes through the same reader as the earlier query, so success means
  // that the engine reports the wanted value, not merely that it replied.
  const ReglageDuPoste ecrit =
      position::lire_le_reglage_du_poste(backend::requete_locale(moteur, requete_put(corps), kDelaiDuMoteur));
  if (ecrit == (autoriser ? ReglageDuPoste::Oui : ReglageDuPoste::Non)) {
    effacer_la_reponse_de_l_installeur(fichier);
    info(std::string("reponse de l'installeur ecrite dans les reglages du poste : ") + (autoriser ? "oui" : "non"));
    return;
  }
  avertissement("le moteur n'a pas ecrit la reponse de l'installeur : elle est gardee pour le prochain demarrage");
}

}  // namespace

std::filesystem::path chemin_de_la_reponse_de_l_installeur(const std::filesystem::path& dossier_de_donnees) {
  return dossier_de_donnees / kNomDuFichier;
}

ReponseDeLInstalleur classer_la_reponse(std::string_view contenu) {
  if (!utf8::est_valide(contenu)) return ReponseDeLInstalleur::ContenuIllisible;
  while (contenu.starts_with(kMarqueDOrdre)) contenu.remove_prefix(kMarqueDOrdre.size());
  const std::string_view mot = utf8::rogner(contenu);
  // Both accepted words are three bytes long, so this rejects everything else before the copy: "
  // OUI\r\n" is trimmed to "OUI" and goes on, "ouii" stops here.
  if (mot.size() != 3) return ReponseDeLInstalleur::ContenuIllisible;
  std::string minuscules(mot);
  for (char& c : minuscules)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (minuscules == "oui") return ReponseDeLInstalleur::Autoriser;
  if (minuscules == "non") return ReponseDeLInstalleur::Refuser;
  return ReponseDeLInstalleur::ContenuIllisible;
}

ReponseDeLInstalleur lire_la_reponse_de_l_installeur(const std::filesystem::path& fichier) {
  // `O_NONBLOCK` keeps the open from waiting for a writer if the path is a named pipe; `O_CLOEXEC`
  // keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReponseDeLInstalleur::Absente : ReponseDeLInstalleur::FichierIllisible;
  std::string contenu;
  char tampon[4096];
  bool lu = true;
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n > 0) {
      contenu.append(tampon, static_cast<std::size_t>(n));
      // Stops at the first block past the cap, so at most 65536 + 4096 = 69632 bytes are held
      // whatever the file's size. A file of exactly 65536 bytes is still classified.
      if (contenu.size() > kTailleMaximale) break;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // A read interrupted by a signal is tried again; any other error ends the loop. A folder in
      // the file's place opens but fails here.
      lu = false;
      break;
    }
  }
  ::close(fd);
  // Comes first so that the part read before an error is never taken for the whole answer.
  if (!lu) return ReponseDeLInstalleur::FichierIllisible;
  if (contenu.size() > kTailleMaximale) return ReponseDeLInstalleur::ContenuIllisible;
  return classer_la_reponse(contenu);
}

void effacer_la_reponse_de_l_installeur(const std::filesystem::path& fichier) {
  // If this fails after a confirmed write, a later pass finds the preference set and only tries
  // the erasure again.
  if (::unlink(fichier.c_str()) != 0 && errno != ENOENT) {
    avertissement(std::string("fichier de l'installeur impossible a effacer (") + std::strerror(errno) +
                  ") : retente au prochain demarrage");
  }
}

void appliquer_la_reponse_de_l_installeur(const std::filesystem::path& dossier_de_donnees,
                                          const std::optional<std::string>& jeton_du_lanceur,
                                          const backend::AdresseDuMoteur& moteur) {
  try {
    appliquer(chemin_de_la_reponse_de_l_installeur(dossier_de_donnees), jeton_du_lanceur, moteur);
  } catch (...) {
    avertissement("la reponse de l'installeur a plante (rattrape) : retentee au prochain demarrage");
  }
}

}  // namespace pelmorane::localisation_installeur
