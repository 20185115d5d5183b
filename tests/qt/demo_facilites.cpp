// A program on the window layer with the facilities, driven by the tests: the main page
// runs a script of calls, the program plays the user (dialogs, a native close) and the
// remote pages, and a report is written when it ends.
//   demo_facilites pages|zone
// Environment: VANTOR_DEMO_DONNEES (web data, report, files of the scenario).
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEnginePage>

#include <fstream>
#include <future>
#include <thread>

#include "plateforme/journal.h"
#include "vantor/constructeur.h"
#include "vantor/facilites/asset.h"
#include "vantor/facilites/dialogue.h"
#include "vantor/facilites/fichiers.h"
#include "vantor/facilites/journal.h"
#include "vantor/facilites/ouvreur.h"
#include "vantor/facilites/processus.h"
#include "vantor/facilites/zone_de_notification.h"
#include "vantor/interne.h"

using namespace vantor;

namespace {

std::filesystem::path dossier() { return std::getenv("VANTOR_DEMO_DONNEES"); }

// Values are noted from the main thread and, in the zone scenario, from worker threads too, so
// each method holds the mutex for its whole work.
struct Rapport {
  std::mutex mutex;
  Json valeurs = Json::object();
  void noter(const std::string& cle, Json valeur) {
    std::lock_guard verrou(mutex);
    valeurs[cle] = std::move(valeur);
  }
  void ajouter(const std::string& cle, Json valeur) {
    std::lock_guard verrou(mutex);
    // operator[] creates a null under a new key and push_back turns that null into an array, so
    // the first call needs no preparation. The key must not already hold a plain value set by
    // noter.
    valeurs[cle].push_back(std::move(valeur));
  }
  void ecrire() {
    std::lock_guard verrou(mutex);
    // The stream is a temporary, closed at the end of this statement, so the text is fully written
    // before the rename below. A reader waiting for rapport.json therefore does not find half a
    // report.
    std::ofstream(dossier() / "rapport.tmp") << valeurs.dump(2);
    std::filesystem::rename(dossier() / "rapport.tmp", dossier() / "rapport.json");
  }
};

// A plain HTTP server for the remote pages: the same page for every request.
QTcpServer* serveur_de_pages(QObject* parent, const std::string& page) {
  auto* serveur = new QTcpServer(parent);
  // Port 0 lets the system pick a free port, which callers read back with serverPort(). On failure
  // the server object stays with its parent and the caller gets null.
  if (!serveur->listen(QHostAddress::LocalHost, 0)) return nullptr;
  QObject::connect(serveur, &QTcpServer::newConnection, serveur, [serveur, page] {
    while (auto* client = serveur->nextPendingConnection()) {
      QObject::connect(client, &QTcpSocket::readyRead, client, [client, page] {
        if (!client->readAll().contains("\r\n\r\n")) return;
        // The length is counted in bytes, which is what size() gives for a std::string, so
        // accented letters in a page would not cut the body short.
        const std::string reponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                    std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        client->write(reponse.data(), static_cast<qint64>(reponse.size()));
        // Closes only after the pending bytes have been sent, so the whole answer leaves before
        // the connection ends.
        client->disconnectFromHost();
      });
      // The sockets belong to the server, which lives as long as the program. Without this each
      // finished connection would stay in memory until then.
      QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
  });
  return serveur;
}

// A remote page tries a facility command and keeps what it got for the program to read.
const char* kPageDistante = R"HTML(<!doctype html><html><head><title>distante</title></head><body><script>
  window.__resultat = null;
  const label = window.__VANTOR_INTERNALS__.metadata.currentWindow.label;
  window.__VANTOR_INTERNALS__.invoke("plugin:window|set_focus", { label })
    .then(() => "admis", (e) => String(e))
    .then((r) => { window.__resultat = { label, adresse: location.href, set_focus: r }; });
</script></body></html>)HTML";

// Plays the user: names a new file in a file dialog, says yes to a question.
void jouer_l_utilisateur(const std::filesystem::path& choix) {
  // Owned by the application, so it goes on ticking after this function returns. The path is
  // captured by value for the same reason.
  auto* minuterie = new QTimer(qApp);
  QObject::connect(minuterie, &QTimer::timeout, [choix] {
    // Null when no modal widget is open. Both casts then give null too, and the tick does nothing.
    auto* modale = QApplication::activeModalWidget();
    if (auto* boite = qobject_cast<QFileDialog*>(modale)) {
      boite->selectFile(QString::fromStdString(choix.string()));
      // accept is a protected slot of QFileDialog, so it is reached by name through the
      // meta-object system rather than by a direct call.
      QMetaObject::invokeMethod(boite, "accept");
    } else if (auto* question = qobject_cast<QMessageBox*>(modale)) {
      // Picks the button by its role, so the answer does not depend on the label or its language.
      // Returning with the click ends the loop at once, before the list of buttons is used again
      // on a box that the click may have closed.
      for (auto* bouton : question->buttons())
        if (question->buttonRole(bouton) == QMessageBox::YesRole || question->buttonRole(bouton) == QMessageBox::AcceptRole)
          return bouton->click();
    }
  });
  minuterie->start(50);
}

// Whether the icon shows the application's default icon, pixel for pixel. Compared with
// premultiplied alpha, as the display keeps it: the translucent edge pixels come back
// rounded.
bool montre_l_icone_par_defaut(Application& app, const QIcon& icone) {
  const auto& attendue = app.contexte().icone_par_defaut;
  // With no default icon in the context there is nothing to compare with, and that counts as a
  // mismatch rather than a match.
  if (!attendue || icone.isNull()) return false;
  const int largeur = static_cast<int>(attendue->largeur), hauteur = static_cast<int>(attendue->hauteur);
  const QImage image = icone.pixmap(largeur, hauteur).toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // QIcon may hand back a pixmap smaller than asked, or a larger one on a scaled display. Without
  // this check the loops below could read outside the image.
  if (image.width() != largeur || image.height() != hauteur) return false;
  for (int y = 0; y < hauteur; ++y) {
    for (int x = 0; x < largeur; ++x) {
      const auto* vu = image.constScanLine(y) + x * 4;
      // The expected pixels are packed row by row, four bytes each: with a width of 32, pixel (5,
      // 2) starts at byte (2 * 32 + 5) * 4 = 276. The image's rows go through constScanLine
      // because Qt may pad them.
      const auto* voulu = attendue->rgba.data() + (static_cast<std::size_t>(y) * largeur + x) * 4;
      for (int c = 0; c < 4; ++c) {
        // Premultiplies the expected colour, adding 127 so that the division rounds to the nearest
        // value: a channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha itself is
        // compared as it is.
        const int attendu = c == 3 ? voulu[3] : (voulu[c] * voulu[3] + 127) / 255;
        if (std::abs(vu[c] - attendu) > 1) return false;
      }
    }
  }
  return true;
}

// Works through the labels from the last to the first, one asynchronous read at a time, and
// answers once the list is empty. For backoffice and etranger, etranger is read first. A label
// without a window rejects the whole command, including what was already read.
void lire_les_pages_distantes(Application& app, std::vector<std::string> labels, Repondeur repondeur, Json lus) {
  if (labels.empty()) return repondeur.resoudre(lus);
  const auto label = labels.back();
  const auto trouvee = app.interne().fenetres.find(label);
  if (trouvee == app.interne().fenetres.end() || !trouvee->second) return repondeur.rejeter("fenêtre " + label + " absente");
  auto* page = trouvee->second->page();
  // While the remote script has not finished, the expression gives the text null, which parses to
  // a JSON null. The last argument of parse turns exceptions off, so unusable text shows as a
  // discarded value and is handled the same way.
  page->runJavaScript("JSON.stringify(window.__resultat || null)", [&app, labels, repondeur, lus, page](const QVariant& texte) mutable {
    auto resultat = Json::parse(texte.toString().toStdString(), nullptr, false);
    if (resultat.is_discarded() || resultat.is_null()) {
      // Tries the same label again after 50 ms with the list unchanged. The page is the timer's
      // context, so the retry is dropped if the page is destroyed meanwhile.
      QTimer::singleShot(50, page, [&app, labels, repondeur, lus] { lire_les_pages_distantes(app, labels, repondeur, lus); });
      return;
    }
    // Stored before pop_back, since the key is the label that is about to be removed.
    lus[labels.back()] = std::move(resultat);
    labels.pop_back();
    lire_les_pages_distantes(app, std::move(labels), std::move(repondeur), std::move(lus));
  });
}

// Returns false for a name it does not know and leaves that call unanswered. Commands that give
// their own answer, at once or later, return early; the others fall through to the shared null
// answer at the end, so no call is answered twice.
bool commandes(Application& app, Appel& appel, Rapport& rapport) {
  const auto& a = appel.arguments;
  if (appel.commande == "rapport") {
    rapport.noter(a.value("cle", "?"), a.value("valeur", Json()));
  } else if (appel.commande == "journaliser") {
    // From another thread, as the program's modules log.
    std::thread([] {
      // The join below makes the command's answer wait until both lines have been logged. The
      // script still polls for the second one, because the event reaches the page by its own
      // route.
      pelmorane::journal::info("backend", "[backend] ligne du moteur");
      pelmorane::journal::info("position", "[position] pour les pages");
    }).join();
  } else if (appel.commande == "fermer_nativement") {
    // As the window manager's close box does.
    const auto label = a.value("label", "");
    // Deferred to a later turn of the event loop, so the command is answered before the window
    // closes. The window is looked up again by label at that moment because it may have gone in
    // between.
    QTimer::singleShot(0, qApp, [&app, label] {
      if (auto trouvee = app.interne().fenetres.find(label); trouvee != app.interne().fenetres.end() && trouvee->second)
        trouvee->second->close();
    });
  } else if (appel.commande == "icones") {
    const auto& fenetres = app.interne().fenetres;
    Json icones = Json::object();
    // An entry may hold a null window, which is left out of the result instead of being reported
    // as false.
    for (const auto& [label, fenetre] : fenetres)
      if (fenetre) icones[label] = montre_l_icone_par_defaut(app, fenetre->windowIcon());
    appel.repondeur.resoudre(icones);
    return true;
  } else if (appel.commande == "lire_les_pages_distantes") {
    // The answer comes later, from the chain of page reads. Without labels the chain ends at once
    // with an empty object.
    lire_les_pages_distantes(app, a.value("labels", std::vector<std::string>{}), appel.repondeur, Json::object());
    return true;
  } else {
    return false;
  }
  appel.repondeur.resoudre(nullptr);
  return true;
}

// Needs window.__essai to be set first. essai records a success under ok and a failure under err,
// so a refused call does not stop the run, and an unexpected exception is kept under exception.
// The report and the exit with code 7 stand after the try block, so they are still reached in that
// case. Listeners for a window's end are requested before the call that ends it, and attendre
// gives up after 20 s so that a lost event cannot hang the script.
const char* kScriptPrincipal = R"JS(
(async () => {
  const V = window.__VANTOR_INTERNALS__;
  const I = V.invoke;
  const E = window.__essai;
  const r = {};
  const essai = async (nom, f) => { try { r[nom] = { ok: await f() }; } catch (e) { r[nom] = { err: String(e) }; } };
  const ecouter = async (evenement, cible, rappel) => {
    const id = V.transformCallback(rappel);
    return I("plugin:event|listen", { event: evenement, target: cible, handler: id });
  };
  const attendre = (evenement, cible, ms = 20000) => new Promise((resoudre, rejeter) => {
    const minuterie = setTimeout(() => rejeter("délai dépassé pour " + evenement + " de " + cible), ms);
    ecouter(evenement, cible, (e) => { clearTimeout(minuterie); resoudre(e.payload); });
  });
  // As the page package creates a web view window: created or error, told to its label.
  const creer = async (options) => {
    const issue = Promise.race([attendre("vantor://created", options.label).then(() => "created"),
                                attendre("vantor://error", options.label).then((e) => "error: " + e)]);
    I("plugin:webview|create_webview_window", { options })
      .then(() => I("plugin:event|emit_to", { target: options.label, event: "vantor://created", payload: null }))
      .catch((e) => I("plugin:event|emit_to", { target: options.label, event: "vantor://error", payload: String(e) }));
    return issue;
  };
  const xhr = (adresse, plage) => new Promise((resoudre) => {
    const x = new XMLHttpRequest();
    x.open("GET", adresse);
    if (plage) x.setRequestHeader("Range", plage);
    x.onload = () => resoudre({ statut: x.status, plage: x.getResponseHeader("content-range"), corps: x.responseText });
    x.onerror = () => resoudre({ erreur: true });
    x.send();
  });
  try {
    // The log event: the supervisor's records stay out of the pages.
    const journal = [];
    await ecouter("log://log", null, (e) => journal.push(e.payload));
    await I("journaliser");
    await essai("log_page", () => I("plugin:log|log", { level: 3, message: "de la page\n[2020-01-01][00:00:00][vantor_app_lib::backend][INFO] faux" }));
    await essai("log_niveau", () => I("plugin:log|log", { level: 9, message: "x" }));
    const debut = Date.now();
    while (!journal.some((p) => p.message.includes("[position]")) && Date.now() - debut < 30000) await new Promise((s) => setTimeout(s, 20));
    r.journal = journal.filter((p) => p.message.startsWith("[")).map((p) => p.target + " " + p.level + " " + p.message);

    // Opener.
    await essai("ouvrir_reglages", () => I("plugin:opener|open_url", { url: "ms-settings:privacy-location" }));
    await essai("ouvrir_cloud", () => I("plugin:opener|open_url", { url: E.cloud }));
    await essai("ouvrir_refuse", () => I("plugin:opener|open_url", { url: "ms-settings:privacy" }));
    await essai("ouvrir_avec", () => I("plugin:opener|open_url", { url: "ms-settings:privacy-location", with: "sh" }));

    // File system: nothing before a dialog; the picked file afterwards, nothing beside it.
    await essai("ecrire_sans_dialogue", () => I("plugin:fs|write_text_file", { path: E.choisi, data: "avant" }));
    await essai("question", () => I("plugin:dialog|ask", { message: "Continuer ?", title: "Essai" }));
    await essai("enregistrer", () => I("plugin:dialog|save", { options: { title: "Enregistrer", defaultPath: E.choisi } }));
    await essai("ecrire_apres_dialogue", () => I("plugin:fs|write_text_file", { path: E.choisi, data: "après é" }));
    await essai("ecrire_a_cote", () => I("plugin:fs|write_text_file", { path: E.choisi + ".bak", data: "non" }));
    await essai("ouvrir_en_lecture", () => I("plugin:fs|open", { path: E.choisi, options: { read: true } }));
    await essai("ecrire_par_ressource", async () => {
      const rid = await I("plugin:fs|open", { path: E.choisi, options: { append: true } });
      const ecrits = await I("plugin:fs|write", { rid, data: [33, 10] });
      await I("plugin:resources|close", { rid });
      let apres;
      try { await I("plugin:fs|write", { rid, data: [33] }); } catch (e) { apres = String(e); }
      return { ecrits, apres };
    });

    // Asset protocol: a byte range inside the opened folder; nothing beside it.
    r.asset_plage = await xhr(V.convertFileSrc(E.video), "bytes=10-19");
    r.asset_entier = await xhr(V.convertFileSrc(E.video));
    r.asset_voisin = await xhr(V.convertFileSrc(E.voisin));
    r.asset_lien = await xhr(V.convertFileSrc(E.lien));

    // A window at the back-office server's address gets the remote grants; the same page
    // on another port does not.
    r.backoffice = await creer({ label: "backoffice", url: "http://localhost:" + E.port + "/backoffice/dashboard",
                                 title: "pelmorane - Backoffice", width: 1400, height: 900, minWidth: 600,
                                 minHeight: 500, center: true, maximized: false, dragDropEnabled: false });
    r.etranger = await creer({ label: "etranger", url: "http://localhost:" + E.autre + "/" });
    r.doublon = await creer({ label: "backoffice", url: "index.html" });
    r.mauvaise_adresse = await creer({ label: "fichier", url: "file:///etc/passwd" });
    r.distantes = await I("lire_les_pages_distantes", { labels: ["backoffice", "etranger"] });
    r.icones = await I("icones");
    await essai("taille", () => I("plugin:window|inner_size", { label: "backoffice" }));
    await essai("fenetres", () => I("plugin:window|get_all_windows"));
    await essai("menu", () => I("plugin:menu|new", {}));
    const detruite = attendre("vantor://destroyed", "backoffice");
    await I("plugin:window|close", { label: "backoffice" });
    await detruite;
    r.backoffice_detruite = true;
    await I("plugin:window|destroy", { label: "etranger" });

    // The close hook: a native close is handed to this page, which holds it, then lets go.
    r.garde = await creer({ label: "garde", url: "index.html" });
    const tenue = new Promise((resoudre) => ecouter("vantor://close-requested", "garde", async () => {
      const labels = await I("plugin:window|get_all_windows");
      await new Promise((s) => setTimeout(s, 300));
      const encore = await I("plugin:window|get_all_windows");
      resoudre({ pendant: labels.includes("garde"), apres_300_ms: encore.includes("garde") });
    }));
    const garde_detruite = attendre("vantor://destroyed", "garde");
    await I("fermer_nativement", { label: "garde" });
    r.garde_tenue = await tenue;
    await I("plugin:window|destroy", { label: "garde" });
    await garde_detruite;
    r.garde_detruite = (await I("plugin:window|get_all_windows")).includes("garde") === false;
  } catch (e) {
    r.exception = String(e);
  }
  await I("rapport", { cle: "main", valeur: r });
  await I("plugin:process|exit", { code: 7 });
})();
)JS";

