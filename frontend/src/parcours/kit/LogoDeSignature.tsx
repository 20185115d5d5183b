// The signature line drawn under the product logo; its final dot takes the symbol's colour.
export function LogoDeSignature({ hauteur = 24, className }: { hauteur?: number; className?: string }) {
  return (
    <svg
      viewBox="3.332 2.997 268.544 41.876"
      height={hauteur}
      role="img"
      aria-labelledby="logo-de-signature-titre"
      className={className}
      style={{ display: "block", width: "auto" }}
    >
      <title id="logo-de-signature-titre">Souriez, c'est prêt</title>
      <text
        x="3.5"
        y="34"
        fill="currentColor"
        fontFamily="'Outfit Variable', Outfit, system-ui, sans-serif"
        fontSize="26"
        fontStyle="italic"
        fontWeight="300"
      >
        souriez, c'est prêt
        <tspan fill="var(--logo-point, var(--logo-symbole, currentColor))" fontWeight="700" fontStyle="normal">
          .
        </tspan>
      </text>
    </svg>
  );
}

/** The signature's height that matches a product logo of height h. */
export function hauteurDeLaSignature(hauteurDuLogo: number): number {
  return Math.round((hauteurDuLogo * 0.55 * 41.876) / 34.065);
}
