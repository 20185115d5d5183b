#pragma once
// The outputs of the program's log: standard output, a rotating file named after the run,
// and the pages. `build_log_plugin` assembles them for one run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/horloge.h"
#include "plateforme/journal.h"
#include "plateforme/resultat.h"

namespace pelmorane::journalisation {

inline constexpr std::uint64_t kTailleMaximaleDuFichier = 10'000'000;
// Rotated files of one base name left before a rotation adds the current one.
inline constexpr std::size_t kFichiersTournesGardes = 3;

// Whether a record of that target goes to the pages: everything but the supervisor's
// records (the engine's own output among them).
bool va_aux_pages(std::string_view cible);

// Writes each record as one line to standard output.
class SortieStandard final : public journal::Sortie {
 public:
  void ecrire(const journal::Enregistrement& e) override;

 private:
  std::mutex mutex_;
};

// "<dossier>/<base>.log", rotated before a record would take a non-empty file past the
// size limit: the current file becomes "<base>_<YYYY-MM-DD>_<HH-MM-SS>.log" (UTC) and the
// oldest rotated files of that base are removed so that `kFichiersTournesGardes` remain
// beside it.
class SortieFichier final : public journal::Sortie {
 public:
  static Resultat<std::unique_ptr<SortieFichier>> ouvrir(std::filesystem::path dossier, std::string base,
                                                         std::uint64_t taille_maximale = kTailleMaximaleDuFichier,
                                                         plateforme::Horloge& horloge = plateforme::horloge_systeme());
  ~SortieFichier() override;
  void ecrire(const journal::Enregistrement& e) override;
  std::filesystem::path chemin() const;

  // The rotated files of `base` in `dossier`, oldest first.
  static std::vector<std::filesystem::path> fichiers_tournes(const std::filesystem::path& dossier,
                                                             const std::string& base);

 private:
  SortieFichier(std::filesystem::path dossier, std::string base, std::uint64_t taille_maximale,
                plateforme::Horloge& horloge);
  Statut ouvrir_le_courant();
  void tourner();

  std::mutex mutex_;
  std::filesystem::path dossier_;
  std::string base_;
  std::uint64_t taille_maximale_;
  plateforme::Horloge& horloge_;
  int descripteur_ = -1;
  std::uint64_t taille_ = 0;
};

// Hands records to the pages through the window layer's log event, once it exists.
class SortiePages final : public journal::Sortie {
 public:
  using Envoi = std::function<void(const journal::Enregistrement&)>;
  void brancher(Envoi envoi);
  void ecrire(const journal::Enregistrement& e) override;

 private:
  std::mutex mutex_;
  Envoi envoi_;
};

// Sends each record at DEBUG level and above to every output, in order.
class Repartiteur final : public journal::Sortie {
 public:
  explicit Repartiteur(std::vector<std::shared_ptr<journal::Sortie>> sorties);
  void ecrire(const journal::Enregistrement& e) override;

 private:
  std::vector<std::shared_ptr<journal::Sortie>> sorties_;
};

// The log of one run, ready to be installed: standard output, "<logs>/<base>.log" and the
// pages. The file is left out, with a line on standard error, when its folder cannot be
// written: the run goes on with the other outputs.
struct JournalDeLaRun {
  std::shared_ptr<Repartiteur> sortie;
  std::shared_ptr<SortiePages> pages;
  std::filesystem::path fichier;
};

// The application log folder: "logs" in the data folder.
std::filesystem::path dossier_des_journaux(const std::filesystem::path& dossier_de_donnees);

JournalDeLaRun build_log_plugin(const std::string& base, const std::filesystem::path& dossier_de_donnees);

}  // namespace pelmorane::journalisation
