// The main window's screen is what a person sees first, and its code is a chunk
// of its own. Its loading starts here, among the first of the entry's modules
// to run, so that it arrives while the rest of the entry runs instead of after
// the router's first render.

if (window.location.pathname === "/") void import("./routes/MainWindow");
