/*
 * Reads minisign keys and signatures and checks data against them. `verifier_en_base64` chains the
 * whole path: outer Base64 to file text, text to lines, lines to fixed-size fields, then
 * `verifier`, which checks one signature over the data and a second one over the first signature
 * and the trusted comment. Each step returns an error as soon as something does not fit, and the
 * later steps rely on the sizes checked by the earlier ones.
 */
#include "commun/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "commun/utf8.h"

namespace pelmorane::minisign {

namespace {

constexpr std::string_view kCommentaireNonFiable = "untrusted comment: ";
constexpr std::string_view kCommentaireDeConfiance = "trusted comment: ";
// Algorithm, key id, key: the readers below cut the decoded line at offsets 2 and 10 accordingly.
// The signature line has the same first two fields.
constexpr std::size_t kTailleDeLaCle = 2 + 8 + 32;
constexpr std::size_t kTailleDeLaLigneDeSignature = 2 + 8 + 64;

bool sodium_pret() {
  // sodium_init is idempotent and thread-safe; it fails only without a random source,
  // which verification does not need, but libsodium wants it called all the same.
  static const bool pret = sodium_init() >= 0;
  return pret;
}

// The file's lines, a carriage return before each line feed taken off.
std::vector<std::string_view> lignes_de(std::string_view texte) {
  std::vector<std::string_view> lignes;
  // A final line feed yields one more, empty line: "a\nb\n" gives "a", "b" and "". An empty text
  // gives a single empty line, so the result has at least one entry.
  while (true) {
    const auto fin = texte.find('\n');
    std::string_view ligne = texte.substr(0, fin);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    lignes.push_back(ligne);
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
  return lignes;
}

// `attendues` is both the number of lines already read and the index of the first one that must be
// empty. A line holding just a carriage return was emptied by `lignes_de`; one holding a space is
// refused.
Statut rien_apres(const std::vector<std::string_view>& lignes, std::size_t attendues) {
  for (std::size_t i = attendues; i < lignes.size(); ++i)
    if (!lignes[i].empty()) return echec("ligne en trop après la ligne " + std::to_string(attendues));
  return {};
}

// Decodes one line and insists on its exact size. The callers' fixed offsets and the unchecked
// `copier` depend on this.
Resultat<std::string> ligne_binaire(std::string_view ligne, std::size_t taille, std::string_view nom) {
  auto octets = decoder_le_base64(ligne);
  if (!octets) return echec(std::string(nom) + " : " + octets.error());
  if (octets->size() != taille)
    return echec(std::string(nom) + " : " + std::to_string(octets->size()) + " octets au lieu de " +
                 std::to_string(taille));
  return octets;
}

// N comes from the target array. `source` must hold at least N bytes, since `memcpy` does not look
// at its length.
template <std::size_t N>
void copier(std::array<std::uint8_t, N>& cible, std::string_view source) {
  std::memcpy(cible.data(), source.data(), N);
}

// The outer Base64 of the configuration's form, down to the file's text.
Resultat<std::string> texte_du_fichier(std::string_view en_base64, std::string_view nom) {
  if (!utf8::est_valide(en_base64)) return echec(std::string(nom) + " : texte qui n'est pas de l'UTF-8");
  const std::string_view rogne = utf8::rogner(en_base64);
  if (rogne.empty()) return echec(std::string(nom) + " absente");
  auto texte = decoder_le_base64(rogne);
  if (!texte) return echec(std::string(nom) + " : " + texte.error());
  // The decoded bytes can be anything, so they are checked again. The trusted comment is cut from
  // this text after an ASCII prefix, which makes it valid UTF-8 too when it comes by this route.
  if (!utf8::est_valide(*texte)) return echec(std::string(nom) + " : le fichier décodé n'est pas de l'UTF-8");
  return texte;
}

}  // namespace

Resultat<std::string> decoder_le_base64(std::string_view texte) {
  if (!sodium_pret()) return echec("libsodium indisponible");
  // Room for 3 bytes per group of 4 characters, plus 3 for an incomplete group. The 88 characters
  // of a 64-byte signature get 69 bytes here, and `resize` then cuts the string to the 64 really
  // written.
  std::string octets(texte.size() / 4 * 3 + 3, '\0');
  std::size_t taille = 0;
  // No characters to ignore and no end pointer: libsodium then refuses anything it does
  // not consume, a missing or extra padding, and non-zero unused bits.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(octets.data()), octets.size(), texte.data(), texte.size(),
                        nullptr, &taille, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return echec("Base64 invalide");
  octets.resize(taille);
  return octets;
}

Resultat<ClePublique> lire_la_cle(std::string_view texte) {
  const auto lignes = lignes_de(texte);
  if (lignes.size() < 2) return echec("clé publique incomplète");
  if (!lignes[0].starts_with(kCommentaireNonFiable)) return echec("clé publique sans « untrusted comment: »");
  auto octets = ligne_binaire(lignes[1], kTailleDeLaCle, "ligne de la clé");
  if (!octets) return echec(octets.error());
  if (auto reste = rien_apres(lignes, 2); !reste) return echec("clé publique : " + reste.error());
  if (octets->compare(0, 2, "Ed") != 0) return echec("algorithme de clé inconnu");
  ClePublique cle;
  copier(cle.identifiant, std::string_view(*octets).substr(2, 8));
  copier(cle.cle, std::string_view(*octets).substr(10, 32));
  return cle;
}

Resultat<Signature> lire_la_signature(std::string_view texte) {
  const auto lignes = lignes_de(texte);
  if (lignes.size() < 4) return echec("signature incomplète");
  if (!lignes[0].starts_with(kCommentaireNonFiable)) return echec("signature sans « untrusted comment: »");
  auto octets = ligne_binaire(lignes[1], kTailleDeLaLigneDeSignature, "ligne de la signature");
  if (!octets) return echec(octets.error());
  if (!lignes[2].starts_with(kCommentaireDeConfiance)) return echec("signature sans « trusted comment: »");
  auto globale = ligne_binaire(lignes[3], 64, "signature globale");
  if (!globale) return echec(globale.error());
  if (auto reste = rien_apres(lignes, 4); !reste) return echec("signature : " + reste.error());
  Signature signature;
  // The two names differ only in the case of the second letter, and the choice decides what
  // `verifier` checks the signature against: the data or its digest.
  const std::string_view algorithme = std::string_view(*octets).substr(0, 2);
  if (algorithme == "Ed") signature.algorithme = Algorithme::Historique;
  else if (algorithme == "ED") signature.algorithme = Algorithme::Prehache;
  else return echec("algorithme de signature inconnu");
  copier(signature.identifiant, std::string_view(*octets).substr(2, 8));
  copier(signature.signature, std::string_view(*octets).substr(10, 64));
  // Only the prefix goes; further spaces stay, because the global signature covers the comment
  // byte for byte.
  signature.commentaire_de_confiance = std::string(lignes[2].substr(kCommentaireDeConfiance.size()));
  copier(signature.signature_globale, *globale);
  return signature;
}

Statut verifier(Octets donnees, const Signature& signature, const ClePublique& cle) {
  if (!sodium_pret()) return echec("libsodium indisponible");
  // Neither signature covers the key id. Comparing it gives a clearer error for a wrong key, while
  // the proof rests on the two checks below.
  if (signature.identifiant != cle.identifiant) return echec("signature d'une autre clé (identifiant différent)");
  int verifiee = -1;
  if (signature.algorithme == Algorithme::Prehache) {
    // The maximum size is 64 bytes, the BLAKE2b-512 digest, computed without a key. The length
    // enters into the hash itself, so a shorter output would not be a prefix of this one and no
    // signature would match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> empreinte{};
    crypto_generichash(empreinte.data(), empreinte.size(), donnees.data(), donnees.size(), nullptr, 0);
    verifiee = crypto_sign_verify_detached(signature.signature.data(), empreinte.data(), empreinte.size(),
                                           cle.cle.data());
  } else {
    verifiee = crypto_sign_verify_detached(signature.signature.data(), donnees.data(), donnees.size(), cle.cle.data());
  }
  if (verifiee != 0) return echec("signature invalide pour ces données");
  // Rebuilds the message of the global signature: 64 signature bytes, then the comment without its
  // prefix or line end. A comment of 20 bytes gives 84 bytes.
  std::vector<std::uint8_t> couvert(signature.signature.begin(), signature.signature.end());
  couvert.insert(couvert.end(), signature.commentaire_de_confiance.begin(), signature.commentaire_de_confiance.end());
  // The first check says nothing about the comment; without this one, an altered comment would go
  // unnoticed beside valid data.
  if (crypto_sign_verify_detached(signature.signature_globale.data(), couvert.data(), couvert.size(),
                                  cle.cle.data()) != 0)
    return echec("signature globale invalide (commentaire de confiance modifié ?)");
  return {};
}

Resultat<Signature> verifier_en_base64(Octets donnees, std::string_view signature_en_base64,
                                       std::string_view cle_en_base64) {
  auto texte_de_la_cle = texte_du_fichier(cle_en_base64, "clé publique");
  if (!texte_de_la_cle) return echec(texte_de_la_cle.error());
  auto texte_de_la_signature = texte_du_fichier(signature_en_base64, "signature");
  if (!texte_de_la_signature) return echec(texte_de_la_signature.error());
  // Both readers copy the fields they keep, so the key and the signature do not depend on the
  // decoded texts.
  auto cle = lire_la_cle(*texte_de_la_cle);
  if (!cle) return echec(cle.error());
  auto signature = lire_la_signature(*texte_de_la_signature);
  if (!signature) return echec(signature.error());
  if (auto verifiee = verifier(donnees, *signature, *cle); !verifiee) return echec(verifiee.error());
  return signature;
}

}  // namespace pelmorane::minisign
