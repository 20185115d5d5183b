// The opener's page script, injected after the bridge into every page of the program's
// windows. The web view opens no window of its own: what a page opens in a new window
// (`window.open`, a link whose target is a new window, a click with Ctrl, Shift or the
// middle button) goes to the desktop's handler through "plugin:opener|open_url", whose
// scope decides, for the schemes http, https, mailto and tel. Any other address (a local
// file, a script) is opened nowhere.
(function () {
  "use strict";
  var internes = window.__VANTOR_INTERNALS__;
  if (!internes) return;

  var schemasOuvrables = ["http:", "https:", "mailto:", "tel:"];
  var cadresDeLaPage = ["_self", "_parent", "_top"];

  function adresseOuvrable(adresse) {
    var url;
    try {
      url = new URL(String(adresse), document.baseURI);
    } catch (erreur) {
      return null;
    }
    return schemasOuvrables.indexOf(url.protocol) >= 0 ? url.href : null;
  }

  function ouvrir(adresse) {
    internes.invoke("plugin:opener|open_url", { url: adresse }).catch(function (erreur) {
      console.warn("[opener] " + erreur);
    });
  }

  // A target names a new window unless it is one of the page's own frames.
  function cibleNouvelleFenetre(cible) {
    if (!cible) return false;
    if (cadresDeLaPage.indexOf(cible.toLowerCase()) >= 0) return false;
    if (cible.toLowerCase() === "_blank") return true;
    var cadres = document.getElementsByName(cible);
    for (var i = 0; i < cadres.length; i++) if (cadres[i].localName === "iframe") return false;
    return true;
  }

  var ouvrirDansLaPage = window.open;
  window.open = function (adresse, cible) {
    if (cible !== undefined && cible !== null && !cibleNouvelleFenetre(String(cible)))
      return ouvrirDansLaPage.apply(window, arguments);
    var url = adresse === undefined || adresse === null || adresse === "" ? null : adresseOuvrable(adresse);
    if (url) ouvrir(url);
    return null;
  };

  function lienDuClic(evenement) {
    var chemin = typeof evenement.composedPath === "function" ? evenement.composedPath() : [];
    for (var i = 0; i < chemin.length; i++) {
      var noeud = chemin[i];
      if (noeud && (noeud.localName === "a" || noeud.localName === "area") && noeud.href) return noeud;
    }
    return null;
  }

  function surLeClic(evenement) {
    // Listened to last, on the window: a page that handled the click itself keeps it.
    if (evenement.defaultPrevented) return;
    var lien = lienDuClic(evenement);
    if (!lien) return;
    var nouvelleFenetre =
      evenement.button === 1 ||
      evenement.ctrlKey ||
      evenement.shiftKey ||
      evenement.metaKey ||
      cibleNouvelleFenetre(lien.getAttribute("target"));
    if (!nouvelleFenetre) return;
    evenement.preventDefault();
    // An SVG link's address is an animated value.
    var href = typeof lien.href === "string" ? lien.href : lien.href.baseVal;
    var url = adresseOuvrable(href);
    if (url) ouvrir(url);
  }

  window.addEventListener("click", function (evenement) {
    if (evenement.button === 0) surLeClic(evenement);
  });
  window.addEventListener("auxclick", function (evenement) {
    if (evenement.button === 1) surLeClic(evenement);
  });
})();
