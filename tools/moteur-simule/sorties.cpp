/*
 * Sends text straight to file descriptors, unbuffered, so a line has been handed to the system
 * when the call returns. Journal and console share one write loop that reports no failure. The
 * journal keeps its descriptor from construction to destruction, and a negative one turns noter
 * into a no-op.
 */
#include "sorties.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pelmorane::moteur_simule {

namespace {

// A write may take only part of the bytes: if 6 of 10 go out, the next turn sends the last 4.
// Errors other than EINTR drop the rest.
void ecrire_tout(int descripteur, std::string_view octets) {
  while (!octets.empty()) {
    const auto ecrits = ::write(descripteur, octets.data(), octets.size());
    if (ecrits < 0) {
      if (errno == EINTR) continue;
      return;
    }
    octets.remove_prefix(static_cast<std::size_t>(ecrits));
  }
}

}  // namespace

JournalDuMoteur::JournalDuMoteur(const std::optional<std::filesystem::path>& chemin) {
  if (!chemin) return;
  std::error_code ignoree;
  // A failure here is ignored because the open below then fails and reports it.
  if (chemin->has_parent_path()) std::filesystem::create_directories(chemin->parent_path(), ignoree);
  descripteur_ = ::open(chemin->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descripteur_ < 0) {
    const std::string message = "[moteur-simule] journal impossible a ouvrir : " + chemin->string() + "\n";
    ecrire_tout(2, message);
  }
}

JournalDuMoteur::~JournalDuMoteur() {
  if (descripteur_ >= 0) ::close(descripteur_);
}

void JournalDuMoteur::noter(std::string_view evenement, nlohmann::json champs) const {
  if (descripteur_ < 0) return;
  const auto maintenant = std::chrono::system_clock::now().time_since_epoch();
  nlohmann::json ligne = {
      {"t_ms", std::chrono::duration_cast<std::chrono::milliseconds>(maintenant).count()},
      {"evenement", evenement},
  };
  // Merged last, so a caller's own "t_ms" or "evenement" replaces the value set above.
  if (champs.is_object()) ligne.update(champs);
  // Bodies received may hold invalid UTF-8: replaced rather than refused.
  std::string texte = ligne.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  texte += '\n';
  ecrire_tout(descripteur_, texte);
}

void Console::dire(std::string_view ligne) {
  std::string texte(ligne);
  texte += '\n';
  ecrire_tout(sortie_laissee_ouverte_ ? 2 : 1, texte);
}

void Console::dire_en_erreur(std::string_view ligne) {
  std::string texte(ligne);
  texte += '\n';
  ecrire_tout(2, texte);
}

void Console::ecrire_brut(std::string_view octets) { ecrire_tout(1, octets); }

void Console::finir_sans_fin_de_ligne(std::string_view ligne) {
  // Raised before the write, so a dire that starts once the text is out already goes to standard
  // error.
  sortie_laissee_ouverte_ = true;
  ecrire_tout(1, ligne);
}

}  // namespace pelmorane::moteur_simule
