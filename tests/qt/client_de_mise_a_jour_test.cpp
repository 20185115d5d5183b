// The update facility's work against a local update server (HTTP, and HTTPS with an
// authority made at test time): the check, the download checked against its signature with
// its notices and its stop, and the install from verified bytes.
#include "vantor/facilites/client_de_mise_a_jour.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cles_minisign.h"
#include "outils.h"
#include "serveur_de_mises_a_jour.h"
#include "vantor/facilites/installeur.h"

namespace vantor::facilites {
namespace {

namespace fs = std::filesystem;
namespace mj = pelmorane::mise_a_jour;
using namespace std::chrono_literals;
using Genre = mj::ErreurDeMiseAJour::Genre;
using pelmorane::test::Route;

// Shared by the server's route and the client's endpoint. The route is set without the query that
// client() appends, so the two must keep the same path.
constexpr const char* kVerification = "/api/v1/versions/pelmorane/check";

std::string en_texte(const std::vector<std::uint8_t>& octets) { return {octets.begin(), octets.end()}; }

// Polls every 20 ms. The last call after the limit counts a condition that came true during the
// final sleep, and it means that a patience of zero still tests once.
bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

struct EntreeZip {
  std::string nom;
  std::string contenu;
  mode_t mode = 0644;  // with S_IFLNK for a symbolic link, S_IFDIR for a folder
};

// Builds the archive on disk and returns its bytes, so several archives can be made in turn in the
// same folder although they all use the name archive.zip. A libzip failure throws, which fails the
// test that asked for the archive.
std::string archive_zip(const fs::path& dossier, const std::vector<EntreeZip>& entrees) {
  const auto chemin = dossier / "archive.zip";
  fs::remove(chemin);
  int erreur = 0;
  zip_t* archive = zip_open(chemin.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erreur);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  for (const auto& entree : entrees) {
    zip_int64_t indice = -1;
    if (S_ISDIR(entree.mode)) {
      indice = zip_dir_add(archive, entree.nom.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The final 0 leaves the buffer with the caller: libzip only borrows it and reads it when
      // the archive is closed. The entries must therefore stay alive and unchanged until
      // zip_close.
      zip_source_t* source = zip_source_buffer(archive, entree.contenu.data(), entree.contenu.size(), 0);
      indice = zip_file_add(archive, entree.nom.c_str(), source, ZIP_FL_ENC_RAW);
    }
    if (indice < 0) throw std::runtime_error("zip_file_add " + entree.nom + " : " + zip_strerror(archive));
    // A mode given without a file type becomes a regular file: 0755 turns into 0100755. A mode
    // that already has one, such as S_IFLNK | 0777, is kept as it is.
    const mode_t type = (entree.mode & S_IFMT) != 0 ? entree.mode : (S_IFREG | entree.mode);
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes, hence the shift:
    // 0100755, or 0x81ED, is stored as 0x81ED0000. Without it, the executable bit and the symbolic
    // links would be lost.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(indice), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type) << 16);
  }
  // The entries are compressed and written here, so this is where a write error shows up.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  return pelmorane::test::lire_le_fichier(chemin);
}

// The system's temporary folder, where installers get their private folder, moved for the
// life of the guard.
class TemporaireDeplace {
 public:
  // The old value is copied before setenv replaces it. The variable belongs to the whole process,
  // so the guard also moves the temporary folder for code that knows nothing of it.
  explicit TemporaireDeplace(const fs::path& dossier) {
    if (const char* valeur = std::getenv("TMPDIR")) precedent_ = valeur;
    fs::create_directories(dossier);
    ::setenv("TMPDIR", dossier.c_str(), 1);
  }
  // Declared after the folder it points into, the guard is destroyed first, so TMPDIR is put back
  // before that folder goes away.
  ~TemporaireDeplace() {
    if (precedent_) ::setenv("TMPDIR", precedent_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  // Empty when TMPDIR was not set at all; the destructor then removes the variable instead of
  // setting it to an empty value.
  std::optional<std::string> precedent_;
};

// The member order matters: the key and the authority are built from paths inside dossier, so it
// must come first, and being destroyed last it outlives them. Clients made here keep a pointer to
// the scene through their terminer callback and must not outlive it.
struct Scene {
  pelmorane::test::DossierTemporaire dossier;
  pelmorane::test::CleMinisign cle{dossier / "cles"};
  pelmorane::test::AutoriteDEssai autorite{dossier / "tls"};
  // Counts the calls to terminer, the client's request to end the program. Tests expect 1 after a
  // successful install and 0 after a refused one.
  std::atomic<int> fins{0};
  // The application's data folder, where installers go; none: the system's temporary folder.
  std::optional<fs::path> donnees;

  // A package of that content on the server, offered as version `version`.
  void publier(pelmorane::test::ServeurDeMisesAJour& serveur, const std::string& version, const std::string& contenu,
               std::string signature = "") {
    // The signer works on a file, so the content is written before it is signed. The signed file's
    // name counts too: one that carries a version is compared with the offered version, while this
    // plain name holds none and is accepted.
    pelmorane::test::ecrire_le_fichier(dossier / "publie", contenu);
    // An empty argument means a genuine signature of this content. A test that wants a wrong one
    // passes its own, and the offer is then published with it unchanged.
    if (signature.empty()) signature = cle.signer_en_base64(dossier / "publie");
    nlohmann::json reponse{{"version", version},         {"notes", "Corrections"},
                           {"pub_date", "2026-12-01"},   {"url", serveur.adresse() + "/paquets/Pelmorane.paquet"},
                           {"signature", signature},     {"is_mandatory", true}};
    // The check and the package are separate routes, so a test can replace the package after the
    // check while the client keeps the description it has already received.
    serveur.definir(kVerification, Route{200, reponse.dump()});
    serveur.definir("/paquets/Pelmorane.paquet", Route{200, contenu});
  }

  ClientDeMiseAJour client(const pelmorane::test::ServeurDeMisesAJour& serveur, std::string mode = "passive") {
    ReglagesDuClient reglages;
    // The client replaces the placeholder with its own version; the first test reads the result,
    // current_version=0.9.6, in the request line.
    reglages.reglages.points_d_acces = {serveur.adresse() + kVerification + "?current_version={{current_version}}"};
    reglages.reglages.cle_publique = cle.en_base64();
    reglages.reglages.mode_d_installation = std::move(mode);
    // One step below the 0.9.7 that the tests publish, so that version counts as an update.
    reglages.version_courante = "0.9.6";
    reglages.autorite = autorite.certificat_de_l_autorite();
    // Stands in for the end of the program: the test process has to go on after an install to look
    // at its results.
    reglages.terminer = [this] { ++fins; };
    // Copied when the client is made, so a test must set donnees before it calls client().
    reglages.dossier_de_donnees = donnees;
    return ClientDeMiseAJour(std::move(reglages));
  }
};

TEST(ClientDeMiseAJour, verification_sur_http_et_https) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour http;
  pelmorane::test::ServeurDeMisesAJour https(&s.autorite);
  // The same expectations run over both transports. The HTTPS server's certificate comes from the
  // scene's authority, which client() hands to the client.
  for (auto* serveur : {&http, &https}) {
    s.publier(*serveur, "0.9.7", "paquet");
    auto client = s.client(*serveur);
    auto verification = client.verifier_en(4000ms);
    ASSERT_TRUE(verification) << serveur->adresse() << " : " << verification.error().message;
    // Two layers: the outer one says whether the check worked, the inner one whether there is an
    // update. A check that works and finds nothing gives a value that holds an empty option.
    ASSERT_TRUE(*verification);
    const auto& offerte = **verification;
    EXPECT_EQ(offerte.version, "0.9.7");
    EXPECT_EQ(offerte.version_courante, "0.9.6");
    EXPECT_EQ(offerte.notes, "Corrections");
    EXPECT_EQ(offerte.brut.at("is_mandatory"), true);
    EXPECT_EQ(offerte.delai_de_telechargement, 4000ms) << "le délai de la vérification, pour le téléchargement";
    const auto requetes = serveur->requetes();
    // Each server keeps its own list, so exactly one request is expected here even on the second
    // turn of the loop.
    ASSERT_EQ(requetes.size(), 1u);
    EXPECT_TRUE(requetes[0].starts_with(std::string("GET ") + kVerification + "?current_version=0.9.6 HTTP/1.1"))
        << requetes[0];
    EXPECT_NE(requetes[0].find("Accept: application/json"), std::string::npos) << requetes[0];

    serveur->definir(kVerification, Route{204});
    auto rien = client.verifier_en(4000ms);
    ASSERT_TRUE(rien) << rien.error().message;
    EXPECT_FALSE(*rien) << "rien de publié";
    // An offer equal to the running version is no update. Its address and signature are
    // placeholders and play no part, since nothing is downloaded.
    serveur->definir(kVerification, Route{200, R"({"version":"0.9.6","url":"u","signature":"s"})"});
    EXPECT_FALSE(*client.verifier_en(4000ms)) << "la version courante elle-même";
  }
}

TEST(ClientDeMiseAJour, verifications_refusees) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  auto client = s.client(serveur);
  struct Cas {
    std::string nom;
    Route route;
    std::string erreur;
  };
  Route lente{200, R"({"version":"0.9.7"})"};
  // The answer comes after 2 s, far beyond the 300 ms allowed below, so the limit ends the wait
  // before the body matters.
  lente.attente = 2s;
  // Each case must fail for its own reason. The 2 MiB of spaces, for instance, is not JSON either,
  // but the message must speak of its length, which shows that the size is judged before the text
  // is parsed.
  const std::vector<Cas> cas{
      {"pas du JSON", Route{200, "<html>en maintenance</html>"}, "réponse de vérification illisible (pas du JSON)"},
      {"sans version", Route{200, R"({"url":"https://x/p","signature":"c2ln"})"}, "réponse de vérification sans version"},
      {"erreur du serveur", Route{500, "{}"}, "le service des mises à jour a répondu 500"},
      {"réponse démesurée", Route{200, std::string(2 * 1024 * 1024, ' ')}, "réponse trop longue"},
      {"serveur muet", lente, "délai dépassé (300 ms)"},
  };
  for (const auto& c : cas) {
    serveur.definir(kVerification, c.route);
    auto verification = client.verifier_en(300ms);
    ASSERT_FALSE(verification) << c.nom;
    // A bad or missing answer is a failure of the check, as opposed to Preparation, which is
    // expected further down when the request cannot even be set up.
    EXPECT_EQ(verification.error().genre, Genre::Echec) << c.nom;
    EXPECT_NE(verification.error().message.find(c.erreur), std::string::npos) << c.nom << " : "
                                                                               << verification.error().message;
  }

  // HTTPS with an authority the client does not trust.
  pelmorane::test::ServeurDeMisesAJour https(&s.autorite);
  s.publier(https, "0.9.7", "paquet");
  // client() gives the authority to every client it makes, so its settings are copied and the
  // authority is taken out of the copy. The server is the same; only the trust changes.
  auto sans_autorite = s.client(https);
  ReglagesDuClient reglages = sans_autorite.reglages();
  reglages.autorite.reset();
  auto verification = ClientDeMiseAJour(reglages).verifier_en(4000ms);
  ASSERT_FALSE(verification);
  EXPECT_EQ(verification.error().genre, Genre::Echec) << verification.error().message;

  // A limit of 0 would be none at all for libcurl.
  verification = ClientDeMiseAJour(reglages).verifier_en(0ms);
  ASSERT_FALSE(verification);
  EXPECT_EQ(verification.error().genre, Genre::Preparation);

  // Nothing to check against: the check cannot be prepared, nothing is sent.
  reglages.reglages.points_d_acces.clear();
  verification = ClientDeMiseAJour(reglages).verifier_en(4000ms);
  ASSERT_FALSE(verification);
  EXPECT_EQ(verification.error().genre, Genre::Preparation);
}

TEST(ClientDeMiseAJour, telechargement_verifie_avec_ses_avis) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur(&s.autorite);
  std::string contenu;
  // The low byte of i * 7 runs through all 256 values before it repeats, so zeros, line ends and
  // high bytes are all in the package, and a transfer that treats it as text would show.
  for (int i = 0; i < 300000; ++i) contenu.push_back(static_cast<char>(i * 7));
  // Signatures made with the signer's flag off and on must both verify with the same client
  // settings.
  for (const bool historique : {false, true}) {
    // The file must exist before signer_en_base64 reads it, and that call is an argument of
    // publier, so it runs before publier writes the same content again.
    pelmorane::test::ecrire_le_fichier(s.dossier / "publie", contenu);
    s.publier(serveur, "0.9.7", contenu, s.cle.signer_en_base64(s.dossier / "publie", historique));
    auto client = s.client(serveur);
    auto offerte = **client.verifier_en(4000ms);
    std::vector<mj::EvenementDeTelechargement> avis;
    auto octets = client.telecharger(offerte, [&](const auto& e) { avis.push_back(e); }, {});
    ASSERT_TRUE(octets) << octets.error().message;
    EXPECT_EQ(en_texte(*octets), contenu);
    // At least the start, one piece and the end: the checks below rely on the first and last
    // notices being different ones.
    ASSERT_GE(avis.size(), 3u);
    EXPECT_EQ(avis.front().genre, mj::EvenementDeTelechargement::Genre::Debut);
    EXPECT_EQ(avis.front().taille_annoncee, contenu.size());
    EXPECT_EQ(avis.back().genre, mj::EvenementDeTelechargement::Genre::Fin);
    std::uint64_t recus = 0;
    // Leaves out the first and last notices. Written as i + 1 < size, the bound cannot wrap below
    // zero as size - 1 could on an empty list.
    for (std::size_t i = 1; i + 1 < avis.size(); ++i) {
      EXPECT_EQ(avis[i].genre, mj::EvenementDeTelechargement::Genre::Progression);
      recus += avis[i].taille_du_morceau;
    }
    // The pieces must add up to the whole package, 300000 bytes here, with none counted twice or
    // left out, since a progress display would sum them in the same way.
    EXPECT_EQ(recus, contenu.size());
  }
}

TEST(ClientDeMiseAJour, telechargements_refuses) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  pelmorane::test::ServeurDeMisesAJour https(&s.autorite);
  const std::string contenu(200000, 'p');
  auto client = s.client(serveur);
  // preparer is a function because all the cases share one server: each must set the routes just
  // before its own download, or the last case prepared would decide for all.
  struct Cas {
    std::string nom;
    std::function<mj::DescriptionDeMiseAJour()> preparer;
    std::string erreur;
  };
  // The check runs against the published offer first and the package is swapped afterwards, so the
  // description still carries the signature that was offered. An empty paquet leaves the published
  // content in place.
  auto offerte = [&](const std::string& paquet, const std::string& signature = "") {
    s.publier(serveur, "0.9.7", contenu, signature);
    auto description = **client.verifier_en(4000ms);
    if (!paquet.empty()) serveur.definir("/paquets/Pelmorane.paquet", Route{200, paquet});
    return description;
  };
  std::string octet_change = contenu;
  // One byte differs out of 200000 and the length is unchanged, so only the signature can tell the
  // two apart.
  octet_change[1000] = 'q';
  const std::vector<Cas> cas{
      {"octet changé", [&] { return offerte(octet_change); }, "signature refusée : signature invalide"},
      {"signature d'un autre fichier",
       [&] {
         pelmorane::test::ecrire_le_fichier(s.dossier / "autre", "autre");
         return offerte("", s.cle.signer_en_base64(s.dossier / "autre"));
       },
       "signature refusée : signature invalide"},
      {"signature qui n'est pas du Base64", [&] { return offerte("", "pas du base64 !"); },
       "signature refusée : signature : Base64 invalide"},
      // A genuine package of an older version, signed by the right key under its own name.
      {"signature authentique d'une version plus ancienne",
       [&] {
         // The content is the very package being offered, so the signature over the bytes is
         // right. The refusal comes from the 0.9.0 in the signed file's name, which does not match
         // the offered 0.9.7; without that comparison an old package could be passed off as a new
         // one.
         pelmorane::test::ecrire_le_fichier(s.dossier / "Pelmorane_0.9.0.paquet", contenu);
         return offerte(contenu, s.cle.signer_en_base64(s.dossier / "Pelmorane_0.9.0.paquet"));
       },
       "signature refusée : version signée 0.9.0, offerte 0.9.7"},
      {"clé d'une autre paire",
       [&] {
         // A second pair in the same folder, under another name. The signature is well made, but
         // its key identifier is not the one the client was given.
         pelmorane::test::CleMinisign autre(s.dossier / "cles", "autre");
         pelmorane::test::ecrire_le_fichier(s.dossier / "publie", contenu);
         return offerte("", autre.signer_en_base64(s.dossier / "publie"));
       },
       "identifiant différent"},
      {"coupé en route",
       [&] {
         auto d = offerte("");
         Route coupee{200, contenu};
         // The server stops after 50000 of the 200000 bytes. The client must report a broken
         // transfer, not a bad signature on the part that arrived.
         coupee.couper_apres = 50000;
         serveur.definir("/paquets/Pelmorane.paquet", coupee);
         return d;
       },
       "transfert interrompu avant la fin"},
      {"plus long qu'annoncé",
       [&] {
         auto d = offerte("");
         Route longue{200, contenu + "octets en trop"};
         // The server announces 199990 bytes and sends more. The transfer stops at the announced
         // length, which leaves the package ten bytes short of what was signed, and the signature
         // refuses it.
         longue.longueur_annoncee = contenu.size() - 10;
         serveur.definir("/paquets/Pelmorane.paquet", longue);
         return d;
       },
       "signature refusée"},
      {"paquet introuvable",
       [&] {
         auto d = offerte("");
         serveur.definir("/paquets/Pelmorane.paquet", Route{404, "introuvable"});
         return d;
       },
       "le serveur du paquet a répondu 404"},
      {"adresse d'un fichier local",
       [&] {
         auto d = offerte("");
         // The address is changed after a normal check, so the refusal has to come from the
         // download's own limit on protocols.
         d.adresse = "file:///etc/passwd";
         return d;
       },
       "Unsupported protocol"},
      {"redirection vers un fichier local",
       [&] {
         auto d = offerte("");
         // The first address is plain HTTP and acceptable. The protocol limit must therefore hold
         // for the target of a redirection as well as for the address asked for.
         serveur.definir("/paquets/Pelmorane.paquet", Route{302, "", {"Location: file:///etc/passwd"}});
         return d;
       },
       "protocol"},
      {"HTTPS redirigé en clair",
       [&] {
         auto d = offerte("");
         // The plain server would deliver the genuine package, so its content is no reason to
         // refuse it. What is refused is the step down from HTTPS to HTTP.
         https.definir("/paquets/Pelmorane.paquet",
                       Route{302, "", {"Location: " + serveur.adresse() + "/paquets/Pelmorane.paquet"}});
         d.adresse = https.adresse() + "/paquets/Pelmorane.paquet";
         return d;
       },
       "protocol"},
  };
  for (const auto& c : cas) {
    const auto description = c.preparer();
    std::vector<mj::EvenementDeTelechargement> avis;
    auto octets = client.telecharger(description, [&](const auto& e) { avis.push_back(e); }, {});
    ASSERT_FALSE(octets) << c.nom;
    // None of these refusals may look like a stop, which is the outcome kept for a request by the
    // caller.
    EXPECT_EQ(octets.error().genre, Genre::Echec) << c.nom;
    EXPECT_NE(octets.error().message.find(c.erreur), std::string::npos) << c.nom << " : " << octets.error().message;
  }
}

// Past a gigabyte a package is refused: announced, before any of its body is read; sent
// without end, as soon as it passes the cap.
TEST(ClientDeMiseAJour, paquet_trop_gros) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  s.publier(serveur, "0.9.7", "paquet");
  auto client = s.client(serveur);
  auto description = **client.verifier_en(4000ms);
  // A gigabyte goes through the loopback in seconds, but a busy machine may take longer.
  description.delai_de_telechargement = std::chrono::minutes(5);

  Route annoncee{200, std::string(64 * 1024, 'p')};
  // 50 GiB, or 53687091200 bytes, the figure expected in the message. The body really holds 64
  // KiB, as the client must decide on the announced length alone.
  annoncee.longueur_annoncee = std::size_t{50} << 30;
  serveur.definir("/paquets/Pelmorane.paquet", annoncee);
  std::vector<mj::EvenementDeTelechargement> avis;
  auto refus = client.telecharger(description, [&](const auto& e) { avis.push_back(e); }, {});
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().genre, Genre::Echec);
  EXPECT_EQ(refus.error().message, "paquet trop gros (53687091200 octets, plus de 1073741824)");
  // Not even the start notice is given, so a listener does not see a download begin that is
  // refused at once.
  EXPECT_TRUE(avis.empty()) << "pas un octet du corps lu";

