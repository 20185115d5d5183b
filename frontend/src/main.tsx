// Entry of the kiosk page. The application's screens come with their own modules; until
// they render into #root, the boot page's loader stays on screen.
import "./index.css";
