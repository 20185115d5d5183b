// The e-mail screen's own texts when the engine gives none, in the guest's language.
export const REPLIS_DE_L_EMAIL = {
  fr: {
    title: "E-mail",
    placeholder: "prenom.nom@exemple.fr",
    button_send: "→",
    button_cancel: "←",
    sending_message: "...",
    video_offer_title: "Souhaitez-vous aussi recevoir l'animation vidéo de votre photo ?",
    video_offer_yes: "Oui",
    video_offer_no: "Non merci",
    media_on_the_way_title: "C'est parti !",
    media_on_the_way_subtitle: "Vous recevrez vos médias par e-mail dans quelques minutes.",
  },
  en: {
    title: "Email",
    placeholder: "first.last@example.com",
    button_send: "→",
    button_cancel: "←",
    sending_message: "...",
    video_offer_title: "Would you also like to receive the video animation of your photo?",
    video_offer_yes: "Yes",
    video_offer_no: "No thanks",
    media_on_the_way_title: "Here we go!",
    media_on_the_way_subtitle: "You will receive your media by email in a few minutes.",
  },
} as const;