  Route sans_fin{200, std::string(1 << 20, 'p')};
  // The route keeps sending without end, so the cap has to be applied to the bytes received as
  // they arrive.
  sans_fin.sans_fin = true;
  serveur.definir("/paquets/Pelmorane.paquet", sans_fin);
  std::uint64_t recus = 0;
  refus = client.telecharger(description, [&](const mj::EvenementDeTelechargement& e) { recus += e.taille_du_morceau; }, {});
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().genre, Genre::Echec);
  // The exact total depends on the size of the piece that crosses the cap, so only its first
  // digits are fixed: 10737 leaves room for totals up to 1073799999, about 58 kB past 1073741824.
  EXPECT_TRUE(refus.error().message.starts_with("paquet trop gros (10737")) << refus.error().message;
  EXPECT_TRUE(refus.error().message.ends_with(" octets, plus de 1073741824)")) << refus.error().message;
  // The piece that goes past the cap is refused before it is announced, so the notices never add
  // up to more than the cap.
  EXPECT_LE(recus, mj::kTailleMaximaleDuPaquet);
}

TEST(ClientDeMiseAJour, arret_et_delai_du_telechargement) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  const std::string contenu(1024 * 1024, 'p');
  s.publier(serveur, "0.9.7", contenu);
  Route lente{200, contenu};
  // 1 MiB in pieces of 16 KiB makes 64 pieces, and with 100 ms between them a full transfer takes
  // about 6 s. That leaves time for both the stop and the short limit to act well before the end.
  lente.morceau = 16 * 1024;
  lente.pause = 100ms;
  serveur.definir("/paquets/Pelmorane.paquet", lente);
  auto client = s.client(serveur);
  auto offerte = **client.verifier_en(4000ms);

  // A stop asked for after the first piece: the transfer ends at its next resumption, as a
  // stop, not an error.
  std::atomic<bool> arret{false};
  const auto debut = std::chrono::steady_clock::now();
  auto arrete = client.telecharger(
      offerte,
      [&](const mj::EvenementDeTelechargement& e) {
        // The notice raises the flag that the stop callback reads, so the request is made in the
        // middle of the transfer without a second thread.
        if (e.genre == mj::EvenementDeTelechargement::Genre::Progression) arret = true;
      },
      [&] { return arret.load(); });
  ASSERT_FALSE(arrete);
  EXPECT_EQ(arrete.error().genre, Genre::Arret);
  // Half the time of a full transfer: a client that noticed the stop only at the end would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 3s);

  EXPECT_EQ(client.telecharger(offerte, {}, [] { return true; }).error().genre, Genre::Arret)
      << "un arrêt demandé avant le début";

  // The limit travels with the description. The check had filled in its own 4000 ms, and this
  // replaces it with a time in which only a few pieces can arrive.
  offerte.delai_de_telechargement = 500ms;
  auto trop_lent = client.telecharger(offerte, {}, {});
  ASSERT_FALSE(trop_lent);
  EXPECT_EQ(trop_lent.error().genre, Genre::Echec);
  EXPECT_NE(trop_lent.error().message.find("délai dépassé (500 ms)"), std::string::npos) << trop_lent.error().message;
}

