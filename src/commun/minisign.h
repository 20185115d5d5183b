#pragma once
// The minisign signature format and its verification (libsodium: Ed25519 and BLAKE2b, the
// primitives minisign itself uses). Update packages are signed with minisign; the update
// facility checks a download before it hands the bytes over, and the background update
// checks a kept package again before it is installed.
//
// Two forms of key and signature are read: the text of a minisign file (a comment line and
// lines of Base64), and the configuration's form, the Base64 text of such a whole file.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "plateforme/resultat.h"

namespace pelmorane::minisign {

using Octets = std::span<const std::uint8_t>;

struct ClePublique {
  std::array<std::uint8_t, 8> identifiant{};
  std::array<std::uint8_t, 32> cle{};
};

enum class Algorithme {
  // "Ed": the Ed25519 signature of the data itself.
  Historique,
  // "ED": the Ed25519 signature of the data's BLAKE2b-512 digest.
  Prehache,
};

struct Signature {
  Algorithme algorithme = Algorithme::Prehache;
  std::array<std::uint8_t, 8> identifiant{};
  std::array<std::uint8_t, 64> signature{};
  // The text after "trusted comment: ", covered by the global signature.
  std::string commentaire_de_confiance;
  std::array<std::uint8_t, 64> signature_globale{};
};

// Standard Base64 (RFC 4648, section 4), strictly: the padding that the length calls for,
// the unused bits of the last character at zero, nothing outside the alphabet, all the text
// consumed.
Resultat<std::string> decoder_le_base64(std::string_view texte);

// The text of a public-key file: "untrusted comment: ..." then the key line (42 bytes:
// algorithm "Ed", key id, Ed25519 key). Empty lines may follow, nothing else.
Resultat<ClePublique> lire_la_cle(std::string_view texte);

// The text of a signature file: "untrusted comment: ...", the signature line (74 bytes),
// "trusted comment: ..." and the global signature line (64 bytes). Empty lines may
// follow, nothing else.
Resultat<Signature> lire_la_signature(std::string_view texte);

// Same key id, the signature over the data (or its digest), and the global signature over
// the 64 signature bytes followed by the trusted comment.
Statut verifier(Octets donnees, const Signature& signature, const ClePublique& cle);

// The configuration's form: each text trimmed of Unicode white space at both ends, decoded
// from strict Base64 into UTF-8 text, then read as its file; the key first, then the
// signature. The error says which step refused; the verified signature otherwise, whose
// trusted comment may then be read.
Resultat<Signature> verifier_en_base64(Octets donnees, std::string_view signature_en_base64, std::string_view cle_en_base64);

}  // namespace pelmorane::minisign
