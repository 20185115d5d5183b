/*
 * Carries the simplified-rendering setting from its file into the environment that the web view
 * will read, and retries the opening of the kiosk window. At start-up appliquer_le_rendu_simplifie
 * reads the file and two variables, lets decider_le_rendu compute the wanted state without side
 * effects, writes the differences and keeps the result in memoire_du_lancement. Later commands
 * report that kept value beside the file's, which ecrire_le_reglage_du_rendu replaces for the next
 * start.
 */
#include "coquille/rendu_graphique.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "commun/utf8.h"

namespace pelmorane::rendu_graphique {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "rendu_graphique";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Splits on runs of white space, one code point at a time so that a multi-byte character is not
// cut; "--a  --b" gives two words and no empty one between them.
std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> resultat;
  std::string mot;
  std::size_t position = 0;
  while (position < texte.size()) {
    const std::size_t debut = position;
    const char32_t point = utf8::lire_un_point(texte, position);
    if (utf8::est_un_espace(point)) {
      if (!mot.empty()) resultat.push_back(std::exchange(mot, {}));
    } else {
      mot.append(texte.substr(debut, position - debut));
    }
  }
  if (!mot.empty()) resultat.push_back(std::move(mot));
  return resultat;
}

std::string joindre(const std::vector<std::string>& mots) {
  std::string texte;
  for (const auto& mot : mots) {
    if (!texte.empty()) texte += ' ';
    texte += mot;
  }
  return texte;
}

// Invalid UTF-8 counts as absent. The value is copied because a later setenv may invalidate the
// pointer that getenv gave.
std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr || !utf8::est_valide(valeur)) return std::nullopt;
  return std::string(valeur);
}

// None removes the variable, whereas an empty string sets it to an empty value. Changing the
// environment is not thread-safe on POSIX, so no other thread may be reading it meanwhile.
void changer_la_variable(const char* nom, const std::optional<std::string>& valeur) {
  const int resultat = valeur ? ::setenv(nom, valeur->c_str(), 1) : ::unsetenv(nom);
  if (resultat != 0)
    plateforme::erreur_fatale(std::string("environnement impossible a modifier (") + nom + ") : " + std::strerror(errno));
}

struct MemoireDuLancement {
  std::once_flag pose;
  // Set after valeur is complete, so a reader that sees true can read valeur without a lock.
  std::atomic<bool> disponible{false};
  RenduAuLancement valeur;
};

MemoireDuLancement& memoire_du_lancement() {
  static MemoireDuLancement memoire;
  return memoire;
}

std::string en_majuscules(std::string texte) {
  std::transform(texte.begin(), texte.end(), texte.begin(), [](unsigned char c) { return std::toupper(c); });
  return texte;
}

}  // namespace

