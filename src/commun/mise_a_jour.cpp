/*
 * Decides whether a reply of the update service offers a newer version, and compares an offered
 * version with those named in a signature's trusted comment. Versions are parsed strictly by
 * `lire_la_version` and ordered by `comparer` with semantic-versioning precedence.
 * `lire_la_reponse_de_verification` uses both to turn a status and a body into a description, an
 * empty optional when there is nothing to install, or an error.
 */
#include "commun/mise_a_jour.h"

#include <algorithm>
#include <charconv>

namespace pelmorane::mise_a_jour {

namespace {

bool est_un_chiffre(char c) { return c >= '0' && c <= '9'; }
bool est_un_caractere_d_identifiant(char c) {
  return est_un_chiffre(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// The empty test is needed because `all_of` is true for an empty text.
bool est_numerique(std::string_view texte) { return !texte.empty() && std::ranges::all_of(texte, est_un_chiffre); }

// A numeric identifier: digits, no leading zero, fits in 64 bits.
std::optional<std::uint64_t> lire_un_nombre(std::string_view texte) {
  // "0" passes and "01" does not. A number such as 18446744073709551616, one past the 64-bit
  // maximum, is refused below through the error of `from_chars`.
  if (!est_numerique(texte) || (texte.size() > 1 && texte[0] == '0')) return std::nullopt;
  std::uint64_t valeur = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), valeur);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return valeur;
}

// Keeps empty pieces, so callers can refuse them: "1..2" gives "1", "" and "2", and an empty text
// gives one empty piece.
std::vector<std::string_view> decouper(std::string_view texte, char separateur) {
  std::vector<std::string_view> parties;
  while (true) {
    const auto position = texte.find(separateur);
    parties.push_back(texte.substr(0, position));
    if (position == std::string_view::npos) return parties;
    texte.remove_prefix(position + 1);
  }
}

// Orders two pre-release identifiers. Without leading zeros, which `lire_la_version` refuses, the
// longer number is the larger: "9" comes before "10", where a plain text comparison would say the
// opposite. This also avoids converting them.
int comparer_les_identifiants(std::string_view a, std::string_view b) {
  const bool a_numerique = est_numerique(a);
  const bool b_numerique = est_numerique(b);
  if (a_numerique && b_numerique) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  }
  // Numeric identifiers have lower precedence than alphanumeric ones.
  if (a_numerique != b_numerique) return a_numerique ? -1 : 1;
  // Compared by character code, so capitals come before small letters: "RC" is lower than "beta".
  const int ordre = a.compare(b);
  return ordre < 0 ? -1 : (ordre > 0 ? 1 : 0);
}

// A missing key, a null and a value of another type all come out as no text.
std::optional<std::string> texte_facultatif(const nlohmann::json& objet, const char* cle) {
  const auto trouve = objet.find(cle);
  if (trouve == objet.end() || !trouve->is_string()) return std::nullopt;
  return trouve->get<std::string>();
}

}  // namespace

// Cuts from the right: build part first, as it may itself contain '-', then the pre-release at the
// first remaining '-', then the core. "1.2.3-rc.1+b-5" gives the build part "b-5", the identifiers
// "rc" and "1", and the core 1.2.3.
std::optional<VersionSemantique> lire_la_version(std::string_view texte) {
  VersionSemantique version;
  const auto plus = texte.find('+');
  if (plus != std::string_view::npos) {
    version.construction = std::string(texte.substr(plus + 1));
    for (const auto identifiant : decouper(version.construction, '.'))
      if (identifiant.empty() || !std::ranges::all_of(identifiant, est_un_caractere_d_identifiant))
        return std::nullopt;
    texte = texte.substr(0, plus);
  }
  const auto tiret = texte.find('-');
  if (tiret != std::string_view::npos) {
    for (const auto identifiant : decouper(texte.substr(tiret + 1), '.')) {
      if (identifiant.empty() || !std::ranges::all_of(identifiant, est_un_caractere_d_identifiant))
        return std::nullopt;
      // Leading zeros are refused in the pre-release but not in the build part: "1.0.0-01" fails,
      // "1.0.0+01" is read.
      if (est_numerique(identifiant) && !lire_un_nombre(identifiant)) return std::nullopt;
      version.pre_publication.emplace_back(identifiant);
    }
    texte = texte.substr(0, tiret);
  }
  const auto noyau = decouper(texte, '.');
  if (noyau.size() != 3) return std::nullopt;
  const auto majeur = lire_un_nombre(noyau[0]);
  const auto mineur = lire_un_nombre(noyau[1]);
  const auto correctif = lire_un_nombre(noyau[2]);
  if (!majeur || !mineur || !correctif) return std::nullopt;
  version.majeur = *majeur;
  version.mineur = *mineur;
  version.correctif = *correctif;
  return version;
}

