// Who makes Varlo, as the page names them to the person.

/** The maker's company name. */
export const MAKER_COMPANY = "Varlo HQ";

/** Where the person writes to unsubscribe or have a sign-up deleted. */
export const MAKER_SUPPORT_EMAIL = "privacy@varlohq.io";
