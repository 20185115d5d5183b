/*
 * Checks the verification of minisign signatures against files signed during the test, with two
 * key pairs and both signature forms, prehashed and legacy. A fixture makes the data, keys and
 * signatures; small helpers then alter one line, byte or character, and a table says whether each
 * result is accepted or which reason its refusal must give. Two further tests look at the lower
 * layers alone: the strict Base64 decoder, and the readers that turn key and signature files into
 * fields.
 */
#include "commun/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cles_minisign.h"
#include "outils.h"

namespace pelmorane::minisign {
namespace {

namespace fs = std::filesystem;
using test::en_base64;

// Converts each char to an unsigned byte with the same bits, so values above 127 come through
// unchanged.
std::vector<std::uint8_t> octets_de(const std::string& texte) { return {texte.begin(), texte.end()}; }

// Throws instead of returning an empty text, so a fixture that cannot be decoded stops the test
// rather than passing for an intended alteration.
std::string decoder(std::string_view texte) {
  auto octets = decoder_le_base64(texte);
  if (!octets) throw std::runtime_error("Base64 de l'essai illisible");
  return *octets;
}

// The file's lines, changed one at a time.
std::string remplacer_la_ligne(const std::string& fichier, std::size_t numero, const std::string& ligne) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < fichier.size()) {
    const auto fin = fichier.find('\n', debut);
    lignes.push_back(fichier.substr(debut, fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  // Lines are counted from 0; at() throws if the file has fewer lines than expected.
  lignes.at(numero) = ligne;
  std::string resultat;
  for (const auto& l : lignes) resultat += l + "\n";
  return resultat;
}

// Same numbering from 0 as the replacement above, so a line can be read, altered and put back
// under one number. The text comes without its line feed, and the number must be that of an
// existing line.
std::string ligne(const std::string& fichier, std::size_t numero) {
  std::size_t debut = 0;
  for (std::size_t i = 0; i < numero; ++i) debut = fichier.find('\n', debut) + 1;
  return fichier.substr(debut, fichier.find('\n', debut) - debut);
}

// The order of the members matters: the folder comes first because both keys are created inside it
// by their initialisers, before the constructor's body signs anything.
struct Signatures {
  test::DossierTemporaire dossier;
  test::CleMinisign cle{dossier.chemin(), "a"};
  test::CleMinisign autre_cle{dossier.chemin(), "b"};
  std::string donnees;
  std::string autres_donnees;
  std::string prehachee;
  std::string historique;
  std::string d_une_autre_cle;
  std::string d_un_autre_fichier;

  Signatures() {
    // 131 is odd, so the sequence 7, 138, 13... goes through all 256 byte values before it
    // repeats. The data therefore hold null bytes and bytes above 127, which would expose any
    // handling as text.
    for (int i = 0; i < 5000; ++i) donnees.push_back(static_cast<char>((i * 131 + 7) % 256));
    autres_donnees = donnees + "!";
    test::ecrire_le_fichier(dossier / "paquet", donnees);
    test::ecrire_le_fichier(dossier / "autre", autres_donnees);
    prehachee = cle.signer(dossier / "paquet");
    // The second argument asks for the legacy form, in which the data themselves are signed rather
    // than their hash.
    historique = cle.signer(dossier / "paquet", true);
    d_une_autre_cle = autre_cle.signer(dossier / "paquet");
    d_un_autre_fichier = cle.signer(dossier / "autre");
  }
};

// What each form of tampering or damage gets: the texts as the configuration holds them
// (Base64 of the whole files), the data as read.
TEST(Minisign, table_des_alterations) {
  Signatures s;
  const std::string cle = s.cle.en_base64();
  std::string octet_change = s.donnees;
  // Flips one bit in the middle and keeps the length, the smallest change a signature has to
  // catch.
  octet_change[2500] = static_cast<char>(octet_change[2500] ^ 0x01);

  // The signature line with another key id, the Ed25519 signature unchanged.
  auto autre_identifiant = [&](const std::string& fichier) {
    // The decoded line starts with two bytes of algorithm followed by the eight of the key id, so
    // byte 3 belongs to the id. The XOR with 0xff guarantees a different value.
    std::string ligne_binaire = decoder(ligne(fichier, 1));
    ligne_binaire[3] = static_cast<char>(ligne_binaire[3] ^ 0xff);
    return remplacer_la_ligne(fichier, 1, en_base64(ligne_binaire));
  };
  // The key line with its last character's unused bits set: the same bytes, another text.
  auto non_canonique = [](const std::string& texte) {
    // Moves the last character before the padding to the next one in the alphabet. This works
    // because a valid text has its unused bits at zero, so adding one touches only those: "TWE="
    // becomes "TWF=", which a lax decoder would also read as "Ma".
    std::string alteree = texte;
    const auto position = alteree.find_last_not_of('=');
    const char c = alteree[position];
    alteree[position] = c == 'A' ? 'B' : static_cast<char>(c + 1);
    return alteree;
  };
  const std::string cle_base64_non_canonique = [&] {
    // 113 bytes (152 characters with one "="): the last character carries two unused bits.
    return non_canonique(cle);
  }();

  struct Cas {
    std::string nom;
    std::string donnees;
    std::string signature;  // Base64 of the file
    std::string cle;        // Base64 of the file
    bool acceptee;
    std::string raison;  // part of the refusal's text
  };
  // The two comments behave differently: the untrusted one may change freely since no signature
  // covers it, while one space added to the trusted one breaks the global signature. Blanks around
  // the Base64 texts are ignored, but one inside them is an error, and a text made only of blanks
  // counts as absent. The cut at 200 characters falls on a multiple of 4, so the Base64 stays
  // valid and it is the decoded file, 150 bytes long, that is found damaged.
  const std::vector<Cas> cas{
      {"prehachee", s.donnees, en_base64(s.prehachee), cle, true, ""},
      {"historique", s.donnees, en_base64(s.historique), cle, true, ""},
      {"octet change, prehachee", octet_change, en_base64(s.prehachee), cle, false, "signature invalide"},
      {"octet change, historique", octet_change, en_base64(s.historique), cle, false, "signature invalide"},
      {"donnees tronquees", s.donnees.substr(0, 4999), en_base64(s.historique), cle, false, "signature invalide"},
      {"signature d'une autre cle", s.donnees, en_base64(s.d_une_autre_cle), cle, false, "identifiant"},
      {"cle d'une autre paire", s.donnees, en_base64(s.prehachee), s.autre_cle.en_base64(), false, "identifiant"},
      {"identifiant de cle change", s.donnees, en_base64(autre_identifiant(s.prehachee)), cle, false, "identifiant"},
      {"commentaire de confiance change", s.donnees,
       en_base64(remplacer_la_ligne(s.prehachee, 2, ligne(s.prehachee, 2) + " ")), cle, false, "signature globale"},
      {"commentaire non fiable change", s.donnees,
       en_base64(remplacer_la_ligne(s.prehachee, 0, "untrusted comment: autre chose")), cle, true, ""},
      {"signature tronquee (Base64)", s.donnees, en_base64(s.prehachee).substr(0, 200), cle, false, "signature"},
      {"signature tronquee (fichier)", s.donnees, en_base64(s.prehachee.substr(0, s.prehachee.rfind('\n', 250))), cle,
       false, "signature"},
      {"signature globale absente", s.donnees,
       en_base64(s.prehachee.substr(0, s.prehachee.find('\n', s.prehachee.find("trusted comment:")) + 1)), cle, false,
       "incomplète"},
      {"cle absente", s.donnees, en_base64(s.prehachee), "", false, "clé publique absente"},
      {"cle faite d'espaces", s.donnees, en_base64(s.prehachee), " \n\t", false, "clé publique absente"},
      {"signature absente", s.donnees, "", cle, false, "signature absente"},
      {"cle en Base64 non canonique", s.donnees, en_base64(s.prehachee), cle_base64_non_canonique, false, "Base64"},
      {"cle sans son remplissage", s.donnees, en_base64(s.prehachee), cle.substr(0, cle.find('=')), false, "Base64"},
      {"cle avec un remplissage en trop", s.donnees, en_base64(s.prehachee), cle + "=", false, "Base64"},
      {"cle hors de l'alphabet", s.donnees, en_base64(s.prehachee), "-" + cle.substr(1), false, "Base64"},
      {"espace au milieu de la cle", s.donnees, en_base64(s.prehachee), cle.substr(0, 40) + " " + cle.substr(40), false,
       "Base64"},
      {"ligne de signature non canonique", s.donnees,
       en_base64(remplacer_la_ligne(s.prehachee, 1, non_canonique(ligne(s.prehachee, 1)))), cle, false, "Base64"},
      {"signature d'un autre fichier", s.donnees, en_base64(s.d_un_autre_fichier), cle, false, "signature invalide"},
      {"signature qui n'est pas du Base64", s.donnees, "ceci n'est pas une signature", cle, false, "Base64"},
      {"fichier de signature qui n'est pas de l'UTF-8", s.donnees, en_base64(s.prehachee + "\xff\xfe"), cle, false,
       "UTF-8"},
      {"ligne en trop apres la signature", s.donnees, en_base64(s.prehachee + "encore\n"), cle, false, "en trop"},
      {"cle a la place de la signature", s.donnees, cle, cle, false, "signature incomplète"},
      {"espaces et fin de ligne autour", s.donnees, "  " + en_base64(s.prehachee) + "\r\n",
       "\t" + cle + "\n", true, ""},
      {"espace insecable autour (blanc Unicode)", s.donnees, "\u00a0" + en_base64(s.historique) + "\u2003", cle, true,
       ""},
      {"fins de ligne CRLF dans les fichiers", s.donnees,
       en_base64([&] {
         // The line ends are changed before the Base64 encoding, so the carriage returns are
         // inside the decoded file, not around the encoded text.
         std::string crlf;
         for (char c : s.prehachee) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }()),
       cle, true, ""},
  };
  for (const auto& c : cas) {
    const auto resultat = verifier_en_base64(octets_de(c.donnees), c.signature, c.cle);
    EXPECT_EQ(resultat.has_value(), c.acceptee) << c.nom << (resultat ? "" : " : " + resultat.error());
    // The reason is looked up only when a refusal was expected and obtained; error() must not be
    // read on a success, which the previous check has already reported.
    if (!c.acceptee && !resultat) {
      EXPECT_NE(resultat.error().find(c.raison), std::string::npos) << c.nom << " : " << resultat.error();
    }
  }
}

TEST(Minisign, base64_strict) {
  struct Cas {
    // Here the text goes straight to the decoder, without the trimming that verifier_en_base64
    // does.
    std::string texte;
    // Empty means that the text must be refused, which differs from an empty string: "" is valid
    // Base64 for zero bytes.
    std::optional<std::string> octets;
  };
  // "TQ==" and "TR==" differ only in unused bits: Q is 010000 and R is 010001, and of these six
  // bits only the first two belong to the byte "M". Accepting both would give the same bytes two
  // spellings. The line feed case shows that blanks are not skipped here, even at the end.
  const std::vector<Cas> cas{
      {"", std::string()},
      {"TWE=", "Ma"},
      {"TWFu", "Man"},
      {"TQ==", "M"},
      {"TR==", std::nullopt},  // unused bits not zero
      {"TWF=", std::nullopt},
      {"TQ=", std::nullopt},   // padding cut short
      {"TQ", std::nullopt},    // no padding
      {"TWFu=", std::nullopt}, // padding where none is due
      {"TW Fu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TW-u", std::nullopt},  // URL-safe alphabet
      {"TQ==TQ==", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto lu = decoder_le_base64(c.texte);
    if (c.octets) {
      ASSERT_TRUE(lu) << c.texte;
      EXPECT_EQ(*lu, *c.octets) << c.texte;
    } else {
      EXPECT_FALSE(lu) << c.texte;
    }
  }
}

TEST(Minisign, lecture_des_fichiers) {
  Signatures s;
  // The readers take the decoded text of the files, not the Base64 form used in the table above.
  const auto cle = lire_la_cle(s.cle.fichier_public());
  ASSERT_TRUE(cle) << cle.error();
  const auto prehachee = lire_la_signature(s.prehachee);
  ASSERT_TRUE(prehachee) << prehachee.error();
  EXPECT_EQ(prehachee->algorithme, Algorithme::Prehache);
  // Both files carry the key id, and this equality is what allows a signature to be matched with
  // its key before any cryptographic check.
  EXPECT_EQ(prehachee->identifiant, cle->identifiant);
  // The third argument sets the trusted comment, so its exact text can be compared below.
  const auto historique = lire_la_signature(s.cle.signer(s.dossier / "paquet", true, "livraison 0.9.7"));
  ASSERT_TRUE(historique) << historique.error();
  EXPECT_EQ(historique->algorithme, Algorithme::Historique);
  EXPECT_EQ(historique->commentaire_de_confiance, "livraison 0.9.7");
  // Verifies from the parsed fields, without going through the Base64 entry point.
  EXPECT_TRUE(verifier(octets_de(s.donnees), *historique, *cle));

  // A key line whose algorithm is not Ed25519, and files without their comment prefix.
  std::string autre_algorithme = decoder(ligne(s.cle.fichier_public(), 1));
  // Turns the algorithm mark "Ed" into "EX". The line is encoded again afterwards, so it is valid
  // Base64 of the right length and only the algorithm can cause the refusal.
  autre_algorithme[1] = 'X';
  EXPECT_FALSE(lire_la_cle(remplacer_la_ligne(s.cle.fichier_public(), 1, en_base64(autre_algorithme))));
  EXPECT_FALSE(lire_la_cle(remplacer_la_ligne(s.cle.fichier_public(), 0, "comment: cle")));
  EXPECT_FALSE(lire_la_signature(remplacer_la_ligne(s.prehachee, 2, "comment: rien")));
}

}  // namespace
}  // namespace pelmorane::minisign