// Returns -1, 0 or 1. The build part does not count: 1.0.0+a and 1.0.0+b are equal here.
int comparer(const VersionSemantique& a, const VersionSemantique& b) {
  for (const auto& [x, y] : {std::pair{a.majeur, b.majeur}, {a.mineur, b.mineur}, {a.correctif, b.correctif}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release comes before the release itself.
  if (a.pre_publication.empty() != b.pre_publication.empty()) return a.pre_publication.empty() ? 1 : -1;
  const auto communs = std::min(a.pre_publication.size(), b.pre_publication.size());
  for (std::size_t i = 0; i < communs; ++i)
    if (const int ordre = comparer_les_identifiants(a.pre_publication[i], b.pre_publication[i]); ordre != 0)
      return ordre;
  // With all common identifiers equal, the longer list is the later version: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (a.pre_publication.size() != b.pre_publication.size())
    return a.pre_publication.size() < b.pre_publication.size() ? -1 : 1;
  return 0;
}

bool est_une_version_simple(std::string_view texte) {
  const auto version = lire_la_version(texte);
  return version && version->pre_publication.empty() && version->construction.empty();
}

std::string paquet_trop_gros(std::uint64_t taille) {
  return "paquet trop gros (" + std::to_string(taille) + " octets, plus de " + std::to_string(kTailleMaximaleDuPaquet) +
         ")";
}

// Collects the runs of digits and dots that form exactly three numeric groups once outer dots are
// trimmed. "app_1.4.0.tar.gz" gives the run "1.4.0.", kept as "1.4.0", and a lone "." that is
// dropped; a timestamp has one group and is dropped as well. Duplicates are kept, and leading
// zeros are not refused.
std::vector<std::string> versions_du_commentaire(std::string_view commentaire) {
  std::vector<std::string> versions;
  const auto garder = [&versions](std::string_view morceau) {
    while (morceau.starts_with('.')) morceau.remove_prefix(1);
    while (morceau.ends_with('.')) morceau.remove_suffix(1);
    const auto groupes = decouper(morceau, '.');
    if (groupes.size() == 3 && std::ranges::all_of(groupes, est_numerique)) versions.emplace_back(morceau);
  };
  std::size_t debut = 0;
  // Goes one step past the end so that a run reaching the last character is closed too.
  for (std::size_t i = 0; i <= commentaire.size(); ++i) {
    if (i < commentaire.size() && (est_un_chiffre(commentaire[i]) || commentaire[i] == '.')) continue;
    if (i > debut) garder(commentaire.substr(debut, i - debut));
    debut = i + 1;
  }
  return versions;
}

Statut controler_la_version_signee(std::string_view commentaire, std::string_view version_offerte) {
  const auto signees = versions_du_commentaire(commentaire);
  // A comment that names no version gives nothing to compare, and the offer passes this check.
  if (signees.empty()) return {};
  // The collected versions are bare cores, so the offer is cut down to its own: "2.1.0-rc.1" is
  // looked up as "2.1.0". The match is on text, not on numeric value.
  const std::string_view noyau = version_offerte.substr(0, version_offerte.find_first_of("-+"));
  if (std::ranges::find(signees, noyau) != signees.end()) return {};
  std::string liste;
  for (const auto& signee : signees) liste += (liste.empty() ? "" : " ou ") + signee;
  return echec("version signée " + liste + ", offerte " + std::string(version_offerte));
}

Resultat<std::optional<DescriptionDeMiseAJour>> lire_la_reponse_de_verification(std::uint16_t statut,
                                                                                  std::string_view corps,
                                                                                  std::string_view version_courante) {
  if (statut == 204) return std::nullopt;
  if (statut != 200) return echec("le service des mises à jour a répondu " + std::to_string(statut));
  const auto courante = lire_la_version(version_courante);
  if (!courante) return echec("version courante illisible « " + std::string(version_courante) + " »");
  // Without exceptions: a body that is not JSON gives a discarded value, tested next.
  const auto reponse = nlohmann::json::parse(corps, nullptr, false);
  if (reponse.is_discarded()) return echec("réponse de vérification illisible (pas du JSON)");
  if (!reponse.is_object()) return echec("réponse de vérification illisible (pas un objet JSON)");
  const auto version = texte_facultatif(reponse, "version");
  if (!version) return echec("réponse de vérification sans version");
  const auto publiee = lire_la_version(*version);
  if (!publiee) return echec("version publiée illisible « " + *version + " »");
  // Decided before the address and signature are required, so a reply for an equal or older
  // version is no error even when it lacks them.
  if (comparer(*publiee, *courante) <= 0) return std::nullopt;

  DescriptionDeMiseAJour description;
  description.version = *version;
  description.version_courante = std::string(version_courante);
  const auto adresse = texte_facultatif(reponse, "url");
  if (!adresse || adresse->empty()) return echec("réponse de vérification sans adresse de téléchargement (url)");
  description.adresse = *adresse;
  const auto signature = texte_facultatif(reponse, "signature");
  // Only its presence is checked here; notes and date, by contrast, may be missing.
  if (!signature || signature->empty()) return echec("réponse de vérification sans signature");
  description.signature = *signature;
  description.notes = texte_facultatif(reponse, "notes");
  description.date = texte_facultatif(reponse, "pub_date");
  // The whole reply is kept, including members not read above.
  description.brut = reponse;
  return description;
}

}  // namespace pelmorane::mise_a_jour
