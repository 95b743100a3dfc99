// The actions that change a site, the daemon or the settings, and the site controls.
export * from "./start-action";
export * from "./site-actions";
export * from "./daemon-actions";
export * from "./settings-actions";
export * from "./SiteActions";
export * from "./local-ca";
