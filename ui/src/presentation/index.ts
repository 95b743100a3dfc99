// The shared wording, grouping and field rules of sites.
export * from "./site";
export * from "./target";
export * from "./time";
export * from "./rules";
export * from "./download";
