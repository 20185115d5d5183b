// Invoke round trips per second and latency (p50, p99) through the bridge, beside a bare
// QWebChannel echo object in another page of the same run; prints the ratios.
//   xvfb-run -a build/bench/ipc [appels par manche]
#include <QFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "vantor/constructeur.h"
#include "vantor/interne.h"

using namespace vantor;

// Q_OBJECT in a .cpp file needs the ipc.moc include at the bottom. The slot is public so that
// QWebChannel exposes it to the page, and its return value reaches the page's callback.
class EchoNu : public QObject {
  Q_OBJECT
 public slots:
  QString echo(const QString& message) { return message; }
};

namespace {

// One round in a page: `appel` is an expression giving a promise for one round trip.
QString manche(const QString& appel, int appels) {
  // The calls run one after another, after 200 unmeasured ones. Nothing awaits this async function
  // from C++, so the result goes into window.__resultat for the poll to find. With 3000 calls, the
  // sorted durations are read at index 1500 for p50 and 2970 for p99.
  return QStringLiteral(R"JS(
(async () => {
  const attendre = () => new Promise((r) => {
    if (window.__pret) return r();
    const t = setInterval(() => { if (window.__pret) { clearInterval(t); r(); } }, 10);
  });
  await attendre();
  const une = () => %1;
  for (let i = 0; i < 200; i++) await une();
  const durees = new Float64Array(%2);
  const debut = performance.now();
  for (let i = 0; i < %2; i++) { const t = performance.now(); await une(); durees[i] = performance.now() - t; }
  const total = performance.now() - debut;
  durees.sort();
  window.__resultat = { appels: %2, total, p50: durees[Math.floor(%2 * 0.5)], p99: durees[Math.floor(%2 * 0.99)] };
})();
)JS")
      .arg(appel)
      .arg(appels);
}

// Rates are in calls per second, p50 and p99 in milliseconds. Field order matters:
// attendre_le_resultat fills it by position.
struct Mesure {
  double par_seconde = 0, p50 = 0, p99 = 0;
};

// Polls the page until the round has written its result.
void attendre_le_resultat(QWebEnginePage* page, std::function<void(Mesure)> suite) {
  // An unset result comes back as the text "null", which means the round is still running.
  page->runJavaScript(QStringLiteral("JSON.stringify(window.__resultat || null)"), [page, suite](const QVariant& texte) {
    const auto valeur = Json::parse(texte.toString().toStdString(), nullptr, false);
    if (valeur.is_discarded() || valeur.is_null()) {
      // Using the page as the timer's context drops the pending poll if the page is destroyed.
      QTimer::singleShot(100, page, [page, suite] { attendre_le_resultat(page, suite); });
      return;
    }
    // Cleared before going on, or the page's next round would read this old result on its first
    // poll.
    page->runJavaScript(QStringLiteral("window.__resultat = null"));
    // The total is in milliseconds: 3000 calls in 1500 ms give 2000 per second.
    suite({valeur["appels"].get<double>() * 1000.0 / valeur["total"].get<double>(), valeur["p50"].get<double>(),
           valeur["p99"].get<double>()});
  });
}

}  // namespace

