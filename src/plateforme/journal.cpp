#include "plateforme/journal.h"

#include <ctime>

namespace pelmorane::journal {

namespace {

// The one process-wide output, as any logging library has; swapped under its mutex and
// copied out before writing so that a slow output never blocks an installation.
struct Installation {
  std::mutex mutex;
  std::shared_ptr<Sortie> sortie;
};

Installation& installation() {
  static Installation instance;
  return instance;
}

}  // namespace

std::string_view nom_du_niveau(Niveau niveau) {
  switch (niveau) {
    case Niveau::Erreur: return "ERROR";
    case Niveau::Avertissement: return "WARN";
    case Niveau::Info: return "INFO";
    case Niveau::Debug: return "DEBUG";
    case Niveau::Trace: return "TRACE";
  }
  return "INFO";
}

std::string cible_du_module(std::string_view module) {
  std::string cible = "vantor_app_lib";
  if (!module.empty()) {
    cible += "::";
    cible += module;
  }
  return cible;
}

std::string formater_la_ligne(const Enregistrement& e) {
  const std::time_t secondes = std::chrono::system_clock::to_time_t(e.instant);
  std::tm utc{};
  gmtime_r(&secondes, &utc);
  char horodatage[48];
  std::snprintf(horodatage, sizeof horodatage, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string ligne = horodatage;
  ligne += '[';
  ligne += e.cible;
  ligne += "][";
  ligne += nom_du_niveau(e.niveau);
  ligne += "] ";
  ligne += e.message;
  return ligne;
}

std::shared_ptr<Sortie> installer_la_sortie(std::shared_ptr<Sortie> sortie) {
  std::lock_guard verrou(installation().mutex);
  std::swap(installation().sortie, sortie);
  return sortie;
}

void ecrire(Niveau niveau, std::string_view module, std::string_view message) {
  std::shared_ptr<Sortie> sortie;
  {
    std::lock_guard verrou(installation().mutex);
    sortie = installation().sortie;
  }
  if (!sortie) return;
  sortie->ecrire(Enregistrement{niveau, cible_du_module(module), std::string(message), std::chrono::system_clock::now()});
}

void Capture::ecrire(const Enregistrement& enregistrement) {
  std::lock_guard verrou(mutex_);
  enregistrements_.push_back(enregistrement);
}

std::vector<Enregistrement> Capture::enregistrements() const {
  std::lock_guard verrou(mutex_);
  return enregistrements_;
}

std::vector<std::string> Capture::messages() const {
  std::lock_guard verrou(mutex_);
  std::vector<std::string> messages;
  for (const auto& e : enregistrements_) messages.push_back(e.message);
  return messages;
}

std::size_t Capture::compter(std::string_view texte) const {
  std::lock_guard verrou(mutex_);
  std::size_t n = 0;
  for (const auto& e : enregistrements_) {
    if (e.message.find(texte) != std::string::npos) ++n;
  }
  return n;
}

bool Capture::contient(std::string_view texte) const { return compter(texte) > 0; }

void Capture::vider() {
  std::lock_guard verrou(mutex_);
  enregistrements_.clear();
}

CaptureInstallee::CaptureInstallee()
    : capture_(std::make_shared<Capture>()), precedente_(installer_la_sortie(capture_)) {}

CaptureInstallee::~CaptureInstallee() { installer_la_sortie(precedente_); }

}  // namespace pelmorane::journal
