/*
 * Turns the bytes of an update package into an executable on disk and starts it apart from this
 * process. The folder made by creer_un_dossier_prive can receive the output of
 * preparer_l_installeur, and the path this returns is what lancer_detache runs, with the options
 * from arguments_du_mode. A package is either a zip archive, unpacked by deballer, or the program
 * itself; both kinds reach the disk through ecrire_un_fichier. Errors travel back as results, and
 * the folder is left to the caller even after a failure.
 */
#include "vantor/facilites/installeur.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

extern char** environ;

namespace vantor::facilites {

namespace fs = std::filesystem;
using pelmorane::echec;
using pelmorane::Resultat;

namespace {

constexpr std::string_view kSignatureZip = "PK\x03\x04";
constexpr const char* kNomDeLInstalleur = "installeur";
// Upper limit of one read from an archive entry: 200,000 unpacked bytes take at least four reads,
// plus the one that returns 0 at the end.
constexpr std::size_t kTailleDUnMorceau = 64 * 1024;

// Takes the error number as a parameter because posix_spawn returns its error instead of setting
// errno.
std::string erreur_systeme(int erreur) { return std::system_category().message(erreur); }

// A new file of that mode, filled by `remplir` through `ecrire`; never follows or replaces
// a file.
pelmorane::Statut ecrire_un_fichier(
    const fs::path& chemin, mode_t mode,
    const std::function<pelmorane::Statut(const std::function<pelmorane::Statut(std::span<const std::uint8_t>)>&)>& remplir) {
  // O_EXCL also settles duplicates: a second archive entry with the same name fails here instead
  // of overwriting the first. The umask may remove bits from the mode.
  const int descripteur = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descripteur < 0) return echec(chemin.filename().string() + " : " + erreur_systeme(errno));
  const auto ecrire = [&](std::span<const std::uint8_t> octets) -> pelmorane::Statut {
    std::size_t ecrits = 0;
    while (ecrits < octets.size()) {
      const ssize_t n = ::write(descripteur, octets.data() + ecrits, octets.size() - ecrits);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return echec(chemin.filename().string() + " : " + erreur_systeme(errno));
      ecrits += static_cast<std::size_t>(n);
    }
    return {};
  };
  auto rempli = remplir(ecrire);
  // The close stands first in the condition so that it runs even when filling failed; its own
  // error is reported only if there is no earlier one to keep.
  if (::close(descripteur) != 0 && rempli) return echec(chemin.filename().string() + " : " + erreur_systeme(errno));
  return rempli;
}

// A relative name of plain components: no absolute name, no "." or ".." nor empty
// component (a directory's final "/" aside), no backslash, which another system would read
// as a separator.
bool nom_sur(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.find('\\') != std::string_view::npos) return false;
  if (nom.back() == '/') nom.remove_suffix(1);
  if (nom.empty()) return false;
  // Takes one component per round and tests it before looking for the end, so the last one is
  // checked too. "bin/setup" passes "bin", then "setup", and is accepted; "a/../b" stops at "..";
  // "a//" loses one slash, leaves an empty last component and is refused.
  while (true) {
    const auto barre = nom.find('/');
    const auto composant = nom.substr(0, barre);
    if (composant.empty() || composant == "." || composant == "..") return false;
    if (barre == std::string_view::npos) return true;
    nom.remove_prefix(barre + 1);
  }
}

struct FermetureZip {
  // Discarding closes the archive without writing changes, which suits one opened read-only.
  void operator()(zip_t* archive) const { zip_discard(archive); }
  void operator()(zip_file_t* fichier) const { zip_fclose(fichier); }
};

