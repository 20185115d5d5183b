// The update facility's page script, injected after the bridge into every page of the
// program's windows: `__VANTOR__.updater.check(options)` gives the offered update (an
// object with its version, notes, signature and raw description, and the means to
// download, install and release it) or null.
(function () {
  "use strict";
  var internes = window.__VANTOR_INTERNALS__;
  var vantor = window.__VANTOR__;
  if (!internes || !vantor || vantor.updater) return;

  function avecDelai(args, options) {
    if (options && options.timeout !== undefined && options.timeout !== null) args.timeout = options.timeout;
    return args;
  }

  // A call that streams its download notices to `surEvenement` through a callback of its
  // own, let go once the call is over.
  function suivre(commande, rid, surEvenement, options) {
    var canal = internes.transformCallback(function (message) {
      if (typeof surEvenement === "function") surEvenement(message);
    });
    function lacher(valeur) {
      internes.unregisterCallback(canal);
      return valeur;
    }
    return internes
      .invoke(commande, avecDelai({ rid: rid, onEvent: canal }, options))
      .then(lacher, function (erreur) {
        lacher();
        throw erreur;
      });
  }

  function MiseAJour(m) {
    this.rid = m.rid;
    this.currentVersion = m.currentVersion;
    this.version = m.version;
    this.date = m.date;
    this.body = m.body;
    this.signature = m.signature;
    this.rawJson = m.rawJson;
  }
  MiseAJour.prototype.download = function (surEvenement, options) {
    return suivre("plugin:updater|download", this.rid, surEvenement, options).then(function () {});
  };
  MiseAJour.prototype.install = function () {
    return internes.invoke("plugin:updater|install", { rid: this.rid }).then(function () {});
  };
  MiseAJour.prototype.downloadAndInstall = function (surEvenement, options) {
    return suivre("plugin:updater|download_and_install", this.rid, surEvenement, options).then(function () {});
  };
  MiseAJour.prototype.close = function () {
    return internes.invoke("plugin:resources|close", { rid: this.rid }).then(function () {});
  };

  function check(options) {
    return internes.invoke("plugin:updater|check", avecDelai({}, options)).then(function (m) {
      return m ? new MiseAJour(m) : null;
    });
  }

  Object.defineProperty(vantor, "updater", { value: Object.freeze({ check: check }), enumerable: true });
})();
