#pragma once
// The logging interface every module calls. Records carry a level, a target
// ("vantor_app_lib::<module>") and a message; where they go (standard output, the log
// file with its rotation, the pages) is decided by the output installed for the run.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmorane::journal {

enum class Niveau { Erreur, Avertissement, Info, Debug, Trace };

struct Enregistrement {
  Niveau niveau;
  std::string cible;
  std::string message;
  std::chrono::system_clock::time_point instant;
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view nom_du_niveau(Niveau niveau);

// The program's library name, "::" and the module; the root module alone for "".
std::string cible_du_module(std::string_view module);

// The text with its control characters escaped: line feed and carriage return as "\n" and
// "\r", other C0 controls and DEL as "\xHH", C1 controls and the Unicode line and paragraph
// separators as "\u{HHHH}"; tabs and everything else as they are.
std::string sur_une_ligne(std::string_view texte);

// "[2026-12-17][09:30:00][vantor_app_lib::backend][INFO] message", in UTC, without newline;
// target and message on one line (`sur_une_ligne`), whatever they hold.
std::string formater_la_ligne(const Enregistrement& enregistrement);

class Sortie {
 public:
  virtual ~Sortie() = default;
  virtual void ecrire(const Enregistrement& enregistrement) = 0;
};

// Replaces the process's output and gives back the previous one. Until an output is
// installed, records are dropped: the logging facility installs its outputs at start-up.
std::shared_ptr<Sortie> installer_la_sortie(std::shared_ptr<Sortie> sortie);

void ecrire(Niveau niveau, std::string_view module, std::string_view message);

inline void erreur(std::string_view module, std::string_view message) { ecrire(Niveau::Erreur, module, message); }
inline void avertissement(std::string_view module, std::string_view message) {
  ecrire(Niveau::Avertissement, module, message);
}
inline void info(std::string_view module, std::string_view message) { ecrire(Niveau::Info, module, message); }
inline void debug(std::string_view module, std::string_view message) { ecrire(Niveau::Debug, module, message); }
inline void trace(std::string_view module, std::string_view message) { ecrire(Niveau::Trace, module, message); }

// Keeps every record in memory; tests install it to read what a module logged.
class Capture : public Sortie {
 public:
  void ecrire(const Enregistrement& enregistrement) override;
  std::vector<Enregistrement> enregistrements() const;
  std::vector<std::string> messages() const;
  // Whether one message contains the text.
  bool contient(std::string_view texte) const;
  // How many messages contain the text.
  std::size_t compter(std::string_view texte) const;
  void vider();

 private:
  mutable std::mutex mutex_;
  std::vector<Enregistrement> enregistrements_;
};

// Installs a capture for its lifetime, then puts the previous output back.
class CaptureInstallee {
 public:
  CaptureInstallee();
  ~CaptureInstallee();
  CaptureInstallee(const CaptureInstallee&) = delete;
  CaptureInstallee& operator=(const CaptureInstallee&) = delete;
  Capture& operator*() { return *capture_; }
  Capture* operator->() { return capture_.get(); }

 private:
  std::shared_ptr<Capture> capture_;
  std::shared_ptr<Sortie> precedente_;
};

}  // namespace pelmorane::journal
