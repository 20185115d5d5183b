// Stand-in for a start-up page that is not built yet: its title, so that the start-up
// routing can be followed to its end.
import { useTranslation } from "react-i18next";

const TITRES = {
  "event-code": "eventCode.title",
  "event-grid": "eventGrid.title",
  "hardware-check": "hardwareCheck.title",
  localisation: "localisation.titre",
  "mise-a-jour": "miseAJour.titre",
  configuration: "configuration.title",
} as const;

export type PageDeDemarrage = keyof typeof TITRES;

export function PageProvisoire({ page }: { page: PageDeDemarrage }) {
  const { t } = useTranslation("startup");
  return (
    <div className="startup-content" data-testid="page-provisoire" data-page={page}>
      <h1 className="startup-content__titre">{t(TITRES[page])}</h1>
    </div>
  );
}
