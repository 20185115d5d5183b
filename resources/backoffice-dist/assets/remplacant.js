// Stand-in back-office: shows what the kiosk asked for, and can send the kiosk back to the
// booth with the event the real back-office sends ("launch-booth").
(function () {
  const parametres = new URLSearchParams(window.location.search);
  const afficher = (id, valeur) => {
    document.getElementById(id).textContent = valeur === null || valeur === '' ? '—' : valeur;
  };
  afficher('page', window.location.pathname);
  afficher('eventId', parametres.get('eventId'));
  afficher('access', parametres.get('access'));
  afficher('lancement', parametres.get('lancement'));

  const bouton = document.getElementById('lancer');
  const etat = document.getElementById('etat');
  const evenements = window.__VANTOR__ && window.__VANTOR__.event;
  if (!evenements || typeof evenements.emit !== 'function') {
    bouton.disabled = true;
    etat.textContent = 'Hors de la borne : lancement indisponible.';
    return;
  }
  bouton.addEventListener('click', async () => {
    const retour = window.location.pathname + window.location.search;
    try {
      await evenements.emit('launch-booth', { eventId: parametres.get('eventId'), retour });
      etat.textContent = 'launch-booth envoyé.';
    } catch (erreur) {
      etat.textContent = 'Échec de launch-booth : ' + erreur;
    }
  });
})();
