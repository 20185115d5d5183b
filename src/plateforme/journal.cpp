/*
 * Routes each log record from the calling code to the one output installed at that moment, and
 * turns records into text for outputs that want lines. ecrire builds the record with its target
 * and the current time, then hands it to the installed Sortie. Capture is such an output that
 * keeps records in memory, and CaptureInstallee puts one in place for a scope. The installed
 * output and a capture's records each have their own mutex, so logging may come from several
 * threads at once.
 */
#include "plateforme/journal.h"

#include <cstdio>
#include <ctime>

namespace pelmorane::journal {

namespace {

// The one process-wide output, as any logging library has; swapped under its mutex and
// copied out before writing so that a slow output never blocks an installation.
struct Installation {
  std::mutex mutex;
  std::shared_ptr<Sortie> sortie;
};

// Built on first use, so a record logged during the start-up of another static object already
// finds a valid mutex.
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
  // Reached only by a value outside the enumerators, such as one cast from an integer.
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

std::string sur_une_ligne(std::string_view texte) {
  std::string ligne;
  ligne.reserve(texte.size());
  const auto echapper = [&](const char* forme, unsigned valeur) {
    char echappe[12];
    std::snprintf(echappe, sizeof echappe, forme, valeur);
    ligne += echappe;
  };
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Plain char may be signed: 0xc2 would then be negative, pass for a control below 0x20 and
    // never match the UTF-8 tests.
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c == '\n') {
      ligne += "\\n";
    } else if (c == '\r') {
      ligne += "\\r";
    } else if (c == '\t') {
      ligne += '\t';
    } else if (c < 0x20 || c == 0x7f) {
      echapper("\\x%02x", c);
    } else if (c == 0xc2 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(texte[i + 1]) <= 0x9f) {
      // C1 controls (U+0080 to U+009F), NEL among them.
      echapper("\\u{%04x}", static_cast<unsigned char>(texte[++i]));
    } else if (c == 0xe2 && i + 2 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(texte[i + 2]) == 0xa8 || static_cast<unsigned char>(texte[i + 2]) == 0xa9)) {
      // The Unicode line and paragraph separators, which some viewers break lines on.
      echapper("\\u{%04x}", 0x2000u + static_cast<unsigned char>(texte[i + 2]) - 0x80u);
      i += 2;
    } else {
      ligne += static_cast<char>(c);
    }
  }
  return ligne;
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
  // Messages carry what pages, the engine and other programs sent: escaped here, where
  // every output formats its line, so that one record is always one line.
  ligne += sur_une_ligne(e.cible);
  ligne += "][";
  ligne += nom_du_niveau(e.niveau);
  ligne += "] ";
  ligne += sur_une_ligne(e.message);
  return ligne;
}

std::shared_ptr<Sortie> installer_la_sortie(std::shared_ptr<Sortie> sortie) {
  std::lock_guard verrou(installation().mutex);
  // After the swap the parameter holds the previous output, so its last reference is never dropped
  // under the mutex. A null `sortie` uninstalls.
  std::swap(installation().sortie, sortie);
  return sortie;
}

void ecrire(Niveau niveau, std::string_view module, std::string_view message) {
  std::shared_ptr<Sortie> sortie;
  {
    std::lock_guard verrou(installation().mutex);
    // This copy also keeps the output alive if another thread replaces it now; the replaced output
    // may thus still receive this record.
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

// Counts messages, not occurrences: "aa" in "aaaa" adds one. An empty text matches every message.
std::size_t Capture::compter(std::string_view texte) const {
  std::lock_guard verrou(mutex_);
  std::size_t n = 0;
  for (const auto& e : enregistrements_) {
    if (e.message.find(texte) != std::string::npos) ++n;
  }
  return n;
}

// Takes no lock itself: compter locks the same non-recursive mutex.
bool Capture::contient(std::string_view texte) const { return compter(texte) > 0; }

void Capture::vider() {
  std::lock_guard verrou(mutex_);
  enregistrements_.clear();
}

CaptureInstallee::CaptureInstallee()
    : capture_(std::make_shared<Capture>()), precedente_(installer_la_sortie(capture_)) {}

// Nested captures must end in reverse order, or an ended one would be put back.
CaptureInstallee::~CaptureInstallee() { installer_la_sortie(precedente_); }

}  // namespace pelmorane::journal