bool lire_le_contenu_du_reglage(std::string_view contenu) {
  if (!utf8::est_valide(contenu)) return false;
  while (contenu.starts_with(kBom)) contenu.remove_prefix(kBom.size());
  contenu = utf8::rogner(contenu);
  // A file holding " Oui" and a line end is trimmed to three bytes, lowered and accepted; "ouii"
  // has four and is off.
  if (contenu.size() != 3) return false;
  std::string minuscules(contenu);
  std::transform(minuscules.begin(), minuscules.end(), minuscules.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return minuscules == "oui";
}

bool lire_le_reglage_du_rendu(const fs::path& dossier_de_donnees) {
  std::ifstream fichier(dossier_de_donnees / kFichierDuReglage, std::ios::binary);
  if (!fichier) return false;
  const std::string contenu{std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>()};
  // A read that breaks off midway counts as off, whatever part was already read.
  if (fichier.bad()) return false;
  return lire_le_contenu_du_reglage(contenu);
}

DecisionDuRendu decider_le_rendu(bool actif, const std::optional<std::string>& arguments, bool ajoute) {
  if (actif) {
    // Blank arguments are treated like none, so the result is the bare argument without a leading
    // space.
    if (!arguments || utf8::rogner(*arguments).empty()) return {kArgumentDuRenduSimplifie, true};
    const auto liste = mots(*arguments);
    // Already present: the mark stays as it was, so an argument the operators set themselves
    // remains unmarked and survives a later switch-off.
    if (std::find(liste.begin(), liste.end(), kArgumentDuRenduSimplifie) != liste.end()) return {arguments, ajoute};
    return {std::string(utf8::rogner(*arguments)) + " " + kArgumentDuRenduSimplifie, true};
  }
  // With the mark, "--a --disable-gpu-compositing" becomes "--a" and unmarked. If no other word
  // remains, the variable is removed rather than left empty.
  if (arguments && ajoute) {
    auto liste = mots(*arguments);
    if (std::find(liste.begin(), liste.end(), kArgumentDuRenduSimplifie) != liste.end()) {
      std::erase(liste, std::string(kArgumentDuRenduSimplifie));
      if (liste.empty()) return {std::nullopt, false};
      return {joindre(liste), false};
    }
  }
  // Unmarked arguments go back untouched, spacing included; a mark whose argument is gone is
  // dropped.
  return {arguments, false};
}

RenduAuLancement appliquer_le_rendu_simplifie(const fs::path& dossier_de_donnees) {
  const bool actif = lire_le_reglage_du_rendu(dossier_de_donnees);
  const auto arguments = variable(kVariableDesArguments);
  const auto marque = variable(kVariableDeLAjout);
  const bool ajoute = marque && *marque == "1";
  const auto decision = decider_le_rendu(actif, arguments, ajoute);
  // Written only on a difference. A value that is not valid UTF-8 reads as none, so with the
  // setting off it is left in place.
  if (decision.arguments != arguments) changer_la_variable(kVariableDesArguments, decision.arguments);
  if (decision.marque != ajoute)
    changer_la_variable(kVariableDeLAjout, decision.marque ? std::optional<std::string>("1") : std::nullopt);

  RenduAuLancement applique{variable(kVariableDesArguments), actif};
  auto& memoire = memoire_du_lancement();
  std::call_once(memoire.pose, [&] {
    memoire.valeur = applique;
    memoire.disponible = true;
  });
  return applique;
}

std::optional<RenduAuLancement> rendu_au_lancement() {
  auto& memoire = memoire_du_lancement();
  if (!memoire.disponible.load()) return std::nullopt;
  return memoire.valeur;
}

void rapporter_le_rendu_simplifie() {
  const auto rendu = rendu_au_lancement();
  if (!rendu || !rendu->actif) return;
  journal::info(kModule, "[rendu] rendu graphique simplifie actif : " + std::string(kVariableDesArguments) + "=" +
                             rendu->arguments_du_navigateur.value_or(""));
}

// The file is read afresh while the other value comes from memory, so the two can differ between a
// change and the next start. Before the start-up step has run, the second is false.
nlohmann::ordered_json lire_le_rendu_simplifie(const fs::path& dossier_de_donnees) {
  const auto rendu = rendu_au_lancement();
  nlohmann::ordered_json reponse;
  reponse["actif"] = lire_le_reglage_du_rendu(dossier_de_donnees);
  reponse["actif_au_lancement"] = rendu ? rendu->actif : false;
  return reponse;
}

Resultat<nlohmann::ordered_json> ecrire_le_reglage_du_rendu(const fs::path& dossier_de_donnees, bool actif) {
  const auto echouer = [](const std::string& erreur) -> Resultat<nlohmann::ordered_json> {
    journal::avertissement(kModule, "[rendu] reglage du rendu graphique impossible a ecrire (" + erreur + ")");
    return echec(erreur);
  };
  std::error_code erreur;
  fs::create_directories(dossier_de_donnees, erreur);
  if (erreur) return echouer(erreur.message());

  const fs::path fichier = dossier_de_donnees / kFichierDuReglage;
  // Lies in the same folder as the target, so the rename stays on one file system and a reader
  // finds either the old content or the new.
  const fs::path temporaire = dossier_de_donnees / (std::string(kFichierDuReglage) + ".tmp");
  {
    std::ofstream sortie(temporaire, std::ios::binary | std::ios::trunc);
    if (!sortie) return echouer(std::strerror(errno));
    sortie << (actif ? "oui" : "non");
    // Closed by hand so that a failed flush shows in fail() before the rename puts the file in
    // place.
    sortie.close();
    if (sortie.fail()) return echouer(std::strerror(errno));
  }
  fs::rename(temporaire, fichier, erreur);
  if (erreur) {
    // A separate error code, so the clean-up does not overwrite the rename's error reported below.
    std::error_code ignoree;
    fs::remove(temporaire, ignoree);
    return echouer(erreur.message());
  }
  journal::info(kModule, std::string("[rendu] rendu graphique simplifie ") + (actif ? "active" : "desactive") +
                             " au prochain lancement");
  return lire_le_rendu_simplifie(dossier_de_donnees);
}

Statut ouvrir_avec_nouveaux_essais(const std::function<Statut()>& essai, plateforme::Horloge& horloge) {
  const auto debut = horloge.monotone();
  unsigned essais = 0;
  while (true) {
    auto resultat = essai();
    if (resultat) {
      if (essais > 0)
        journal::info(kModule, "[rendu] fenetre de la borne ouverte apres " + std::to_string(essais) +
                                   " nouvel(s) essai(s)");
      return resultat;
    }
    if (en_majuscules(resultat.error()).find(kCodeDuProfilEncoreTenu) == std::string::npos) return resultat;
    // Gives up when the next try would start past the limit. With tries that take no time, the
    // last one starts at 4.8 s, since 4.8 + 0.3 exceeds 5. The duration of a single try is not
    // bounded here.
    if (horloge.monotone() - debut + kIntervalleDesEssais > kLimiteDesEssais) return resultat;
    if (essais == 0)
      journal::info(kModule,
                    "[rendu] WebView2 du lancement precedent encore present : nouvel essai toutes les 300 ms, 5 s au plus");
    ++essais;
    horloge.dormir(kIntervalleDesEssais);
  }
}

}  // namespace pelmorane::rendu_graphique
