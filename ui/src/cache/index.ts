// The window's data cache: its defaults, keys, root listeners and list functions.
export * from "./query-client";
export * from "./keys";
export * from "./listeners";
export * from "./logs";
export * from "./sites";