// The test installer writes what it was started with, then renames the record in place.
std::string installeur_d_essai(const fs::path& releve) {
  // The record appears under its final name by a rename, so a test that waits for the file to
  // exist never reads a half-written one. The path sits between single quotes in the script and
  // must not contain any. $$ stays the script's own process number inside the substitutions, so
  // the descriptors and the state are the installer's, not those of ls or cat.
  return "#!/bin/sh\n"
         "{ printf 'programme=%s\\n' \"$0\"; for a in \"$@\"; do printf 'argument=%s\\n' \"$a\"; done;\n"
         "  printf 'dossier=%s\\n' \"$(pwd)\"; printf 'descripteurs=%s\\n' \"$(ls /proc/$$/fd | tr '\\n' ' ')\";\n"
         "  printf 'etat=%s\\n' \"$(cat /proc/$$/stat)\"; } > '" +
         releve.string() + ".tmp' && mv '" + releve.string() + ".tmp' '" + releve.string() + "'\n";
}

// Repeated keys pile up in the order written, which keeps the arguments in order: two argument=
// lines give one key with two values.
std::map<std::string, std::vector<std::string>> lire_le_releve(const fs::path& releve) {
  std::map<std::string, std::vector<std::string>> valeurs;
  std::istringstream lignes(pelmorane::test::lire_le_fichier(releve));
  for (std::string ligne; std::getline(lignes, ligne);) {
    // Cut at the first equals sign, so a value may contain others.
    const auto egal = ligne.find('=');
    valeurs[ligne.substr(0, egal)].push_back(ligne.substr(egal + 1));
  }
  return valeurs;
}

