/*
 * Carries log records to standard output, to a size-limited file and to the pages. Repartiteur
 * drops Trace records and hands the others to each output in turn; build_log_plugin puts the set
 * together. The file output keeps its descriptor and running size under one mutex, and rotates
 * before a line that would pass the limit. The pages' output sends nothing until a function has
 * been connected to it.
 */
#include "commun/journalisation/sorties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <regex>

namespace pelmorane::journalisation {

bool va_aux_pages(std::string_view cible) {
  constexpr std::string_view kSuffixe = "::backend";
  // A target shorter than the suffix cannot end with it: plain "backend" goes to the pages,
  // "engine::backend" does not.
  return cible.size() < kSuffixe.size() || !cible.ends_with(kSuffixe);
}

void SortieStandard::ecrire(const journal::Enregistrement& e) {
  const std::string ligne = journal::formater_la_ligne(e) + "\n";
  std::lock_guard verrou(mutex_);
  // The newline is already part of the text, so the lock covers a whole line and two threads
  // cannot mix theirs. The flush keeps the line from waiting in the buffer.
  std::fwrite(ligne.data(), 1, ligne.size(), stdout);
  std::fflush(stdout);
}

SortieFichier::SortieFichier(std::filesystem::path dossier, std::string base, std::uint64_t taille_maximale,
                             plateforme::Horloge& horloge)
    : dossier_(std::move(dossier)), base_(std::move(base)), taille_maximale_(taille_maximale), horloge_(horloge) {}

// Creates the folder and opens the file before giving the object out, so the caller gets either an
// output whose file did open or the error text.
Resultat<std::unique_ptr<SortieFichier>> SortieFichier::ouvrir(std::filesystem::path dossier, std::string base,
                                                               std::uint64_t taille_maximale,
                                                               plateforme::Horloge& horloge) {
  std::error_code erreur;
  std::filesystem::create_directories(dossier, erreur);
  if (erreur) return echec("dossier des journaux " + dossier.string() + " impossible a creer : " + erreur.message());
  std::unique_ptr<SortieFichier> sortie(new SortieFichier(std::move(dossier), std::move(base), taille_maximale, horloge));
  if (auto ouvert = sortie->ouvrir_le_courant(); !ouvert) return std::unexpected(ouvert.error());
  return sortie;
}

SortieFichier::~SortieFichier() {
  if (descripteur_ >= 0) close(descripteur_);
}

std::filesystem::path SortieFichier::chemin() const { return dossier_ / (base_ + ".log"); }

Statut SortieFichier::ouvrir_le_courant() {
  const auto chemin = this->chemin();
  descripteur_ = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descripteur_ < 0) return echec("fichier de journal " + chemin.string() + " impossible a ouvrir : " + std::strerror(errno));
  struct stat etat {};
  // The file is opened for appending, so what it already holds counts towards the limit. If its
  // size cannot be read, counting starts from 0.
  taille_ = fstat(descripteur_, &etat) == 0 ? static_cast<std::uint64_t>(etat.st_size) : 0;
  return {};
}

std::vector<std::filesystem::path> SortieFichier::fichiers_tournes(const std::filesystem::path& dossier,
                                                                   const std::string& base) {
  // "<base>_YYYY-MM-DD_HH-MM-SS.log", or with "_<n>" when one second saw several rotations.
  static const std::regex kForme(R"(_(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(?:_(\d+))?\.log)");
  struct Tourne {
    std::filesystem::path chemin;
    std::string horodatage;
    unsigned long rang;
  };
  std::vector<Tourne> tournes;
  std::error_code erreur;
  for (const auto& entree : std::filesystem::directory_iterator(dossier, erreur)) {
    const std::string nom = entree.path().filename().string();
    if (!nom.starts_with(base)) continue;
    std::smatch m;
    const std::string reste = nom.substr(base.size());
    // The whole remainder must match: for base "app", the current "app.log" leaves ".log" and is
    // not listed, so the purge cannot remove it.
    if (!std::regex_match(reste, m, kForme)) continue;
    tournes.push_back({entree.path(), m[1].str(), m[2].matched ? std::stoul(m[2].str()) : 0});
  }
  // Oldest first, which the purge relies on. The fixed-width timestamp sorts correctly as text;
  // the rank is compared as a number, so 10 comes after 9.
  std::sort(tournes.begin(), tournes.end(), [](const Tourne& a, const Tourne& b) {
    return std::tie(a.horodatage, a.rang) < std::tie(b.horodatage, b.rang);
  });
  std::vector<std::filesystem::path> chemins;
  for (auto& t : tournes) chemins.push_back(std::move(t.chemin));
  return chemins;
}

