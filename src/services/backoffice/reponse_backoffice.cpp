/*
 * Turns a request's method and raw target into a complete reply, without touching a socket.
 * Control characters are checked first, then the engine prefix, then OPTIONS; whatever is left is
 * looked up in the folder through the context's file reader. How that read ended chooses between
 * the file, the index page and a plain-text error. Raw bytes take the same path once their head
 * has been parsed, so both entry points give the same answers.
 */
#include "services/backoffice/reponse_backoffice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cerrno>

#include "services/backoffice/chemin_backoffice.h"
#include "services/backoffice/type_mime.h"

namespace pelmorane::backoffice {

namespace {

constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kTypeTexte = "text/plain; charset=UTF-8";

class LecteurDuDisque final : public LecteurDeFichiers {
 public:
  LectureDeFichier lire(const std::filesystem::path& chemin) const override {
    // Non-blocking, so that opening a FIFO cannot hang the server; a non-regular file is
    // then turned away by its attributes before anything is read.
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // The failed open alone does not tell a missing file from one that may not be read, so stat,
    // which follows links, decides: a regular file gives Illisible, everything else Absent.
    if (fd < 0) {
      struct stat attributs {};
      const bool fichier_ordinaire = ::stat(chemin.c_str(), &attributs) == 0 && S_ISREG(attributs.st_mode);
      return {fichier_ordinaire ? IssueDeLecture::Illisible : IssueDeLecture::Absent, {}};
    }
    LectureDeFichier lecture;
    struct stat attributs {};
    // Checked on the open descriptor, not on the path, so the file examined is the one read even
    // if the path is replaced meanwhile. The early return keeps the default issue, Absent.
    if (::fstat(fd, &attributs) != 0 || !S_ISREG(attributs.st_mode)) {
      ::close(fd);
      return lecture;
    }
    // The file is read to the size its attributes gave, as one consistent length; a file
    // that shrinks meanwhile is sent as far as it goes. A size of 0 may hide content (some
    // special files): those are read to their end.
    const auto taille = static_cast<std::size_t>(attributs.st_size);
    lecture.contenu.resize(taille == 0 ? 64 * 1024 : taille);
    std::size_t lus = 0;
    lecture.issue = IssueDeLecture::Lu;
    // With a known size the buffer never grows. With size 0 it grows by 64 KiB whenever full:
    // 70000 bytes fill 65536, the buffer becomes 131072, and the read that returns 0 ends the loop
    // with lus at 70000.
    while (taille == 0 || lus < taille) {
      if (lus == lecture.contenu.size()) lecture.contenu.resize(lus + 64 * 1024);
      const ssize_t n = ::read(fd, lecture.contenu.data() + lus, lecture.contenu.size() - lus);
      if (n > 0) {
        lus += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        // EINTR alone falls through and retries the read; another error gives up, and the bytes
        // already read are dropped below.
        lecture.issue = IssueDeLecture::Illisible;
        break;
      }
    }
    ::close(fd);
    if (lecture.issue == IssueDeLecture::Lu) {
      // Cuts the unused tail of the buffer, which would otherwise be sent as zero bytes.
      lecture.contenu.resize(lus);
    } else {
      lecture.contenu.clear();
    }
    return lecture;
  }
};

ReponseBackoffice reponse_texte(unsigned statut, std::string_view texte) {
  ReponseBackoffice reponse;
  reponse.statut = statut;
  // Field names are kept as string_view, so they must outlive the reply, as literals do; values
  // are owned strings.
  reponse.champs.emplace_back("Content-Type", kTypeTexte);
  reponse.corps = texte;
  return reponse;
}

ReponseBackoffice reponse_fichier(std::string_view nom, std::string contenu) {
  ReponseBackoffice reponse;
  reponse.champs.reserve(3);
  reponse.champs.emplace_back("Content-Type", type_mime(nom));
  reponse.champs.emplace_back("Access-Control-Allow-Origin", "*");
  // HTML pages are never kept, so a new back-office version shows at the next load; the
  // rest is referenced from those pages under names that change with their content.
  reponse.champs.emplace_back("Cache-Control",
                              nom.ends_with(".html") ? "no-store" : "public, max-age=31536000, immutable");
  reponse.corps = std::move(contenu);
  return reponse;
}

ReponseBackoffice repondre_par_un_fichier(std::string_view cible, const ContexteBackoffice& contexte) {
  const std::optional<std::string> relatif = chemin_backoffice(cible);
  // A target with no usable path gets a bare 404, with no body or fields, and never reaches the
  // index fallback.
  if (!relatif) {
    ReponseBackoffice refus;
    refus.statut = 404;
    return refus;
  }
  // The join relies on a relative path: an absolute right operand would replace dossier.
  LectureDeFichier lecture = contexte.lecteur->lire(contexte.dossier / *relatif);
  switch (lecture.issue) {
    case IssueDeLecture::Lu:
      return reponse_fichier(*relatif, std::move(lecture.contenu));
    // A file that exists but cannot be read is reported as 500, not hidden behind the index page.
    case IssueDeLecture::Illisible:
      return reponse_texte(500, "Erreur lecture fichier");
    case IssueDeLecture::Absent:
      break;
  }
  // Every other path belongs to the single-page application, which routes it itself.
  LectureDeFichier index = contexte.lecteur->lire(contexte.dossier / kIndex);
  // The page goes out with status 200 and, through its .html name, with no-store. An index that is
  // absent or unreadable ends in the same 404.
  if (index.issue == IssueDeLecture::Lu) return reponse_fichier(kIndex, std::move(index.contenu));
  return reponse_texte(404, "index.html introuvable");
}

}  // namespace

const LecteurDeFichiers& lecteur_du_disque() {
  // Built on first use, which C++ makes thread-safe, and shared freely since the reader holds no
  // state.
  static const LecteurDuDisque lecteur;
  return lecteur;
}

bool contient_un_caractere_de_controle(std::string_view texte) {
  for (const char c : texte) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and pass for a value below 32;
    // unsigned it is 195 and accepted.
    const auto octet = static_cast<unsigned char>(c);
    if (octet < 32 || octet == 127) return true;
  }
  return false;
}

