// The custom schemes of the local origin and of the facilities, with the web profile that
// serves them.
#include <QBuffer>
#include <QFile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <fcntl.h>
#include <unistd.h>

#include "plateforme/journal.h"
#include "vantor/assets.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

// Registers the custom schemes, then builds a web profile that answers them from C++ code.
// Registration must come first, since Qt fixes its schemes before the web engine starts. Each
// scheme served gets a `GestionnaireDeSchema` that holds one serving function. For each request,
// the handler copies the address, path, method and initiator into a plain structure, calls that
// function and turns its status into a Qt reply or failure. Handlers differ only in that function,
// so the host and method checks apply alike to the program's pages and to the facilities.
void enregistrer_les_schemas(const std::vector<Facilite>& facilites) {
  // Once per process, before the QApplication exists.
  static bool fait = false;
  if (fait) return;
  fait = true;
  // The built-in names go in first, so a facility that repeats one, or shares a name with another
  // facility, adds no second registration.
  std::vector<std::string> schemas{std::string(kSchemaLocal), std::string(kSchemaDesAssets)};
  for (const auto& facilite : facilites)
    if (!facilite.schema.empty() && std::find(schemas.begin(), schemas.end(), facilite.schema) == schemas.end())
      schemas.push_back(facilite.schema);
  for (const auto& nom : schemas) {
    QWebEngineUrlScheme schema(QByteArray::fromStdString(nom));
    schema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Never `LocalAccessAllowed`: a page of such a scheme reads every file the user can
    // through file://. Local files reach the pages only through the asset protocol.
    schema.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(schema);
  }
}

Statut Application::Interne::ouvrir_le_profil(GestionnaireDeSchema::Servir pages_du_programme) {
  // A named profile keeps its storage on disk, so the pages' local storage outlives a
  // restart.
  std::error_code erreur;
  std::filesystem::create_directories(dossier_web, erreur);
  profil = new QWebEngineProfile(QString::fromStdString(contexte.identifiant));
  profil->setPersistentStoragePath(QString::fromStdString((dossier_web / "profil").string()));
  profil->setCachePath(QString::fromStdString((dossier_web / "cache").string()));
  profil->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  profil->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  // No page of the program has a use for file:// addresses (Qt lets local content read
  // them by default).
  profil->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

  // With no function from the caller, pages come from the embedded assets; a missing one gives
  // 404, which `requestStarted` turns into `UrlNotFound`.
  auto servir_les_pages = pages_du_programme ? std::move(pages_du_programme) : [](const RequeteDeProtocole& requete) {
        ReponseDeProtocole reponse;
        auto asset = servir_un_asset(assets_embarques(), requete.chemin);
        if (!asset) {
          reponse.statut = 404;
          return reponse;
        }
        reponse.type = std::move(asset->type);
        reponse.corps = std::move(asset->corps);
        return reponse;
      };
  auto* pages = new GestionnaireDeSchema(*this, std::move(servir_les_pages), profil);
  profil->installUrlSchemeHandler(QByteArray(kSchemaLocal.data(), kSchemaLocal.size()), pages);
  for (auto& facilite : facilites) {
    // Both parts are needed here, while registration looks at the name alone: a facility without a
    // function has a known scheme that nothing answers.
    if (facilite.schema.empty() || !facilite.servir) continue;
    auto* gestionnaire = new GestionnaireDeSchema(
        *this, [app = application, servir = facilite.servir](const RequeteDeProtocole& requete) {
          return servir(*app, requete);
        },
        profil);
    profil->installUrlSchemeHandler(QByteArray::fromStdString(facilite.schema), gestionnaire);
  }
  return {};
}

FichierServi::~FichierServi() {
  if (descripteur >= 0) ::close(descripteur);
}

void GestionnaireDeSchema::requestStarted(QWebEngineUrlRequestJob* requete) {
  RequeteDeProtocole demande;
  demande.adresse = requete->requestUrl().toString(QUrl::FullyEncoded).toStdString();
  // Decoded, unlike `adresse`: for `/a%20b`, the serving function gets `/a b` as the path.
  demande.chemin = requete->requestUrl().path(QUrl::FullyDecoded).toStdString();
  demande.methode = requete->requestMethod().toStdString();
  if (const QUrl initiateur = requete->initiator(); initiateur.isValid())
    demande.initiateur = initiateur.toString(QUrl::FullyEncoded).toStdString();
  if (requete->requestUrl().host().toStdString() != kHoteLocal) {
    requete->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (demande.methode != "GET" && demande.methode != "HEAD") {
    requete->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  ReponseDeProtocole reponse;
  try {
    reponse = servir_(demande);
  } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
    // Caught ahead of `std::exception`, so that a fatal error is relayed instead of ending as one
    // failed request in the log.
    relayer_l_erreur_fatale(interne_, erreur);
  } catch (const std::exception& erreur) {
    pelmorane::journal::erreur("vantor", "requête " + demande.adresse + " en échec : " + erreur.what());
    requete->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  switch (reponse.statut) {
    case 200: {
      if (reponse.fichier) {
        // A seekable device: the web engine answers range requests from it itself.
        auto* fichier = new QFile(requete);
        // The web engine reads after this method returns, when `reponse` may already have closed
        // its own descriptor; the duplicate keeps the file open.
        const int copie = ::fcntl(reponse.fichier->descripteur, F_DUPFD_CLOEXEC, 0);
        if (copie < 0 || !fichier->open(copie, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
          // `QFile` takes over the descriptor only once `open` succeeds; until then it must be
          // closed by hand.
          if (copie >= 0) ::close(copie);
          requete->fail(QWebEngineUrlRequestJob::RequestFailed);
          return;
        }
        requete->reply(QByteArray::fromStdString(reponse.type), fichier);
        return;
      }
      // Owned by the request, because the reply is read later and the buffer must outlive this
      // call.
      auto* corps = new QBuffer(requete);
      corps->setData(QByteArray(reponse.corps.data(), static_cast<qsizetype>(reponse.corps.size())));
      requete->reply(QByteArray::fromStdString(reponse.type), corps);
      return;
    }
    case 403: requete->fail(QWebEngineUrlRequestJob::RequestDenied); return;
    case 404: requete->fail(QWebEngineUrlRequestJob::UrlNotFound); return;
    // Any other status, 206 or 500 for instance, fails the request and its body is dropped.
    default: requete->fail(QWebEngineUrlRequestJob::RequestFailed); return;
  }
}

}  // namespace vantor
