// Bridge between a page and the program, injected at document creation into every page of
// the program's windows, after qwebchannel.js. The program fills in the window label.
(function () {
  "use strict";
  if (window.__VANTOR_INTERNALS__) return;

  var label = __VANTOR_LABEL__;
  var schemaDesAssets = __VANTOR_SCHEMA_DES_ASSETS__;
  // A document's own mark: replies and events meant for an earlier document of the same
  // page (before a reload) are told apart and dropped.
  var documentCourant = Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
  var appelsEnAttente = new Map();
  var prochainAppel = 1;
  var rappels = new Map();
  var prochainRappel = 1;
  var pont = null;
  var fileDAttente = [];

  function regler(id, ok, valeur) {
    var attente = appelsEnAttente.get(id);
    if (!attente) return;
    appelsEnAttente.delete(id);
    if (ok) attente.resoudre(valeur);
    else attente.rejeter(valeur);
  }

  function envoyer(message, id) {
    pont.appeler(message, function (retour) {
      if (!retour) return;
      var reponse = JSON.parse(retour);
      if (reponse.doc === documentCourant && reponse.id === id) regler(id, reponse.ok, reponse.valeur);
    });
  }

  function invoke(cmd, args) {
    return new Promise(function (resoudre, rejeter) {
      var id = prochainAppel++;
      var message;
      try {
        message = JSON.stringify({ doc: documentCourant, id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (erreur) {
        rejeter(String(erreur));
        return;
      }
      appelsEnAttente.set(id, { resoudre: resoudre, rejeter: rejeter });
      if (pont) envoyer(message, id);
      else fileDAttente.push([message, id]);
    });
  }

  function transformCallback(fonction, unique) {
    var id = prochainRappel++;
    rappels.set(id, { fonction: fonction, unique: !!unique });
    return id;
  }

  function unregisterCallback(id) {
    rappels.delete(id);
  }

  function convertFileSrc(chemin, protocole) {
    var schema = !protocole || protocole === "asset" ? schemaDesAssets : String(protocole);
    return schema + "://localhost/" + encodeURIComponent(chemin);
  }

  var canalDuDocument = new QWebChannel(qt.webChannelTransport, function (canal) {
    pont = canal.objects.pont;
    pont.reponse.connect(function (texte) {
      var reponse = JSON.parse(texte);
      if (reponse.doc === documentCourant) regler(reponse.id, reponse.ok, reponse.valeur);
    });
    pont.rappel.connect(function (texte) {
      var message = JSON.parse(texte);
      if (message.doc !== documentCourant) return;
      var rappel = rappels.get(message.rappel);
      if (!rappel) return;
      if (rappel.unique) rappels.delete(message.rappel);
      rappel.fonction(message.message);
    });
    var enAttente = fileDAttente;
    fileDAttente = [];
    enAttente.forEach(function (entree) {
      envoyer(entree[0], entree[1]);
    });
  });
  // The program answers on the page's one channel, whichever document it holds by then: a
  // reload leaves the earlier document's late answers to reach this one. The channel numbers
  // its calls from 0 in every document, so such an answer could settle one of this
  // document's calls with the earlier one's value and leave the true answer without a
  // taker. Numbering from a point of our own keeps the two apart; an answer no call waits
  // for is dropped instead of breaking the channel's message handling.
  canalDuDocument.execId = 1048576 + Math.floor(Math.random() * 1099511627776);
  var traiterLaReponse = canalDuDocument.handleResponse;
  canalDuDocument.handleResponse = function (message) {
    if (message && typeof canalDuDocument.execCallbacks[message.id] === "function") traiterLaReponse(message);
  };

  var internes = Object.freeze({
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    convertFileSrc: convertFileSrc,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: label }),
      currentWebview: Object.freeze({ label: label }),
    }),
  });
  Object.defineProperty(window, "__VANTOR_INTERNALS__", { value: internes, enumerable: false });
  Object.defineProperty(window, "isVantor", { value: true, enumerable: false });

  function ecouter(evenement, rappel, options) {
    var id = transformCallback(rappel);
    var cible = options && options.target ? options.target : null;
    return invoke("plugin:event|listen", { event: evenement, target: cible, handler: id }).then(function (identifiant) {
      return function () {
        unregisterCallback(id);
        return invoke("plugin:event|unlisten", { event: evenement, eventId: identifiant });
      };
    });
  }

  // Facilities' page scripts add their own parts to this object.
  Object.defineProperty(window, "__VANTOR__", {
    value: {
      core: Object.freeze({ invoke: invoke, transformCallback: transformCallback, convertFileSrc: convertFileSrc }),
      event: Object.freeze({
        listen: ecouter,
        emit: function (evenement, charge) {
          return invoke("plugin:event|emit", { event: evenement, payload: charge === undefined ? null : charge });
        },
        emitTo: function (cible, evenement, charge) {
          return invoke("plugin:event|emit_to", { target: cible, event: evenement, payload: charge === undefined ? null : charge });
        },
      }),
    },
    enumerable: false,
  });
})();
