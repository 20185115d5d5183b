// What a guest screen shows instead of itself while its bundle loads, or when it cannot be
// loaded: the shared loader, or the error page whose retry loads it again.
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { LoadingScreen } from "./Chargements";
import { ErrorScreen } from "./ErrorScreen";

export function RepliDuBundle({
  isLoading,
  error,
  refetch,
  apparence,
  onGoHome,
}: {
  isLoading: boolean;
  error: unknown;
  refetch: () => unknown;
  apparence: ApparenceDEcran;
  onGoHome: () => void;
}) {
  if (isLoading) return <LoadingScreen accentColor={apparence.accentColor} />;
  if (error)
    return (
      <ErrorScreen
        error={error}
        onRetry={() => void refetch()}
        onGoHome={onGoHome}
        accentColor={apparence.accentColor}
        textColor={apparence.textColor}
        backgroundColor={apparence.backgroundColor}
      />
    );
  return null;
}
