// A refused choice, shown above the choices so that the guest picks again: the engine's
// message and reference code in the screen's text colour.
import { ErrorMessage } from "./ErrorMessage";

export interface ErreurDUnChoix {
  message: string;
  code?: string;
}

export function ErreurDesChoix({ erreur, textColor }: { erreur: ErreurDUnChoix | null; textColor: string }) {
  if (!erreur) return null;
  return (
    <div className="mx-auto mb-3 w-full max-w-xl px-6">
      <ErrorMessage message={erreur.message} code={erreur.code} textColor={textColor} />
    </div>
  );
}
