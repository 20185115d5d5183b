#pragma once
// What the simulated engine writes out: the journal file that tests read (one JSON object
// per line, written at once) and its lines on standard output and error, which the shell
// relays into its own log.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelmorane::moteur_simule {

class JournalDuMoteur {
 public:
  // Without a path, events go nowhere. A file that cannot be opened is told on stderr.
  explicit JournalDuMoteur(const std::optional<std::filesystem::path>& chemin);
  ~JournalDuMoteur();
  JournalDuMoteur(const JournalDuMoteur&) = delete;
  JournalDuMoteur& operator=(const JournalDuMoteur&) = delete;

  // Adds "t_ms" (wall clock, milliseconds since the epoch) and "evenement" to the fields
  // and appends the line with a single write, so that lines from several threads never
  // mix and a reader sees each line whole as soon as this returns.
  void noter(std::string_view evenement, nlohmann::json champs = nlohmann::json::object()) const;

 private:
  int descripteur_ = -1;
};

class Console {
 public:
  // One line on standard output (or on error once standard output was left on a line
  // without its line feed, so that this last line stays the last one).
  void dire(std::string_view ligne);
  void dire_en_erreur(std::string_view ligne);
  // Raw bytes on standard output, as they are.
  void ecrire_brut(std::string_view octets);
  // Leaves standard output on a line without line feed; later lines go to error.
  void finir_sans_fin_de_ligne(std::string_view ligne);

 private:
  std::atomic<bool> sortie_laissee_ouverte_{false};
};

}  // namespace pelmorane::moteur_simule
