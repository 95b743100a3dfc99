// The tray popover's screen arrives in later work; this holds its place.
export default function Menubar() {
  return (
    <main data-route="menubar">
      Varlo
    </main>
  );
}