// Returns the first executable entry found at the root of the archive. If a write fails midway,
// the entries already unpacked stay in the folder.
Resultat<fs::path> deballer(std::span<const std::uint8_t> paquet, const fs::path& dossier) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  // The 0 means that libzip neither copies nor frees the bytes, so the package must stay alive
  // until the archive is closed at the end of this function.
  zip_source_t* source = zip_source_buffer_create(paquet.data(), paquet.size(), 0, &erreur);
  if (source == nullptr) {
    std::string message = zip_error_strerror(&erreur);
    zip_error_fini(&erreur);
    return echec("archive illisible : " + message);
  }
  std::unique_ptr<zip_t, FermetureZip> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &erreur));
  if (!archive) {
    // A successful open hands the source over to the archive; after a failed one it still belongs
    // to this function. The message is copied before zip_error_fini releases it.
    zip_source_free(source);
    std::string message = zip_error_strerror(&erreur);
    zip_error_fini(&erreur);
    return echec("archive illisible : " + message);
  }
  zip_error_fini(&erreur);

  const zip_int64_t nombre = zip_get_num_entries(archive.get(), 0);
  // Every name is checked before anything is written: a refused archive leaves nothing.
  for (zip_int64_t i = 0; i < nombre; ++i) {
    // The raw name is read in both passes, so the string checked here is the same one that later
    // becomes a path.
    const char* nom = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (nom == nullptr || !nom_sur(nom))
      return echec(std::string("entrée refusée dans l'archive : « ") + (nom ? nom : "?") + " »");
    zip_uint8_t systeme = 0;
    zip_uint32_t attributs = 0;
    // For entries made on Unix, the high 16 bits hold the file mode: 0xA1FF0000 gives 0xA1FF,
    // octal 120777, a symbolic link.
    if (zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0, &systeme, &attributs) == 0 &&
        systeme == ZIP_OPSYS_UNIX && S_ISLNK(attributs >> 16))
      return echec(std::string("lien symbolique refusé dans l'archive : « ") + nom + " »");
  }

  std::optional<fs::path> installeur;
  for (zip_int64_t i = 0; i < nombre; ++i) {
    const auto indice = static_cast<zip_uint64_t>(i);
    const std::string nom = zip_get_name(archive.get(), indice, ZIP_FL_ENC_RAW);
    const fs::path chemin = dossier / fs::path(nom).relative_path();
    std::error_code ignoree;
    if (nom.back() == '/') {
      fs::create_directories(chemin, ignoree);
      continue;
    }
    // An archive need not list its folders, so parents are made here. The error can be ignored
    // because creating the file fails if its folder is missing.
    fs::create_directories(chemin.parent_path(), ignoree);
    zip_uint8_t systeme = 0;
    zip_uint32_t attributs = 0;
    // Only the owner's execute bit is taken from the archive: octal 100755 gives 0700 and 100644
    // gives 0600. An entry not marked as Unix never counts as executable.
    const bool executable = zip_file_get_external_attributes(archive.get(), indice, 0, &systeme, &attributs) == 0 &&
                            systeme == ZIP_OPSYS_UNIX && ((attributs >> 16) & S_IXUSR) != 0;
    std::unique_ptr<zip_file_t, FermetureZip> entree(zip_fopen_index(archive.get(), indice, 0));
    if (!entree) return echec("entrée illisible dans l'archive : « " + nom + " » (" + zip_strerror(archive.get()) + ")");
    // Piece by piece: an entry may unpack to far more than the archive, and only one piece
    // of it is ever held in memory.
    auto ecrit = ecrire_un_fichier(chemin, executable ? 0700 : 0600, [&](const auto& ecrire) -> pelmorane::Statut {
      std::vector<std::uint8_t> tampon(kTailleDUnMorceau);
      while (true) {
        const zip_int64_t lus = zip_fread(entree.get(), tampon.data(), tampon.size());
        if (lus < 0)
          return echec("entrée illisible dans l'archive : « " + nom + " » (" + zip_file_strerror(entree.get()) + ")");
        if (lus == 0) return {};
        if (auto morceau = ecrire(std::span(tampon).first(static_cast<std::size_t>(lus))); !morceau) return morceau;
      }
    });
    if (!ecrit) return echec(ecrit.error());
    // The first match in archive order wins. With "bin/tool", "setup" and "helper", all
    // executable, "setup" is chosen: the slash rules out "bin/tool", which is still unpacked.
    if (executable && !installeur && nom.find('/') == std::string::npos) installeur = chemin;
  }
  if (!installeur) return echec("aucun installeur dans l'archive (aucune entrée exécutable à sa racine)");
  return *installeur;
}

}  // namespace

