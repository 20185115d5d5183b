/*
 * Asks the engine for its upload state and turns the JSON reply into a whole EtatDeLEnvoi or into
 * nothing. The body goes through a strict parser, then each member passes through Cles, which
 * catches repeated keys, and through a small reader for its type. The first refusal drops the
 * record, and the required keys are checked once all members have been seen. Unknown keys are
 * skipped whatever their value, so additional members do no harm. The remaining functions print a
 * record on one line for diagnostics.
 */
#include "envoi_de_fond/etat_de_l_envoi.h"

#include <array>

#include "commun/diagnostic.h"
#include "commun/json_strict.h"

namespace pelmorane::envoi_de_fond {

namespace {

using json_strict::Genre;
using json_strict::Valeur;

// Each recognised key may appear once; `lire` refuses the second time.
template <std::size_t N>
class Cles {
 public:
  // `lire` returns positions in this array, so a caller's enum must list its keys in the same
  // order as the names given here.
  explicit constexpr Cles(std::array<std::string_view, N> noms) : noms_(noms) {}
  // The key's index, N for a key that is not recognised (skipped), nothing when repeated.
  std::optional<std::size_t> lire(std::string_view cle) {
    for (std::size_t i = 0; i < N; ++i) {
      if (noms_[i] != cle) continue;
      if (vues_[i]) return std::nullopt;
      vues_[i] = true;
      return i;
    }
    // N lies just past the caller's last enum value, and nothing is marked as seen: an unknown key
    // that comes twice is not refused here.
    return N;
  }
  bool vue(std::size_t indice) const { return vues_[indice]; }