int main(int argc, char** argv) {
  // At the floor of 100 calls, p99 reads index 99, the slowest call. Text that is not a number
  // becomes 0, then 100.
  const int appels = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
  constexpr int kManches = 3;
  // One folder for every run: Chromium may still write there while the process ends.
  const auto dossier = std::filesystem::temp_directory_path() / "pelmorane-banc-ipc";

  Constructeur constructeur;
  constructeur.dossier_des_donnees_web(dossier);
  constructeur.gestionnaire_de_commandes([](Application&, Appel& appel) {
    if (appel.commande != "echo") return false;
    appel.repondeur.resoudre(appel.arguments);
    return true;
  });
  // Filled by the rounds and read at exit through references, so these must outlive the run of the
  // application.
  std::vector<Mesure> pont, nu;
  QWebEnginePage* page_nue = nullptr;
  constructeur.mise_en_place([&](Application& app) -> Statut {
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    auto* page_du_pont = app.interne().fenetres.at("main")->page();

    // The reference: the same page with Qt's web channel alone and one echo object.
    auto* vue = new QWebEngineView;
    page_nue = new QWebEnginePage(app.interne().profil, vue);
    auto* canal = new QWebChannel(page_nue);
    canal->registerObject(QStringLiteral("echo"), new EchoNu);
    page_nue->setWebChannel(canal, QWebEngineScript::MainWorld);
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    client.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // The ready flag is set in the channel's callback, once the echo object is available; a round
    // started earlier waits for it.
    script.setSourceCode(QString::fromUtf8(client.readAll()) +
                         "\nnew QWebChannel(qt.webChannelTransport, (c) => { window.__echo = c.objects.echo; window.__pret = true; });");
    page_nue->scripts().insert(script);
    vue->setPage(page_nue);
    vue->resize(400, 300);
    vue->show();
    page_nue->load(QUrl(QStringLiteral("vantor://localhost/index.html")));
    // Sets the same flag as the bare page, so that one round script serves both sides.
    page_du_pont->scripts().insert([] {
      QWebEngineScript pret;
      pret.setInjectionPoint(QWebEngineScript::DocumentReady);
      pret.setWorldId(QWebEngineScript::MainWorld);
      pret.setSourceCode(QStringLiteral("window.__pret = true;"));
      return pret;
    }());

    // A QWebChannel method answers through a callback, hence the promise around it. The slot takes
    // a string, so the object is serialized first.
    const QString appel_nu = QStringLiteral(R"(new Promise((r) => window.__echo.echo(JSON.stringify({ a: 1, b: "x" }), r)))");
    const QString appel_pont = QStringLiteral(R"(window.__VANTOR_INTERNALS__.invoke("echo", { a: 1, b: "x" }))");
    // Rounds alternate, so that the two sides share the machine's ups and downs.
    auto suivante = std::make_shared<std::function<void(int)>>();
    *suivante = [&, suivante, page_du_pont, appel_nu, appel_pont](int numero) {
      // With three rounds a side, numbers 0 to 5 are measured and 6 asks for the exit, which
      // triggers the report.
      if (numero == 2 * kManches) {
        (void)app.demander_la_sortie(0);
        return;
      }
      // Even numbers measure the bare channel, odd ones the bridge. The next number starts from
      // the previous result, so two rounds never overlap.
      const bool du_pont = numero % 2 == 1;
      auto* page = du_pont ? page_du_pont : page_nue;
      page->runJavaScript(manche(du_pont ? appel_pont : appel_nu, appels));
      attendre_le_resultat(page, [&, suivante, numero, du_pont](Mesure mesure) {
        (du_pont ? pont : nu).push_back(mesure);
        (*suivante)(numero + 1);
      });
    };
    // Single shot, because a later load of the page would start a second chain of rounds.
    QObject::connect(page_du_pont, &QWebEnginePage::loadFinished, page_du_pont, [suivante] { (*suivante)(0); },
                     Qt::SingleShotConnection);
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) {
    std::fprintf(stderr, "ipc : %s\n", application.error().c_str());
    return 1;
  }
  (*application)->executer([&](Application&, EvenementDExecution& evenement) {
    if (evenement.type() != EvenementDExecution::Type::Sortie) return;
    // Sorts its own copy, so each figure gets its own median, possibly from different rounds. With
    // three rounds it takes index 1; with none it gives 0.
    auto mediane = [](std::vector<Mesure> mesures, double Mesure::*champ) {
      std::sort(mesures.begin(), mesures.end(), [champ](const Mesure& a, const Mesure& b) { return a.*champ < b.*champ; });
      return mesures.empty() ? 0.0 : mesures[mesures.size() / 2].*champ;
    };
    const double nu_p50 = mediane(nu, &Mesure::p50), nu_p99 = mediane(nu, &Mesure::p99);
    const double pont_p50 = mediane(pont, &Mesure::p50), pont_p99 = mediane(pont, &Mesure::p99);
    const double nu_debit = mediane(nu, &Mesure::par_seconde), pont_debit = mediane(pont, &Mesure::par_seconde);
    std::printf("ipc : %d appels par manche, %d manches de chaque côté (médianes)\n", appels, kManches);
    std::printf("  canal nu   : %8.0f allers-retours/s  p50 %.3f ms  p99 %.3f ms\n", nu_debit, nu_p50, nu_p99);
    std::printf("  pont       : %8.0f allers-retours/s  p50 %.3f ms  p99 %.3f ms\n", pont_debit, pont_p50, pont_p99);
    // The rate is divided the other way round from the latencies, so above 1 means a slower bridge
    // in all three: 12000 against 10000 calls per second prints 1.20x.
    std::printf("  rapport pont / canal nu : débit %.2fx plus lent, p50 %.2fx, p99 %.2fx (cible : 1.3x au plus)\n",
                nu_debit / pont_debit, pont_p50 / nu_p50, pont_p99 / nu_p99);
    std::fflush(stdout);
    // A page must go before the profile it uses, so it is deleted here while the application still
    // exists. Its channel, a child object, goes with it.
    delete page_nue;
  });
}

#include "ipc.moc"
