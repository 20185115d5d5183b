/*
 * Writes the task definition as one string and judges an already registered one by looking for a
 * few fragments in its text. date_en_texte gives the start date that xml_de_la_tache places in the
 * time trigger, next to the escaped program path and user. tache_deja_a_jour looks for the marker,
 * the command and the argument in the form xml_de_la_tache writes, so a change to one of these has
 * to be made on both sides. If they drift apart, a task just registered looks out of date and is
 * written again at the next start.
 */
#include "tache_planifiee/definition_de_la_tache.h"

#include <cstdint>
#include <cstdio>

#include "commun/texte_unicode.h"

namespace pelmorane::tache_planifiee {

namespace {

// Days since 1970-01-01 to the proleptic Gregorian calendar (H. Hinnant's days_to_civil).
struct DateCivile {
  std::int64_t annee;
  unsigned mois;
  unsigned jour;
};

// Works in years that begin on 1 March, so that the leap day comes last and does not shift the
// other months. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that
// year, hence month 10 and day 1, which is 1970-01-01.
DateCivile date_du_jour(std::int64_t jours) {
  jours += 719468;
  // An era is 400 years, 146097 days. The correction makes a negative count round down, so day -1
  // falls in era -1 and the day within the era stays non-negative.
  const std::int64_t ere = (jours >= 0 ? jours : jours - 146096) / 146097;
  const auto jour_de_l_ere = static_cast<std::uint64_t>(jours - ere * 146097);
  // Taking the leap days out first lets a division by 365 give the year, 0 to 399. On the era's
  // last day, 146096 becomes 145999 and gives 399, not 400.
  const std::uint64_t annee_de_l_ere =
      (jour_de_l_ere - jour_de_l_ere / 1460 + jour_de_l_ere / 36524 - jour_de_l_ere / 146096) / 365;
  const std::uint64_t jour_de_l_annee = jour_de_l_ere - (365 * annee_de_l_ere + annee_de_l_ere / 4 - annee_de_l_ere / 100);
  const std::uint64_t mois_depuis_mars = (5 * jour_de_l_annee + 2) / 153;
  const auto jour = static_cast<unsigned>(jour_de_l_annee - (153 * mois_depuis_mars + 2) / 5 + 1);
  const auto mois = static_cast<unsigned>(mois_depuis_mars < 10 ? mois_depuis_mars + 3 : mois_depuis_mars - 9);
  // January and February close the March-based year, so they belong to the next civil year.
  const std::int64_t annee = static_cast<std::int64_t>(annee_de_l_ere) + ere * 400 + (mois <= 2 ? 1 : 0);
  return {annee, mois, jour};
}

// The network-profile channel's "connected" event, as an event query written inside the
// element: its own angle brackets as entities, its quotes plain.
constexpr std::string_view kAbonnement =
    "&lt;QueryList&gt;&lt;Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\"&gt;"
    "&lt;Select Path=\"Microsoft-Windows-NetworkProfile/Operational\"&gt;*[System[(EventID=10000)]]"
    "&lt;/Select&gt;&lt;/Query&gt;&lt;/QueryList&gt;";

// Goes into the XML unescaped, so it must not contain an ampersand or an opening angle bracket.
constexpr std::string_view kDescription =
    "Envoie aux galeries les photos restées sur ce PC quand Pelmorane est fermé, et dit au portail que le PC est "
    "allumé. Ne fait rien si Pelmorane est ouvert.";

}  // namespace

std::string date_en_texte(std::chrono::system_clock::time_point instant) {
  const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
  const std::int64_t jours = secondes <= 0 ? 0 : secondes / 86400;
  const DateCivile date = date_du_jour(jours);
  char texte[32];
  std::snprintf(texte, sizeof texte, "%04lld-%02u-%02u", static_cast<long long>(date.annee), date.mois, date.jour);
  return texte;
}

// Each input character is looked at once, so the ampersands of the new entities are not escaped
// again; text that is already escaped would be escaped twice.
std::string echapper_pour_xml(std::string_view valeur) {
  std::string sortie;
  sortie.reserve(valeur.size());
  for (const char c : valeur) {
    switch (c) {
      case '"': sortie += "&quot;"; break;
      case '&': sortie += "&amp;"; break;
      case '\'': sortie += "&apos;"; break;
      case '<': sortie += "&lt;"; break;
      case '>': sortie += "&gt;"; break;
      default: sortie += c;
    }
  }
  return sortie;
}

std::string xml_de_la_tache(std::string_view chemin_du_programme, std::string_view utilisateur,
                            std::string_view date_de_debut) {
  const std::string qui = echapper_pour_xml(utilisateur);
  std::string x;
  // Declares UTF-16 because the caller converts the text with vers_utf16 before registering it.
  x += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  x += "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
  x += "  <RegistrationInfo>\n";
  x += "    <Author>Pelmorane</Author>\n";
  x += "    <Version>" + std::string(kMarqueurDeDefinition) + "</Version>\n";
  x += "    <Description>" + std::string(kDescription) + "</Description>\n";
  x += "  </RegistrationInfo>\n";
  x += "  <Triggers>\n";
  x += "    <LogonTrigger>\n";
  x += "      <Enabled>true</Enabled>\n";
  x += "      <UserId>" + qui + "</UserId>\n";
  x += "      <Delay>PT1M</Delay>\n";
  x += "    </LogonTrigger>\n";
  x += "    <EventTrigger>\n";
  x += "      <Enabled>true</Enabled>\n";
  x += "      <Subscription>" + std::string(kAbonnement) + "</Subscription>\n";
  x += "      <Delay>PT1M</Delay>\n";
  x += "    </EventTrigger>\n";
  x += "    <TimeTrigger>\n";
  x += "      <Enabled>true</Enabled>\n";
  x += "      <StartBoundary>" + echapper_pour_xml(date_de_debut) + "T00:00:00</StartBoundary>\n";
  // No duration is given, so the five-minute repetition goes on without end.
  x += "      <Repetition>\n";
  x += "        <Interval>PT5M</Interval>\n";
  x += "        <StopAtDurationEnd>false</StopAtDurationEnd>\n";
  x += "      </Repetition>\n";
  x += "      <RandomDelay>PT1M</RandomDelay>\n";
  x += "    </TimeTrigger>\n";
  x += "  </Triggers>\n";
  x += "  <Principals>\n";
  x += "    <Principal id=\"Author\">\n";
  x += "      <UserId>" + qui + "</UserId>\n";
  x += "      <LogonType>InteractiveToken</LogonType>\n";
  x += "      <RunLevel>LeastPrivilege</RunLevel>\n";
  x += "    </Principal>\n";
  x += "  </Principals>\n";
  x += "  <Settings>\n";
  // A run may last up to four hours while the time trigger fires every five minutes; a start that
  // falls during a run is dropped, not queued.
  x += "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n";
  x += "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n";
  x += "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n";
  x += "    <AllowHardTerminate>true</AllowHardTerminate>\n";
  x += "    <StartWhenAvailable>true</StartWhenAvailable>\n";
  x += "    <RunOnlyIfNetworkAvailable>true</RunOnlyIfNetworkAvailable>\n";
  x += "    <IdleSettings>\n";
  x += "      <StopOnIdleEnd>false</StopOnIdleEnd>\n";
  x += "      <RestartOnIdle>false</RestartOnIdle>\n";
  x += "    </IdleSettings>\n";
  x += "    <AllowStartOnDemand>true</AllowStartOnDemand>\n";
  x += "    <Enabled>true</Enabled>\n";
  x += "    <Hidden>false</Hidden>\n";
  x += "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n";
  x += "    <WakeToRun>false</WakeToRun>\n";
  x += "    <ExecutionTimeLimit>PT4H</ExecutionTimeLimit>\n";
  x += "    <Priority>7</Priority>\n";
  x += "  </Settings>\n";
  x += "  <Actions Context=\"Author\">\n";
  x += "    <Exec>\n";
  x += "      <Command>\"" + echapper_pour_xml(chemin_du_programme) + "\"</Command>\n";
  x += "      <Arguments>" + std::string(kArgumentDEnvoiSeul) + "</Arguments>\n";
  x += "    </Exec>\n";
  x += "  </Actions>\n";
  x += "</Task>\n";
  return x;
}

bool tache_deja_a_jour(const std::optional<std::string>& definition_enregistree, std::string_view chemin_du_programme) {
  if (!definition_enregistree) return false;
  const std::string r = texte_unicode::en_minuscules(*definition_enregistree);
  // The stored XML holds the path escaped, so a folder name with an ampersand would not match
  // without the same escaping here.
  const std::string p = texte_unicode::en_minuscules(echapper_pour_xml(chemin_du_programme));
  // The text searched is in lower case, so the marker itself has to be written in lower case.
  if (r.find(kMarqueurDeDefinition) == std::string::npos) return false;
  // The scheduler may write the command's quotes back as entities.
  if (r.find("<command>\"" + p + "\"</command>") == std::string::npos &&
      r.find("<command>&quot;" + p + "&quot;</command>") == std::string::npos)
    return false;
  // A literal, not kArgumentDEnvoiSeul: the two must change together.
  return r.find("<arguments>--envoi-seul</arguments>") != std::string::npos;
}

}  // namespace pelmorane::tache_planifiee