 private:
  std::array<std::string_view, N> noms_;
  std::array<bool, N> vues_{};
};

// A required count: digits only, within 64 bits.
bool lire_un_compte_requis(const Valeur& valeur, std::uint64_t& compte) {
  if (!valeur.est(Genre::Naturel)) return false;
  compte = valeur.naturel();
  return true;
}

// An optional count: as above, or null for none.
bool lire_un_compte(const Valeur& valeur, std::optional<std::uint64_t>& compte) {
  // A null and an absent key end alike, as an empty optional; only a value of the wrong type is
  // refused.
  if (valeur.est(Genre::Nul)) {
    compte.reset();
    return true;
  }
  if (!valeur.est(Genre::Naturel)) return false;
  compte = valeur.naturel();
  return true;
}

bool lire_un_texte_requis(const Valeur& valeur, std::string& texte) {
  if (!valeur.est(Genre::Texte)) return false;
  texte = valeur.texte();
  return true;
}

bool lire_un_texte(const Valeur& valeur, std::optional<std::string>& texte) {
  if (valeur.est(Genre::Nul)) {
    texte.reset();
    return true;
  }
  if (!valeur.est(Genre::Texte)) return false;
  texte = valeur.texte();
  return true;
}

// Applies the outer object's rules on a smaller scale; the caller has already checked that `objet`
// is an object. {"raison":"x"} gives a record without `pas_avant`, while {"pas_avant":null} alone
// gives nothing, because `raison` was never seen.
std::optional<FinDeLEnvoi> lire_la_fin(const Valeur& objet) {
  enum : std::size_t { Raison, PasAvant };
  Cles<2> cles({"raison", "pas_avant"});
  FinDeLEnvoi fin;
  for (const auto& [cle, valeur] : objet.membres()) {
    const auto indice = cles.lire(cle);
    if (!indice) return std::nullopt;
    // An unknown key has index 2 here, matches neither case and counts as read.
    const bool lu = *indice == Raison     ? lire_un_texte_requis(valeur, fin.raison)
                    : *indice == PasAvant ? lire_un_texte(valeur, fin.pas_avant)
                                          : true;
    if (!lu) return std::nullopt;
  }
  if (!cles.vue(Raison)) return std::nullopt;
  return fin;
}

std::string compte(std::uint64_t valeur) { return std::to_string(valeur); }

std::string compte_optionnel(const std::optional<std::uint64_t>& valeur) {
  return diagnostic::optionnel(valeur, compte);
}

}  // namespace

// The smallest body accepted holds the four required keys:
// {"mode":"x","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true} gives 3 photos
// and leaves the optional members empty. With -3 photos, or with "mode" written twice, the same
// body gives nothing.
std::optional<EtatDeLEnvoi> lire_le_corps_de_l_etat_de_l_envoi(std::string_view corps) {
  const auto document = json_strict::lire(corps);
  if (!document || !document->racine().est(Genre::Objet)) return std::nullopt;

  // The order must follow the names below: Cloud is 5, and the name at index 5 is
  // "cloud_joignable". A key added to one list alone would send values to the wrong member.
  enum : std::size_t { Mode, Photos, Fichiers, Prets, Intentions, Cloud, Depuis, DerniereMontee, Fin };
  Cles<9> cles({"mode", "photos_a_envoyer", "fichiers_a_envoyer", "fichiers_prets", "intentions_a_deposer",
                "cloud_joignable", "depuis_s", "derniere_montee_il_y_a_s", "fin"});
  // Filled member by member but returned only at the very end, so a half-read state never gets
  // out.
  EtatDeLEnvoi etat;

  for (const auto& [cle, valeur] : document->racine().membres()) {
    const auto indice = cles.lire(cle);
    if (!indice) return std::nullopt;
    bool lu = true;
    switch (*indice) {
      case Mode: lu = lire_un_texte_requis(valeur, etat.mode); break;
      case Photos: lu = lire_un_compte_requis(valeur, etat.photos_a_envoyer); break;
      case Fichiers: lu = lire_un_compte(valeur, etat.fichiers_a_envoyer); break;
      case Prets: lu = lire_un_compte(valeur, etat.fichiers_prets); break;
      case Intentions: lu = lire_un_compte_requis(valeur, etat.intentions_a_deposer); break;
      case Cloud:
        lu = valeur.est(Genre::Booleen);
        etat.cloud_joignable = valeur.booleen();
        break;
      case Depuis: lu = lire_un_compte(valeur, etat.depuis_s); break;
      case DerniereMontee: lu = lire_un_compte(valeur, etat.derniere_montee_il_y_a_s); break;
      case Fin:
        // A null `fin` leaves the optional empty and `lu` true, meaning that no end was given. A
        // `fin` that is no object, or that lire_la_fin refuses, also leaves it empty, but then
        // `lu` turns false and the whole record is dropped.
        if (!valeur.est(Genre::Nul)) {
          etat.fin = valeur.est(Genre::Objet) ? lire_la_fin(valeur) : std::nullopt;
          lu = etat.fin.has_value();
        }
        break;
      default: break;  // a key the shell does not know: skipped
    }
    if (!lu) return std::nullopt;
  }
  // A required member given as null was refused above; here only absence is left.
  if (!cles.vue(Mode) || !cles.vue(Photos) || !cles.vue(Intentions) || !cles.vue(Cloud)) return std::nullopt;
  return etat;
}

std::optional<EtatDeLEnvoi> lire_l_etat_de_l_envoi(std::chrono::nanoseconds delai,
                                                   const backend::AdresseDuMoteur& adresse) {
  // No reply, another status and an unreadable body all give the same nullopt, so a caller cannot
  // tell an engine that is down from one that answered badly.
  const auto reponse = backend::requete_locale(adresse, kRequeteDeLEtatDeLEnvoi, delai);
  if (!reponse || reponse->statut != 200) return std::nullopt;
  return lire_le_corps_de_l_etat_de_l_envoi(reponse->corps);
}

std::string texte_de_diagnostic(const FinDeLEnvoi& fin) {
  return "FinDeLEnvoi { raison: " + diagnostic::guillemets(fin.raison) +
         ", pas_avant: " + diagnostic::optionnel(fin.pas_avant, diagnostic::guillemets) + " }";
}

std::string texte_de_diagnostic(const EtatDeLEnvoi& etat) {
  // The lambda settles on one overload, which the bare name texte_de_diagnostic could not do as an
  // argument.
  const auto fin = [](const FinDeLEnvoi& f) { return texte_de_diagnostic(f); };
  return "EtatDeLEnvoi { mode: " + diagnostic::guillemets(etat.mode) +
         ", photos_a_envoyer: " + compte(etat.photos_a_envoyer) +
         ", fichiers_a_envoyer: " + compte_optionnel(etat.fichiers_a_envoyer) +
         ", fichiers_prets: " + compte_optionnel(etat.fichiers_prets) +
         ", intentions_a_deposer: " + compte(etat.intentions_a_deposer) +
         ", cloud_joignable: " + (etat.cloud_joignable ? "true" : "false") +
         ", depuis_s: " + compte_optionnel(etat.depuis_s) +
         ", derniere_montee_il_y_a_s: " + compte_optionnel(etat.derniere_montee_il_y_a_s) +
         ", fin: " + diagnostic::optionnel(etat.fin, fin) + " }";
}

std::string texte_de_diagnostic(const std::optional<EtatDeLEnvoi>& etat) {
  // The parameter is a plain EtatDeLEnvoi, so the call goes to the overload above and not back
  // into this one through the implicit conversion to optional.
  return diagnostic::optionnel(etat, [](const EtatDeLEnvoi& e) { return texte_de_diagnostic(e); });
}

}  // namespace pelmorane::envoi_de_fond
