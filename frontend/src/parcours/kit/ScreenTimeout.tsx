// The time-out bar as every guest screen shows it, in its bottom-right corner. The screen's
// option can hide it; the time-out still runs then.
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { TimeoutBar } from "./TimeoutBar";

export interface ScreenTimeoutProps {
  screenId: string;
  duration: number;
  onTimeout: () => void;
  onTick?: (secondesRestantes: number) => void;
  accentColor?: string;
  textColor?: string;
  paused?: boolean;
}

export function ScreenTimeout({ screenId, duration, onTimeout, onTick, accentColor, textColor, paused }: ScreenTimeoutProps) {
  const { options } = useScreenConfig(screenId);
  const montre = options.show_timeout_indicator !== false;
  return (
    <div
      data-testid="delai-de-l-ecran"
      className="absolute right-4 bottom-4 z-10 w-48"
      style={montre ? undefined : { display: "none" }}
      aria-hidden={montre ? undefined : true}
    >
      <TimeoutBar
        duration={duration}
        onTimeout={onTimeout}
        onTick={onTick}
        position="inline"
        showTime
        accentColor={accentColor}
        textColor={textColor}
        paused={paused}
      />
    </div>
  );
}
