// The product logo: a shutter symbol and the word mark. Its width follows its height.
export function LogoDuProduit({ hauteur = 24, className }: { hauteur?: number; className?: string }) {
  return (
    <svg
      viewBox="0.827 1.932 224.895 34.065"
      height={hauteur}
      role="img"
      aria-labelledby="logo-du-produit-titre"
      className={className}
      style={{ display: "block", width: "auto" }}
    >
      <title id="logo-du-produit-titre">Pelmorane</title>
      <g fill="var(--logo-symbole, currentColor)">
        <path d="M17.9 1.93a17 17 0 1 1 0 34.07a17 17 0 1 1 0-34.07zm0 6.2a10.8 10.8 0 1 0 0 21.6a10.8 10.8 0 1 0 0-21.6z" />
        <circle cx="17.9" cy="18.96" r="4.6" />
      </g>
      <text
        x="42"
        y="29.5"
        fill="currentColor"
        fontFamily="'Outfit Variable', Outfit, system-ui, sans-serif"
        fontSize="30"
        fontWeight="600"
        letterSpacing="-0.5"
      >
        pelmorane
      </text>
    </svg>
  );
}