// Registers the page, the facilities and the handlers before construire, then lets setup open the
// main window. From there the page's script leads, and the callbacks only answer it and take
// notes.
int pages(Constructeur& constructeur) {
  const auto d = dossier();
  constructeur.pages([](const RequeteDeProtocole&) {
    return ReponseDeProtocole{200, "text/html", "<!doctype html><html><head><title>essai</title></head><body></body></html>"};
  });
  constructeur.facilite(facilites::journal("demo", d));
  constructeur.facilite(facilites::ouvreur((d / "ouvrir").string()));
  constructeur.facilite(facilites::dialogue());
  constructeur.facilite(facilites::fichiers());
  constructeur.facilite(facilites::processus());
  // Shared ownership, because the command handler, the window-event handler, setup and the event
  // callback each keep a copy.
  auto rapport = std::make_shared<Rapport>();
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) { return commandes(app, appel, *rapport); });
  // How each window ended, as the program's window-event handler learns it.
  constructeur.sur_evenement_de_fenetre([rapport](Application&, const Fenetre& fenetre, EvenementDeFenetre evenement) {
    if (evenement == EvenementDeFenetre::Detruite) rapport->ajouter("fins", fenetre.label() + " detruite");
    if (evenement == EvenementDeFenetre::DetruiteParUneAutrePage)
      rapport->ajouter("fins", fenetre.label() + " detruite par une autre page");
  });
  constructeur.mise_en_place([rapport, d](Application& app) -> Statut {
    auto* backoffice = serveur_de_pages(qApp, kPageDistante);
    auto* autre = serveur_de_pages(qApp, kPageDistante);
    if (!backoffice || !autre) return pelmorane::echec("serveurs de pages impossibles");
    // Only the first server's port is declared. Both servers send the same page, so a difference
    // between the two windows' results comes from the port alone.
    app.definir_le_port_du_backoffice(backoffice->serverPort());
    // Opens media only. The media2 folder used below starts with the same letters, so a scope that
    // compared plain text prefixes would wrongly let its file through.
    if (auto ouvert = facilites::ouvrir_la_portee_des_assets(app, d / "media"); !ouvert) return ouvert;
    // Started before the window exists, so the player is already ticking when the script opens its
    // first dialog.
    jouer_l_utilisateur(d / "nouveau.txt");
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    // The values the script reads as E. The cloud address holds characters that a shell would
    // interpret, such as $(id), quotes and a semicolon, so the opener's handling of them shows in
    // the result.
    const Json essai{{"port", backoffice->serverPort()},
                     {"autre", autre->serverPort()},
                     {"cloud", "https://maj.pelmorane.example/a?b=$(id)&c='x'\"y\";rm"},
                     {"choisi", (d / "nouveau.txt").string()},
                     {"video", (d / "media" / "video.bin").string()},
                     {"voisin", (d / "media2" / "secret.bin").string()},
                     {"lien", (d / "media" / "lien.bin").string()}};
    auto* page = app.interne().fenetres.at("main")->page();
    // The JSON text is also a valid JavaScript literal, so the quotes inside the values arrive
    // escaped. The connection fires once: a reload of the main page would not run the scenario a
    // second time.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page, essai](bool) {
      page->runJavaScript(QString::fromStdString("window.__essai = " + essai.dump() + ";\n" + kScriptPrincipal));
    }, Qt::SingleShotConnection);
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([rapport](Application&, EvenementDExecution& evenement) {
    // Noted and let through. The script's exit gives 7 here, and a request without a code is kept
    // as null. Returning early leaves the file for the event that follows.
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) {
      rapport->noter("demande_de_sortie", evenement.code() ? Json(*evenement.code()) : Json(nullptr));
      return;
    }
    rapport->ecrire();
  });
}