TEST(ClientDeMiseAJour, installation_detachee) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  // The scene's donnees stays empty in this test, so the installers' private folders land here,
  // under TMPDIR.
  const auto temporaire = s.dossier / "tmp";
  TemporaireDeplace deplace(temporaire);
  // A descriptor this process leaves open across exec: the installer must not get it.
  const int sentinelle = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 47);
  // F_DUPFD gives the lowest free number from 47 up, and the copy does not carry the close-on-exec
  // flag. A failed open or copy gives -1 and stops the test here.
  ASSERT_GE(sentinelle, 47);

  const auto releve = s.dossier / "releve";
  const std::string script = installeur_d_essai(releve);
  struct Cas {
    std::string nom;
    std::string paquet;
    std::string mode;
    std::vector<std::string> arguments;
  };
  // In the archive, setup is the one executable entry at the root, and it comes last, after a
  // plain file and a folder, so the installer cannot be taken simply as the first entry. The last
  // mode is accepted but adds no argument.
  const std::vector<Cas> cas{
      {"installeur seul, passif", script, "passive", {"--passive"}},
      {"archive, silencieux",
       archive_zip(s.dossier.chemin(), {{"LISEZMOI.txt", "notes"}, {"donnees/", "", S_IFDIR | 0755},
                               {"donnees/fichier", "x"}, {"setup", script, 0755}}),
       "quiet",
       {"--quiet"}},
      {"mode sans drapeau", script, "basicUi", {}},
  };
  for (const auto& c : cas) {
    // The record left by the previous case would otherwise satisfy the wait below before the new
    // installer has written anything.
    fs::remove(releve);
    s.fins = 0;
    pelmorane::test::ecrire_le_fichier(s.dossier / "publie", c.paquet);
    s.publier(serveur, "0.9.7", c.paquet);
    auto client = s.client(serveur, c.mode);
    auto offerte = **client.verifier_en(4000ms);
    auto octets = client.telecharger(offerte, {}, {});
    ASSERT_TRUE(octets) << c.nom << " : " << octets.error().message;
    // The bytes are handed over with the description, as the install checks them against the
    // signature again before it runs anything.
    auto installe = client.installer(offerte, std::move(*octets));
    ASSERT_TRUE(installe) << c.nom << " : " << installe.error().message;
    EXPECT_EQ(s.fins.load(), 1) << c.nom << " : le programme est terminé une fois l'installeur lancé";
    // The installer runs on its own after installer() returns, so its record has to be waited for.
    ASSERT_TRUE(attendre([&] { return fs::exists(releve); }, 30s)) << c.nom;
    auto lu = lire_le_releve(releve);
    // A missing key gives an empty list, which is just what the mode without a flag expects.
    EXPECT_EQ(lu["argument"], c.arguments) << c.nom;
    const fs::path programme = lu["programme"].at(0);
    EXPECT_EQ(programme.parent_path(), fs::path(lu["dossier"].at(0))) << c.nom << " : lancé dans son dossier";
    // One level up from the program is the private folder, two levels up is the temporary folder:
    // nothing lies between them.
    EXPECT_EQ(programme.parent_path().parent_path(), temporaire) << c.nom;
    // Compares the whole set of permissions, so any right given to the group or to others fails
    // the test.
    EXPECT_EQ(fs::status(programme.parent_path()).permissions(), fs::perms::owner_all) << c.nom << " : dossier 0700";
    EXPECT_EQ(lu["descripteurs"].at(0).find("47 "), std::string::npos)
        << c.nom << " : descripteur hérité (" << lu["descripteurs"].at(0) << ")";
    // /proc/PID/stat: pid (comm) state ppid pgrp session...
    std::istringstream etat(lu["etat"].at(0));
    // The fields are split at spaces, which works because the installer's name, shown in
    // parentheses, has none. The first field is the process and the sixth its session; when they
    // are equal, the installer leads a session of its own and is detached from this program's.
    std::string pid, nom, lettre, parent, groupe, session;
    etat >> pid >> nom >> lettre >> parent >> groupe >> session;
    EXPECT_EQ(session, pid) << c.nom << " : une session à lui";
  }
  ::close(sentinelle);
}