// Runs with the mutex already held by ecrire. The order is close, purge, rename, reopen; if the
// reopening fails, the descriptor stays negative and ecrire drops the line.
void SortieFichier::tourner() {
  close(descripteur_);
  descripteur_ = -1;

  auto tournes = fichiers_tournes(dossier_, base_);
  std::error_code ignoree;
  // Removes from the oldest end, before the current file joins the rotated ones. The addition on
  // the left avoids the unsigned wraparound that a subtraction would give when there are few
  // files.
  for (std::size_t i = 0; i + kFichiersTournesGardes < tournes.size(); ++i) std::filesystem::remove(tournes[i], ignoree);

  const std::time_t secondes = std::chrono::system_clock::to_time_t(horloge_.murale());
  std::tm utc{};
  // UTC keeps the names in order when local time shifts for daylight saving.
  gmtime_r(&secondes, &utc);
  char horodatage[80];
  std::snprintf(horodatage, sizeof horodatage, "%04d-%02d-%02d_%02d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // Two rotations within one second must not overwrite each other's file: the later one
  // takes a rank above every file of that second, so the names still sort by age.
  const std::string prefixe = base_ + "_" + horodatage;
  auto cible = dossier_ / (prefixe + ".log");
  unsigned long rang = 0;
  for (const auto& t : fichiers_tournes(dossier_, base_)) {
    const std::string nom = t.filename().string();
    if (!nom.starts_with(prefixe)) continue;
    const std::string suite = nom.substr(prefixe.size());
    // A bare ".log" is rank 0, so the next file gets 1. For "_3.log", stoul reads "3" and stops at
    // the dot, so the next gets 4.
    const unsigned long deja = suite == ".log" ? 0 : std::stoul(suite.substr(1));
    rang = std::max(rang, deja + 1);
  }
  if (rang > 0) cible = dossier_ / (prefixe + "_" + std::to_string(rang) + ".log");
  std::error_code erreur;
  std::filesystem::rename(chemin(), cible, erreur);
  if (erreur) std::cerr << "journal : rotation de " << chemin() << " impossible : " << erreur.message() << "\n";
  if (auto ouvert = ouvrir_le_courant(); !ouvert) std::cerr << "journal : " << ouvert.error() << "\n";
}

void SortieFichier::ecrire(const journal::Enregistrement& e) {
  const std::string ligne = journal::formater_la_ligne(e) + "\n";
  // One writer at a time: the file's size decides the rotation before each line.
  std::lock_guard verrou(mutex_);
  // With a limit of 1000 and 950 bytes written, a 50-byte line still fits and a 60-byte one
  // rotates first. A line longer than the limit goes whole into an empty file, since rotating that
  // would gain nothing.
  if (taille_ > 0 && taille_ + ligne.size() > taille_maximale_) tourner();
  if (descripteur_ < 0) return;
  std::string_view reste = ligne;
  while (!reste.empty()) {
    const ssize_t n = ::write(descripteur_, reste.data(), reste.size());
    // A write interrupted by a signal is tried again, and a partial one continues with what
    // remains. Any other failure abandons the rest of the line; the size counts only the bytes
    // accepted.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    reste.remove_prefix(static_cast<std::size_t>(n));
    taille_ += static_cast<std::uint64_t>(n);
  }
}

void SortiePages::brancher(Envoi envoi) {
  std::lock_guard verrou(mutex_);
  envoi_ = std::move(envoi);
}

void SortiePages::ecrire(const journal::Enregistrement& e) {
  if (!va_aux_pages(e.cible)) return;
  Envoi envoi;
  {
    std::lock_guard verrou(mutex_);
    // Copied under the lock but called after its release, so a send function that logs in turn, or
    // a concurrent brancher, does not block on this mutex.
    envoi = envoi_;
  }
  if (envoi) envoi(e);
}

Repartiteur::Repartiteur(std::vector<std::shared_ptr<journal::Sortie>> sorties) : sorties_(std::move(sorties)) {}

void Repartiteur::ecrire(const journal::Enregistrement& e) {
  if (e.niveau == journal::Niveau::Trace) return;
  for (const auto& sortie : sorties_) sortie->ecrire(e);
}

std::filesystem::path dossier_des_journaux(const std::filesystem::path& dossier_de_donnees) {
  return dossier_de_donnees / "logs";
}

JournalDeLaRun build_log_plugin(const std::string& base, const std::filesystem::path& dossier_de_donnees) {
  JournalDeLaRun run;
  run.pages = std::make_shared<SortiePages>();
  std::vector<std::shared_ptr<journal::Sortie>> sorties{std::make_shared<SortieStandard>()};
  auto fichier = SortieFichier::ouvrir(dossier_des_journaux(dossier_de_donnees), base);
  if (fichier) {
    run.fichier = (*fichier)->chemin();
    sorties.push_back(std::shared_ptr<SortieFichier>(std::move(*fichier)));
  } else {
    // Reported on stderr because the log is still being built. The run goes on with the other
    // outputs, and its file path is left unset.
    std::cerr << "journal : " << fichier.error() << " ; le journal continue sans fichier\n";
  }
  // The same object stays in run.pages, so the caller can connect the send function later, after
  // records have begun to flow.
  sorties.push_back(run.pages);
  run.sortie = std::make_shared<Repartiteur>(std::move(sorties));
  return run;
}

}  // namespace pelmorane::journalisation