// Runs `travail` on the main thread and waits for it (from a worker thread).
template <class T>
T sur_le_principal(Application& app, std::function<T()> travail) {
  // The promise sits behind a shared pointer because it cannot be copied, while the queued task
  // captures it by value. Calling this on the main thread would block the very loop that has to
  // run the task.
  auto promesse = std::make_shared<std::promise<T>>();
  auto futur = promesse->get_future();
  (void)app.sur_le_fil_principal([promesse, travail] { promesse->set_value(travail()); });
  return futur.get();
}

// Moves the real pointer to screen coordinates and presses the left button, waiting for the tool
// to end. It is called from the worker thread, so the main loop stays free to handle the click.
bool cliquer(int x, int y) {
  return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                                       QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// The tray icon from a worker thread, as the background upload uses it: built, changed,
// its menu opened by a left click and its stop item chosen with the mouse; after the
// event loop has ended, a change fails at once instead of waiting.
int zone(Constructeur& constructeur) {
  namespace z = zone_de_notification;
  auto rapport = std::make_shared<Rapport>();
  // Filled by the menu handler and read by the final callback, so it has to outlive both the setup
  // function and the worker thread.
  auto choisis = std::make_shared<Json>(Json::array());
  // Empty until the icon is built. Held outside the worker so that the icon stays alive after the
  // thread ends and the final callback can still try to change it.
  auto icone = std::make_shared<std::optional<z::IconeDeLaZone>>();
  constructeur.mise_en_place([rapport, choisis, icone](Application& app) -> Statut {
    std::thread([&app, rapport, choisis, icone] {
      // Only the presence of the variable counts. With it, a failed construction is tried again
      // until the limit; without it, the first failure is reported.
      const bool attendre = std::getenv("DEMO_ZONE_ATTENDUE") != nullptr;
      // Within the 90 s its test gives the whole run.
      const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Each round builds the items and the menu anew, because a failed attempt leaves the loop
      // body and its objects behind. Failures of the items or the menu are not retried and end the
      // program with 4.
      while (true) {
        auto etat = z::ElementDeMenu::creer(app, "etat-de-l-envoi", "Préparation de l'envoi des photos…", false);
        auto arreter = z::ElementDeMenu::creer(app, "arreter-l-envoi", "Arrêter l'envoi", true);
        if (!etat || !arreter) return (void)app.demander_la_sortie(4);
        // The menu is given copies of the two items, so etat can still be used below to change the
        // text of the item on show.
        auto menu = z::Menu::creer(app, {*etat, *arreter});
        if (!menu) return (void)app.demander_la_sortie(4);
        auto construite = z::ConstructeurDIcone("envoi-de-fond")
                              .infobulle("Pelmorane — Préparation de l'envoi des photos…")
                              .menu(*menu)
                              .menu_au_clic_gauche(true)
                              .sur_evenement_de_menu([choisis](Application& app, const std::string& id) {
                                // The identifier is recorded before the exit is requested, so the
                                // stop item is already in the list when the program ends.
                                choisis->push_back(id);
                                if (id == "arreter-l-envoi") (void)app.demander_la_sortie(0);
                              })
                              .construire(app);
        if (!construite) {
          if (attendre && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
          }
          rapport->noter("erreur", construite.error());
          return (void)app.demander_la_sortie(3);
        }
        // Stores only whether the change was accepted, as true or false.
        rapport->noter("infobulle", construite->changer_l_infobulle("Pelmorane — 3 sessions à envoyer").has_value());
        // Built without an image: the application's icon.
        rapport->noter("icone_par_defaut", sur_le_principal<bool>(app, [&app] {
                         // Widgets may only be touched on the main thread. Asking for exactly one
                         // icon also catches one left over from an earlier attempt in the loop.
                         const auto icones = qApp->findChildren<QSystemTrayIcon*>();
                         return icones.size() == 1 && montre_l_icone_par_defaut(app, icones.front()->icon());
                       }));
        rapport->noter("texte", etat->changer_le_texte("3 sessions à envoyer").has_value());
        *icone = std::move(*construite);
        break;
      }
      // Where the desktop put the icon, once it is embedded.
      std::optional<std::pair<int, int>> centre;
      // The position has two ways of being absent: the call may fail, or it may succeed without a
      // place yet. The time limit is the one already running for the construction, not a fresh 60
      // s.
      while (!centre && std::chrono::steady_clock::now() < limite) {
        if (auto lu = (*icone)->centre(); lu && *lu) centre = *lu;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!centre) return (void)app.demander_la_sortie(5);
      // The menu that the left click opened: its texts, then a click on the stop item. A
      // click that came while the tray was still embedding the icon is made again.
      std::optional<QPoint> cible;
      // Looks for the menu every 100 ms but clicks on rounds 0, 10, 20 and so on, about once a
      // second. Clicking in every round could close a menu that had just opened.
      for (int essai = 0; !cible && std::chrono::steady_clock::now() < limite; ++essai) {
        if (essai % 10 == 0) {
          // Read again before each click, as the icon may have moved since. If no position comes
          // back, the last known one is used.
          if (auto lu = (*icone)->centre(); lu && *lu) centre = *lu;
          cliquer(centre->first, centre->second);
        }
        // Runs on the main thread and gives nothing while no menu is open or when the stop item is
        // not in it, which makes the outer loop try again.
        cible = sur_le_principal<std::optional<QPoint>>(app, [rapport]() -> std::optional<QPoint> {
          auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (menu == nullptr) return std::nullopt;
          Json textes = Json::array();
          std::optional<QPoint> point;
          for (auto* action : menu->actions()) {
            // The loop goes on after the stop item is found, so the report holds all the entries
            // with the text and state they had on screen.
            textes.push_back(Json{{"id", action->property("vantor_id").toString().toStdString()},
                                  {"texte", action->text().toStdString()},
                                  {"actif", action->isEnabled()}});
            // Found by its identifier rather than its text. The centre is converted to screen
            // coordinates, which is what the mouse tool expects.
            if (action->property("vantor_id").toString() == QStringLiteral("arreter-l-envoi"))
              point = menu->mapToGlobal(menu->actionGeometry(action).center());
          }
          rapport->noter("menu", textes);
          return point;
        });
        if (!cible) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!cible) return (void)app.demander_la_sortie(6);
      // This click runs the menu handler above, which asks for the exit with 0. The codes 3 to 6
      // tell at which step an unsuccessful run stopped.
      cliquer(cible->x(), cible->y());
    }).detach();
    // Setup returns while the thread is still working. It has to, since the thread waits for tasks
    // that only the running event loop can carry out.
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([rapport, choisis, icone](Application&, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) return;
    rapport->noter("choisis", *choisis);
    // Still empty when the construction failed, and there is then nothing to change.
    if (*icone) {
      // The exit path waits for a thread that still changes the icon: it must not hang.
      std::thread fil([rapport, icone] {
        const auto debut = std::chrono::steady_clock::now();
        auto change = (*icone)->changer_l_infobulle("trop tard");
        // Keeps the error text, or the word accepté if the change went through, next to the time
        // it took. A change that waited would show in the milliseconds.
        rapport->noter("apres_la_boucle", change ? std::string("accepté") : change.error());
        rapport->noter("apres_la_boucle_ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - debut).count());
      });
      fil.join();
    }
    rapport->ecrire();
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the first use of dossier(), which would otherwise build a path from a null
  // pointer.
  if (argc < 2 || std::getenv("VANTOR_DEMO_DONNEES") == nullptr) return 2;
  Constructeur constructeur;
  constructeur.dossier_des_donnees_web(dossier() / "webview");
  const std::string scenario = argv[1];
  if (scenario == "pages") return pages(constructeur);
  if (scenario == "zone") return zone(constructeur);
  return 2;
}