// The installer's private folder lies in the data folder (the temporary folder may forbid
// running programs), or in the temporary folder when the data folder refuses it.
TEST(ClientDeMiseAJour, dossier_de_l_installeur) {
  pelmorane::test::DossierTemporaire dossier;
  TemporaireDeplace deplace(dossier / "tmp");
  // Only this folder is made. The one named absent stays missing, so that its case has to fall
  // back on the temporary folder.
  fs::create_directories(dossier / "donnees");
  struct Cas {
    std::string nom;
    std::optional<fs::path> donnees;
    fs::path parent;
    std::string prefixe;
  };
  const std::vector<Cas> cas{
      {"dans le dossier de données", dossier / "donnees", dossier / "donnees", "installeur-"},
      {"dossier de données absent", dossier / "absent", dossier / "tmp", "pelmorane-mise-a-jour-"},
      {"dossier de données inconnu", std::nullopt, dossier / "tmp", "pelmorane-mise-a-jour-"},
  };
  for (const auto& c : cas) {
    auto prive = creer_un_dossier_prive(c.donnees);
    ASSERT_TRUE(prive) << c.nom << " : " << prive.error();
    EXPECT_EQ(prive->parent_path(), c.parent) << c.nom;
    // The prefix differs with the place: the short one is used in the application's own folder,
    // the longer one in the shared temporary folder, where it also names the application.
    EXPECT_TRUE(prive->filename().string().starts_with(c.prefixe)) << c.nom << " : " << *prive;
    EXPECT_EQ(fs::status(*prive).permissions(), fs::perms::owner_all) << c.nom;
    EXPECT_FALSE(fs::exists(dossier / "absent")) << c.nom << " : rien de créé à la place du dossier de données";
  }
}

