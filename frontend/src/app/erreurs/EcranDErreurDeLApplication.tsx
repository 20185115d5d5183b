// The root boundary's screen. English only: it must show even when the texts failed.
import { TriangleAlert } from "lucide-react";

export function EcranDErreurDeLApplication({ reset }: { reset: () => void }) {
  return (
    <div className="ecran-d-erreur" role="alert" data-testid="ecran-d-erreur-de-l-application">
      <TriangleAlert className="ecran-d-erreur__icone" aria-hidden="true" size={56} />
      <h1 className="ecran-d-erreur__titre">The application encountered an error.</h1>
      <p className="ecran-d-erreur__texte">Please reload the application. If the problem persists, contact support.</p>
      <div className="ecran-d-erreur__actions">
        <button type="button" className="btn btn--primary" onClick={reset}>
          Try again
        </button>
        <button type="button" className="btn btn--secondary" onClick={() => window.location.reload()}>
          Reload application
        </button>
      </div>
    </div>
  );
}