// An empty mode means the same as "passive". "basicUi" is a success with no options, unlike an
// unknown mode, which is an error.
Resultat<std::vector<std::string>> arguments_du_mode(std::string_view mode) {
  if (mode.empty() || mode == "passive") return std::vector<std::string>{"--passive"};
  if (mode == "quiet") return std::vector<std::string>{"--quiet"};
  if (mode == "basicUi") return std::vector<std::string>{};
  return echec("mode d'installation inconnu « " + std::string(mode) + " »");
}

Resultat<fs::path> creer_un_dossier_prive(const std::optional<fs::path>& dossier_de_donnees) {
  // mkdtemp makes the folder with mode 0700, under a name nobody could have taken first.
  if (dossier_de_donnees) {
    std::string modele = (*dossier_de_donnees / "installeur-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in the string itself, so it needs a modifiable
    // buffer, which then holds the real path. If it fails here, the temporary folder is tried
    // next.
    if (::mkdtemp(modele.data()) != nullptr) return fs::path(modele);
  }
  std::error_code erreur;
  fs::path temporaire = fs::temp_directory_path(erreur);
  if (erreur) temporaire = "/tmp";
  std::string modele = (temporaire / "pelmorane-mise-a-jour-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) return echec("dossier de l'installeur impossible : " + erreur_systeme(errno));
  return fs::path(modele);
}

Resultat<fs::path> preparer_l_installeur(std::span<const std::uint8_t> paquet, const fs::path& dossier) {
  // The length is capped so that a package shorter than four bytes is not read past its end; it
  // cannot match the signature and is written as a plain program.
  const std::string_view debut(reinterpret_cast<const char*>(paquet.data()), std::min<std::size_t>(paquet.size(), 4));
  if (debut == kSignatureZip) return deballer(paquet, dossier);
  const fs::path chemin = dossier / kNomDeLInstalleur;
  if (auto ecrit = ecrire_un_fichier(chemin, 0700, [paquet](const auto& ecrire) { return ecrire(paquet); }); !ecrit)
    return echec(ecrit.error());
  return chemin;
}

Resultat<pid_t> lancer_detache(const fs::path& programme, const std::vector<std::string>& arguments) {
  std::string chemin = programme.string();
  std::vector<std::string> mots{chemin};
  mots.insert(mots.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in mots, which must not change until the spawn call returns.
  for (auto& mot : mots) argv.push_back(mot.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributs;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributs);
  for (int flux = 0; flux <= 2; ++flux)
    posix_spawn_file_actions_addopen(&actions, flux, "/dev/null", flux == 0 ? O_RDONLY : O_WRONLY, 0);
  // Nothing this process holds goes with it: above all not the descriptor that holds the
  // normal run's named mutex, which would keep the next start from taking it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string dossier = programme.parent_path().string();
  // The child changes folder before it runs the program, so the program's path should be absolute:
  // a relative one would be looked up from the new folder.
  posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());
  sigset_t aucun;
  sigemptyset(&aucun);
  sigset_t tous;
  sigfillset(&tous);
  posix_spawnattr_setsigmask(&attributs, &aucun);
  posix_spawnattr_setsigdefault(&attributs, &tous);
  // The mask and the default handlers set above take effect only with their flags. Blocked and
  // ignored signals would otherwise be inherited by the installer. The new session detaches it
  // from this process's terminal.
  posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // Success means that the child was started, not that the installation worked: nothing here waits
  // for it, and the caller receives its pid.
  const int resultat = ::posix_spawn(&pid, chemin.c_str(), &actions, &attributs, argv.data(), environ);
  posix_spawnattr_destroy(&attributs);
  posix_spawn_file_actions_destroy(&actions);
  if (resultat != 0) return echec("installeur impossible à lancer : " + erreur_systeme(resultat));
  return pid;
}

}  // namespace vantor::facilites