// Peak resident memory since the last reset, in bytes.
std::uint64_t pic_de_memoire() {
  // The line reads like "VmHWM:  2048 kB". The six characters of the label are cut off, stoull
  // skips the blanks and stops at the unit, and the factor 1024 gives 2097152 bytes. The result is
  // 0 if the line is missing.
  std::ifstream etat("/proc/self/status");
  std::string ligne;
  while (std::getline(etat, ligne))
    if (ligne.starts_with("VmHWM:")) return std::stoull(ligne.substr(6)) * 1024;
  return 0;
}
std::uint64_t memoire_residente() {
  // Read in the same way as the peak, but from the memory resident now, which serves as the
  // starting point of the comparison.
  std::ifstream etat("/proc/self/status");
  std::string ligne;
  while (std::getline(etat, ligne))
    if (ligne.starts_with("VmRSS:")) return std::stoull(ligne.substr(6)) * 1024;
  return 0;
}

// An archive of a few hundred kilobytes that unpacks to 256 MiB: the entry goes to disk
// piece by piece, and the memory never holds it whole.
TEST(ClientDeMiseAJour, grosse_entree_d_archive_ecrite_par_morceaux) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  // Set before client() copies it. The installer's folder is then made here, where the last check
  // can see whether it was removed.
  s.donnees = s.dossier / "donnees";
  fs::create_directories(*s.donnees);
  std::string archive;
  {
    // The inner block frees these 256 MiB before anything is measured; kept alive, they would be
    // part of the starting figure.
    const std::string grosse(std::size_t{256} << 20, '\0');
    archive = archive_zip(s.dossier.chemin(), {{"donnees.bin", grosse, 0644}});
  }
  // Zeros compress very well. The small archive makes sure that the memory measured later reflects
  // the unpacking and not the package itself.
  ASSERT_LT(archive.size(), std::size_t{4} << 20);
  s.publier(serveur, "0.9.7", archive);
  auto client = s.client(serveur);
  auto offerte = **client.verifier_en(4000ms);
  auto octets = client.telecharger(offerte, {}, {});
  ASSERT_TRUE(octets) << octets.error().message;

  // Writing 5 to this file asks Linux to bring the recorded peak down to the current use. It must
  // come before the install, or the peak would still be that of the 256 MiB string. The temporary
  // stream closes at the end of the statement, which sends the write.
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto avant = memoire_residente();
  auto installe = client.installer(offerte, *octets);
  const auto pic = pic_de_memoire();
  ASSERT_FALSE(installe);
  // The entry has mode 0644, so no installer is found and nothing is run: the test exercises the
  // unpacking alone and ends with a refusal.
  EXPECT_EQ(installe.error().message, "aucun installeur dans l'archive (aucune entrée exécutable à sa racine)");
  // Holding the entry whole would add 256 MiB. The margin of 32 MiB leaves room for buffers and
  // the allocator, but not for that.
  EXPECT_LT(pic, avant + (std::uint64_t{32} << 20)) << "pic " << pic << ", avant " << avant;
  EXPECT_TRUE(fs::is_empty(*s.donnees)) << "le dossier de l'installeur est retiré";
}