ReponseBackoffice reponse_requete_invalide() { return reponse_texte(400, "Requête invalide"); }

ReponseBackoffice repondre_a_la_requete(std::string_view methode, std::string_view cible,
                                        const ContexteBackoffice& contexte) {
  if (contient_un_caractere_de_controle(methode) || contient_un_caractere_de_controle(cible)) {
    return reponse_requete_invalide();
  }
  // Tested before OPTIONS, so a preflight under the prefix is redirected too. The prefix includes
  // its last slash: "/api" alone is treated as a file.
  if (cible.starts_with(kPrefixeApi)) {
    ReponseBackoffice redirection;
    redirection.statut = 307;
    std::string adresse;
    adresse.reserve(contexte.origine_du_moteur.size() + cible.size());
    // The target brings its own leading slash, so the origin must not end with one.
    adresse.append(contexte.origine_du_moteur).append(cible);
    redirection.champs.emplace_back("Location", std::move(adresse));
    redirection.champs.emplace_back("Access-Control-Allow-Origin", "*");
    return redirection;
  }
  if (methode == "OPTIONS") {
    ReponseBackoffice preliminaire;
    preliminaire.statut = 204;
    preliminaire.champs.emplace_back("Access-Control-Allow-Origin", "*");
    preliminaire.champs.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH, OPTIONS");
    preliminaire.champs.emplace_back("Access-Control-Allow-Headers", "Content-Type, Accept, Authorization");
    return preliminaire;
  }
  return repondre_par_un_fichier(cible, contexte);
}

std::optional<ReponseBackoffice> repondre_aux_octets(std::string_view octets, const ContexteBackoffice& contexte) {
  namespace http = boost::beast::http;
  http::request_parser<http::empty_body> analyseur;
  analyseur.header_limit(static_cast<std::uint32_t>(kTailleMaximaleDEntete));
  // Parsing stops at the end of the head, so body bytes that follow are not handed to empty_body,
  // which would reject them.
  analyseur.eager(false);
  boost::beast::error_code erreur;
  analyseur.put(boost::asio::buffer(octets.data(), octets.size()), erreur);
  if (erreur == http::error::need_more) return std::nullopt;
  // An error met before the head was complete, such as a malformed line or a head over the limit,
  // becomes the 400.
  if (!analyseur.is_header_done()) return reponse_requete_invalide();
  const auto& entete = analyseur.get();
  const auto methode = entete.method_string();
  const auto cible = entete.target();
  return repondre_a_la_requete(std::string_view(methode.data(), methode.size()),
                               std::string_view(cible.data(), cible.size()), contexte);
}

}  // namespace pelmorane::backoffice
