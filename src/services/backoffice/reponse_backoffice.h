#pragma once
// What the back-office server answers to one request: the engine redirect, the preflight,
// a file of the folder or its "index.html" fallback, and the plain-text errors. Decided
// from the method and the raw target alone; the connection handling lives in the server.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmorane::backoffice {

inline constexpr std::string_view kOrigineDuMoteur = "http://127.0.0.1:17420";
inline constexpr std::string_view kPrefixeApi = "/api/";

// Bounds of one request head; longer heads are refused with 400.
inline constexpr std::size_t kTailleMaximaleDEntete = 16 * 1024;

struct ReponseBackoffice {
  unsigned statut = 200;
  // The reply's own header fields, in the order they are sent; the server adds its usual
  // protocol fields (date, server name, length) after them.
  std::vector<std::pair<std::string_view, std::string>> champs;
  std::string corps;
};

enum class IssueDeLecture { Lu, Absent, Illisible };

struct LectureDeFichier {
  IssueDeLecture issue = IssueDeLecture::Absent;
  std::string contenu;
};

// How a file of the folder is read. `Absent` covers nothing there, a folder or another
// non-regular file, and attributes that cannot be read; `Illisible` a regular file (links
// followed) whose bytes cannot be read.
class LecteurDeFichiers {
 public:
  virtual ~LecteurDeFichiers() = default;
  virtual LectureDeFichier lire(const std::filesystem::path& chemin) const = 0;
};

// Reads from the disk, without following the open into a FIFO or device.
const LecteurDeFichiers& lecteur_du_disque();

struct ContexteBackoffice {
  std::filesystem::path dossier;
  std::string origine_du_moteur{kOrigineDuMoteur};
  const LecteurDeFichiers* lecteur = &lecteur_du_disque();
};

// A byte below 32 or the byte 127.
bool contient_un_caractere_de_controle(std::string_view texte);

// The answer to one request, by the first rule that applies: a method or target holding a
// control character is refused with 400 (the redirect copies the target into a header);
// "/api/..." is redirected to the engine with 307, target unchanged; OPTIONS is a
// preflight (204); everything else is a file of the folder.
ReponseBackoffice repondre_a_la_requete(std::string_view methode, std::string_view cible,
                                        const ContexteBackoffice& contexte);

// The 400 sent for a request that cannot be read.
ReponseBackoffice reponse_requete_invalide();

// One request as raw bytes, read by the same HTTP parser and limits as the server; nothing
// while its head is incomplete. Used to drive the whole request handling without sockets.
std::optional<ReponseBackoffice> repondre_aux_octets(std::string_view octets, const ContexteBackoffice& contexte);

}  // namespace pelmorane::backoffice
