// The turning circle of the operators' waits.
export function Roue({ taille = 16 }: { taille?: number }) {
  return (
    <svg className="roue" data-testid="roue" aria-hidden="true" width={taille} height={taille} viewBox="0 0 24 24" fill="none">
      <circle cx="12" cy="12" r="10" stroke="currentColor" strokeWidth="2" strokeDasharray="60" strokeDashoffset="20" />
    </svg>
  );
}