TEST(ClientDeMiseAJour, installations_refusees) {
  Scene s;
  pelmorane::test::ServeurDeMisesAJour serveur;
  const auto temporaire = s.dossier / "tmp";
  TemporaireDeplace deplace(temporaire);
  const auto releve = s.dossier / "releve";
  const std::string script = installeur_d_essai(releve);
  struct Cas {
    std::string nom;
    std::string paquet;
    std::string mode = "passive";
    bool alterer = false;
    std::string erreur;
  };
  // Nearly every bad archive also contains a valid setup at its root, so the refusal can only come
  // from the faulty entry. That entry comes before setup in some cases and after it in others, so
  // a good installer already found must not hide it.
  const std::vector<Cas> cas{
      {"remontée dans le nom", archive_zip(s.dossier.chemin(), {{"setup", script, 0755}, {"../evade", "x", 0755}}), "passive",
       false, "entrée refusée dans l'archive : « ../evade »"},
      {"remontée au milieu du nom",
       archive_zip(s.dossier.chemin(), {{"setup", script, 0755}, {"donnees/../../evade", "x"}}), "passive", false,
       "entrée refusée"},
      {"nom absolu", archive_zip(s.dossier.chemin(), {{"/tmp/evade", "x"}, {"setup", script, 0755}}), "passive", false,
       "entrée refusée dans l'archive : « /tmp/evade »"},
      {"barre oblique inverse", archive_zip(s.dossier.chemin(), {{"setup", script, 0755}, {"..\\evade", "x"}}), "passive",
       false, "entrée refusée"},
      {"lien symbolique", archive_zip(s.dossier.chemin(), {{"lien", "/etc", S_IFLNK | 0777}, {"setup", script, 0755}}),
       "passive", false, "lien symbolique refusé"},
      {"aucun exécutable", archive_zip(s.dossier.chemin(), {{"setup", script, 0644}}), "passive", false, "aucun installeur"},
      {"octets altérés depuis le téléchargement", script, "passive", true, "signature refusée"},
      {"mode inconnu", script, "interactif", false, "mode d'installation inconnu « interactif »"},
  };
  for (const auto& c : cas) {
    s.fins = 0;
    // Every package is properly signed, even the faulty ones. The download therefore succeeds, and
    // the refusal must come from the install.
    s.publier(serveur, "0.9.7", c.paquet);
    auto client = s.client(serveur, c.mode);
    auto offerte = **client.verifier_en(4000ms);
    auto octets = client.telecharger(offerte, {}, {});
    ASSERT_TRUE(octets) << c.nom << " : " << octets.error().message;
    // Flips one bit of the last byte between the two steps. The install must check the bytes it is
    // given, not rely on the check made during the download.
    if (c.alterer) octets->back() ^= 0x01;
    auto installe = client.installer(offerte, std::move(*octets));
    ASSERT_FALSE(installe) << c.nom;
    EXPECT_NE(installe.error().message.find(c.erreur), std::string::npos) << c.nom << " : " << installe.error().message;
    // After a refusal the program must stay running, so terminer is not called.
    EXPECT_EQ(s.fins.load(), 0) << c.nom;
    // A single climb from the private folder, as with ../evade, would land in this folder, so
    // finding it empty covers that escape as well as leftovers.
    EXPECT_TRUE(fs::is_empty(temporaire)) << c.nom << " : rien de laissé, rien d'écrit hors du dossier privé";
  }
  // Installers run detached, so one started by mistake would need a moment to write its record.
  // Checking at once could miss it.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(releve)) << "aucun installeur n'a tourné";
  EXPECT_FALSE(fs::exists(s.dossier / "evade"));
  EXPECT_FALSE(fs::exists("/tmp/evade"));
}

}  // namespace
}  // namespace vantor::facilites
