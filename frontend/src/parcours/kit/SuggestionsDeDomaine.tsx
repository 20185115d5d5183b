// The e-mail domains offered under the guest's address, one pill each.
import { avecAlpha } from "./avecAlpha";

export function SuggestionsDeDomaine({
  domains,
  accentColor,
  disabled = false,
  onSelect,
}: {
  domains: string[];
  accentColor: string;
  disabled?: boolean;
  onSelect: (domaine: string) => void;
}) {
  if (domains.length === 0) return null;
  return (
    <div className="flex flex-wrap justify-center gap-2" data-testid="suggestions-de-domaine">
      {domains.map((domaine) => (
        <button
          key={domaine}
          type="button"
          tabIndex={-1}
          disabled={disabled}
          className="rounded-full transition-transform active:scale-95"
          style={{
            padding: "8px 16px",
            fontSize: "0.875rem",
            background: avecAlpha(accentColor, 0.094),
            color: accentColor,
            border: `1px solid ${avecAlpha(accentColor, 0.208)}`,
          }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onSelect(domaine)}
        >
          {domaine}
        </button>
      ))}
    </div>
  );
}
