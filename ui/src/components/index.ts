// The page's shared kit: controls, shortcuts and the small shell bridges.
export * from "./Button";
export * from "./Menu";
export * from "./Switch";
export * from "./StatusDot";
export * from "./LogoMark";
export * from "./EmptyStatePicture";
export * from "./hotkeys";
export * from "./shell";
export * from "./parts";
export * from "./drag-window";
export * from "./form-checks";
